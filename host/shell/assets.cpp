/*
 * Serves the user interface from a table of Brotli-compressed files. loadAsset finds the entry for
 * a URL path, inflates it into a string, and pairs it with a MIME type from mimeTypeFor and the
 * entry's precomputed script hashes.
 */
#include "host/shell/assets.h"

#include <brotli/decode.h>

#include <cstdint>

namespace ll::host {

std::string mimeTypeFor(std::string_view path) {
  struct Kind {
    std::string_view extension, mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},        {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".wasm", "application/wasm"},
      {".png", "image/png"},         {".svg", "image/svg+xml"},    {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},        {".woff2", "font/woff2"},     {".woff", "font/woff"},
      {".txt", "text/plain"},        {".map", "application/json"},
  };
  // The first matching suffix wins and the comparison is case-sensitive, so "/a.JS" falls through
  // to application/octet-stream.
  for (auto& kind : kinds) {
    if (path.size() >= kind.extension.size() && path.substr(path.size() - kind.extension.size()) == kind.extension) {
      return std::string(kind.mime);
    }
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> loadAsset(std::span<const EmbeddedAsset> table, std::string_view urlPath) {
  // Only an empty path or exactly "/" becomes the index page; "/folder/" is looked up as given.
  if (urlPath.empty() || urlPath == "/") urlPath = "/index.html";
  for (const auto& asset : table) {
    // Entries with a null path are skipped, and the path must match exactly, with no query
    // stripping or case folding.
    if (asset.path == nullptr || urlPath != asset.path) continue;
    std::string out;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    size_t availableIn = asset.size;
    const uint8_t* nextIn = asset.data;
    BrotliDecoderResult result;
    // Output is drained 64 KiB at a time. The loop repeats only while the decoder reports a full
    // buffer, so truncated input stops it with a result other than success.
    do {
      uint8_t buffer[65536];
      size_t availableOut = sizeof buffer;
      uint8_t* nextOut = buffer;
      result = BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availableOut);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // A decode failure ends the search, so a later entry with the same path is never tried.
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    // A null scriptHashes pointer becomes an empty string.
    return ServedAsset{std::move(out), mimeTypeFor(urlPath), asset.scriptHashes ? asset.scriptHashes : ""};
  }
  return std::nullopt;
}

}  // namespace ll::host
