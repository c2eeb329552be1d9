// The number-format language subset: sections, literals, "_" and "*",
// digit patterns with grouping and rounding, percent, a simple scientific
// form, and dates and times.
#include "engine/format/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "engine/format/date_serial.h"

namespace ll {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool istartsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.size() >= at + prefix.size() && iequals(s.substr(at, prefix.size()), prefix);
}

std::string trimAscii(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// Length of the UTF-8 character that starts at s[i].
size_t utf8Len(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::min(n, s.size() - i);
}

// A section's condition, "[>999]" or "[<=0]", that selects it by value.
struct SectionCondition {
  enum Op { Lt, Le, Gt, Ge, Eq, Ne } op = Eq;
  double bound = 0;
  bool matches(double x) const {
    switch (op) {
      case Lt: return x < bound;
      case Le: return x <= bound;
      case Gt: return x > bound;
      case Ge: return x >= bound;
      case Eq: return x == bound;
      case Ne: return x != bound;
    }
    return false;
  }
  // True when every value the condition accepts is zero or below, as for the
  // usual negative section: such a section shows the magnitude.
  bool onlyNonPositive() const { return (op == Lt || op == Le) && bound <= 0; }
};

// Parses the bracket text between "[" and "]" as a condition.
std::optional<SectionCondition> parseCondition(std::string_view inner) {
  SectionCondition c;
  size_t n = 0;
  if (inner.starts_with("<=")) c.op = SectionCondition::Le, n = 2;
  else if (inner.starts_with(">=")) c.op = SectionCondition::Ge, n = 2;
  else if (inner.starts_with("<>")) c.op = SectionCondition::Ne, n = 2;
  else if (inner.starts_with("<")) c.op = SectionCondition::Lt, n = 1;
  else if (inner.starts_with(">")) c.op = SectionCondition::Gt, n = 1;
  else if (inner.starts_with("=")) c.op = SectionCondition::Eq, n = 1;
  else return std::nullopt;
  std::string num(inner.substr(n));
  if (num.empty()) return std::nullopt;
  char* end = nullptr;
  c.bound = std::strtod(num.c_str(), &end);
  if (end != num.c_str() + num.size()) return std::nullopt;
  return c;
}

// The condition of a section: the first bracket outside quotes that holds one.
std::optional<SectionCondition> sectionCondition(const std::string& s) {
  bool inQuote = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') inQuote = !inQuote;
    if (inQuote) continue;
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '[') {
      const size_t close = s.find(']', i);
      if (close == std::string::npos) return std::nullopt;
      if (auto c = parseCondition(std::string_view(s).substr(i + 1, close - i - 1))) return c;
      i = close;
    }
  }
  return std::nullopt;
}

bool isElapsedBracket(std::string_view inner) {
  if (inner.empty()) return false;
  const char c = lower(inner[0]);
  if (c != 'h' && c != 'm' && c != 's') return false;
  for (char k : inner)
    if (lower(k) != c) return false;
  return true;
}

bool hasElapsedBracket(const std::string& s) {
  for (size_t i = s.find('['); i != std::string::npos; i = s.find('[', i + 1)) {
    const size_t close = s.find(']', i);
    if (close == std::string::npos) return false;
    if (isElapsedBracket(std::string_view(s).substr(i + 1, close - i - 1))) return true;
  }
  return false;
}

// Colour codes, conditions and other bracketed codes never reach the display.
// A "[$cur-locale]" block shows its currency text ("[$$-409]" gives "$",
// "[$€-407]" gives "€", "[$-409]" nothing); the text is kept as a quoted
// literal so that nothing after reads it as a code. Elapsed-time brackets
// ("[h]", "[mm]") stay for the date/time rules.
std::string stripColorsAndLocales(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  bool inQuote = false;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"') {
      inQuote = !inQuote;
      out += c;
      ++i;
      continue;
    }
    if (!inQuote && c == '\\' && i + 1 < s.size()) {
      const size_t n = utf8Len(s, i + 1);
      out.append(s, i, 1 + n);
      i += 1 + n;
      continue;
    }
    if (!inQuote && c == '[') {
      const size_t close = s.find(']', i);
      if (close == std::string::npos) break;
      const std::string_view inner = std::string_view(s).substr(i + 1, close - i - 1);
      if (isElapsedBracket(inner)) {
        out.append(s, i, close + 1 - i);
      } else if (!inner.empty() && inner[0] == '$') {
        const size_t dash = inner.find('-');
        const std::string_view currency = inner.substr(1, (dash == std::string_view::npos ? inner.size() : dash) - 1);
        if (!currency.empty()) {
          out += '"';
          for (char k : currency)
            if (k != '"') out += k;
          out += '"';
        }
      }
      i = close + 1;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string padLeft(std::string s, size_t width, char fill = '0') {
  if (s.size() < width) s.insert(0, width - s.size(), fill);
  return s;
}

std::string groupThousands(const std::string& digits) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// ---- number sections ----

// A section after literals were set aside: each token is one character of
// the code, or a literal that nothing may reinterpret.
struct Tok {
  bool literal;
  std::string text;
};

std::vector<Tok> tokenize(const std::string& s) {
  std::vector<Tok> toks;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"') {
      const size_t close = s.find('"', i + 1);
      const size_t end = close == std::string::npos ? s.size() : close;
      toks.push_back({true, s.substr(i + 1, end - i - 1)});
      i = close == std::string::npos ? s.size() : close + 1;
    } else if (c == '\\') {
      if (i + 1 < s.size()) {
        const size_t n = utf8Len(s, i + 1);
        toks.push_back({true, s.substr(i + 1, n)});
        i += 1 + n;
      } else {
        ++i;  // a lone trailing backslash escapes nothing
      }
    } else {
      const size_t n = utf8Len(s, i);
      toks.push_back({false, s.substr(i, n)});
      i += n;
    }
  }
  // "_x" is a space as wide as x; the width is not modelled.
  std::vector<Tok> spaced;
  for (size_t i = 0; i < toks.size(); ++i) {
    if (!toks[i].literal && toks[i].text == "_") {
      spaced.push_back({false, " "});
      ++i;  // the character that follows goes with it
      continue;
    }
    spaced.push_back(std::move(toks[i]));
  }
  // "*x" repeats x to fill the cell; shown once, as a literal.
  std::vector<Tok> out;
  for (size_t i = 0; i < spaced.size(); ++i) {
    if (!spaced[i].literal && spaced[i].text == "*") {
      if (i + 1 < spaced.size()) {
        out.push_back({true, spaced[i + 1].text});
        ++i;
      }
      continue;
    }
    out.push_back(std::move(spaced[i]));
  }
  return out;
}

