// A number format code applied to a number, a text and a date serial, as
// the grid and the TEXT function apply it. The first eight bytes are the
// number.
#include <cstring>
#include <string>

#include "engine/format/number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double x = 1234.5678;
  if (size >= sizeof x) {
    std::memcpy(&x, data, sizeof x);
    data += sizeof x;
    size -= sizeof x;
  }
  std::string code(reinterpret_cast<const char*>(data), size);
  for (const ll::Value& v : {ll::Value::number(x), ll::Value::text("abc"), ll::Value::number(45292.75)}) {
    try {
      (void)ll::formatValue(v, code);
      (void)ll::formatValue(v, code, true);
      (void)ll::formatTextFunction(v, code);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
