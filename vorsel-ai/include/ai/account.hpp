#pragma once

// The user's provider choice: the providers, the record kept in ai.json,
// the check of a base address the user gives, and the account every AI
// request is made for. The key itself never enters the record: ai.json
// holds only a hint of it, and the key lives in the credential store.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/error.hpp"
#include "json/value.hpp"
#include "platform/system/credentials.hpp"

namespace ai {

enum class Provider { openAi, groq, anthropic, gemini, local, custom };
inline constexpr std::size_t kProviderCount = 6;

std::string_view name_of(Provider provider);
std::optional<Provider> provider_named(std::string_view name);
// The model a provider starts with: empty for custom.
std::string_view default_model(Provider provider);
// "ai-openai" …: the provider's entry in the credential store.
std::string_view credential_entry(Provider provider);
Family family_of(Provider provider);
// Whether the provider is reached at a fixed public address.
bool has_fixed_address(Provider provider);

// The settings of ai.json. Maps iterate in provider order, as they are
// written.
struct Stored {
  std::optional<Provider> provider;
  std::string model;
  std::optional<std::string> baseUrl;
  std::map<Provider, std::string> baseUrls;
  std::map<Provider, std::string> keyHints;
  bool operator==(const Stored&) const = default;
};

// Any fault in the text (not JSON, a field of the wrong type, a model of
// null, an unknown provider as value or map key, a non-string map value, a
// field given twice, text after the record) gives the whole default record.
Stored read_stored(std::string_view text);
// Two-space indentation, fields in declared order, no final line break.
std::string stored_text(const Stored& stored);

// A URL that passed parse_base_url, or one of the fixed addresses; kept in
// the normalized form of the URL parser.
class Url;
Url endpoint_url(const Url& base, std::span<const std::string> segments, std::string_view query = {});

class Url {
 public:
  const std::string& text() const { return text_; }
  bool operator==(const Url&) const = default;

 private:
  friend std::optional<Url> parse_url(std::string_view text);
  friend Url endpoint_url(const Url& base, std::span<const std::string> segments, std::string_view query);
  std::string text_;
};
// Any absolute URL, unchecked.
std::optional<Url> parse_url(std::string_view text);

// A base address the user gives, trimmed: absolute, without user name,
// password, query or fragment; HTTPS with a host, or plain HTTP only to a
// host of this computer or the user's own network (is_local_host).
std::optional<Url> parse_base_url(std::string_view text);
// localhost, x.local, 10/8, 127/8, 172.16/12, 192.168/16 and ::1. `host`
// as a URL writes it (an IPv6 address in brackets); numeric hosts are
// expected in the parser's normalized form.
bool is_local_host(std::string_view host);
// The URL of an endpoint below a base (a query, when given, follows it): an empty last segment of the base is
// dropped, each segment is appended percent-encoded ("/" as %2F, ":"
// kept), and "." and ".." are skipped.

// The account one AI operation is made for.
struct Account {
  Provider provider = Provider::openAi;
  std::string model;
  // Set for local and custom; the other providers have fixed addresses.
  std::optional<Url> base_url;
  // Trimmed; absent when none applies or the stored text is blank.
  std::optional<std::string> key;
};

// The fixed address of the account's provider, or its own base URL.
Url provider_base_url(const Account& account);
// Points a fixed provider at a stand-in; empty gives the real address back.
void set_provider_address_for_tests(Provider provider, std::string url);
// The address local starts at.
std::string_view default_local_base();

// The account for the stored choice, reading the key only when the record
// holds a hint for it: notSetUp, keyMissing, keychain or badBaseUrl.
AiResult<Account> effective_account(const Stored& stored, const platform::system::CredentialStore& store);

// The record after the user chose provider, model and base address;
// badBaseUrl when the base does not pass.
AiResult<Stored> choose_provider(Stored stored, Provider provider, std::string_view model,
                                 const std::optional<std::string>& base_url);
// What ai.json keeps as the sign of a stored key: its last four characters
// only for a key of at least twelve, so that a short token never stands in
// the file; empty for a shorter key.
std::string key_hint(std::string_view trimmed_key);

// Without Unicode white space at either end, as keys, models and base
// addresses are kept.
std::string_view trim_white_space(std::string_view text);

// The settings view of the pages: {provider, model, baseUrl, keyHint}.
json::Ordered settings_view(const Stored& stored);

}  // namespace ai
