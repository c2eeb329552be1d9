#include "engine/xlsx/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>

#include "engine/xlsx/zip_limits.h"

namespace ll {
namespace {

std::span<const uint8_t> asSpan(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

void put16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(v & 0xff);
  o.push_back(v >> 8);
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back((v >> (8 * i)) & 0xff);
}

std::string rawDeflate(const std::string& s) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, s.size()), '\0');
  zs.next_in = (Bytef*)s.data();
  zs.avail_in = s.size();
  zs.next_out = (Bytef*)out.data();
  zs.avail_out = out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string readThrows(const std::vector<uint8_t>& archive, const std::string& name) {
  try {
    ZipReader z(asSpan(archive));
    z.read(name);
  } catch (const ZipError& e) {
    return e.what();
  }
  return "";
}

TEST(Zip, RoundTripsStoredDeflatedAndEmptyEntries) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
  ZipWriter w;
  w.add("[Content_Types].xml", "<Types/>", false);
  w.add("xl/worksheets/sheet1.xml", big);
  w.add("xl/empty.xml", "");
  auto archive = w.finish();

  ZipReader z(asSpan(archive));
  ASSERT_EQ(z.entries().size(), 3u);
  EXPECT_EQ(z.find("xl/worksheets/sheet1.xml")->method, 8);
  EXPECT_LT(z.find("xl/worksheets/sheet1.xml")->compressedSize, big.size() / 4);
  EXPECT_EQ(z.find("[Content_Types].xml")->method, 0);
  EXPECT_EQ(z.read("xl/worksheets/sheet1.xml"), big);
  EXPECT_EQ(z.read("[Content_Types].xml"), "<Types/>");
  EXPECT_EQ(z.read("xl/empty.xml"), "");
  EXPECT_EQ(z.find("missing.xml"), nullptr);
}

TEST(Zip, RawCopyKeepsBytesAndContent) {
  ZipWriter w;
  w.add("a.xml", std::string(5000, 'a'));
  auto first = w.finish();
  ZipReader z1(asSpan(first));
  const ZipEntryInfo& e = z1.entries()[0];

  ZipWriter w2;
  w2.addRaw(e, z1.rawData(e));
  auto second = w2.finish();
  ZipReader z2(asSpan(second));
  EXPECT_EQ(z2.read("a.xml"), std::string(5000, 'a'));
  auto r1 = z1.rawData(e), r2 = z2.rawData(z2.entries()[0]);
  EXPECT_TRUE(std::equal(r1.begin(), r1.end(), r2.begin(), r2.end()));
}

// Worksheet-like text that deflates into many blocks.
std::string sheetLikeText(size_t bytes) {
  std::string t;
  uint32_t x = 12345;
  for (int r = 1; t.size() < bytes; ++r) {
    t += "<row r=\"" + std::to_string(r) + "\">";
    for (char col = 'A'; col <= 'E'; ++col) {
      x = x * 1103515245u + 12345u;
      t += std::string("<c r=\"") + col + std::to_string(r) + "\"><v>" + std::to_string(x % 100000) + "</v></c>";
    }
    t += "</row>";
  }
  return t;
}

