// The part xl/_rels/workbook.xml.rels of an otherwise valid workbook, read by the real reader.
#include "fuzz/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ll::fuzz::readQuietly(
      ll::fuzz::packageWith("xl/_rels/workbook.xml.rels", std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
