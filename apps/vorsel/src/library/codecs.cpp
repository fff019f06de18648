#include "vorsel/library/codecs.hpp"

#include <algorithm>
#include <unordered_set>

#include "recorder/storage/run_steps.hpp"

namespace vorsel::library {

const std::string* step_uid_of(const std::optional<json::Value>& metadata) {
  if (!metadata || !metadata->is_object()) return nullptr;
  const auto found = metadata->find("stepUid");
  if (found == metadata->end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

bool in_all_three_lists(std::string_view text, const std::vector<std::string>& first,
                        const std::vector<std::string>& second, const std::vector<std::string>& third) {
  const auto holds = [text](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  return holds(first) && holds(second) && holds(third);
}

std::array<std::vector<std::string>, 3> filter_in_all_three_lists(const std::vector<std::string>& first,
                                                                  const std::vector<std::string>& second,
                                                                  const std::vector<std::string>& third) {
  // The answer `in_all_three_lists` gives each text, without searching the
  // lists once per text: a guide of 500 steps asks it 1500 times.
  const std::unordered_set<std::string_view> in_first(first.begin(), first.end());
  const std::unordered_set<std::string_view> in_second(second.begin(), second.end());
  const std::unordered_set<std::string_view> in_third(third.begin(), third.end());
  std::array<std::vector<std::string>, 3> kept;
  const std::array<const std::vector<std::string>*, 3> lists = {&first, &second, &third};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    for (const std::string& text : *lists[i]) {
      if (in_first.contains(text) && in_second.contains(text) && in_third.contains(text)) kept[i].push_back(text);
    }
  }
  return kept;
}

// ------------------------------------------------------------ AI settings

void write_provider_field(json::Ordered& into, std::optional<ai::Provider> provider) {
  if (provider) into["provider"] = std::string(ai::name_of(*provider));
  else into["provider"] = nullptr;
}

void write_ai_settings_map(json::Ordered& into, std::string_view key, const std::map<ai::Provider, std::string>& map) {
  // The map's own order is the providers' order.
  json::Ordered object = json::Ordered::object();
  for (const auto& [provider, text] : map) object[std::string(ai::name_of(provider))] = text;
  into[std::string(key)] = std::move(object);
}

// ------------------------------------------------------- answer arrays

json::Ordered write_polish_suggestions(std::span<const PolishSuggestion> suggestions) {
  json::Ordered list = json::Ordered::array();
  for (const auto& one : suggestions) {
    json::Ordered entry = json::Ordered::object();
    entry["seq"] = one.seq;
    entry["title"] = one.title;
    entry["description"] = one.description;
    list.push_back(std::move(entry));
  }
  return list;
}

json::Ordered write_model_list(std::span<const ModelEntry> models) {
  json::Ordered list = json::Ordered::array();
  for (const auto& one : models) {
    json::Ordered entry = json::Ordered::object();
    entry["id"] = one.id;
    entry["name"] = one.name;
    list.push_back(std::move(entry));
  }
  return list;
}

json::Ordered write_found_servers(std::span<const FoundServer> servers) {
  json::Ordered list = json::Ordered::array();
  for (const auto& one : servers) {
    json::Ordered entry = json::Ordered::object();
    entry["name"] = one.name;
    entry["address"] = one.address;
    list.push_back(std::move(entry));
  }
  return list;
}

json::Ordered write_journey_list(std::span<const JourneyEntry> journeys) {
  json::Ordered list = json::Ordered::array();
  for (const auto& one : journeys) {
    json::Ordered entry = json::Ordered::object();
    entry["library"] = std::string(name_of(one.library));
    entry["id"] = one.id;
    entry["title"] = one.title;
    entry["stepCount"] = one.stepCount;
    entry["apps"] = one.apps;
    list.push_back(std::move(entry));
  }
  return list;
}

std::vector<JourneyEntry> journeys_of_libraries(std::span<const TurnedOnLibrary> libraries) {
  std::vector<JourneyEntry> out;
  for (const auto& on : libraries) {
    for (auto& guide : recorder::storage::list_folder_journeys(on.folder))
      out.push_back({on.library, std::move(guide.id), std::move(guide.title), guide.stepCount, std::move(guide.apps)});
  }
  return out;
}

// ------------------------------------------------------------ export

Outcome<std::vector<std::filesystem::path>, std::size_t> gather_export_guides(
    ProgramLibrary& library, std::span<const files::GuideRef> references) {
  std::vector<std::filesystem::path> stores;
  stores.reserve(references.size());
  for (std::size_t at = 0; at < references.size(); ++at) {
    auto store = library.resolve_library(references[at].library);
    if (!store) return at;
    stores.push_back(std::move(store.value()));
  }
  return stores;
}

// ------------------------------------------------ launch arguments, URLs

std::string utf8_or_replacement(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, lowest = 0x10000;
    bool whole = length > 0 && at + length <= bytes.size();
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; whole && i < length; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      if ((next & 0xC0) != 0x80) whole = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (whole && length > 1 && (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) whole = false;
    if (!whole) {
      // One replacement per byte that starts no character.
      out += kReplacement;
      ++at;
      continue;
    }
    out.append(bytes.substr(at, length));
    at += length;
  }
  return out;
}

namespace {

std::vector<std::string> join_links_from(std::span<const std::string> texts, const JoinLinkParser& parse) {
  std::vector<std::string> links;
  for (const auto& text : texts) {
    std::string readable = utf8_or_replacement(text);
    if (parse(readable)) links.push_back(std::move(readable));
  }
  return links;
}

std::span<const std::string> after_program(std::span<const std::string> arguments) {
  return arguments.empty() ? arguments : arguments.subspan(1);
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      out.push_back(text[at]);
      continue;
    }
    if (at + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[at + 1]);
    const int low = hex_digit(text[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return std::nullopt;
    out.push_back(byte);
    at += 2;
  }
  return out;
}

// The local path a `file:` address names; none for any other address.
std::optional<std::string> file_path_of_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !same_ignoring_ascii_case(url.substr(0, colon), "file"))
    return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // What follows the path is no part of the file's name.
  rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !same_ignoring_ascii_case(host, "localhost")) return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  return percent_decoded(rest);
}

bool has_qmf_extension(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return same_ignoring_ascii_case(name.substr(dot + 1), "qmf");
}

}  // namespace

std::optional<std::string> find_join_link_in_args(std::span<const std::string> arguments, const JoinLinkParser& parse) {
  for (const auto& argument : arguments) {
    std::string readable = utf8_or_replacement(argument);
    if (parse(readable)) return readable;
  }
  return std::nullopt;
}

std::vector<std::string> join_links_in_start_args(std::span<const std::string> arguments, const JoinLinkParser& parse) {
  return join_links_from(after_program(arguments), parse);
}

std::vector<std::string> join_links_in_forwarded_args(std::span<const std::string> arguments,
                                                      const JoinLinkParser& parse) {
  return join_links_from(after_program(arguments), parse);
}

std::vector<std::string> join_links_in_urls(std::span<const std::string> urls, const JoinLinkParser& parse) {
  return join_links_from(urls, parse);
}

std::vector<std::string> guide_files_in_urls(std::span<const std::string> urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls) {
    auto path = file_path_of_url(url);
    if (path && has_qmf_extension(*path)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace vorsel::library
