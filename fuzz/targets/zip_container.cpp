// A whole package as a file holds it: the ZIP container, then every part.
#include "fuzz/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ll::fuzz::readQuietly(std::vector<uint8_t>(data, data + size));
  return 0;
}
