#include "recorder/session/runs/fixes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "contracts/embedded.hpp"
#include "contracts/measures.hpp"
#include "contracts/texts.hpp"
#include "json/parse.hpp"
#include "recorder/session/runs/journey.hpp"
#include "recorder/storage/run_steps.hpp"

namespace recorder::runs {

namespace {

std::string trimmed_copy(std::string_view text) { return std::string(contracts::trim_white_space(text)); }

// The evidence a fix is handed to the guide's files as: the picked control
// and the clicks on the way, which the store's builder writes as the
// repair object.
json::Value control_evidence(const PickedControl& c) {
  json::Value out = json::Value::object();
  out["role"] = c.role;
  if (c.name) out["name"] = *c.name;
  if (c.identifier) out["identifier"] = *c.identifier;
  if (c.section) out["section"] = *c.section;
  out["siblings"] = c.siblings;
  if (c.near) out["near"] = *c.near;
  if (c.bounds) out["bounds"] = {c.bounds->x, c.bounds->y, c.bounds->width, c.bounds->height};
  out["secure"] = c.secure;
  return out;
}

std::optional<std::string> evidence_text(const json::Value& v, std::string_view key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<PickedControl> control_of_evidence(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  PickedControl c;
  auto role = evidence_text(v, "role");
  if (!role) return std::nullopt;
  c.role = std::move(*role);
  c.name = evidence_text(v, "name");
  c.identifier = evidence_text(v, "identifier");
  c.section = evidence_text(v, "section");
  c.near = evidence_text(v, "near");
  if (auto s = v.find("siblings"); s != v.end() && s->is_array())
    for (const auto& e : *s)
      if (e.is_string()) c.siblings.push_back(e.get<std::string>());
  if (auto b = v.find("bounds"); b != v.end() && b->is_array() && b->size() == 4 &&
                                 std::all_of(b->begin(), b->end(), [](const json::Value& n) { return n.is_number(); }))
    c.bounds = records::Bounds{(*b)[0].get<double>(), (*b)[1].get<double>(), (*b)[2].get<double>(),
                               (*b)[3].get<double>()};
  if (auto s = v.find("secure"); s != v.end() && s->is_boolean()) c.secure = s->get<bool>();
  return c;
}

json::Value fix_evidence(const PickedControl& picked, const std::vector<RevealClick>& reveal) {
  json::Value out = json::Value::object();
  out["picked"] = control_evidence(picked);
  json::Value clicks = json::Value::array();
  for (const auto& click : reveal) {
    json::Value entry = json::Value::object();
    entry["control"] = control_evidence(click.control);
    entry["opens"] = click.opens;
    clicks.push_back(std::move(entry));
  }
  out["reveal"] = std::move(clicks);
  return out;
}

std::optional<json::Value> repair_of_evidence(const json::Value& evidence) {
  if (!evidence.is_object()) return std::nullopt;
  auto picked_at = evidence.find("picked");
  if (picked_at == evidence.end()) return std::nullopt;
  auto picked = control_of_evidence(*picked_at);
  if (!picked) return std::nullopt;
  std::vector<RevealClick> reveal;
  if (auto r = evidence.find("reveal"); r != evidence.end() && r->is_array()) {
    for (const auto& entry : *r) {
      if (!entry.is_object()) continue;
      auto control = entry.find("control");
      if (control == entry.end()) continue;
      auto read = control_of_evidence(*control);
      if (!read) continue;
      reveal.push_back(RevealClick{std::move(*read), evidence_text(entry, "opens").value_or(std::string())});
    }
  }
  return write_step_repair(*picked, reveal);
}

class LibrarySink final : public RepairSink {
 public:
  explicit LibrarySink(std::shared_ptr<const system::RunGuideSource> source) : source_(std::move(source)) {}
  bool record(std::string_view guide_id, const JourneyPayload& step, const PickedControl& picked,
              const std::vector<RevealClick>& reveal) const override {
    return system::keep_run_repair(*source_, guide_id, json::Value(step.id), fix_evidence(picked, reveal));
  }

 private:
  std::shared_ptr<const system::RunGuideSource> source_;
};

}  // namespace

json::Result<RevealClicks> read_reveal_clicks(std::string_view text) {
  auto parsed = json::parse_tree(text);
  if (!parsed) return json::Failure{std::string(kRevealClicksUnread)};
  RevealClicks out;
  auto max = parsed->is_object() ? parsed->find("maxSteps") : parsed->end();
  if (max == parsed->end() || !(max->is_number_unsigned() || (max->is_number_integer() && max->get<std::int64_t>() >= 0)))
    return json::Failure{std::string(kRevealClicksMaxSteps)};
  out.maxSteps = max->get<std::uint64_t>();
  auto opens = parsed->find("opens");
  if (opens == parsed->end() || !opens->is_array()) return json::Failure{std::string(kRevealClicksOpens)};
  for (const auto& word : *opens)
    if (word.is_string()) out.opens.push_back(word.get<std::string>());
  return out;
}

const RevealClicks& read_reveal_clicks_contract() {
  static const RevealClicks contract = [] {
    auto read = read_reveal_clicks(contracts::reveal_clicks_text());
    if (!read) contracts::stop_for_broken_data(read.error());
    return std::move(read).value();
  }();
  return contract;
}

std::optional<json::Value> write_fix_target(const PickedControl& control) {
  const auto role = trimmed_copy(control.role);
  const auto name = control.name ? trimmed_copy(*control.name) : std::string();
  const auto identifier = control.identifier ? trimmed_copy(*control.identifier) : std::string();
  if (role.empty() || control.secure || (name.empty() && identifier.empty())) return std::nullopt;
  json::Value context = json::Value::object();
  if (control.section) context["section"] = *control.section;
  if (!control.siblings.empty()) context["siblings"] = control.siblings;
  if (control.near) context["near"] = *control.near;
  json::Value out = json::Value::object();
  out["role"] = role;
  if (!name.empty()) out["name"] = name;
  if (!identifier.empty()) out["identifier"] = identifier;
  if (!context.empty()) out["context"] = std::move(context);
  return out;
}

std::optional<json::Value> write_reveal_entry(const RevealClick& click) {
  auto out = write_fix_target(click.control);
  if (!out) return std::nullopt;
  const auto& opens = read_reveal_clicks_contract().opens;
  if (std::find(opens.begin(), opens.end(), click.opens) != opens.end()) (*out)["opens"] = click.opens;
  return out;
}

std::optional<json::Value> write_step_repair(const PickedControl& picked, const std::vector<RevealClick>& reveal) {
  auto out = write_fix_target(picked);
  if (!out) return std::nullopt;
  if (picked.bounds) (*out)["size"] = {{"width", picked.bounds->width}, {"height", picked.bounds->height}};
  std::vector<json::Value> entries;
  for (const auto& click : reveal)
    if (auto entry = write_reveal_entry(click)) entries.push_back(std::move(*entry));
  const auto keep = read_reveal_clicks_contract().maxSteps;
  if (entries.size() > keep) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(keep));
  if (!entries.empty()) (*out)["reveal"] = std::move(entries);
  return out;
}

std::shared_ptr<const system::RunGuideSource> library_guide_source(
    const std::filesystem::path& store, const std::string& guide_id,
    const std::vector<std::optional<std::string>>& pictures) {
  auto files = std::make_shared<const storage::LibraryGuideFiles>(repair_of_evidence);
  return system::make_run_guide_source(store, guide_id, pictures, std::move(files));
}

std::shared_ptr<const RepairSink> library_repair_sink(std::filesystem::path store, std::string guide_id) {
  return std::make_shared<const LibrarySink>(library_guide_source(store, guide_id, {}));
}

}  // namespace recorder::runs