TEST(Zip, ComparingWithAnEntryFindsTheChangedStretch) {
  struct Case {
    const char *before, *after;
    bool same;
    uint64_t first, oldEnd, newEnd;
  };
  const Case cases[] = {
      {"abcdef", "abcdef", true, 6, 6, 6},   {"abcdef", "abXdef", false, 2, 3, 3},
      {"abcdef", "abXYZdef", false, 2, 3, 5}, {"abcdef", "abef", false, 2, 4, 2},
      {"abcdef", "abcdefgh", false, 6, 6, 8}, {"abcdef", "Xbcdef", false, 0, 1, 1},
      {"ab", "abb", false, 2, 2, 3},          {"abb", "ab", false, 2, 3, 2},
      {"aXbXc", "aYbYc", false, 1, 4, 4},     {"", "new", false, 0, 0, 3},
      {"gone", "", false, 0, 4, 0},
  };
  for (const Case& c : cases) {
    for (bool deflated : {true, false}) {
      ZipWriter w;
      w.add("x.xml", c.before, deflated);
      auto archive = w.finish();
      ZipReader z(asSpan(archive));
      EntryChange ch = compareWithEntry(z, *z.find("x.xml"), c.after);
      SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
      EXPECT_EQ(ch.same, c.same);
      EXPECT_EQ(ch.first, c.first);
      EXPECT_EQ(ch.oldEnd, c.oldEnd);
      EXPECT_EQ(ch.newEnd, c.newEnd);
      // What the stretch leaves out is the same on both sides.
      std::string_view b = c.before, a = c.after;
      EXPECT_EQ(b.substr(0, ch.first), a.substr(0, ch.first));
      EXPECT_EQ(b.substr(ch.oldEnd), a.substr(ch.newEnd));
    }
  }
}

