#include "recorder/records/manifest/end.hpp"

#include <span>
#include <string>

namespace recorder::manifest {
namespace {

using json::Missing;
using json::Tail;

constexpr std::string_view kEndReasonNames[] = {
    "stepCeiling", "sizeCeiling", "diskFull",           "captureLost",       "fellBehind",
    "appNotResponding", "saveFailed", "screenshotsFailing", "captureNotAllowed", "windowClosed",
    "appQuit",     "displayDisconnected", "recaptured",  "interrupted",       "other"};
constexpr json::Names kEndReasons{kEndReasonNames, static_cast<std::size_t>(EndReason::other)};

constexpr std::string_view kDropReasonNames[] = {"behind",   "noScreenshot", "notRedacted", "redactionBehind",
                                                 "notSaved", "afterStop",    "notAllowed",  "asAdministrator"};

constexpr std::string_view kHowNames[] = {"finished", "stopped", "discarded"};
constexpr json::Tags kEndTags{"End", "how", kHowNames};

constexpr json::Field<Stopped> kStoppedFields[] = {
    json::field<&Stopped::because, read_end_reason>("because"),
};

constexpr json::Field<DropCounts> kDropCountFields[] = {
    json::field<&DropCounts::behind, json::read_u64>("behind", Missing::keeps, Tail::may_end),
    json::field<&DropCounts::noScreenshot, json::read_u64>("noScreenshot", Missing::keeps, Tail::may_end),
    json::field<&DropCounts::notRedacted, json::read_u64>("notRedacted", Missing::keeps, Tail::may_end),
    json::field<&DropCounts::redactionBehind, json::read_u64>("redactionBehind", Missing::keeps, Tail::may_end),
    json::field<&DropCounts::notSaved, json::read_u64>("notSaved", Missing::keeps, Tail::may_end),
    json::field<&DropCounts::afterStop, json::read_u64>("afterStop", Missing::keeps, Tail::may_end),
    json::field<&DropCounts::notAllowed, json::read_u64>("notAllowed", Missing::keeps, Tail::may_end),
    json::field<&DropCounts::asAdministrator, json::read_u64>("asAdministrator", Missing::keeps, Tail::may_end),
};

// `droppedBy` may be left off an array, but `ignored` after it may not, so
// a short array fails at the position of `ignored`.
constexpr json::Field<Accounting> kAccountingFields[] = {
    json::field<&Accounting::captured, json::read_u64>("captured"),
    json::field<&Accounting::dropped, json::read_u64>("dropped"),
    json::field<&Accounting::droppedBy, read_drop_counts>("droppedBy", Missing::keeps, Tail::may_end),
    json::field<&Accounting::ignored, json::read_u64>("ignored"),
};

template <class V>
json::Result<End> read_end_variant(json::Input& in, const json::Record<V>& record, json::Form form) {
  auto variant = json::read_variant_fields(in, record, form);
  if (!variant) return std::move(variant).failure();
  return End{std::move(*variant)};
}

}  // namespace

std::string_view name_of(EndReason reason) { return kEndReasonNames[static_cast<std::size_t>(reason)]; }

json::Result<EndReason> read_end_reason(json::Input& in) { return json::read_enum<EndReason, kEndReasons>(in); }

json::Result<End> read_end(json::Input& in) {
  return json::read_tagged<End>(
      in, kEndTags, [](json::Input& in, std::size_t variant, json::Form form) -> json::Result<End> {
        switch (variant) {
          case 0:
            return read_end_variant(in, json::Record<Finished>{"variant End::Finished", {}}, form);
          case 1:
            return read_end_variant(in, json::Record<Stopped>{"variant End::Stopped", kStoppedFields}, form);
          default:
            return read_end_variant(in, json::Record<Discarded>{"variant End::Discarded", {}}, form);
        }
      });
}

json::Value build_json(const End& end) {
  json::Value object = json::Value::object();
  object["how"] = std::string(kHowNames[end.index()]);
  if (const auto* stopped = std::get_if<Stopped>(&end)) object["because"] = std::string(name_of(stopped->because));
  return object;
}

std::string_view name_of(DropReason reason) { return kDropReasonNames[static_cast<std::size_t>(reason)]; }

std::uint64_t& count_of(DropCounts& counts, DropReason reason) {
  switch (reason) {
    case DropReason::behind: return counts.behind;
    case DropReason::noScreenshot: return counts.noScreenshot;
    case DropReason::notRedacted: return counts.notRedacted;
    case DropReason::redactionBehind: return counts.redactionBehind;
    case DropReason::notSaved: return counts.notSaved;
    case DropReason::afterStop: return counts.afterStop;
    case DropReason::notAllowed: return counts.notAllowed;
    case DropReason::asAdministrator: break;
  }
  return counts.asAdministrator;
}

void add_dropped(Accounting& accounting, DropReason reason, std::uint64_t count) {
  accounting.dropped += count;
  count_of(accounting.droppedBy, reason) += count;
}

json::Result<DropCounts> read_drop_counts(json::Input& in) {
  return json::read_struct(in, json::Record<DropCounts>{"DropCounts", kDropCountFields});
}

template <json::Tree J>
J build_json(const DropCounts& counts) {
  J object = J::object();
  object["behind"] = counts.behind;
  object["noScreenshot"] = counts.noScreenshot;
  object["notRedacted"] = counts.notRedacted;
  object["redactionBehind"] = counts.redactionBehind;
  object["notSaved"] = counts.notSaved;
  object["afterStop"] = counts.afterStop;
  object["notAllowed"] = counts.notAllowed;
  object["asAdministrator"] = counts.asAdministrator;
  return object;
}

template json::Value build_json<json::Value>(const DropCounts&);
template json::Ordered build_json<json::Ordered>(const DropCounts&);

json::Result<Accounting> read_accounting(json::Input& in) {
  return json::read_struct(in, json::Record<Accounting>{"Accounting", kAccountingFields});
}

json::Value build_json(const Accounting& accounting) {
  json::Value object = json::Value::object();
  object["captured"] = accounting.captured;
  object["dropped"] = accounting.dropped;
  object["droppedBy"] = build_json<json::Value>(accounting.droppedBy);
  object["ignored"] = accounting.ignored;
  return object;
}

}  // namespace recorder::manifest
