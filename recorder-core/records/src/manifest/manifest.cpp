#include "recorder/records/manifest/manifest.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "json/build.hpp"
#include "json/parse.hpp"
#include "json/print.hpp"
#include "recorder/records/manifest/frame_names.hpp"
#include "recorder/records/manifest/listed.hpp"

namespace recorder::manifest {
namespace {

using json::Missing;
using json::Tail;
using records::MarkKind;
using records::Step;

using json::read_optional_text;

constexpr json::Field<About> kAboutFields[] = {
    json::field<&About::appVersion, json::read_string>("appVersion"),
    json::field<&About::startedAt, json::read_u64>("startedAt"),
    json::field<&About::endedAt, json::read_optional<json::read_u64>>("endedAt", Missing::keeps),
    json::field<&About::end, json::read_optional<read_end>>("end", Missing::keeps),
    json::field<&About::displays, json::read_list<read_display>>("displays"),
    json::field<&About::accounting, read_accounting>("accounting"),
    json::field<&About::title, read_optional_text>("title", Missing::keeps, Tail::may_end),
    json::field<&About::zoomEnabled, json::read_bool>("zoomEnabled", Missing::keeps, Tail::may_end),
    json::field<&About::unblurred, json::read_list<json::read_string>>("unblurred", Missing::keeps, Tail::may_end),
    json::field<&About::dataMasking, json::read_bool>("dataMasking", Missing::keeps, Tail::may_end),
    json::field<&About::linked, json::read_optional<read_linked>>("linked", Missing::keeps, Tail::may_end),
    json::field<&About::system, json::read_optional<read_system>>("system", Missing::keeps, Tail::may_end),
};

constexpr json::Field<Manifest> kManifestFields[] = {
    json::field<&Manifest::v, json::read_u64>("v"),
    json::field<&Manifest::recording, read_about>("recording"),
    json::field<&Manifest::steps, json::read_list<records::read_step>>("steps"),
    json::field<&Manifest::removed, json::read_list<json::read_u64>>("removed"),
    json::field<&Manifest::upload, read_upload>("upload", Missing::keeps, Tail::may_end),
};

// The manifest as the listing reads it, with the two top-level members it
// needs besides the record's.
struct Listed {
  std::uint64_t v = 0;
  About recording;
  std::vector<Step> steps;
  std::vector<std::uint64_t> removed;
  Upload upload;
  json::Value collection;
  json::Value translation;
};

constexpr json::Field<Listed> kListedFields[] = {
    json::field<&Listed::v, json::read_u64>("v"),
    json::field<&Listed::recording, read_about>("recording"),
    json::field<&Listed::steps, json::read_list<records::read_listed_step>>("steps"),
    json::field<&Listed::removed, json::read_list<json::read_u64>>("removed"),
    json::field<&Listed::upload, read_upload>("upload", Missing::keeps, Tail::may_end),
    json::field<&Listed::collection, json::read_any>("collection", Missing::keeps, Tail::may_end),
    json::field<&Listed::translation, json::read_any>("translation", Missing::keeps, Tail::may_end),
};

json::Result<Listed> read_listed(json::Input& in) {
  return json::read_struct(in, json::Record<Listed>{"Manifest", kListedFields});
}

bool has_by_hand(const Step& step) {
  return std::any_of(step.redactions.begin(), step.redactions.end(),
                     [](const records::Mark& mark) { return mark.kind == MarkKind::byHand; });
}

// Carries the stored value into the new one where both are objects: keys the
// new value lacks come over whole, keys it has are carried into at every
// depth. Lists never merge, and nothing the new value holds is replaced.
void carry_over(const json::Value& stored, json::Value& fresh) {
  if (!stored.is_object() || !fresh.is_object()) return;
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    auto found = fresh.find(it.key());
    if (found == fresh.end()) {
      fresh[it.key()] = it.value();
    } else {
      carry_over(it.value(), *found);
    }
  }
}

bool is_review_list(const std::string& key) { return key == "notes" || key == "after" || key == "annotations"; }

// Steps match by the first stored step of the same seq. What the user edits
// in review is the new step's alone: notes, text steps and annotations
// removed there must not come back from the old file.
void merge_steps(const json::Value& stored, json::Value& fresh) {
  std::unordered_map<std::uint64_t, const json::Value*> first_of;
  first_of.reserve(stored.size());
  for (const json::Value& old : stored) {
    if (!old.is_object()) continue;
    auto seq = old.find("seq");
    if (seq != old.end() && seq->is_number_unsigned()) first_of.try_emplace(seq->get<std::uint64_t>(), &old);
  }
  for (json::Value& step : fresh) {
    if (!step.is_object()) continue;
    auto seq = step.find("seq");
    if (seq == step.end() || !seq->is_number_unsigned()) continue;
    auto match = first_of.find(seq->get<std::uint64_t>());
    if (match == first_of.end()) continue;
    const json::Value& old = *match->second;
    for (auto it = old.begin(); it != old.end(); ++it) {
      if (is_review_list(it.key())) continue;
      auto found = step.find(it.key());
      if (found == step.end()) {
        step[it.key()] = it.value();
      } else {
        carry_over(it.value(), *found);
      }
    }
  }
}

void merge_recording(const json::Value& stored, json::Value& fresh) {
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    auto found = fresh.find(it.key());
    if (found != fresh.end()) {
      if (it.key() != "end") carry_over(it.value(), *found);
    } else if (it.key() != "linked") {
      fresh[it.key()] = it.value();
    }
  }
}

