// The names of the enumerations that the app's service interfaces exchange
// with the pages, in declared order, their readers and the written forms
// of the records the dispatch layer writes itself.

#include <array>

#include "vorsel/ai/service.hpp"
#include "vorsel/files/service.hpp"
#include "vorsel/library/service.hpp"
#include "vorsel/run/service.hpp"
#include "vorsel/server/service.hpp"

namespace vorsel {
namespace {

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& names, auto value) {
  return names[static_cast<std::size_t>(value)];
}

constexpr std::array<std::string_view, 3> kLibrary = {"local", "folder", "server"};
constexpr std::array<std::string_view, 8> kSave = {"nothingToSave", "recordingOnHand", "changesOnHand", "noSuchGuide",
                                                   "notSaved",      "libraryAway",     "notAllowed",    "diskFull"};
constexpr std::array<std::string_view, 6> kExport = {"noSuchGuide", "notRedacted", "notWritten",
                                                     "notAllowed",  "pictureDamaged", "diskFull"};
constexpr std::array<std::string_view, 7> kMade = {"pdf", "word", "powerPoint", "markdown", "webPage", "gif", "video"};
constexpr std::array<std::string_view, 8> kImport = {"unreadable",     "newer",    "notAGuideFile", "noGuides",
                                                     "nothingWaiting", "notFiled", "notAllowed",    "diskFull"};
constexpr std::array<std::string_view, 11> kPair = {"badAddress", "unreachable", "badCode", "wrongCode",
                                                    "nameTaken",  "badName",     "notInvited", "notInPlan",
                                                    "busy",       "keychain",    "failed"};
constexpr std::array<std::string_view, 12> kJoin = {"badAddress", "unreachable", "nameTaken",    "badName",
                                                    "busy",       "turnedAway",  "ranOut",       "notTheServer",
                                                    "notInPlan",  "notAsked",    "keychain",     "failed"};
constexpr std::array<std::string_view, 4> kInvite = {"notPaired", "unpaired", "unreachable", "failed"};
constexpr std::array<std::string_view, 6> kProvider = {"openAi", "groq", "anthropic", "gemini", "local", "custom"};
constexpr std::array<std::string_view, 20> kAi = {
    "rateLimited", "quotaExceeded", "invalidKey", "permissionDenied", "timeout",    "contentFiltered",
    "contextLengthExceeded", "unavailable", "network", "notFound",   "badAnswer", "notSetUp",
    "keyMissing",  "badBaseUrl",    "notSaved",   "keychain",         "nothingToPolish", "noSuchGuide",
    "notAllowed",  "badLanguage"};
constexpr std::array<std::string_view, 4> kRun = {"noSuchGuide", "notRunnable", "notAllowed", "recordedElsewhere"};

const json::Names kLibraryNames{kLibrary};
const json::Names kMadeNames{kMade};
const json::Names kProviderNames{kProvider};

constexpr json::Field<files::GuideRef> kGuideRefFields[] = {
    json::field<&files::GuideRef::library, library::read_library>("library"),
    json::field<&files::GuideRef::id, json::read_string>("id"),
};

}  // namespace

namespace library {
std::string_view name_of(Library value) { return pick(kLibrary, value); }
std::string_view name_of(SaveRefusal value) { return pick(kSave, value); }
std::string_view name_of(ExportError value) { return pick(kExport, value); }
json::Result<Library> read_library(json::Input& in) { return json::read_enum<Library, kLibraryNames>(in); }
}  // namespace library

namespace files {
std::string_view name_of(Made value) { return pick(kMade, value); }
std::string_view name_of(ImportRefusal value) { return pick(kImport, value); }
json::Result<Made> read_made(json::Input& in) { return json::read_enum<Made, kMadeNames>(in); }
json::Result<GuideRef> read_guide_ref(json::Input& in) {
  return json::read_struct(in, json::Record<GuideRef>{"GuideRef", kGuideRefFields});
}
json::Ordered to_json(const ExportWritten& written) {
  json::Ordered out = json::Ordered::object();
  out["name"] = written.name;
  out["bytes"] = written.bytes;
  return out;
}
json::Ordered to_json(const ExportRefusal& refusal) {
  json::Ordered out = json::Ordered::object();
  out["why"] = std::string(library::name_of(refusal.why));
  out["guide"] = refusal.guide ? json::Ordered(*refusal.guide) : json::Ordered(nullptr);
  return out;
}
}  // namespace files

namespace server {
std::string_view name_of(PairRefusal value) { return pick(kPair, value); }
std::string_view name_of(JoinRefusal value) { return pick(kJoin, value); }
std::string_view name_of(InviteRefusal value) { return pick(kInvite, value); }
}  // namespace server

namespace ai {
std::string_view name_of(Provider value) { return pick(kProvider, value); }
std::string_view name_of(AiRefusal value) { return pick(kAi, value); }
json::Result<Provider> read_provider(json::Input& in) { return json::read_enum<Provider, kProviderNames>(in); }
}  // namespace ai

namespace run {
std::string_view name_of(RunRefusal value) { return pick(kRun, value); }
}  // namespace run

}  // namespace vorsel
