// What another program puts on the clipboard: its HTML table and its text.
#include <string_view>

#include "engine/xlsx/clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    (void)ll::parseClipboardHtml(text);
    (void)ll::parseClipboardText(text);
  } catch (const std::exception&) {
  }
  return 0;
}