bool isPatternChar(const Tok& t) {
  return !t.literal && t.text.size() == 1 &&
         (t.text[0] == '#' || t.text[0] == '0' || t.text[0] == '?' || t.text[0] == ',');
}
bool isChar(const Tok& t, char c) { return !t.literal && t.text.size() == 1 && t.text[0] == c; }

std::string joinTokens(const std::vector<Tok>& toks, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s += toks[i].text;
  return s;
}

bool containsParenGroup(const std::string& s) {
  const size_t open = s.find('(');
  return open != std::string::npos && s.find(')', open + 1) != std::string::npos;
}

// Digits of floor(x) for a non-negative x of any magnitude.
std::string integerDigits(double x) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", std::floor(x));
  return buf;
}

struct Rendered {
  std::string intDigits;
  std::string decDigits;
};

// The digits of a magnitude under a pattern: `intPart` and `decPart` are the
// placeholders ("0", "#", "?") before and after the point, commas removed.
// "0" always shows a digit, "#" shows only significant ones, and "?" shows
// a space where an insignificant zero would stand, so that the digits line up.
Rendered renderDigits(double mag, const std::string& intPart, const std::string& decPart, bool grouping) {
  const int f = static_cast<int>(decPart.size());
  const double scale = std::pow(10.0, f);
  double r = std::floor(mag * scale + std::ldexp(1.0, -52) + 0.5) / scale;
  if (!std::isfinite(r)) r = mag;  // too large to scale: nothing after the point matters
  const double ip = std::floor(r + 1e-12);
  Rendered out;
  if (f > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", f, r - ip + 1);
    const char* dot = std::strchr(buf, '.');
    out.decDigits = dot ? std::string(dot + 1) : std::string();
    if (out.decDigits.size() > static_cast<size_t>(f)) out.decDigits.resize(f);
    // Trailing zeros under "#" disappear and under "?" become spaces, up to
    // the last "0" placeholder.
    size_t keep = out.decDigits.size();
    for (size_t k = out.decDigits.size(); k-- > 0;) {
      if (out.decDigits[k] != '0' || decPart[k] == '0') break;
      if (decPart[k] == '?') {
        out.decDigits[k] = ' ';
      } else {
        keep = k;
      }
    }
    // A "#" dropped before a "?" space cannot leave a hole: drop from the
    // first dropped position on, keeping spaces only after the kept digits.
    std::string dec;
    for (size_t k = 0; k < out.decDigits.size(); ++k)
      if (k < keep || out.decDigits[k] == ' ') dec += out.decDigits[k];
    out.decDigits = dec;
  }
  const std::string digits = ip == 0 ? std::string() : integerDigits(ip);
  std::string fill;  // what the placeholders left of the significant digits show
  if (intPart.size() > digits.size()) {
    for (size_t k = 0; k < intPart.size() - digits.size(); ++k) {
      if (intPart[k] == '0') fill += '0';
      else if (intPart[k] == '?') fill += ' ';
    }
  }
  const size_t lead = fill.find_first_not_of(' ');
  const std::string spaces = fill.substr(0, lead == std::string::npos ? fill.size() : lead);
  std::string number = (lead == std::string::npos ? std::string() : fill.substr(lead)) + digits;
  if (number.empty() && spaces.empty()) number = "0";  // a zero integer part still shows as "0"
  if (grouping && !number.empty()) number = groupThousands(number);
  out.intDigits = spaces + number;
  if (grouping && !spaces.empty()) {
    // "?" placeholders keep their width, the separators between them included.
    const size_t width = intPart.size() + (intPart.size() - 1) / 3;
    if (out.intDigits.size() < width) out.intDigits.insert(0, width - out.intDigits.size(), ' ');
  }
  return out;
}

bool isDigitPlaceholder(const Tok& t) {
  return !t.literal && t.text.size() == 1 && (t.text[0] == '#' || t.text[0] == '0' || t.text[0] == '?');
}

// Where a section's exponent marker ("E+", "E-", "e+", "e-") stands, with
// digit placeholders before and after it; none for other sections.
std::optional<size_t> exponentMarker(const std::vector<Tok>& toks) {
  bool placeholderBefore = false;
  for (size_t i = 0; i + 1 < toks.size(); ++i) {
    if (isDigitPlaceholder(toks[i])) placeholderBefore = true;
    if (!placeholderBefore || !(isChar(toks[i], 'E') || isChar(toks[i], 'e'))) continue;
    if (!isChar(toks[i + 1], '+') && !isChar(toks[i + 1], '-')) continue;
    for (size_t k = i + 2; k < toks.size(); ++k)
      if (isDigitPlaceholder(toks[k])) return i;
    return std::nullopt;
  }
  return std::nullopt;
}

