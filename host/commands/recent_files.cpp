/*
 * Keeps the recent-files list as JSON in the application data folder. parseRecentFiles first
 * checks syntax with nlohmann::json, then walks the text again with Scanner to check its shape and
 * report line and column. addRecentFile loads the list, puts the new path first, drops the old
 * entry for the same path, cuts the list to kRecentFilesLimit, and writes it back. A list file
 * that cannot be opened counts as an empty list. A file that cannot be read or parsed fails both
 * commands and is not rewritten.
 */
#include "host/commands/recent_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "host/commands/file_commands.h"

namespace ll::host {

namespace fs = std::filesystem;
using nlohmann::json;

std::string recentFileName(const std::string& path) {
  std::string s = path;
  // Trailing separators and "." components do not name anything.
  for (;;) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // Example: "/a/b/." loses its dot to become "/a/b/", then the next pass strips the slash,
    // leaving "/a/b".
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0) {
      s.pop_back();
      continue;
    }
    break;
  }
  // When nothing nameable is left, the caller's original path is returned, not the trimmed one.
  if (s.empty() || s == "." || s == "/" || s == ".." ||
      (s.size() >= 3 && s.compare(s.size() - 3, 3, "/..") == 0)) {
    return path;
  }
  auto slash = s.rfind('/');
  std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (!isValidUtf8(last)) return path;
  return last;
}

std::string formatRecentFiles(const std::vector<RecentFile>& files) {
  if (files.empty()) return "[]";
  std::string out = "[\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out += "  {\n";
    // error_handler_t::replace makes dump substitute invalid UTF-8 instead of throwing, and
    // ensure_ascii false writes non-ASCII characters as they are.
    out += "    \"path\": " + json(files[i].path).dump(-1, ' ', false, json::error_handler_t::replace) + ",\n";
    out += "    \"name\": " + json(files[i].name).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    out += i + 1 < files.size() ? "  },\n" : "  }\n";
  }
  out += "]";
  return out;
}

