#include "contracts/texts.hpp"

#include "platform/embed.hpp"
#include "platform/font.hpp"

VORSEL_DECLARE_EMBEDDED(capture_app);
VORSEL_DECLARE_EMBEDDED(step_place);
VORSEL_DECLARE_EMBEDDED(sample_data);
VORSEL_DECLARE_EMBEDDED(blur_switches);
VORSEL_DECLARE_EMBEDDED(capture_api);
VORSEL_DECLARE_EMBEDDED(upload_contract);
VORSEL_DECLARE_EMBEDDED(feedback);
VORSEL_DECLARE_EMBEDDED(reveal_clicks);

namespace contracts {

std::string_view capture_app_text() { return VORSEL_EMBEDDED(capture_app); }
std::string_view step_place_text() { return VORSEL_EMBEDDED(step_place); }
std::string_view sample_data_text() { return VORSEL_EMBEDDED(sample_data); }
std::string_view blur_switches_text() { return VORSEL_EMBEDDED(blur_switches); }
std::string_view capture_api_text() { return VORSEL_EMBEDDED(capture_api); }
std::string_view upload_contract_text() { return VORSEL_EMBEDDED(upload_contract); }
std::string_view feedback_text() { return VORSEL_EMBEDDED(feedback); }
std::string_view reveal_clicks_text() { return VORSEL_EMBEDDED(reveal_clicks); }
std::string_view sample_font_bytes() { return platform::text_face_bytes(); }

}  // namespace contracts