// A scientific section, as Excel shows it. The mantissa's placeholders
// before the point set how many integer digits it has, and the exponent is
// a multiple of that count ("##0.0E+0" is engineering notation). Literals,
// "%" included (which does not scale here), stay where they stand; commas
// group the mantissa's digits when they stand between its placeholders and
// are dropped elsewhere. "E+" shows the exponent's sign always, "E-" only
// when negative, right before the exponent's digits. Zero shows every
// integer placeholder as "0" and the point.
std::string formatScientific(double v, const std::vector<Tok>& toks, size_t marker) {
  std::string intPart, decPart;
  bool hasPoint = false, grouping = false;
  size_t firstPlaceholder = marker;
  for (size_t i = 0; i < marker; ++i) {
    if (isDigitPlaceholder(toks[i])) {
      firstPlaceholder = std::min(firstPlaceholder, i);
      (hasPoint ? decPart : intPart) += toks[i].text;
    } else if (isChar(toks[i], '.') && !hasPoint && firstPlaceholder < marker) {
      hasPoint = true;
    } else if (isChar(toks[i], ',') && !hasPoint && !intPart.empty()) {
      for (size_t k = i + 1; k < marker && !isChar(toks[k], '.'); ++k)
        if (isDigitPlaceholder(toks[k])) grouping = true;
    }
  }
  const int n = std::max<int>(1, static_cast<int>(intPart.size()));
  const double mag = std::fabs(v);
  int exponent = 0;
  std::string number;
  if (mag == 0) {
    std::string zeros(intPart.empty() ? 1 : intPart.size(), '0');
    number = grouping ? groupThousands(zeros) : zeros;
    if (hasPoint) {
      number += '.';
      for (char c : decPart) {
        if (c == '0') number += '0';
        else if (c == '?') number += ' ';
      }
    }
  } else {
    const int e = static_cast<int>(std::floor(std::log10(mag)));
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    exponent = floorDiv(e, n) * n;
    double mant = mag / std::pow(10.0, exponent);
    const double scale = std::pow(10.0, static_cast<double>(decPart.size()));
    if (std::floor(mant * scale + 0.5) / scale >= std::pow(10.0, n)) {
      exponent += n;
      mant = mag / std::pow(10.0, exponent);
    }
    Rendered rd = renderDigits(mant, intPart, decPart, grouping);
    number = rd.intDigits;
    if (hasPoint) number += "." + rd.decDigits;
  }
  // The exponent's digits: "0" pads with zeros, "?" with spaces.
  std::string expPattern;
  for (size_t i = marker + 2; i < toks.size(); ++i)
    if (isDigitPlaceholder(toks[i])) expPattern += toks[i].text;
  std::string expDigits = std::to_string(std::abs(exponent));
  if (expPattern.size() > expDigits.size()) {
    std::string pad;
    for (size_t k = 0; k < expPattern.size() - expDigits.size(); ++k) {
      if (expPattern[k] == '0') pad += '0';
      else if (expPattern[k] == '?') pad += ' ';
    }
    expDigits = pad + expDigits;
  }
  const std::string expSign = exponent < 0 ? "-" : isChar(toks[marker + 1], '+') ? "+" : "";

  std::string text;
  bool literalMinus = false;
  bool numberDone = false, exponentDone = false;
  for (size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (i == marker) {
      text += t.text;
      ++i;  // the sign is written with the digits
      continue;
    }
    if (i < marker) {
      if (isDigitPlaceholder(t)) {
        if (!numberDone) text += number;
        numberDone = true;
        continue;
      }
      if (numberDone && (isChar(t, '.') || isChar(t, ','))) continue;
      if (!numberDone && isChar(t, ',')) {
        text += t.text;
        continue;
      }
    } else {
      if (isDigitPlaceholder(t)) {
        if (!exponentDone) text += expSign + expDigits;
        exponentDone = true;
        continue;
      }
      if (isChar(t, ',')) continue;
    }
    if (t.text == "-") literalMinus = true;
    text += t.text;
  }
  if (v < 0 && !literalMinus && !containsParenGroup(text)) text = "-" + text;
  return text;
}

std::string restore(const std::vector<Tok>& toks) { return joinTokens(toks, 0, toks.size()); }

// ---- fraction sections ----

// Where the parts of a fraction section ("# ?/?", "?/8", "#\:0=/=#") stand,
// as token indexes: the whole-number placeholders [intFrom, intTo) with the
// literals between them, the separator up to the numerator's run
// [numFrom, numTo), what stands between it and the denominator (the "/"
// among it), and the denominator [denFrom, denTo): placeholders, or fixed
// digits ("?/8"). Without placeholders before the numerator the section
// shows an improper fraction.
struct FractionLayout {
  size_t intFrom = 0, intTo = 0;
  size_t numFrom = 0, numTo = 0;
  size_t denFrom = 0, denTo = 0;
  bool improper = true;
  int fixedDenominator = 0;
};

bool isDigitChar(const Tok& t) { return !t.literal && t.text.size() == 1 && t.text[0] >= '0' && t.text[0] <= '9'; }

std::optional<FractionLayout> fractionLayout(const std::vector<Tok>& toks) {
  for (size_t slash = 0; slash < toks.size(); ++slash) {
    if (!isChar(toks[slash], '/')) continue;
    FractionLayout f;
    // The numerator: the run of placeholders closest before the slash.
    size_t k = slash;
    while (k > 0 && !isDigitPlaceholder(toks[k - 1])) --k;
    if (k == 0) continue;
    f.numTo = k;
    while (k > 0 && isDigitPlaceholder(toks[k - 1])) --k;
    f.numFrom = k;
    // The denominator: placeholders, or digits starting with 1 to 9.
    size_t d = slash + 1;
    while (d < toks.size() && !isDigitPlaceholder(toks[d]) && !isDigitChar(toks[d])) ++d;
    if (d == toks.size()) continue;
    f.denFrom = d;
    if (toks[d].text[0] >= '1' && toks[d].text[0] <= '9') {
      while (d < toks.size() && isDigitChar(toks[d])) ++d;
      f.fixedDenominator = std::stoi(joinTokens(toks, f.denFrom, d).substr(0, 9));
    } else {
      while (d < toks.size() && isDigitPlaceholder(toks[d])) ++d;
    }
    f.denTo = d;
    // The whole number: every placeholder before the numerator's separator.
    size_t last = f.numFrom;
    while (last > 0 && !isDigitPlaceholder(toks[last - 1])) --last;
    if (last > 0) {
      f.improper = false;
      f.intTo = last;
      size_t first = 0;
      while (!isDigitPlaceholder(toks[first])) ++first;
      f.intFrom = first;
    } else {
      f.intFrom = f.intTo = f.numFrom;
    }
    return f;
  }
  return std::nullopt;
}

bool placeholdersHold(const std::vector<Tok>& toks, size_t from, size_t to, char c) {
  for (size_t i = from; i < to; ++i)
    if (isChar(toks[i], c)) return true;
  return false;
}

// Digits right-aligned over the placeholders of [from, to) with the literals
// between them kept: where digits run out "0" shows 0, "?" a space and "#"
// nothing; digits beyond the placeholders go before the first one. Commas
// among the placeholders are dropped.
std::string fillRight(const std::vector<Tok>& toks, size_t from, size_t to, const std::string& digits) {
  std::vector<std::string> parts(to - from);
  size_t left = digits.size();
  size_t firstPlaceholder = to;
  for (size_t i = to; i-- > from;) {
    const Tok& t = toks[i];
    if (isDigitPlaceholder(t)) {
      firstPlaceholder = i;
      if (left > 0) parts[i - from] = digits[--left];
      else if (t.text == "0") parts[i - from] = "0";
      else if (t.text == "?") parts[i - from] = " ";
    } else if (!isChar(t, ',')) {
      parts[i - from] = t.text;
    }
  }
  if (left > 0 && firstPlaceholder < to) parts[firstPlaceholder - from].insert(0, digits.substr(0, left));
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

// A denominator's digits: "0" pads with zeros before them, "?" with spaces
// after them (so that the slashes of a column line up), "#" not at all.
std::string fillDenominator(const std::vector<Tok>& toks, size_t from, size_t to, const std::string& digits) {
  std::string zeros, spaces;
  size_t pad = to - from > digits.size() ? to - from - digits.size() : 0;
  for (size_t i = from; i < from + pad; ++i) {
    if (toks[i].text == "0") zeros += '0';
    else if (toks[i].text == "?") spaces += ' ';
  }
  return zeros + digits + spaces;
}

size_t displayWidth(const std::vector<Tok>& toks, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to; ++i)
    for (size_t b = 0; b < toks[i].text.size(); b += utf8Len(toks[i].text, b)) ++n;
  return n;
}

