#pragma once

// Small readers and writers of the library's fields that neighbouring parts
// of the program share, so that each exists once.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "libclient/address.hpp"
#include "vorsel/ai/service.hpp"
#include "vorsel/files/service.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::library {

// The "stepUid" of a step's metadata when the metadata is an object holding
// it as a string; none otherwise.
const std::string* step_uid_of(const std::optional<json::Value>& metadata);

// The step uids of a list of step metadata (one optional object per step), in
// list order. A step without a string "stepUid" is passed over.
template <std::ranges::input_range Metadata>
std::vector<std::string> find_step_uid_field(Metadata&& metadata) {
  std::vector<std::string> uids;
  if constexpr (std::ranges::sized_range<Metadata>) uids.reserve(std::ranges::size(metadata));
  for (const std::optional<json::Value>& one : metadata) {
    if (const std::string* uid = step_uid_of(one)) uids.push_back(*uid);
  }
  return uids;
}

// Whether `text` equals, byte for byte, an element of each of the three
// lists. The lists are searched in turn, each from its start, and the search
// ends at the first list that lacks the text.
bool in_all_three_lists(std::string_view text, const std::vector<std::string>& first,
                        const std::vector<std::string>& second, const std::vector<std::string>& third);

// Each list filtered by `in_all_three_lists` over the same three lists, first,
// second, third: the texts that all three hold, each list keeping its own
// order. The merge of a guide compares the three orders of the shared steps
// with it.
std::array<std::vector<std::string>, 3> filter_in_all_three_lists(const std::vector<std::string>& first,
                                                                  const std::vector<std::string>& second,
                                                                  const std::vector<std::string>& third);

// ------------------------------------------------------------ AI settings

// The member "provider": the provider's string, or null without one.
void write_provider_field(json::Ordered& into, std::optional<ai::Provider> provider);
// The member `key` ("baseUrls" or "keyHints"): provider strings to texts,
// keys in provider order; {} when empty.
void write_ai_settings_map(json::Ordered& into, std::string_view key, const std::map<ai::Provider, std::string>& map);

// ------------------------------------------------------- answer arrays

struct PolishSuggestion {
  std::uint64_t seq = 0;
  std::string title;
  std::string description;
};
struct ModelEntry {
  std::string id;
  std::string name;
};
struct FoundServer {
  std::string name;
  std::string address;
};
// Arrays of records whose members keep the order they are listed in.
json::Ordered write_polish_suggestions(std::span<const PolishSuggestion> suggestions);
json::Ordered write_model_list(std::span<const ModelEntry> models);
json::Ordered write_found_servers(std::span<const FoundServer> servers);

// One guide that can run as a guided run here.
struct JourneyEntry {
  Library library = Library::local;
  std::string id;
  std::string title;
  std::uint64_t stepCount = 0;
  std::vector<std::string> apps;
  bool operator==(const JourneyEntry&) const = default;
};
json::Ordered write_journey_list(std::span<const JourneyEntry> journeys);

// The runnable guides of each library's store folder read afresh, library
// by library in the order given, each folder's newest first; a folder that
// cannot be read adds nothing.
std::vector<JourneyEntry> journeys_of_libraries(std::span<const TurnedOnLibrary> libraries);

// ------------------------------------------------------------ export

// The store folder of each reference, in order; or the position, from 0, of
// the first reference whose library does not resolve (the later ones are
// not looked at).
Outcome<std::vector<std::filesystem::path>, std::size_t> gather_export_guides(
    ProgramLibrary& library, std::span<const files::GuideRef> references);

// ------------------------------------------------ launch arguments, URLs

using JoinLinkParser = std::function<std::optional<libclient::JoinLink>(std::string_view)>;

// The text with every byte that is not UTF-8 as U+FFFD.
std::string utf8_or_replacement(std::string_view bytes);

// The first argument that parses as a join link.
std::optional<std::string> find_join_link_in_args(std::span<const std::string> arguments,
                                                  const JoinLinkParser& parse = libclient::parse_join_link);
// Every join link after the first argument (the program's own path), in order.
std::vector<std::string> join_links_in_start_args(std::span<const std::string> arguments,
                                                  const JoinLinkParser& parse = libclient::parse_join_link);
// The same for the arguments a second launch hands over.
std::vector<std::string> join_links_in_forwarded_args(std::span<const std::string> arguments,
                                                      const JoinLinkParser& parse = libclient::parse_join_link);
// Every address that parses as a join link, in order.
std::vector<std::string> join_links_in_urls(std::span<const std::string> urls,
                                            const JoinLinkParser& parse = libclient::parse_join_link);
// The local file of every `file:` address whose last extension is "qmf" in
// any ASCII case. Only an empty host or "localhost" names this computer: an
// address with any other host is passed over, so that it can never name a
// local file it did not mean. A bad escape or an escaped NUL drops the
// address.
std::vector<std::string> guide_files_in_urls(std::span<const std::string> urls);

}  // namespace vorsel::library
