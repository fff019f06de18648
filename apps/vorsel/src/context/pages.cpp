#include <brotli/decode.h>

#include <algorithm>

#include "embedded.hpp"
#include "vorsel/context_pages.hpp"

namespace vorsel {

namespace {

// Thirteen directives. Each picture scheme is named in its own form and in
// the web-address form through which pages reach it.
constexpr std::string_view kPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' blob: qmframe: http://qmframe.localhost razezuv: http://razezuv.localhost "
    "qmrun: http://qmrun.localhost qmlib: http://qmlib.localhost; "
    "font-src 'self'; "
    "connect-src 'self' blob: ipc: http://ipc.localhost; "
    "media-src 'none'; "
    "object-src 'none'; "
    "frame-src 'none'; "
    "worker-src 'none'; "
    "base-uri 'none'; "
    "form-action 'none'; "
    "frame-ancestors 'none'";

constexpr std::string_view kScriptSrc = "script-src 'self'";

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string_view content_security_policy() { return kPolicy; }

std::string policy_with_hashes(const std::vector<HashSource>& hashes) {
  std::string policy(kPolicy);
  auto at = policy.find(kScriptSrc) + kScriptSrc.size();
  std::string added;
  for (const auto& h : hashes) {
    // Only script hashes: a hash in style-src would switch off its 'unsafe-inline'.
    if (h.kind != HashKind::Script) continue;
    added += ' ';
    added += h.text;
  }
  policy.insert(at, added);
  return policy;
}

std::string_view media_type(std::string_view path) {
  if (ends_with(path, ".html")) return "text/html";
  if (ends_with(path, ".js")) return "text/javascript";
  if (ends_with(path, ".css")) return "text/css";
  if (ends_with(path, ".png")) return "image/png";
  if (ends_with(path, ".ttf")) return "font/ttf";
  return {};
}

const StoredAsset* StoredPages::find(std::string_view path) const {
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const StoredAsset& a, std::string_view p) { return a.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<platform::shell::Bytes> StoredPages::get(std::string_view path) const {
  const StoredAsset* asset = find(path);
  if (!asset) return std::nullopt;
  return brotli_decode(asset->bytes, asset->decoded_size);
}

std::vector<HashSource> StoredPages::hash_sources(std::string_view path) const {
  std::vector<HashSource> out(global_hashes.begin(), global_hashes.end());
  auto it = std::lower_bound(pages.begin(), pages.end(), path,
                             [](const PageHashes& p, std::string_view key) { return p.path < key; });
  if (it != pages.end() && it->path == path) out.insert(out.end(), it->hashes.begin(), it->hashes.end());
  return out;
}

std::optional<platform::shell::Bytes> brotli_decode(std::span<const std::uint8_t> stream, std::size_t expected) {
  platform::shell::Bytes out(expected);
  std::size_t size = expected;
  // One byte of room past the expected size tells a longer stream apart.
  out.push_back(0);
  size = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != expected) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

platform::shell::SchemeResponse serve_stored(const StoredPages& pages, std::string_view path) {
  platform::shell::SchemeResponse response;
  auto body = pages.get(path);
  if (!body) {
    response.status = 404;
    response.mime_type = "text/plain";
    return response;
  }
  response.status = 200;
  response.mime_type = std::string(media_type(path));
  response.body = std::move(*body);
  if (ends_with(path, ".html")) {
    response.headers.emplace_back("Content-Security-Policy", policy_with_hashes(pages.hash_sources(path)));
  }
  return response;
}

std::string_view context_menu_script() {
  return embedded::text(vorsel_context_menu_script, vorsel_context_menu_script_end);
}

InitScriptPlugin register_context_menu_blocker() {
  return InitScriptPlugin{"context-menu", std::string(context_menu_script())};
}

}  // namespace vorsel