// The closest fraction to x with a denominator of at most `maxDen`; of
// equally close ones the smallest denominator. Up to three digits every
// denominator is tried; beyond, the continued fraction of x gives the
// candidates (the last convergent within the bound and the best
// intermediate fraction after it), so that long denominators stay cheap.
std::pair<double, double> closestFraction(double x, int maxDen) {
  if (maxDen > 999) {
    double p0 = 0, q0 = 1, p1 = 1, q1 = 0, r = x;
    for (int guard = 0; guard < 64; ++guard) {
      const double a = std::floor(r);
      const double q2 = q0 + a * q1;
      if (q2 > maxDen) break;
      const double p2 = p0 + a * p1;
      p0 = p1, q0 = q1, p1 = p2, q1 = q2;
      if (r - a < 1e-12) break;
      r = 1 / (r - a);
    }
    const double k = std::floor((maxDen - q0) / q1);
    const double pk = p0 + k * p1, qk = q0 + k * q1;
    if (std::fabs(pk / qk - x) < std::fabs(p1 / q1 - x)) return {pk, qk};
    return {p1, q1};
  }
  double bestNum = std::round(x), bestDen = 1, bestErr = std::fabs(x - bestNum);
  for (int d = 2; d <= maxDen && bestErr > 0; ++d) {
    const double n = std::floor(x * d + 0.5);
    const double err = std::fabs(x - n / d);
    if (err < bestErr - 1e-15 * std::max(1.0, x)) {
      bestNum = n;
      bestDen = d;
      bestErr = err;
    }
  }
  return {bestNum, bestDen};
}

// A number under a fraction section, as Excel shows it. A whole part of 0
// shows only under a "0" placeholder: its "?" placeholders stay as spaces
// and the separator becomes spaces when a "?" asks for alignment, else it
// goes. A fraction of 0 shows as 0/1 only under a numerator with a "0";
// otherwise it goes, or becomes spaces as wide as it when a "?" asks for
// alignment. A fraction that rounds to 1 carries into the whole part.
std::string formatFraction(double v, const std::vector<Tok>& toks, const FractionLayout& f) {
  const double mag = std::fabs(v);
  const int denDigits = std::min<int>(static_cast<int>(f.denTo - f.denFrom), 5);
  const int maxDen = f.fixedDenominator > 0 ? f.fixedDenominator : static_cast<int>(std::pow(10.0, denDigits)) - 1;
  double whole = f.improper ? 0 : std::floor(mag);
  const double part = mag - whole;
  double num, den;
  if (f.fixedDenominator > 0) {
    den = f.fixedDenominator;
    num = std::floor(part * den + 0.5);
  } else {
    std::tie(num, den) = closestFraction(part, std::max(1, maxDen));
  }
  if (!f.improper && num >= den) {
    whole += 1;
    num = 0;
  }
  auto digitsOf = [](double x) { return integerDigits(x); };
  auto denominatorText = [&](double d) {
    return f.fixedDenominator > 0 ? joinTokens(toks, f.denFrom, f.denTo)
                                  : fillDenominator(toks, f.denFrom, f.denTo, digitsOf(d));
  };
  auto fractionText = [&](double n, double d) {
    return fillRight(toks, f.numFrom, f.numTo, digitsOf(n)) + joinTokens(toks, f.numTo, f.denFrom) + denominatorText(d);
  };
  const std::string prefix = joinTokens(toks, 0, f.intFrom);
  const std::string suffix = joinTokens(toks, f.denTo, toks.size());
  std::string body;
  if (f.improper) {
    body = fractionText(num, den);
  } else {
    const std::string separator = joinTokens(toks, f.intTo, f.numFrom);
    const bool intZeroShown = placeholdersHold(toks, f.intFrom, f.intTo, '0');
    const bool intAligned = placeholdersHold(toks, f.intFrom, f.intTo, '?');
    const bool numZeroShown = placeholdersHold(toks, f.numFrom, f.numTo, '0');
    const bool numAligned = placeholdersHold(toks, f.numFrom, f.numTo, '?');
    const bool denAligned = placeholdersHold(toks, f.denFrom, f.denTo, '?');
    const std::string blank(displayWidth(toks, f.intTo, f.denTo), ' ');
    if (whole != 0 && num != 0) {
      body = fillRight(toks, f.intFrom, f.intTo, digitsOf(whole)) + separator + fractionText(num, den);
    } else if (whole != 0) {
      const std::string w = fillRight(toks, f.intFrom, f.intTo, digitsOf(whole));
      if (numZeroShown) body = w + separator + fractionText(0, 1);
      else body = w + ((intAligned || numAligned || denAligned) ? blank : std::string());
    } else if (num != 0) {
      if (intZeroShown) {
        body = fillRight(toks, f.intFrom, f.intTo, "0") + separator;
      } else {
        body = fillRight(toks, f.intFrom, f.intTo, "");
        if (intAligned || numAligned) body += std::string(displayWidth(toks, f.intTo, f.numFrom), ' ');
      }
      body += fractionText(num, den);
    } else if (numZeroShown) {
      if (intZeroShown || intAligned) body = fillRight(toks, f.intFrom, f.intTo, "0") + separator;
      else body = fillRight(toks, f.intFrom, f.intTo, "");
      body += fractionText(0, 1);
    } else {
      body = fillRight(toks, f.intFrom, f.intTo, "0") + ((intAligned || numAligned || denAligned) ? blank : std::string());
    }
  }
  std::string text = prefix + body + suffix;
  if (v < 0 && (num != 0 || whole != 0)) text = "-" + text;
  return text;
}

