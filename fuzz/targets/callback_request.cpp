// The request head the sign-in listener receives on its loopback port.
#include <string>

#include "host/commands/callback_listener.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string head(reinterpret_cast<const char*>(data), size);
  try {
    (void)ll::host::parseCallbackRequest(head);
    (void)ll::host::formDecode(head);
  } catch (const std::exception&) {
  }
  return 0;
}