void merge_other(const std::string& top, const json::Value& stored, json::Value& fresh) {
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    auto found = fresh.find(it.key());
    if (found != fresh.end()) {
      carry_over(it.value(), *found);
    } else if (!(top == "upload" && it.key() == "addedTo")) {
      fresh[it.key()] = it.value();
    }
  }
}

bool ends_for_unknown_reason(const About& about) {
  if (!about.end) return false;
  const auto* stopped = std::get_if<Stopped>(&*about.end);
  return stopped && stopped->because == EndReason::other;
}

}  // namespace

std::string_view name_of(ManifestFault fault) { return fault == ManifestFault::newer ? "newer" : "damaged"; }

json::Result<About> read_about(json::Input& in) {
  return json::read_struct(in, json::Record<About>{"About", kAboutFields});
}

json::Result<Manifest> read_manifest(json::Input& in) {
  return json::read_struct(in, json::Record<Manifest>{"Manifest", kManifestFields});
}

std::variant<StoredManifest, ManifestFault> read_stored_manifest(std::string_view text) {
  auto tree = json::parse_tree(text);
  if (!tree) return ManifestFault::damaged;
  if (!tree->is_object()) return ManifestFault::damaged;
  auto version = tree->find("v");
  if (version == tree->end() || !version->is_number_unsigned()) return ManifestFault::damaged;
  auto v = version->get<std::uint64_t>();
  if (v == 0) return ManifestFault::damaged;
  if (v >= 4) return ManifestFault::newer;
  auto manifest = json::read_tree(*tree, read_manifest);
  if (!manifest) return ManifestFault::damaged;
  if (!frame_file_names(*manifest)) return ManifestFault::damaged;
  return StoredManifest{std::move(*manifest), std::move(*tree)};
}

std::variant<ListedManifest, ManifestFault> read_listed_manifest(std::string_view text) {
  auto listed = json::read_text(text, read_listed);
  // Whatever the listing's read cannot take, the full read decides.
  if (!listed || listed->v == 0 || listed->v >= 4) {
    auto stored = read_stored_manifest(text);
    if (auto* fault = std::get_if<ManifestFault>(&stored)) return *fault;
    auto& whole = std::get<StoredManifest>(stored);
    ListedManifest out{std::move(whole.manifest), nullptr, nullptr};
    if (auto found = whole.tree.find("collection"); found != whole.tree.end()) out.collection = *found;
    if (auto found = whole.tree.find("translation"); found != whole.tree.end()) out.translation = *found;
    return out;
  }
  ListedManifest out;
  Manifest& m = out.manifest;
  m.v = listed->v;
  m.recording = std::move(listed->recording);
  m.steps = std::move(listed->steps);
  m.removed = std::move(listed->removed);
  m.upload = std::move(listed->upload);
  if (!frame_file_names(m)) return ManifestFault::damaged;
  out.collection = std::move(listed->collection);
  out.translation = std::move(listed->translation);
  return out;
}