std::string formatNumberSection(double v, const std::string& rawSection, bool excel) {
  const std::string section = stripColorsAndLocales(rawSection);
  auto general = [excel](double x) { return excel ? formatGeneralWide(x) : formatGeneral(x); };
  if (section == "@") return general(v);
  std::vector<Tok> toks = tokenize(section);
  if (auto marker = exponentMarker(toks)) return formatScientific(v, toks, *marker);

  // The digit pattern: a run of # 0 ? , optionally followed by "." and a
  // further run. A pattern may also start at its point (".00").
  // In Excel's reading a comma before the first placeholder is a literal (",0").
  size_t start = toks.size();
  for (size_t i = 0; i < toks.size(); ++i) {
    if (excel ? isDigitPlaceholder(toks[i]) : isPatternChar(toks[i])) {
      start = i;
      break;
    }
    if (isChar(toks[i], '.') && i + 1 < toks.size() && isPatternChar(toks[i + 1])) {
      start = i;
      break;
    }
  }
  if (start == toks.size()) {
    // No digit pattern: the word General (as in "[Red]General" or
    // "General;-General") still stands for the number itself.
    for (size_t i = 0; i + 7 <= toks.size(); ++i) {
      std::string word;
      bool plain = true;
      for (size_t k = i; k < i + 7; ++k) {
        if (toks[k].literal) plain = false;
        word += toks[k].text;
      }
      if (plain && iequals(word, "general")) {
        std::string text = joinTokens(toks, 0, i) + general(std::fabs(v)) + joinTokens(toks, i + 7, toks.size());
        if (v < 0 && !containsParenGroup(text) && text.find('-') == std::string::npos) text = "-" + text;
        return text;
      }
    }
    // An empty quoted text ("[<0]\"\"") shows nothing; a section without
    // any text shows the number.
    return toks.empty() ? general(v) : restore(toks);
  }
  size_t end = start;
  while (end < toks.size() && isPatternChar(toks[end])) ++end;
  bool hasPoint = false;
  size_t pointAt = end;
  if (end < toks.size() && isChar(toks[end], '.')) {
    hasPoint = true;
    pointAt = end;
    ++end;
    while (end < toks.size() && isPatternChar(toks[end])) ++end;
  }
  // Commas right after the last placeholder before the point (or at the end
  // of the pattern) scale by 1000 each; any other comma turns on grouping.
  std::string intPart, decPart;
  bool grouping = false;
  int scaleThousands = 0;
  {
    size_t intEnd = hasPoint ? pointAt : end;
    size_t k = intEnd;
    while (k > start && toks[k - 1].text == ",") --k;
    if (k > start) scaleThousands += static_cast<int>(intEnd - k);
    for (size_t i = start; i < k; ++i) {
      if (toks[i].text == ",") grouping = true;
      else intPart += toks[i].text;
    }
    if (hasPoint) {
      size_t d = end;
      while (d > pointAt + 1 && toks[d - 1].text == ",") --d;
      scaleThousands += static_cast<int>(end - d);
      for (size_t i = pointAt + 1; i < d; ++i)
        if (toks[i].text != ",") decPart += toks[i].text;
    }
  }

  double mag = std::fabs(v);
  for (int i = 0; i < scaleThousands; ++i) mag /= 1000;
  Rendered rd = renderDigits(mag, intPart, decPart, grouping);
  std::string number = rd.intDigits;
  // Excel keeps the point even when no digit follows it ("#.#" shows 12 as "12.").
  if (hasPoint && (excel || !rd.decDigits.empty())) number += "." + rd.decDigits;
  std::string text = joinTokens(toks, 0, start) + number + joinTokens(toks, end, toks.size());
  const bool hasMinus = text.find('-') != std::string::npos;
  if (v < 0 && !containsParenGroup(text) && !hasMinus) text = "-" + text;
  return text;
}

// ---- date/time sections ----