// A large entry edited in one place is written again from its stored bytes:
// what lies before the edit is copied as stored, and every edit (at the
// start, in the middle, at the end, growing, shrinking, two places far
// apart) reads back exactly.
TEST(Zip, AnEditedEntryKeepsItsStoredBytesAroundTheChange) {
  const std::string before = sheetLikeText(3 << 20);
  ZipWriter w;
  w.add("xl/worksheets/sheet1.xml", before);
  auto archive = w.finish();
  ZipReader z(asSpan(archive));
  const ZipEntryInfo& entry = *z.find("xl/worksheets/sheet1.xml");
  const std::span<const uint8_t> stored = z.rawData(entry);

  struct Edit {
    const char* what;
    size_t at, remove;
    std::string insert;
    bool keepsStart;  // the stored bytes before the edit are copied
  };
  const size_t mid = before.size() / 2;
  const Edit edits[] = {
      {"same length in the middle", mid, 5, "12345", true},
      {"longer in the middle", mid, 3, "<c r=\"Z9\"><v>1.25</v></c>", true},
      {"shorter in the middle", mid, 400, "", true},
      {"at the start", 10, 2, "77777", false},
      {"near the end", before.size() - 100, 10, "x", true},
      {"appended", before.size(), 0, "<row r=\"999999\"/>", true},
      {"a repeated piece inserted", mid, 0, before.substr(mid, 300), true},
      {"a large piece removed", mid, 1 << 20, "", true},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    std::string after = before;
    after.replace(e.at, e.remove, e.insert);
    EntryChange change = compareWithEntry(z, entry, after);
    ASSERT_FALSE(change.same);
    EXPECT_GT(change.blocks.size(), 10u);
    ZipWriter out;
    out.addEdited(entry.name, after, entry, stored, change);
    auto saved = out.finish();
    ZipReader back(asSpan(saved));
    EXPECT_EQ(back.read(entry.name), after);
    std::span<const uint8_t> packed = back.rawData(*back.find(entry.name));
    const size_t common = std::min(packed.size(), stored.size());
    size_t same = 0;
    while (same < common && packed[same] == stored[same]) ++same;
    if (e.keepsStart)
      EXPECT_GT(same, stored.size() / 3);
    // The whole entry was not deflated again: its size stays close.
    EXPECT_LT(packed.size(), stored.size() + stored.size() / 50 + 1024);
  }

  // Two edits far apart: one stretch spans them, the rest is kept.
  std::string after = before;
  after.replace(before.size() / 4, 1, "9");
  after.replace(3 * before.size() / 4, 1, "9");
  ZipWriter out;
  out.addEdited(entry.name, after, entry, stored, compareWithEntry(z, entry, after));
  auto saved = out.finish();
  EXPECT_EQ(ZipReader(asSpan(saved)).read(entry.name), after);

  // Saved again from the spliced package: its blocks are found as well.
  ZipReader z2(asSpan(saved));
  const ZipEntryInfo& entry2 = *z2.find(entry.name);
  std::string again = after;
  again.insert(mid + 7, "<!-- again -->");
  ZipWriter out2;
  out2.addEdited(entry.name, again, entry2, z2.rawData(entry2), compareWithEntry(z2, entry2, again));
  auto saved2 = out2.finish();
  EXPECT_EQ(ZipReader(asSpan(saved2)).read(entry.name), again);

  // Saved over and over, each time from the package the last save wrote,
  // with edits of every size anywhere: each reads back as the text.
  std::vector<uint8_t> package = saved2;
  std::string text = again;
  uint32_t x = 99;
  auto next = [&](uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  for (int round = 0; round < 40; ++round) {
    const size_t at = next(static_cast<uint32_t>(text.size()));
    const size_t remove = std::min<size_t>(text.size() - at, next(3) == 0 ? next(200000) : next(40));
    std::string insert = text.substr(next(static_cast<uint32_t>(text.size() - 64)), next(64));
    text.replace(at, remove, insert);
    ZipReader from(asSpan(package));
    const ZipEntryInfo& e = *from.find(entry.name);
    ZipWriter w2;
    w2.addEdited(e.name, text, e, from.rawData(e), compareWithEntry(from, e, text));
    package = w2.finish();
    ASSERT_EQ(ZipReader(asSpan(package)).read(entry.name), text) << "round " << round;
  }
}

// A stored entry, or a change that does not describe the text, is written
// whole: the result is always the text.
TEST(Zip, AnEditedEntryFallsBackToDeflatingItWhole) {
  const std::string before = sheetLikeText(200000);
  std::string after = before;
  after[1000] = 'Q';
  for (bool deflated : {true, false}) {
    ZipWriter w;
    w.add("a.xml", before, deflated);
    auto archive = w.finish();
    ZipReader z(asSpan(archive));
    const ZipEntryInfo& entry = *z.find("a.xml");
    EntryChange wrong = compareWithEntry(z, entry, after);
    wrong.newEnd += 5;  // does not fit the text
    for (const EntryChange& change : {compareWithEntry(z, entry, after), wrong, EntryChange{}}) {
      ZipWriter out;
      out.addEdited("a.xml", after, entry, z.rawData(entry), change);
      auto saved = out.finish();
      EXPECT_EQ(ZipReader(asSpan(saved)).read("a.xml"), after);
    }
  }
}

TEST(Zip, LooksUpPartNamesIgnoringCaseAndBackslashes) {
  ZipWriter w;
  w.add("xl/sharedstrings.xml", "S");
  auto archive = w.finish();
  // Rewrite the stored names as a Windows tool would: with backslashes.
  for (size_t i = 0; i + 20 <= archive.size(); ++i)
    if (std::string(archive.begin() + i, archive.begin() + i + 20) == "xl/sharedstrings.xml") archive[i + 2] = '\\';
  ZipReader z(asSpan(archive));
  ASSERT_NE(z.find("xl/sharedStrings.xml"), nullptr);
  EXPECT_EQ(z.read("xl/sharedStrings.xml"), "S");
}

TEST(Zip, ManyEntriesUseZip64EndRecords) {
  ZipWriter w;
  const int n = 70000;  // beyond the 16-bit entry count
  for (int i = 0; i < n; ++i) w.add("e/" + std::to_string(i), std::to_string(i), false);
  auto archive = w.finish();
  ZipReader z(asSpan(archive));
  ASSERT_EQ(z.entries().size(), static_cast<size_t>(n));
  EXPECT_EQ(z.read("e/69999"), "69999");
}

// An entry written with a data descriptor (sizes after the data), as
// streaming writers do.
TEST(Zip, ReadsEntriesWithDataDescriptors) {
  std::string content = "<workbook>descriptor</workbook>";
  std::string packed = rawDeflate(content);
  uint32_t crc = crc32(0, (const Bytef*)content.data(), content.size());
  std::string name = "xl/workbook.xml";
  std::vector<uint8_t> a;
  put32(a, 0x04034b50);
  put16(a, 20);
  put16(a, 0x0008);
  put16(a, 8);
  put16(a, 0);
  put16(a, 0);
  put32(a, 0);
  put32(a, 0);
  put32(a, 0);
  put16(a, name.size());
  put16(a, 0);
  a.insert(a.end(), name.begin(), name.end());
  a.insert(a.end(), packed.begin(), packed.end());
  put32(a, 0x08074b50);
  put32(a, crc);
  put32(a, packed.size());
  put32(a, content.size());
  uint32_t cd = a.size();
  put32(a, 0x02014b50);
  put16(a, 20);
  put16(a, 20);
  put16(a, 0x0008);
  put16(a, 8);
  put16(a, 0);
  put16(a, 0);
  put32(a, crc);
  put32(a, packed.size());
  put32(a, content.size());
  put16(a, name.size());
  put16(a, 0);
  put16(a, 0);
  put16(a, 0);
  put16(a, 0);
  put32(a, 0);
  put32(a, 0);
  a.insert(a.end(), name.begin(), name.end());
  uint32_t cdSize = a.size() - cd;
  put32(a, 0x06054b50);
  put16(a, 0);
  put16(a, 0);
  put16(a, 1);
  put16(a, 1);
  put32(a, cdSize);
  put32(a, cd);
  put16(a, 0);
  ZipReader z(asSpan(a));
  EXPECT_EQ(z.read(name), content);
}

TEST(Zip, RefusesWhatIsNotAZipArchive) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
      {{}, "Not a ZIP archive"},
      {{'h', 'e', 'l', 'l', 'o'}, "Not a ZIP archive"},
      {std::vector<uint8_t>(4000, 'x'), "Not a ZIP archive"},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "old binary Excel file (.xls)"},
  };
  for (const auto& c : cases) {
    try {
      ZipReader z(asSpan(c.bytes));
      ADD_FAILURE() << "accepted " << c.bytes.size() << " bytes";
    } catch (const ZipError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Zip, TruncatedArchivesFailCleanlyAtEveryLength) {
  ZipWriter w;
  w.add("xl/workbook.xml", std::string(3000, 'w') + "end");
  w.add("xl/styles.xml", "<styleSheet/>", false);
  auto archive = w.finish();
  for (size_t len = 0; len < archive.size(); ++len) {
    std::vector<uint8_t> cut(archive.begin(), archive.begin() + len);
    try {
      ZipReader z(asSpan(cut));
      for (const auto& e : z.entries()) z.read(e);
      ADD_FAILURE() << "truncated at " << len << " read without error";
    } catch (const ZipError&) {
    }
  }
}

TEST(Zip, WrongCrcAndCorruptDataAreReported) {
  ZipWriter w;
  w.add("a.xml", std::string(2000, 'q') + "tail");
  w.add("b.xml", "stored text", false);
  auto archive = w.finish();
  ZipReader z(asSpan(archive));
  // Flip one byte of the stored entry's content: only the CRC can notice.
  auto storedAt = z.find("b.xml")->dataOffset;
  auto bad = archive;
  bad[storedAt] ^= 0x20;
  EXPECT_NE(readThrows(bad, "b.xml").find("CRC-32 mismatch"), std::string::npos);
  // Garbage in the deflated stream.
  auto garbage = archive;
  auto deflatedAt = z.find("a.xml")->dataOffset;
  for (int i = 0; i < 8; ++i) garbage[deflatedAt + i] = 0xff;
  EXPECT_NE(readThrows(garbage, "a.xml").find("Corrupt ZIP entry a.xml"), std::string::npos);
}

// An archive of "deflated.xml" (cell data of at least `bytes`), "stored.xml"
// (its first `storedBytes`, not compressed) and an empty "empty.xml".
std::vector<uint8_t> sampleArchive(size_t bytes, size_t storedBytes) {
  std::string cells;
  for (int i = 0; cells.size() < bytes; ++i)
    cells += "<c r=\"B" + std::to_string(i) + "\"><v>" + std::to_string(i % 97) + "</v></c>";
  ZipWriter w;
  w.add("deflated.xml", cells);
  w.add("stored.xml", cells.substr(0, storedBytes), false);
  w.add("empty.xml", "");
  return w.finish();
}

TEST(Zip, EntriesReadInPiecesMatchTheWholeRead) {
  auto archive = sampleArchive(100000, 3000);
  ZipReader z(asSpan(archive));
  for (const char* name : {"deflated.xml", "stored.xml", "empty.xml"}) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
      ZipEntryReader in = z.open(*z.find(name));
      std::string got, buf(piece, '\0');
      while (size_t n = in.read(buf.data(), buf.size())) got.append(buf.data(), n);
      EXPECT_EQ(got, z.read(name)) << name << " in pieces of " << piece;
      EXPECT_EQ(in.read(buf.data(), buf.size()), 0u);
      in.finish();
    }
  }
}

