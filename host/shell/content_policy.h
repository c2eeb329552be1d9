#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ll::host {

// The CSP source expressions ('sha256-<Base64>') of every inline script of an
// HTML page, in the order they appear. Scripts with a src attribute are not
// inline and have none.
std::vector<std::string> inlineScriptHashes(std::string_view html);

// The Content-Security-Policy the application's pages are served with: only
// the application's own origin for everything, WebAssembly compilation but no
// eval, inline scripts only by the hashes given (space-separated source
// expressions, computed when the pages were embedded), and network requests
// to one remote origin besides its own: the account service's.
std::string contentSecurityPolicy(std::string_view scriptHashes, std::string_view accountOrigin);

}  // namespace ll::host