namespace {

// Walks text already known to be well-formed JSON, keeping line and column
// so that a structural fault can be located like a syntax error.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      advance();
    }
  }
  // Past the end it gives '\0', which matches none of the characters the readers wait for.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  // The column counts bytes and restarts at 0 after each newline; where() adds one when it reports
  // it.
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    ++pos_;
  }

  std::string where() const {
    return " at line " + std::to_string(line_) + " column " + std::to_string(column_ + 1);
  }

  // The raw text of the value starting here, consumed.
  std::string_view takeValue() {
    // depth counts open brackets, and takeString skips strings whole, so brackets inside them are
    // not counted. Example: for [1,[2]] depth goes 1, 2, 1, 0, and the walk stops after the last
    // bracket.
    size_t start = pos_;
    int depth = 0;
    do {
      char c = peek();
      if (c == '"') {
        takeString();
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') --depth;
      advance();
      // For a top-level scalar such as true or 5, the first character is consumed here and the
      // rest, up to a delimiter, just below.
      if (depth == 0) {
        // A scalar other than a string runs until a delimiter.
        if (c != ']' && c != '}') {
          while (pos_ < text_.size() && !isDelimiter(peek())) advance();
        }
      }
    } while (depth > 0);
    return text_.substr(start, pos_ - start);
  }

  std::string_view takeString() {
    size_t start = pos_;
    advance();
    // A backslash skips the character after it, so an escaped quote does not end the string.
    while (peek() != '"') {
      if (peek() == '\\') advance();
      advance();
    }
    advance();
    return text_.substr(start, pos_ - start);
  }

 private:
  static bool isDelimiter(char c) {
    return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t column_ = 0;
};

// Describes an unexpected value the way the reader's messages do.
std::string describe(std::string_view raw) {
  json value = json::parse(raw);
  switch (value.type()) {
    case json::value_t::object: return "map";
    case json::value_t::array: return "sequence";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::null: return "null";
    case json::value_t::number_float: return "floating point `" + std::string(raw) + "`";
    // This covers signed and unsigned integers; numbers keep their raw spelling, so 5 is described
    // as integer `5`.
    default: return "integer `" + std::string(raw) + "`";
  }
}

// Carries a finished message from the readers out to parseRecentFiles, which turns it into a
// failed Outcome.
struct Fault {
  std::string message;
};

std::string readStringMember(Scanner& s) {
  // The position is taken before the value is consumed, so a type fault points at the value's
  // first character.
  auto where = s.where();
  char first = s.peek();
  auto raw = s.takeValue();
  if (first != '"') throw Fault{"invalid type: " + describe(raw) + ", expected a string" + where};
  return json::parse(raw).get<std::string>();
}

RecentFile readObjectEntry(Scanner& s) {
  std::optional<std::string> path, name;
  s.advance();  // '{'
  s.skipSpace();
  while (s.peek() != '}') {
    // Keys are decoded by json::parse, so an escaped spelling of path or name still matches.
    std::string key = json::parse(s.takeString()).get<std::string>();
    s.skipSpace();
    s.advance();  // ':'
    s.skipSpace();
    if (key == "path" || key == "name") {
      auto& slot = key == "path" ? path : name;
      // A repeated field is reported at its second value: column 24 in the test's duplicate-path
      // case.
      if (slot) throw Fault{"duplicate field `" + key + "`" + s.where()};
      slot = readStringMember(s);
    } else {
      s.takeValue();
    }
    s.skipSpace();
    if (s.peek() == ',') {
      s.advance();
      s.skipSpace();
    }
  }
  auto where = s.where();
  s.advance();  // '}'
  if (!path) throw Fault{"missing field `path`" + where};
  if (!name) throw Fault{"missing field `name`" + where};
  return RecentFile{*path, *name};
}

RecentFile readArrayEntry(Scanner& s) {
  std::vector<std::string> parts;
  s.advance();  // '['
  s.skipSpace();
  while (s.peek() != ']') {
    // A third element is refused where it starts, before it is read.
    if (parts.size() == 2) throw Fault{"invalid length 3, expected fewer elements in array" + s.where()};
    parts.push_back(readStringMember(s));
    s.skipSpace();
    if (s.peek() == ',') {
      s.advance();
      s.skipSpace();
    }
  }
  auto where = s.where();
  s.advance();  // ']'
  if (parts.size() < 2) {
    throw Fault{"invalid length " + std::to_string(parts.size()) + ", expected struct RecentFile with 2 elements" + where};
  }
  return RecentFile{parts[0], parts[1]};
}

// Line and column of a byte offset, for syntax errors.
std::string locate(std::string_view text, size_t offset) {
  size_t line = 1, column = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

Outcome<std::vector<RecentFile>> parseRecentFiles(std::string_view text) {
  using Result = Outcome<std::vector<RecentFile>>;
  try {
    // A full parse first means the Scanner only ever walks text that is valid JSON; syntax errors
    // are reported from here.
    json syntaxCheck = json::parse(text);
    (void)syntaxCheck;
  } catch (const json::parse_error& e) {
    // Keep the reader's own description without its exception prefix and
    // its byte offset, then say where, as the structural faults do.
    std::string message = e.what();
    // Cuts at the first ": " after "parse error", which drops the exception prefix and the byte
    // offset. Without that marker the whole text is kept.
    auto detail = message.find(": ", message.find("parse error"));
    message = detail == std::string::npos ? message : message.substr(detail + 2);
    // A byte of 0 stays 0, so the subtraction cannot wrap.
    return Result::failure(message + locate(text, e.byte == 0 ? 0 : e.byte - 1));
  }

  Scanner s(text);
  std::vector<RecentFile> files;
  try {
    s.skipSpace();
    if (s.peek() != '[') {
      auto where = s.where();
      throw Fault{"invalid type: " + describe(s.takeValue()) + ", expected a sequence" + where};
    }
    s.advance();
    s.skipSpace();
    while (s.peek() != ']') {
      if (s.peek() == '{') {
        files.push_back(readObjectEntry(s));
      } else if (s.peek() == '[') {
        files.push_back(readArrayEntry(s));
      } else {
        auto where = s.where();
        throw Fault{"invalid type: " + describe(s.takeValue()) + ", expected struct RecentFile" + where};
      }
      s.skipSpace();
      if (s.peek() == ',') {
        s.advance();
        s.skipSpace();
      }
    }
  } catch (const Fault& fault) {
    return Result::failure(fault.message);
  }
  return Result::success(std::move(files));
}

namespace {

// Reads the list from the folder; a file that cannot be opened (above all,
// one that does not exist yet) is an empty list.
Outcome<std::vector<RecentFile>> loadList(const std::string& folder) {
  using Result = Outcome<std::vector<RecentFile>>;
  std::string file = (fs::path(folder) / kRecentFilesFileName).string();
  // Any failure to open, not only a missing file, gives an empty list.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result::success({});
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; any other error closes the file and returns osErrorText of
    // errno.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Result::failure(osErrorText(err));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // Invalid UTF-8 is refused before parsing, with a fixed message and no position.
  if (!isValidUtf8(text)) return Result::failure("stream did not contain valid UTF-8");
  return parseRecentFiles(text);
}

}  // namespace

Outcome<std::vector<RecentFile>> getRecentFiles(const EnvLookup& env) {
  auto folder = ensureApplicationDataFolder(env);
  if (!folder.ok()) return Outcome<std::vector<RecentFile>>::failure(folder.error);
  return loadList(folder.value);
}

Outcome<std::vector<RecentFile>> addRecentFile(const EnvLookup& env, const std::string& path) {
  using Result = Outcome<std::vector<RecentFile>>;
  RecentFile entry{path, recentFileName(path)};
  auto folder = ensureApplicationDataFolder(env);
  if (!folder.ok()) return Result::failure(folder.error);
  auto list = loadList(folder.value);
  // A read or parse failure returns before anything is written, so a bad file is left as it was.
  if (!list.ok()) return list;

  // Entries match on exact bytes, so paths that differ only in case stay separate.
  std::vector<RecentFile> files{entry};
  for (auto& existing : list.value) {
    if (existing.path != path) files.push_back(std::move(existing));
  }
  // The list is cut only when a path is added. Example: 12 stored entries plus a new path make 13,
  // cut to the newest 12.
  if (files.size() > kRecentFilesLimit) files.resize(kRecentFilesLimit);

  std::string text = formatRecentFiles(files);
  std::string file = (fs::path(folder.value) / kRecentFilesFileName).string();
  auto written = replaceFileContents(file, text.data(), text.size());
  if (!written.ok()) return Result::failure(written.error);
  return Result::success(std::move(files));
}

}  // namespace ll::host