TEST(Zip, FinishChecksWhatWasNotRead) {
  ZipWriter w;
  w.add("a.xml", std::string(20000, 'q') + "tail");
  w.add("b.xml", std::string(500, 's'), false);
  auto archive = w.finish();
  ZipReader z(asSpan(archive));
  auto bad = archive;
  bad[z.find("b.xml")->dataOffset + 400] ^= 0x20;
  ZipReader zb(asSpan(bad));
  // A reader that stops after the first bytes still learns of the damage further on.
  ZipEntryReader in = zb.open(*zb.find("b.xml"));
  char head[10];
  EXPECT_EQ(in.read(head, sizeof head), sizeof head);
  try {
    in.finish();
    ADD_FAILURE() << "no error for a damaged entry";
  } catch (const ZipError& e) {
    EXPECT_NE(std::string(e.what()).find("CRC-32 mismatch"), std::string::npos) << e.what();
  }
  ZipEntryReader good = z.open(*z.find("a.xml"));
  EXPECT_EQ(good.read(head, sizeof head), sizeof head);
  EXPECT_NO_THROW(good.finish());
}

TEST(Zip, UnsafeEntryNamesAreLeftOut) {
  ZipEntryInfo info;
  for (std::string bad : {"../evil.xml", "/etc/passwd", "xl/../../x", "C:/x.xml", "C:\\x.xml"}) {
    info.name = bad;
    ZipWriter w;
    EXPECT_THROW(w.addRaw(info, {}), ZipError) << bad;
  }
  // Archives from elsewhere may hold such names: the reader drops them.
  ZipWriter w;
  w.add("xl/aaaaaaaaa.xml", "a");
  w.add("xl/workbook.xml", "wb");
  auto archive = w.finish();
  std::string evil = "../aaaaaaaaa.xml";  // same length as the first name
  for (size_t i = 0; i + 16 <= archive.size(); ++i)
    if (std::string(archive.begin() + i, archive.begin() + i + 16) == "xl/aaaaaaaaa.xml")
      std::copy(evil.begin(), evil.end(), archive.begin() + i);
  ZipReader z(asSpan(archive));
  ASSERT_EQ(z.entries().size(), 1u);
  EXPECT_EQ(z.entries()[0].name, "xl/workbook.xml");
}

