#pragma once

// The contract texts compiled in beside the word tables, and the sample
// font's bytes. The pages and the other recorders read the same files.

#include <string_view>

namespace contracts {

std::string_view capture_app_text();
std::string_view step_place_text();
std::string_view sample_data_text();
std::string_view blur_switches_text();
std::string_view capture_api_text();
std::string_view upload_contract_text();
std::string_view feedback_text();
// The clicks a run's fix keeps on the way to its control.
std::string_view reveal_clicks_text();
// The sample-value face (OpenType), used in place: platform's text face.
std::string_view sample_font_bytes();

}  // namespace contracts
