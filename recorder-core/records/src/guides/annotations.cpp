#include "recorder/records/guides/annotations.hpp"

#include <cmath>

#include "json/input.hpp"

namespace recorder::guides {

json::Value write_annotation_value_json(const records::Annotation& annotation) {
  json::Value object = records::build_json<json::Value>(annotation);
  for (auto& [key, value] : object.items()) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) value = nullptr;
  }
  return object;
}

json::Result<records::Annotation> read_step_annotation(json::Value value) {
  json::TreeInput in(value);
  return records::read_annotation(in);
}

std::vector<qmf::Annotation> recording_annotations_to_file(const std::vector<records::Annotation>& annotations) {
  std::vector<qmf::Annotation> out;
  out.reserve(annotations.size());
  for (const auto& annotation : annotations) {
    auto converted = qmf::read_annotation_value(write_annotation_value_json(annotation));
    if (converted) out.push_back(std::move(*converted));
  }
  return out;
}

std::vector<records::Annotation> file_annotations_to_recording(const std::vector<qmf::Annotation>& annotations) {
  std::vector<records::Annotation> out;
  out.reserve(annotations.size());
  for (const auto& annotation : annotations) {
    auto converted = read_step_annotation(qmf::serialize_annotation(annotation));
    if (converted) out.push_back(std::move(*converted));
  }
  return out;
}

}  // namespace recorder::guides