// An archive holding `packed` under one entry whose header declares `declared` bytes.
std::vector<uint8_t> archiveWithDeclaredSize(const std::string& packed, uint64_t declared, uint32_t crc) {
  ZipEntryInfo info;
  info.name = "xl/worksheets/sheet1.xml";
  info.method = 8;
  info.crc32 = crc;
  info.uncompressedSize = declared;
  ZipWriter w;
  w.addRaw(info, std::span<const uint8_t>((const uint8_t*)packed.data(), packed.size()));
  return w.finish();
}

TEST(Zip, ZipBombsAreRefusedQuicklyWithBoundedMemory) {
  auto start = std::chrono::steady_clock::now();
  // Honest header: 3 GiB declared from a few MB of data; refused before inflating.
  std::string junk(3 << 20, 'x');
  EXPECT_NE(readThrows(archiveWithDeclaredSize(junk, 3ull << 30, 0), "xl/worksheets/sheet1.xml").find("Refusing"),
            std::string::npos);

  // A ratio no spreadsheet reaches (zeros compress about 1000:1).
  std::string zeros(8 << 20, '\0');
  std::string packed = rawDeflate(zeros);
  uint32_t crc = crc32(0, (const Bytef*)zeros.data(), zeros.size());
  EXPECT_NE(readThrows(archiveWithDeclaredSize(packed, zeros.size(), crc), "xl/worksheets/sheet1.xml")
                .find("zip bomb"),
            std::string::npos);

  // Lying header: claims 1000 bytes; inflation stops right there.
  EXPECT_NE(readThrows(archiveWithDeclaredSize(packed, 1000, crc), "xl/worksheets/sheet1.xml")
                .find("more than its declared size"),
            std::string::npos);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 5000);
}

