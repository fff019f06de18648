#pragma once

// The stored pages: every built page, script, style sheet and picture,
// brotli-compressed in the program's read-only data, with the hash sources
// of the scripts they may run. The table is a constant sorted map made at
// build time; nothing is set up at start and an asset is decoded each time
// it is asked for.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"

namespace vorsel {

struct StoredAsset {
  std::string_view path;                  // "/index.html", "/assets/theme-AB12CD34.js"
  std::span<const std::uint8_t> bytes;    // a brotli stream
  std::size_t decoded_size = 0;
};

enum class HashKind { Script, Style };

struct HashSource {
  std::string_view text;  // "'sha256-<base64>'"
  HashKind kind = HashKind::Script;
};

// The hash sources of one HTML page's inline scripts.
struct PageHashes {
  std::string_view path;
  std::span<const HashSource> hashes;
};

// A view of a stored-page table; the built one is `stored_pages()`, tests
// may make their own. Entries are sorted by path bytes.
struct StoredPages {
  std::span<const StoredAsset> assets;
  std::span<const HashSource> global_hashes;  // one per script file
  std::span<const PageHashes> pages;          // sorted by path

  // Exact match on the path (no query, no fragment).
  const StoredAsset* find(std::string_view path) const;
  // The decoded bytes of the asset at `path`, or nothing.
  std::optional<platform::shell::Bytes> get(std::string_view path) const;
  // The global list followed by the page's own list.
  std::vector<HashSource> hash_sources(std::string_view path) const;
};

// The table linked into the program.
const StoredPages& stored_pages();

// The policy every HTML page is served under, before hash sources are added.
std::string_view content_security_policy();
// The policy with `hashes` added to `script-src` after 'self'.
std::string policy_with_hashes(const std::vector<HashSource>& hashes);

// The media type a stored path is served with, by extension; empty for an
// extension the table never holds.
std::string_view media_type(std::string_view path);

// Decodes one brotli stream; nothing when it is broken or not `expected` long.
std::optional<platform::shell::Bytes> brotli_decode(std::span<const std::uint8_t> stream,
                                                    std::size_t expected);

// The answer to a web view's request for `path` of the stored pages: the
// decoded file with its media type, and the policy on HTML pages; 404 when
// the path is not stored.
platform::shell::SchemeResponse serve_stored(const StoredPages& pages, std::string_view path);

// The context-menu blocker's init script, as stored in the program.
std::string_view context_menu_script();

// The shell plug-in that carries it: no commands, no state, one init script.
struct InitScriptPlugin {
  std::string name;
  std::string script;
};
InitScriptPlugin register_context_menu_blocker();

}  // namespace vorsel