bool frame_file_names(const Manifest& manifest) {
  std::unordered_set<std::uint64_t> seqs;
  seqs.reserve(manifest.steps.size() * 2 + manifest.removed.size());
  for (const Step& step : manifest.steps) {
    const std::string& name = step.frame.file;
    bool plain = is_plain_frame_name(name);
    bool covered = !plain && parse_covered_frame_name(name).has_value();
    if (!plain && !(covered && manifest.v >= 2)) return false;
    if (!seqs.insert(step.seq).second) return false;
    if (covered != has_by_hand(step)) return false;
    if (covered && !step.redacted) return false;
    if (manifest.v < 3 && step.action == records::Verb::key) return false;
  }
  for (const Step& step : manifest.steps) {
    for (const records::TextStep& text_step : step.after) {
      if (!seqs.insert(text_step.seq).second) return false;
    }
  }
  for (std::uint64_t seq : manifest.removed) {
    if (!seqs.insert(seq).second) return false;
  }
  return true;
}

std::uint64_t manifest_version(std::span<const Step> steps) {
  bool covered = false;
  for (const Step& step : steps) {
    if (step.action == records::Verb::key) return 3;
    covered = covered || parse_covered_frame_name(step.frame.file).has_value();
  }
  return covered ? 2 : 1;
}

json::Value build_json(const About& about) {
  json::Value object = json::Value::object();
  object["appVersion"] = about.appVersion;
  object["startedAt"] = about.startedAt;
  object["endedAt"] = json::or_null<json::Value>(about.endedAt);
  object["end"] = about.end ? build_json(*about.end) : json::Value(nullptr);
  object["displays"] = json::list_of<json::Value>(about.displays, [](const Display& d) { return build_json(d); });
  object["accounting"] = build_json(about.accounting);
  object["title"] = json::or_null<json::Value>(about.title);
  object["zoomEnabled"] = about.zoomEnabled;
  object["unblurred"] = about.unblurred;
  if (about.dataMasking) object["dataMasking"] = true;
  if (about.linked) object["linked"] = build_json(*about.linked);
  object["system"] = about.system ? build_json(*about.system) : json::Value(nullptr);
  return object;
}

json::Value build_json(const Manifest& manifest) {
  json::Value object = json::Value::object();
  object["v"] = manifest.v;
  object["recording"] = build_json(manifest.recording);
  object["steps"] = json::list_of<json::Value>(manifest.steps, records::write_step_json);
  object["removed"] = manifest.removed;
  object["upload"] = build_json(manifest.upload);
  return object;
}

std::string recording_manifest_json(const Manifest& manifest, const json::Value* stored) {
  json::Value fresh = build_json(manifest);
  if (!stored || !stored->is_object()) return json::stored_text(fresh);

  // An end read from a reason this version does not know would be written
  // back as "other"; leave it to the stored file's own `end` instead, which
  // comes back whole below. Only done when the stored header has an `end` to
  // bring back, so the recording never loses its end altogether.
  if (ends_for_unknown_reason(manifest.recording)) {
    auto old = stored->find("recording");
    if (old != stored->end() && old->is_object()) {
      auto end = old->find("end");
      if (end != old->end() && end->is_object()) fresh["recording"].erase("end");
    }
  }

  for (auto it = stored->begin(); it != stored->end(); ++it) {
    const std::string& key = it.key();
    const json::Value& old = it.value();
    auto found = fresh.find(key);
    if (found == fresh.end()) {
      fresh[key] = old;
    } else if (key == "steps") {
      if (old.is_array() && found->is_array()) merge_steps(old, *found);
    } else if (key == "recording") {
      if (old.is_object() && found->is_object()) merge_recording(old, *found);
    } else if (old.is_object() && found->is_object()) {
      merge_other(key, old, *found);
    }
  }
  return json::stored_text(fresh);
}

}  // namespace recorder::manifest