// Reading ahead on a second thread hands out the same bytes, and the same
// errors, as reading the entry directly.
TEST(Zip, ReadingAheadGivesTheSameBytesAndErrors) {
  auto archive = sampleArchive(1500000, 700000);
  ZipReader z(asSpan(archive));
  auto readInto = [](ZipEntryStream& in, size_t piece, std::string& got) {  // keeps what came before an error
    std::string buf(piece, '\0');
    while (size_t n = in.read(buf.data(), buf.size())) got.append(buf.data(), n);
  };
  auto readAll = [&](ZipEntryStream& in, size_t piece) {
    std::string got;
    readInto(in, piece, got);
    return got;
  };
  for (const char* name : {"deflated.xml", "stored.xml", "empty.xml"}) {
    for (bool ahead : {false, true}) {
      for (size_t piece : {size_t{1} << 10, size_t{65536}, size_t{1} << 21}) {
        ZipEntryStream in(z.open(*z.find(name)), ahead);
        EXPECT_EQ(readAll(in, piece), z.read(name)) << name << (ahead ? " ahead" : "") << " in pieces of " << piece;
        char rest[4];
        EXPECT_EQ(in.read(rest, sizeof rest), 0u);
        EXPECT_NO_THROW(in.finish());
      }
    }
  }

  // Damage near the end of each entry: a reader learns of it whether it
  // reads on or finishes early.
  auto damaged = archive;
  damaged[z.find("stored.xml")->dataOffset + 690000] ^= 0x20;
  const ZipEntryInfo* bigEntry = z.find("deflated.xml");
  for (uint64_t i = bigEntry->compressedSize - 40; i < bigEntry->compressedSize - 32; ++i)
    damaged[bigEntry->dataOffset + i] ^= 0x5a;
  ZipReader zd(asSpan(damaged));
  for (const char* name : {"deflated.xml", "stored.xml"}) {
    std::string direct = readThrows(damaged, name);
    ASSERT_NE(direct, "") << name;
    for (bool ahead : {false, true}) {
      for (bool finishEarly : {false, true}) {
        ZipEntryStream in(zd.open(*zd.find(name)), ahead);
        std::string got;
        char head[100];
        try {
          if (finishEarly) {
            ASSERT_EQ(in.read(head, sizeof head), sizeof head);
            in.finish();
          } else {
            readInto(in, 4096, got);
          }
          ADD_FAILURE() << name << ": no error";
        } catch (const ZipError& e) {
          EXPECT_EQ(std::string(e.what()), direct) << name << (ahead ? " ahead" : "");
          EXPECT_LT(got.size(), z.find(name)->uncompressedSize) << name << ": damaged content is never all handed out";
        }
      }
    }
  }

  // A reader that stops early and goes away leaves nothing running.
  for (int i = 0; i < 20; ++i) {
    ZipEntryStream in(z.open(*bigEntry), true);
    char head[10];
    EXPECT_EQ(in.read(head, sizeof head), sizeof head);
  }
}

