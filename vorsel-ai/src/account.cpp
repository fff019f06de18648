#include "ai/account.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "json/input.hpp"
#include "json/print.hpp"
#include "json/read.hpp"
#include "text.hpp"

namespace ai {

namespace {

struct ProviderFacts {
  std::string_view name;
  std::string_view model;
  std::string_view entry;
  std::string_view address;  // empty: the user gives it
  Family family;
};

constexpr std::array<ProviderFacts, kProviderCount> kProviders = {{
    {"openAi", "gpt-4o-mini", "ai-openai", "https://api.openai.com/v1", Family::openAi},
    {"groq", "openai/gpt-oss-120b", "ai-groq", "https://api.groq.com/openai/v1", Family::openAi},
    {"anthropic", "claude-haiku-5-5", "ai-anthropic", "https://api.anthropic.com/v1", Family::anthropic},
    {"gemini", "gemini-2.5-flash", "ai-gemini", "https://generativelanguage.googleapis.com/v1beta", Family::gemini},
    {"local", "llama3.1:8b", "ai-local", "", Family::openAi},
    {"custom", "", "ai-custom", "", Family::openAi},
}};

constexpr std::string_view kLocalBase = "http://127.0.0.1:11434/v1";

const ProviderFacts& facts(Provider provider) { return kProviders[static_cast<std::size_t>(provider)]; }

std::mutex addresses_mutex;
std::array<std::string, kProviderCount>& test_addresses() {
  static std::array<std::string, kProviderCount> addresses;
  return addresses;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

UrlHandle handle_of(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  return url;
}

// A part of the URL; none when it has none.
std::optional<std::string> part_of(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// The path segment's bytes that stand as they are; the rest, "/" and "%"
// among them, are percent-encoded.
bool keeps_in_segment(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}': case '/': case '%':
      return false;
    default:
      return true;
  }
}

std::string encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (keeps_in_segment(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// ---------------------------------------------------------------- ai.json

json::Result<Provider> read_provider_value(json::Input& in) {
  auto name = json::read_string(in);
  if (!name) return std::move(name).failure();
  if (auto provider = provider_named(*name)) return *provider;
  return in.fail("unknown provider");
}

json::Status read_provider_map(json::Input& in, std::map<Provider, std::string>& out) {
  auto map = json::read_map<json::read_string>(in);
  if (!map) return std::move(map).failure();
  for (auto& [key, value] : *map) {
    auto provider = provider_named(key);
    if (!provider) return in.fail("unknown provider");
    out[*provider] = std::move(value);
  }
  return json::Ok{};
}

json::Status read_base_urls(json::Input& in, Stored& out) { return read_provider_map(in, out.baseUrls); }
json::Status read_key_hints(json::Input& in, Stored& out) { return read_provider_map(in, out.keyHints); }

constexpr json::Field<Stored> kStoredFields[] = {
    json::field<&Stored::provider, json::read_optional<read_provider_value>>("provider", json::Missing::keeps),
    json::field<&Stored::model, json::read_string>("model", json::Missing::keeps),
    json::field<&Stored::baseUrl, json::read_optional<json::read_string>>("baseUrl", json::Missing::keeps),
    {"baseUrls", &read_base_urls, json::Missing::keeps},
    {"keyHints", &read_key_hints, json::Missing::keeps},
};
constexpr json::Record<Stored> kStored{"Stored", kStoredFields};

json::Ordered provider_map(const std::map<Provider, std::string>& map) {
  json::Ordered out = json::Ordered::object();
  for (const auto& [provider, value] : map) out[std::string(name_of(provider))] = value;
  return out;
}

json::Ordered nullable(const std::optional<std::string>& value) { return value ? json::Ordered(*value) : nullptr; }

}  // namespace

std::string_view name_of(Provider provider) { return facts(provider).name; }
std::optional<Provider> provider_named(std::string_view name) {
  for (std::size_t i = 0; i < kProviderCount; ++i) {
    if (kProviders[i].name == name) return static_cast<Provider>(i);
  }
  return std::nullopt;
}
std::string_view default_model(Provider provider) { return facts(provider).model; }
std::string_view credential_entry(Provider provider) { return facts(provider).entry; }
Family family_of(Provider provider) { return facts(provider).family; }
bool has_fixed_address(Provider provider) { return !facts(provider).address.empty(); }
std::string_view default_local_base() { return kLocalBase; }

Stored read_stored(std::string_view bytes) {
  json::TextInput in(bytes);
  // A record in array form is no ai.json.
  if (in.peek() != json::Kind::object) return {};
  auto stored = json::read_struct(in, kStored);
  if (!stored || !in.finish()) return {};
  return std::move(*stored);
}

std::string stored_text(const Stored& stored) {
  json::Ordered out = json::Ordered::object();
  out["provider"] = stored.provider ? json::Ordered(std::string(name_of(*stored.provider))) : nullptr;
  out["model"] = stored.model;
  out["baseUrl"] = nullable(stored.baseUrl);
  out["baseUrls"] = provider_map(stored.baseUrls);
  out["keyHints"] = provider_map(stored.keyHints);
  return json::indented_text(out);
}

// ---------------------------------------------------------------- URLs

std::optional<Url> parse_url(std::string_view given) {
  auto url = handle_of(std::string(given));
  if (!url) return std::nullopt;
  auto normalized = part_of(url.get(), CURLUPART_URL);
  if (!normalized) return std::nullopt;
  Url out;
  out.text_ = std::move(*normalized);
  return out;
}

std::optional<Url> parse_base_url(std::string_view given) {
  const std::string trimmed(text::trim(given));
  auto url = handle_of(trimmed);
  if (!url) return std::nullopt;
  if (part_of(url.get(), CURLUPART_USER) || part_of(url.get(), CURLUPART_PASSWORD)) return std::nullopt;
  if (part_of(url.get(), CURLUPART_QUERY) || part_of(url.get(), CURLUPART_FRAGMENT)) return std::nullopt;
  if (trimmed.find_first_of("?#") != std::string::npos) return std::nullopt;
  const auto scheme = part_of(url.get(), CURLUPART_SCHEME);
  const auto host = part_of(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  if (*scheme == "http") {
    if (!is_local_host(*host)) return std::nullopt;
  } else if (*scheme != "https") {
    return std::nullopt;
  }
  return parse_url(trimmed);
}

bool is_local_host(std::string_view host) {
  std::string name(host);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "localhost") return true;
  constexpr std::string_view kLocal = ".local";
  if (name.size() > kLocal.size() && name.compare(name.size() - kLocal.size(), kLocal.size(), kLocal) == 0 &&
      name[name.size() - kLocal.size() - 1] != '.') {
    return true;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    const std::uint32_t a = ntohl(v4.s_addr);
    return (a >> 24) == 10 || (a >> 24) == 127 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
  }
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    in6_addr v6{};
    const std::string inner = name.substr(1, name.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

Url endpoint_url(const Url& base, std::span<const std::string> segments, std::string_view query) {
  auto url = handle_of(base.text());
  if (!url) return base;
  std::string path = part_of(url.get(), CURLUPART_PATH).value_or("/");
  if (!path.empty() && path.back() == '/') path.pop_back();
  for (const auto& segment : segments) {
    if (segment == "." || segment == "..") continue;
    path += '/';
    path += encode_segment(segment);
  }
  if (path.empty()) path = "/";
  // The origin as the parser writes it; the path and query as built here,
  // so that their escapes stand exactly as made.
  if (curl_url_set(url.get(), CURLUPART_PATH, "/", 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
    return base;
  }
  auto origin = part_of(url.get(), CURLUPART_URL);
  if (!origin || origin->empty() || origin->back() != '/') return base;
  origin->pop_back();
  Url out;
  out.text_ = *origin + path;
  if (!query.empty()) out.text_ += "?" + std::string(query);
  return out;
}

// ---------------------------------------------------------------- accounts

void set_provider_address_for_tests(Provider provider, std::string url) {
  std::lock_guard lock(addresses_mutex);
  test_addresses()[static_cast<std::size_t>(provider)] = std::move(url);
}

Url provider_base_url(const Account& account) {
  if (!has_fixed_address(account.provider)) {
    if (account.base_url) return *account.base_url;
    // effective_account always gives these a base; an account made
    // without one asks this computer, never a public host.
    if (auto local = parse_url(kLocalBase)) return *local;
  }
  std::string address;
  {
    std::lock_guard lock(addresses_mutex);
    address = test_addresses()[static_cast<std::size_t>(account.provider)];
  }
  if (address.empty()) address = std::string(facts(account.provider).address);
  auto url = parse_url(address);
  if (!url) {
    // The fixed addresses are constants of the program.
    std::fputs("a fixed provider address parses\n", stderr);
    std::abort();
  }
  return *url;
}

AiResult<Account> effective_account(const Stored& stored, const platform::system::CredentialStore& store) {
  if (!stored.provider) return AiError::notSetUp;
  const Provider provider = *stored.provider;
  Account account;
  account.provider = provider;
  account.model = std::string(text::trim(stored.model));
  if (stored.keyHints.count(provider)) {
    auto read = store.read(std::string(credential_entry(provider)));
    if (!read) return AiError::keychain;
    if (!read->has_value()) return AiError::keyMissing;
    const std::string_view key = text::trim(**read);
    if (!key.empty()) account.key = std::string(key);
  } else if (provider != Provider::local) {
    return AiError::notSetUp;
  }
  if (has_fixed_address(provider)) return account;
  std::string base;
  if (stored.baseUrl) {
    base = *stored.baseUrl;
  } else if (provider == Provider::local) {
    base = std::string(kLocalBase);
  } else {
    return AiError::notSetUp;
  }
  auto url = parse_base_url(base);
  if (!url) return AiError::badBaseUrl;
  account.base_url = std::move(*url);
  return account;
}

AiResult<Stored> choose_provider(Stored stored, Provider provider, std::string_view model,
                                 const std::optional<std::string>& base_url) {
  // A record from before base addresses were remembered per provider.
  if (stored.provider == Provider::local && stored.baseUrl && !stored.baseUrls.count(Provider::local)) {
    stored.baseUrls[Provider::local] = *stored.baseUrl;
  }
  const std::string_view chosen = text::trim(model);
  if (!chosen.empty() && (stored.provider == provider || chosen != stored.model)) {
    stored.model = std::string(chosen);
  } else {
    stored.model = std::string(default_model(provider));
  }
  stored.provider = provider;
  if (has_fixed_address(provider)) {
    stored.baseUrl.reset();
    return stored;
  }
  std::optional<std::string> candidate;
  if (base_url && !text::trim(*base_url).empty()) {
    candidate = std::string(text::trim(*base_url));
  } else if (auto remembered = stored.baseUrls.find(provider); remembered != stored.baseUrls.end()) {
    candidate = remembered->second;
  } else if (provider == Provider::local) {
    candidate = std::string(kLocalBase);
  }
  if (!candidate) {
    stored.baseUrl.reset();
    return stored;
  }
  if (!parse_base_url(*candidate)) return AiError::badBaseUrl;
  stored.baseUrl = *candidate;
  stored.baseUrls[provider] = *candidate;
  return stored;
}

std::string key_hint(std::string_view trimmed_key) {
  if (text::scalar_count(trimmed_key) < 12) return "";
  return std::string(text::last_scalars(trimmed_key, 4));
}

std::string_view trim_white_space(std::string_view given) { return text::trim(given); }

json::Ordered settings_view(const Stored& stored) {
  json::Ordered view = json::Ordered::object();
  view["provider"] = stored.provider ? json::Ordered(std::string(name_of(*stored.provider))) : nullptr;
  view["model"] = stored.model;
  view["baseUrl"] = nullable(stored.baseUrl);
  std::optional<std::string> hint;
  if (stored.provider) {
    if (auto found = stored.keyHints.find(*stored.provider); found != stored.keyHints.end()) hint = found->second;
  }
  view["keyHint"] = nullable(hint);
  return view;
}

}  // namespace ai
