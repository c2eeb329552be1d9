/*
 * Checks XmlScanner by comparing token traces and views. A helper source hands out a text a few
 * bytes at a time, and trace renders each token, with a fixed set of attributes, as a string. The
 * main test requires a streamed scan to give the same trace as a scan over the whole text, for
 * good and malformed documents, across piece and chunk sizes. Further tests cover views kept
 * across window moves, takeRest, and attribute lookup.
 */
#include "engine/xlsx/xml_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace ll {
namespace {

using Token = XmlScanner::Token;

// A source handing out `text` at most `piece` bytes at a time.
XmlScanner::Source pieces(std::string text, size_t piece) {
  // The offset sits in a shared_ptr, so every copy of the returned std::function reads from one
  // position.
  auto at = std::make_shared<size_t>(0);
  return [text = std::move(text), piece, at](char* out, size_t max) {
    // Once the whole text is handed out, n is 0, which tells the scanner the text is complete.
    size_t n = std::min({max, piece, text.size() - *at});
    std::memcpy(out, text.data() + *at, n);
    *at += n;
    return n;
  };
}

// Every token with what a reader would take from it, releasing after each.
std::string trace(XmlScanner& sc) {
  std::string out;
  while (true) {
    Token tok = sc.next();
    if (tok == Token::End) break;
    if (tok == Token::StartTag) {
      out += "<" + std::string(sc.name());
      // "x:id" can only match by exact qualified name, as on the x:c element of the first
      // document.
      for (const char* a : {"r", "t", "x:id"}) {
        bool found = false;
        std::string_view v = sc.attr(a, &found);
        if (found) out += " " + std::string(a) + "=" + std::string(v);
      }
      out += sc.selfClosing() ? "/>" : ">";
    } else if (tok == Token::EndTag) {
      out += "</" + std::string(sc.name()) + ">";
    } else {
      out += sc.textIsCdata() ? "[C:" : "[";
      sc.appendText(out);
      out += "]";
    }
    // Releasing after each token lets a streamed window restart or move, so the trace also
    // exercises refill.
    sc.release();
  }
  // A malformed document also ends with End, so only failed() tells it apart in the trace.
  return out + (sc.failed() ? " FAILED" : "");
}

const char* kDocs[] = {
    R"(<?xml version="1.0"?><worksheet xmlns="x"><sheetData><row r="1"><c r="A1" t="s"><v>12</v></c>)"
    R"(<c r="B1"/><x:c x:id='7' r = "C1" ><v>a &amp; b&#x21;&#65;</v></x:c></row></sheetData></worksheet>)",
    "<a><!-- a comment with <tags> --><b>text<![CDATA[raw <b> & more]]>tail</b></a>",
    "<!DOCTYPE a [<!ENTITY e \"x>y\">]><a>\r\nline\rend</a>",
    "<a><b attr=\"unterminated></a>",
    "<a><!-- unterminated",
    "<a><![CDATA[unterminated",
    "<a b='1' =\"x\"/>",
    "<a>trailing text",
    "<",
    "",
    "<a/><b/><c\t/>",
};

TEST(XmlScanner, StreamingGivesTheSameTokensAsTheWholeText) {
  for (const char* doc : kDocs) {
    XmlScanner whole(doc);
    std::string expected = trace(whole);
    // Pieces of 1 byte with a 16-byte chunk make nearly every token run past the pulled text and
    // be scanned again.
    for (size_t piece : {1, 2, 3, 5, 8, 64}) {
      for (size_t chunk : {16, 64}) {
        XmlScanner streamed(pieces(doc, piece), chunk);
        EXPECT_EQ(trace(streamed), expected) << doc << " in pieces of " << piece << ", chunk " << chunk;
      }
    }
  }
}

TEST(XmlScanner, ViewsStayValidUntilReleased) {
  // The attribute views of the first tag are kept while a long text forces
  // the window to move several times.
  std::string doc = "<c r=\"A1\" t=\"str\"><v>" + std::string(5000, 'x') + "</v></c>";
  XmlScanner sc(pieces(doc, 7), 16);
  ASSERT_EQ(sc.next(), Token::StartTag);
  std::string_view r = sc.attr("r"), t = sc.attr("t");
  ASSERT_EQ(sc.next(), Token::StartTag);
  ASSERT_EQ(sc.next(), Token::Text);
  EXPECT_EQ(sc.rawText().size(), 5000u);
  ASSERT_EQ(sc.next(), Token::EndTag);
  EXPECT_EQ(r, "A1");
  EXPECT_EQ(t, "str");
  sc.release();
  ASSERT_EQ(sc.next(), Token::EndTag);
  EXPECT_EQ(sc.name(), "c");
  EXPECT_EQ(sc.next(), Token::End);
  EXPECT_FALSE(sc.failed());
}

TEST(XmlScanner, TakeRestGivesTheUnscannedText) {
  std::string doc = "<a><b>1</b><tail x=\"2\"/>" + std::string(300, 'y') + "</a>";
  // After "<b>" is read, takeRest must give everything from there on, including text not pulled
  // yet.
  std::string expected = doc.substr(std::string("<a><b>").size());
  for (size_t piece : {1, 4, 1000}) {
    XmlScanner sc(pieces(doc, piece), 16);
    ASSERT_EQ(sc.next(), Token::StartTag);
    sc.release();
    ASSERT_EQ(sc.next(), Token::StartTag);
    std::string rest;
    sc.takeRest(rest);
    EXPECT_EQ(rest, expected) << piece;
  }
  XmlScanner whole(doc);
  whole.next();
  whole.next();
  std::string rest;
  whole.takeRest(rest);
  EXPECT_EQ(rest, expected);
}

TEST(XmlScanner, AttributesByExactThenLocalName) {
  // "r" matches r="2" exactly before x:r; "t" falls back to local y:t; s is found though empty, v
  // is absent.
  XmlScanner sc(R"(<c x:r="1" r="2" y:t="3" s=""/>)");
  ASSERT_EQ(sc.next(), Token::StartTag);
  bool found = false;
  EXPECT_EQ(sc.attr("r"), "2");
  EXPECT_EQ(sc.attr("t", &found), "3");
  EXPECT_TRUE(found);
  EXPECT_EQ(sc.attr("s", &found), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(sc.attr("v", &found), "");
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace ll
