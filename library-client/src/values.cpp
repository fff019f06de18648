#include "libclient/values.hpp"

#include "qmf/contract.hpp"
#include "qmf/names.hpp"
#include "text.hpp"

namespace libclient {

std::string format_guide_path(std::string_view guide_id) { return "/v1/guides/" + std::string(guide_id); }

std::string quote_etag(std::string_view etag) { return "\"" + std::string(etag) + "\""; }

platform::Result<std::string> parse_etag(std::string_view text) {
  if (!detail::is_etag(text)) return platform::Error{detail::kNotAnEtag};
  return std::string(text);
}

std::optional<std::string> to_guide_id(std::string_view text) {
  if (!qmf::is_guide_id(text)) return std::nullopt;
  return std::string(text);
}

platform::Result<std::string> read_guide_id(std::string_view text) {
  if (!qmf::is_guide_id(text)) return platform::Error{detail::kNotAGuideId};
  return std::string(text);
}

bool is_bearer_token(std::string_view text) { return detail::is_lower_hex_of_length(text, 64); }

bool is_error_code(std::string_view text) {
  if (text.empty() || text.size() > 40 || !(text.front() >= 'a' && text.front() <= 'z')) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  }
  return true;
}

const std::string& guide_file_mimetype() { return qmf::qmf_contract().mimetype; }

}  // namespace libclient
