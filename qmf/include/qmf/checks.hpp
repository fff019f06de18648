#pragma once

// The checks every guide document passes on its way into and out of a guide
// file: the contract's caps and lists turned into tests, run in a fixed order,
// the first failure reported.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qmf/error.hpp"
#include "qmf/records.hpp"

namespace qmf {

// Code points of UTF-8 text: the bytes that are not continuation bytes.
std::uint64_t code_points(std::string_view text);

std::optional<GuideFault> check_guide_doc(const GuideDoc& doc);
std::optional<StepFault> check_qmf_step(std::uint64_t index, const Step& step, std::uint64_t steps);
std::optional<StepFault> check_qmf_media(const Media& media);

std::uint64_t rich_text_chars(const json::Value& value);
// Measured as the compact text the document writer gives it.
bool metadata_within_cap(const std::optional<json::Value>& metadata, std::uint64_t cap);
bool clean_text_within(std::uint64_t cap, std::string_view text);
bool created_by_within_caps(const CreatedBy& by);

// Every id is a guide id and none is given twice.
bool check_envelope_guide_ids(const std::vector<std::string>& guides);

}  // namespace qmf