// Inflating an entry whole on a second thread hands out the same bytes and
// errors; a split ends read() where it was asked to, after which the second
// thread has the text from there.
TEST(Zip, InflatingWholeGivesTheSameBytesAndSplits) {
  if (!ZipEntryWhole::available()) GTEST_SKIP() << "no threads in this build";
  auto archive = sampleArchive(1500000, 700000);
  ZipReader z(asSpan(archive));
  auto readAll = [](ZipEntryWhole& in, std::string& got) {
    std::string buf(65536, '\0');
    while (size_t n = in.read(buf.data(), buf.size())) got.append(buf.data(), n);
  };
  for (const char* name : {"deflated.xml", "stored.xml", "empty.xml"}) {
    const ZipEntryInfo& e = *z.find(name);
    std::string expected = z.read(name);
    for (bool split : {false, true}) {
      // The split is asked for 10 bytes before the end, or where read() has
      // got to if it is past that; a place before that is refused.
      size_t handedAtSplit = 0, asked = std::string_view::npos;
      std::string tailText;
      ZipEntryWhole in(
          z.open(e), e.uncompressedSize,
          [&](std::string_view text, size_t handed) {
            handedAtSplit = handed;
            if (!split || text.size() <= 10) return std::string_view::npos;
            asked = std::max(handed, text.size() - 10);
            return asked;
          },
          [&](std::string_view text, size_t at) { tailText = std::string(text.substr(at)); });
      std::string got;
      readAll(in, got);
      EXPECT_NO_THROW(in.finish());
      EXPECT_EQ(in.text(), expected) << name;
      if (split && expected.size() > 10) {
        ASSERT_NE(asked, std::string_view::npos) << name;
        EXPECT_EQ(in.splitAt(), asked) << name;
        EXPECT_EQ(got, expected.substr(0, asked)) << name;
        EXPECT_EQ(tailText, expected.substr(asked)) << name;
        EXPECT_LE(handedAtSplit, asked) << name;
      } else {
        EXPECT_EQ(in.splitAt(), std::string_view::npos) << name;
        EXPECT_EQ(got, expected) << name;
        EXPECT_EQ(tailText, "") << name;
      }
    }
  }

  // A damaged entry: read() throws the error of reading it directly, after
  // handing out less than all of it, and no split is offered.
  auto damaged = archive;
  const ZipEntryInfo* bigEntry = z.find("deflated.xml");
  for (uint64_t i = bigEntry->compressedSize - 40; i < bigEntry->compressedSize - 32; ++i)
    damaged[bigEntry->dataOffset + i] ^= 0x5a;
  damaged[z.find("stored.xml")->dataOffset + 690000] ^= 0x20;
  ZipReader zd(asSpan(damaged));
  for (const char* name : {"deflated.xml", "stored.xml"}) {
    std::string direct = readThrows(damaged, name);
    ASSERT_NE(direct, "") << name;
    bool asked = false;
    ZipEntryWhole in(
        zd.open(*zd.find(name)), zd.find(name)->uncompressedSize,
        [&](std::string_view, size_t) {
          asked = true;
          return size_t{0};
        },
        [](std::string_view, size_t) {});
    std::string got;
    try {
      readAll(in, got);
      ADD_FAILURE() << name << ": no error";
    } catch (const ZipError& e) {
      EXPECT_EQ(std::string(e.what()), direct) << name;
    }
    EXPECT_LT(got.size(), z.find(name)->uncompressedSize) << name;
    EXPECT_THROW(in.finish(), ZipError) << name;
    EXPECT_FALSE(asked) << name;
  }

  // Going away before reading anything leaves nothing running.
  for (int i = 0; i < 10; ++i) {
    ZipEntryWhole in(z.open(*bigEntry), bigEntry->uncompressedSize, nullptr, nullptr);
  }
}

}  // namespace
}  // namespace ll