const char* kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Counts characters, not bytes: "h\"时\"mm" has its "h" within four.
bool inMinutePosition(const std::string& s, size_t runStart) {
  auto isCont = [&](size_t i) { return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
  size_t i = runStart;
  for (int n = 0; n < 4 && i > 0; ++n) {
    do {
      --i;
    } while (i > 0 && isCont(i));
    if (lower(s[i]) == 'h') return true;
  }
  i = runStart;
  for (int n = 0; n < 4 && i < s.size(); ++n) {
    i += utf8Len(s, i);
    if (i < s.size() && lower(s[i]) == 's') return true;
  }
  return false;
}

std::string twoDigits(int64_t n) { return padLeft(std::to_string(n), 2); }

const char* kMonthName[] = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
const char* kDayName[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The day of the week of a calendar date, 0 for Sunday.
int weekdayOf(const DateParts& d) {
  const int64_t days = daysFromCivil(d.year, d.month, d.day);  // 1970-01-01 was a Thursday
  return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

// The digits of fractions of a second a section shows: the run of "0"
// after "ss." (or after an elapsed-seconds bracket), at most three.
int secondDecimals(const std::string& s) {
  int best = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') {
      const size_t close = s.find('"', i + 1);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    const bool afterSeconds = lower(s[i]) == 's' || (s[i] == ']' && i > 0 && lower(s[i - 1]) == 's');
    if (afterSeconds && i + 1 < s.size() && s[i + 1] == '.') {
      int n = 0;
      for (size_t k = i + 2; k < s.size() && s[k] == '0'; ++k) ++n;
      best = std::max(best, std::min(n, 3));
    }
  }
  return best;
}

// Whether an "m" run at `at` stands for minutes in Excel's reading: the date
// or time code before it is an hour or a second, or the one after it a second.
bool minuteByNeighbours(const std::string& s, size_t at, size_t runEnd) {
  auto codeLetter = [&](size_t i) {
    const char c = lower(s[i]);
    return c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's';
  };
  auto skipQuoted = [&](size_t i, int dir) {
    // Moves past a quoted literal that ends (or starts) at i.
    if (s[i] != '"') return i;
    if (dir < 0) {
      const size_t open = s.rfind('"', i == 0 ? 0 : i - 1);
      return open == std::string::npos || open == i ? i : open;
    }
    const size_t close = s.find('"', i + 1);
    return close == std::string::npos ? s.size() - 1 : close;
  };
  for (size_t i = at; i-- > 0;) {
    i = skipQuoted(i, -1);
    if (i > 0 && s[i - 1] == '\\') {
      --i;
      continue;
    }
    if (s[i] == ']' ) {
      const size_t open = s.rfind('[', i);
      if (open != std::string::npos && isElapsedBracket(std::string_view(s).substr(open + 1, i - open - 1)))
        return lower(s[open + 1]) == 'h' || lower(s[open + 1]) == 's';
    }
    if (codeLetter(i)) {
      if (lower(s[i]) == 'h' || lower(s[i]) == 's') return true;
      break;
    }
  }
  for (size_t i = runEnd; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    i = skipQuoted(i, 1);
    if (s[i] == '[') {
      const size_t close = s.find(']', i);
      if (close != std::string::npos && isElapsedBracket(std::string_view(s).substr(i + 1, close - i - 1)))
        return lower(s[i + 1]) == 's';
    }
    if (codeLetter(i)) return lower(s[i]) == 's';
  }
  return false;
}

// `excel`: Excel's full reading (TEXT); otherwise the grid's (see header).
std::string formatDateSection(double v, const std::string& rawSection, bool excel) {
  // Elapsed time ("[h]:mm") counts a duration: a negative one shows its size,
  // after a minus sign in Excel's reading.
  bool elapsed = false;
  for (size_t i = 0; i < rawSection.size(); ++i) {
    if (rawSection[i] != '[') continue;
    const size_t close = rawSection.find(']', i);
    if (close != std::string::npos && isElapsedBracket(std::string_view(rawSection).substr(i + 1, close - i - 1)))
      elapsed = true;
  }
  // Excel counts a plain "h" or "s" after an elapsed one as elapsed too.
  std::string elapsedUnits;
  for (size_t i = rawSection.find('['); i != std::string::npos; i = rawSection.find('[', i + 1)) {
    const size_t close = rawSection.find(']', i);
    if (close != std::string::npos && isElapsedBracket(std::string_view(rawSection).substr(i + 1, close - i - 1)))
      elapsedUnits += lower(rawSection[i + 1]);
  }
  const bool negativeElapsed = elapsed && v < 0;
  if (elapsed) v = std::fabs(v);
  const std::string s = stripColorsAndLocales(rawSection);
  const int fracDigits = excel ? secondDecimals(s) : 0;
  if (excel) {
    // The instant is rounded to the precision shown: whole seconds, or the
    // fractions of a second the code asks for.
    const double steps = 86400.0 * std::pow(10.0, fracDigits);
    const double r = std::floor(v * steps + 0.5) / steps;
    if (std::isfinite(r)) v = r;
  }
  const auto parts = dateFromSerial(v);
  if (!parts) return excel ? formatGeneralWide(v) : formatGeneral(v);  // no calendar date that far out
  const DateParts& d = *parts;
  bool twelveHour = false;
  for (size_t i = 0; i + 3 <= s.size(); ++i)
    if (istartsWith(s, i, "am/pm") || (excel && istartsWith(s, i, "a/p"))) twelveHour = true;
  auto runOf = [&](size_t i, char letter) {
    size_t j = i;
    while (j < s.size() && lower(s[j]) == letter) ++j;
    return j - i;
  };
  const double totalMs = std::floor(v * 86400000.0 + 0.5);
  // After "[ss]" the fractions come from the elapsed count.
  auto fraction = [&](size_t at, std::string& out) {
    // "s.000": the fractions of a second, when the code asks for them.
    if (fracDigits == 0 || at >= s.size() || s[at] != '.') return at;
    size_t k = at + 1;
    int n = 0;
    while (k < s.size() && s[k] == '0') ++k, ++n;
    if (n == 0) return at;
    const int ms = static_cast<int>(std::fmod(totalMs, 1000.0));
    std::string digits = padLeft(std::to_string(ms), 3).substr(0, static_cast<size_t>(std::min(n, 3)));
    out += "." + digits;
    return k;
  };
  std::string out;
  if (excel && negativeElapsed) out += '-';
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    const char lc = lower(c);
    if (c == '"') {
      const size_t close = s.find('"', i + 1);
      const size_t end = close == std::string::npos ? s.size() : close;
      out.append(s, i + 1, end - i - 1);
      i = close == std::string::npos ? s.size() : close + 1;
      continue;
    }
    if (c == '\\') {
      if (i + 1 < s.size()) {
        const size_t n = utf8Len(s, i + 1);
        out.append(s, i + 1, n);
        i += 1 + n;
      } else {
        ++i;
      }
      continue;
    }
    if ((c == '_' || c == '*') && i + 1 < s.size()) {
      // "_x" is a space as wide as x; "*x" fills with x, shown once.
      const size_t n = utf8Len(s, i + 1);
      if (c == '_') out += ' ';
      else out.append(s, i + 1, n);
      i += 1 + n;
      continue;
    }
    if (c == '[') {
      // Elapsed time: "[h]" the whole hours, "[mm]" minutes, "[ss]" seconds.
      const size_t close = s.find(']', i);
      if (close != std::string::npos && isElapsedBracket(std::string_view(s).substr(i + 1, close - i - 1))) {
        const char unit = lower(s[i + 1]);
        const double per = unit == 'h' ? 3600000.0 : unit == 'm' ? 60000.0 : 1000.0;
        out += padLeft(integerDigits(totalMs / per), close - i - 1);
        i = close + 1;
        if (excel && unit == 's') i = fraction(i, out);
        continue;
      }
    }
    if (istartsWith(s, i, "am/pm")) {
      out += d.hour < 12 ? "AM" : "PM";
      i += 5;
      continue;
    }
    if (istartsWith(s, i, "a/p")) {
      if (excel) {
        // Excel writes the letter in the case the code gives it.
        const char letter = d.hour < 12 ? s[i] : s[i + 2];
        out += letter;
      } else {
        out += d.hour < 12 ? "AM" : "PM";
      }
      i += 3;
      continue;
    }
    if (lc == 'y') {
      const size_t n = runOf(i, 'y');
      if (n == 1 && !excel) {
        out += c;
      } else if (n <= 2) {
        out += twoDigits(((d.year % 100) + 100) % 100);
      } else {
        out += std::to_string(d.year);
      }
      i += n;
      continue;
    }
    if (lc == 'm') {
      const size_t n = runOf(i, 'm');
      if (excel ? (n <= 2 && minuteByNeighbours(s, i, i + n)) : inMinutePosition(s, i)) {
        bool allLower = true;
        for (size_t k = i; k < i + n; ++k)
          if (s[k] != 'm') allLower = false;
        if ((allLower || excel) && n <= 2)
          out += n == 1 ? std::to_string(d.minute) : twoDigits(d.minute);
        else
          out.append(s, i, n);
      } else if (n == 1) {
        out += std::to_string(d.month);
      } else if (n == 2) {
        out += twoDigits(d.month);
      } else if (!excel || n == 3) {
        out += kMonthAbbr[d.month - 1];
      } else if (n == 5) {
        out += kMonthName[d.month - 1][0];
      } else {
        out += kMonthName[d.month - 1];
      }
      i += n;
      continue;
    }
    if (lc == 'd') {
      const size_t n = runOf(i, 'd');
      if (excel && n == 3) out += std::string(kDayName[weekdayOf(d)]).substr(0, 3);
      else if (excel && n > 3) out += kDayName[weekdayOf(d)];
      else out += n == 1 ? std::to_string(d.day) : twoDigits(d.day);
      i += n;
      continue;
    }
    if (excel && (lc == 'h' || lc == 's') && elapsedUnits.find(lc) != std::string::npos) {
      const size_t n = runOf(i, lc);
      out += padLeft(integerDigits(totalMs / (lc == 'h' ? 3600000.0 : 1000.0)), n);
      i += n;
      continue;
    }
    if (lc == 'h') {
      const size_t n = runOf(i, 'h');
      int h = d.hour;
      if (twelveHour) {
        h %= 12;
        if (h == 0) h = 12;
      }
      out += n == 1 ? std::to_string(h) : twoDigits(h);
      i += n;
      continue;
    }
    if (lc == 's') {
      const size_t n = runOf(i, 's');
      out += n == 1 ? std::to_string(d.second) : twoDigits(d.second);
      i += n;
      if (excel) i = fraction(i, out);
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string nonFiniteText(double x) {
  if (std::isnan(x)) return "NaN";
  return x < 0 ? "-Infinity" : "Infinity";
}

}  // namespace

std::vector<std::string> splitFormatSections(const std::string& code) {
  std::vector<std::string> sections;
  std::string cur;
  bool inQuote = false;
  int depth = 0;
  for (char c : code) {
    if (c == '"' && depth == 0) inQuote = !inQuote;
    if (!inQuote) {
      if (c == '[') ++depth;
      if (c == ']' && depth > 0) --depth;
    }
    if (c == ';' && !inQuote && depth == 0) {
      sections.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur += c;
  }
  sections.push_back(std::move(cur));
  return sections;
}

bool isDateTimeSection(const std::string& section) {
  bool inQuote = false;
  bool skipNext = false;
  int depth = 0;
  for (size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '"' && depth == 0) {
      inQuote = !inQuote;
      continue;
    }
    if (inQuote) continue;
    if (c == '[') {
      // An elapsed-time bracket alone ("[ss].000") makes a time section.
      const size_t close = section.find(']', i);
      if (depth == 0 && close != std::string::npos &&
          isElapsedBracket(std::string_view(section).substr(i + 1, close - i - 1)))
        return true;
      ++depth;
      continue;
    }
    if (c == ']') {
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0) continue;
    if (c == '\\' || c == '_' || c == '*') {
      skipNext = true;  // "\d", "_D" (a space as wide as D) and "*d" are not codes
      continue;
    }
    if (skipNext) {
      skipNext = false;
      continue;
    }
    const char lc = lower(c);
    if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') return true;
  }
  return false;
}

std::string formatGeneral(double x) {
  if (!std::isfinite(x)) return nonFiniteText(x);
  if (x == 0) return "0";
  const double a = std::fabs(x);
  char buf[64];
  if (a < 1e11 && x == std::floor(x)) {
    std::snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
  }
  if (a < 1e-6 || a >= 1e11) {
    std::snprintf(buf, sizeof buf, "%.2E", x);
    // C prints at least two exponent digits; the display drops leading zeros.
    std::string s = buf;
    const size_t e = s.find('E');
    size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
    return s;
  }
  if (a >= 1e10) {
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, res.ptr);
  }
  // Ten significant digits in fixed notation.
  const int mag = static_cast<int>(std::floor(std::log10(a)));
  const int decimals = std::max(0, 9 - mag);
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

namespace {

// Whether a section holds a digit placeholder outside quotes, escapes and brackets.
bool hasDigitPlaceholder(const std::string& section) {
  for (const Tok& t : tokenize(stripColorsAndLocales(section)))
    if (isDigitPlaceholder(t)) return true;
  return false;
}

// Whether a section holds an "@" outside quotes and escapes.
bool hasTextPlaceholder(const std::string& section) {
  for (const Tok& t : tokenize(stripColorsAndLocales(section)))
    if (isChar(t, '@')) return true;
  return false;
}

// A text under a text section: "@" stands for the text, the rest is literal.
std::string formatTextSection(const std::string& text, const std::string& section) {
  std::string out;
  for (const Tok& t : tokenize(stripColorsAndLocales(section))) out += isChar(t, '@') ? text : t.text;
  return out;
}

// The number under a code; `excel` selects Excel's full reading (TEXT).
std::string formatNumber(double x, const std::string& code, bool date1904, bool excel) {
  auto general = [excel](double d) { return excel ? formatGeneralWide(d) : formatGeneral(d); };
  if (!std::isfinite(x)) return nonFiniteText(x);
  if (code.empty()) return general(x);
  const std::vector<std::string> sections = splitFormatSections(code);
  std::vector<std::optional<SectionCondition>> conditions;
  bool anyCondition = false;
  for (const std::string& sec : sections) {
    conditions.push_back(sectionCondition(sec));
    anyCondition = anyCondition || conditions.back().has_value();
  }
  size_t pick = 0;
  double shown = x;
  if (anyCondition) {
    // Sections with a condition take the values that meet it, in order; the
    // first section without one takes the rest ("[>999]0,\"K\";0"). A fourth
    // section is for text only.
    const size_t numeric = std::min<size_t>(sections.size(), 3);
    pick = numeric;
    for (size_t i = 0; i < numeric; ++i) {
      if (!conditions[i] || conditions[i]->matches(x)) {
        pick = i;
        break;
      }
    }
    if (pick == numeric) return general(x);  // no section takes this value
    if (conditions[pick] && conditions[pick]->onlyNonPositive()) shown = std::fabs(x);
  } else if (sections.size() > 1) {
    if (x < 0)
      pick = 1;
    else if (x == 0 && sections.size() > 2)
      pick = 2;
  }
  const std::string& section = sections[pick];
  if (iequals(trimAscii(section), "general")) return general(x);
  if (isDateTimeSection(section)) {
    // A duration ("[h]:mm") counts from zero in either date system.
    const bool elapsed = section.find('[') != std::string::npos && hasElapsedBracket(section);
    return formatDateSection(date1904 && !elapsed ? x + kDate1904Offset : x, section, excel);
  }
  std::vector<Tok> toks = tokenize(stripColorsAndLocales(section));
  int percents = 0;
  for (const Tok& t : toks)
    if (isChar(t, '%')) ++percents;
  if (!exponentMarker(toks))
    if (auto layout = fractionLayout(toks)) return formatFraction(shown, toks, *layout);
  if (percents > 0 && !exponentMarker(toks)) {
    if (!excel) {
      std::string noPercent;
      for (char c : section)
        if (c != '%') noPercent += c;
      return formatNumberSection(shown * 100, noPercent, excel) + "%";
    }
    // Each "%" scales by 100 and shows where it stands.
    std::string escaped;
    for (const Tok& t : tokenize(section)) {
      if (isChar(t, '%')) escaped += "\\%";
      else if (t.literal) escaped += "\"" + t.text + "\"";
      else escaped += t.text;
    }
    return formatNumberSection(shown * std::pow(100.0, percents), escaped, excel);
  }
  return formatNumberSection(shown, section, excel);
}

}  // namespace

std::string formatValue(const Value& v, const std::string& code, bool date1904) {
  switch (v.type()) {
    case ValueType::Empty: return "";
    case ValueType::Error: return v.errorCode();
    case ValueType::Boolean: return v.boolean() ? "TRUE" : "FALSE";
    case ValueType::Text: return v.str();
    case ValueType::Number: break;
  }
  return formatNumber(v.num(), code, date1904, false);
}

std::string formatTextFunction(const Value& v, const std::string& code, bool date1904) {
  if (code.empty()) return "";
  if (v.isError()) return v.errorCode();
  if (v.isNumber()) return formatNumber(v.num(), code, date1904, true);
  const std::string text = v.isBoolean() ? (v.boolean() ? "TRUE" : "FALSE") : v.isText() ? v.str() : "";
  const std::vector<std::string> sections = splitFormatSections(code);
  if (sections.size() >= 4) return formatTextSection(text, sections[3]);
  for (const std::string& sec : sections)
    if (hasTextPlaceholder(sec)) return formatTextSection(text, sec);
  // A lone section of literals shows them for a text too.
  if (sections.size() == 1 && !hasDigitPlaceholder(sections[0]) && !isDateTimeSection(sections[0]) &&
      !iequals(trimAscii(sections[0]), "general"))
    return formatTextSection(text, sections[0]);
  return text;
}

std::string formatGeneralWide(double x) {
  if (!std::isfinite(x)) return nonFiniteText(x);
  if (x == 0) return "0";
  const double a = std::fabs(x);
  const int mag = static_cast<int>(std::floor(std::log10(a)));
  char buf[64];
  if (mag >= 11 || mag < -9) {
    // Scientific with up to five decimals and at least two exponent digits.
    std::snprintf(buf, sizeof buf, "%.5E", a);
    std::string s = buf;
    const size_t e = s.find('E');
    std::string mant = s.substr(0, e);
    while (mant.back() == '0') mant.pop_back();
    if (mant.back() == '.') mant.pop_back();
    std::string exp = s.substr(e + 2);
    while (exp.size() > 2 && exp[0] == '0') exp.erase(0, 1);
    s = mant + "E" + s[e + 1] + exp;
    return x < 0 ? "-" + s : s;
  }
  // Fixed, eleven characters at most (the sign aside).
  const int intDigits = std::max(1, mag + 1);
  const int decimals = std::max(0, 10 - intDigits);
  std::snprintf(buf, sizeof buf, "%.*f", decimals, a);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "0") return "0";
  return x < 0 ? "-" + s : s;
}

namespace {
const std::map<int, std::string>& builtinTable() {
  static const std::map<int, std::string> t = {
      {0, "General"},
      {1, "0"},
      {2, "0.00"},
      {3, "#,##0"},
      {4, "#,##0.00"},
      {5, "\"$\"#,##0_);\\(\"$\"#,##0\\)"},
      {6, "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)"},
      {7, "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)"},
      {8, "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)"},
      {9, "0%"},
      {10, "0.00%"},
      {11, "0.00E+00"},
      {14, "m/d/yy"},
      {15, "d-mmm-yy"},
      {16, "d-mmm"},
      {17, "mmm-yy"},
      {18, "h:mm AM/PM"},
      {19, "h:mm:ss AM/PM"},
      {20, "h:mm"},
      {21, "h:mm:ss"},
      {22, "m/d/yy h:mm"},
      {37, "#,##0_);(#,##0)"},
      {38, "#,##0_);[Red](#,##0)"},
      {39, "#,##0.00_);(#,##0.00)"},
      {40, "#,##0.00_);[Red](#,##0.00)"},
      {45, "mm:ss"},
      {47, "mm:ss.0"},
  };
  return t;
}
}  // namespace

std::string builtinFormatCode(int id) {
  const auto& t = builtinTable();
  auto it = t.find(id);
  return it == t.end() ? "General" : it->second;
}

bool isBuiltinFormatId(int id) { return builtinTable().count(id) > 0; }

NumberFormatChoice stepDecimals(const std::string& code, int direction) {
  if (code.empty() || iequals(code, "general") || code == "@")
    return direction > 0 ? NumberFormatChoice{"0.0", kCustomNumFmtId} : NumberFormatChoice{"0", 1};
  size_t start = std::string::npos;
  for (size_t i = 0; i < code.size(); ++i)
    if (code[i] == '#' || code[i] == '0') {
      start = i;
      break;
    }
  if (start == std::string::npos) return {code, kCustomNumFmtId};
  size_t end = start;
  while (end < code.size() && (code[end] == '#' || code[end] == '0' || code[end] == ',')) ++end;
  const std::string intRun = code.substr(start, end - start);
  std::string decimals;
  size_t groupEnd = end;
  if (end < code.size() && code[end] == '.') {
    size_t k = end + 1;
    while (k < code.size() && (code[k] == '#' || code[k] == '0')) ++k;
    decimals = code.substr(end + 1, k - end - 1);
    groupEnd = k;
  }
  if (direction > 0)
    decimals += '0';
  else if (!decimals.empty())
    decimals.pop_back();
  std::string group = intRun;
  if (!decimals.empty()) group += "." + decimals;
  std::string out = code;
  out.replace(start, groupEnd - start, group);
  return {out, kCustomNumFmtId};
}

const std::vector<NumberFormatPreset>& numberFormatPresets() {
  static const std::vector<NumberFormatPreset> presets = {
      {"general", "General", "General", 0},
      {"number", "Number", "#,##0.00", 4},
      {"currency", "Currency", "\"$\"#,##0.00", kCustomNumFmtId},
      {"comma", "Comma", "#,##0.00", 4},
      {"percent", "Percent", "0%", 9},
      {"date", "Date", "m/d/yy", 14},
      {"text", "Text", "@", 49},
  };
  return presets;
}

}  // namespace ll
