#include "recorder/capture/support/support_email.hpp"

#include <future>
#include <memory>

#include "contracts/feedback.hpp"
#include "contracts/measures.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/system/facts.hpp"

namespace recorder::capture::support {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Mail programs want CR LF between lines; a text that already has some must
// not end up with CR CR LF.
std::string with_crlf_lines(std::string_view text) {
  std::string lf;
  lf.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf.push_back(text[i]);
  }
  std::string out;
  out.reserve(lf.size() + lf.size() / 8);
  for (char c : lf) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string support_email_body(const std::optional<std::string>& message, std::string_view system_description) {
  const std::string_view trimmed = message ? contracts::trim_white_space(*message) : std::string_view{};
  return with_crlf_lines(std::string(trimmed) + "\n\n" + std::string(system_description));
}

std::string support_email_address(std::string_view address, const std::optional<std::string>& message,
                                  std::string_view system_description, words::UiLanguage language) {
  return "mailto:" + std::string(address) + "?subject=" +
         percent_encode(words::look_up_word("native.emailSubject", language)) +
         "&body=" + percent_encode(support_email_body(message, system_description));
}

bool open_on_main_thread(platform::shell::Shell& shell, std::string url) {
  if (shell.on_main_thread()) return shell.opener().open_url(url).ok();
  auto answer = std::make_shared<std::promise<bool>>();
  auto opened = answer->get_future();
  const bool posted = shell.post([&shell, url = std::move(url), answer] {
    answer->set_value(shell.opener().open_url(url).ok());
  });
  if (!posted) return false;
  // A loop that closes before the task runs drops it, and with it the
  // promise: that is no draft either.
  try {
    return opened.get();
  } catch (const std::future_error&) {
    return false;
  }
}

bool compose_support_email(dispatch::AppHandle app, std::optional<std::string> message) {
  if (app.shell == nullptr) return false;
  const std::string url = support_email_address(contracts::feedback_contract().supportEmail, message,
                                                system::describe_system(), words::process_language());
  return open_on_main_thread(*app.shell, url);
}

}  // namespace recorder::capture::support
