#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ll::host {

// One file of the user interface, Brotli-compressed, under its URL path.
struct EmbeddedAsset {
  const char* path;
  const unsigned char* data;
  size_t size;
  // An HTML page's inline scripts as CSP hash sources, computed when the
  // table was generated; empty for other files.
  const char* scriptHashes = "";
};

// The table compiled into the executable (generated at build time).
std::span<const EmbeddedAsset> embeddedAssets();

struct ServedAsset {
  std::string bytes;
  std::string mimeType;
  std::string scriptHashes;
};

// The decompressed asset for a URL path ("/" means "/index.html"); none when
// the table has no such entry or it does not decompress.
std::optional<ServedAsset> loadAsset(std::span<const EmbeddedAsset> table, std::string_view urlPath);

std::string mimeTypeFor(std::string_view path);

}  // namespace ll::host
