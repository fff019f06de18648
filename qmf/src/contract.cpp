#include "qmf/contract.hpp"

#include <algorithm>

#include "contract_load.hpp"
#include "contracts/embedded.hpp"
#include "json/read.hpp"
#include "platform/embed.hpp"

VORSEL_DECLARE_EMBEDDED(qmf_contract);

namespace qmf {
namespace {

using json::field;
using json::Input;
using json::Result;

constexpr std::string_view kIdKindNames[] = {"guideId", "sha256"};
const json::Names kIdKinds{kIdKindNames};

Result<IdKind> read_id_kind(Input& in) {
  const json::Kind kind = in.peek();
  if (kind != json::Kind::string && kind != json::Kind::object) {
    return json::invalid_type(in, "variant identifier");
  }
  return json::read_enum<IdKind, kIdKinds>(in);
}

Result<std::size_t> read_size(Input& in) {
  auto value = json::read_u64(in);
  if (!value) return std::move(value).failure();
  return static_cast<std::size_t>(*value);
}

using json::read_texts;

const json::Field<Fixed> kFixedFields[] = {
    field<&Fixed::name, json::read_string>("name"),
};
const json::Record<Fixed> kFixed{"Fixed", kFixedFields};
Result<Fixed> read_fixed(Input& in) { return json::read_struct(in, kFixed); }

const json::Field<Shaped> kShapedFields[] = {
    field<&Shaped::prefix, json::read_string>("prefix"),
    field<&Shaped::id, read_id_kind>("id"),
    field<&Shaped::suffix, json::read_string>("suffix"),
};
const json::Record<Shaped> kShaped{"Shaped", kShapedFields};
Result<Shaped> read_shaped(Input& in) { return json::read_struct(in, kShaped); }

const json::Field<Entries> kEntriesFields[] = {
    field<&Entries::mimetype, read_fixed>("mimetype"),
    field<&Entries::envelope, read_fixed>("envelope"),
    field<&Entries::guide, read_shaped>("guide"),
    field<&Entries::media, read_shaped>("media"),
    field<&Entries::cover, read_shaped>("cover"),
};
const json::Record<Entries> kEntries{"Entries", kEntriesFields};
Result<Entries> read_entries(Input& in) { return json::read_struct(in, kEntries); }

const json::Field<IdShape> kIdShapeFields[] = {
    field<&IdShape::lowercaseHexDigits, read_size>("lowercaseHexDigits"),
};
const json::Record<IdShape> kIdShape{"IdShape", kIdShapeFields};
Result<IdShape> read_id_shape(Input& in) { return json::read_struct(in, kIdShape); }

const json::Field<Ids> kIdsFields[] = {
    field<&Ids::guideId, read_id_shape>("guideId"),
    field<&Ids::sha256, read_id_shape>("sha256"),
};
const json::Record<Ids> kIds{"Ids", kIdsFields};
Result<Ids> read_ids(Input& in) { return json::read_struct(in, kIds); }

const json::Field<Caps> kCapsFields[] = {
    field<&Caps::entries, read_size>("entries"),
    field<&Caps::totalBytes, json::read_u64>("totalBytes"),
    field<&Caps::compressionRatio, json::read_u64>("compressionRatio"),
    field<&Caps::envelopeBytes, json::read_u64>("envelopeBytes"),
    field<&Caps::guideJsonBytes, json::read_u64>("guideJsonBytes"),
    field<&Caps::guides, read_size>("guides"),
    field<&Caps::stepsPerGuide, read_size>("stepsPerGuide"),
    field<&Caps::guideTitleChars, read_size>("guideTitleChars"),
    field<&Caps::guideDescriptionChars, read_size>("guideDescriptionChars"),
    field<&Caps::stepTitleChars, read_size>("stepTitleChars"),
    field<&Caps::stepDescriptionChars, read_size>("stepDescriptionChars"),
    field<&Caps::guideMetadataBytes, read_size>("guideMetadataBytes"),
    field<&Caps::stepMetadataBytes, read_size>("stepMetadataBytes"),
    field<&Caps::annotationsPerMedia, read_size>("annotationsPerMedia"),
    field<&Caps::annotationLabelChars, read_size>("annotationLabelChars"),
    field<&Caps::createdByChars, read_size>("createdByChars"),
    field<&Caps::frameSide, json::read_u32>("frameSide"),
    field<&Caps::framePixels, json::read_u64>("framePixels"),
};
const json::Record<Caps> kCaps{"Caps", kCapsFields};
Result<Caps> read_caps(Input& in) { return json::read_struct(in, kCaps); }

const json::Field<Contract> kContractFields[] = {
    field<&Contract::format, json::read_string>("format"),
    field<&Contract::formatVersion, json::read_u32>("formatVersion"),
    field<&Contract::mimetype, json::read_string>("mimetype"),
    field<&Contract::schemaVersion, json::read_u32>("schemaVersion"),
    field<&Contract::entries, read_entries>("entries"),
    field<&Contract::ids, read_ids>("ids"),
    field<&Contract::mediaTypes, read_texts>("mediaTypes"),
    field<&Contract::guideKinds, read_texts>("guideKinds"),
    field<&Contract::stepTypes, read_texts>("stepTypes"),
    field<&Contract::visibilities, read_texts>("visibilities"),
    field<&Contract::annotationTypes, read_texts>("annotationTypes"),
    field<&Contract::rectangleVariants, read_texts>("rectangleVariants"),
    field<&Contract::linkPrefixes, read_texts>("linkPrefixes"),
    field<&Contract::caps, read_caps>("caps"),
};
const json::Record<Contract> kContract{"Contract", kContractFields};

}  // namespace

Result<Contract> read_qmf_contract(Input& in) { return json::read_struct(in, kContract); }

bool is_member(const std::vector<std::string>& list, std::string_view value) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& item) { return item == value; });
}

namespace detail {

Contract load_qmf_contract(std::string_view text) {
  return contracts::built_or_stop(json::read_text(text, read_qmf_contract),
                                  "wire-contracts' qmf.json reads");
}

}  // namespace detail

const Contract& qmf_contract() {
  // A function-local static: one parse, callers arriving meanwhile wait, and
  // every later call is one check of the guard.
  static const Contract contract = detail::load_qmf_contract(VORSEL_EMBEDDED(qmf_contract));
  return contract;
}

}  // namespace qmf
