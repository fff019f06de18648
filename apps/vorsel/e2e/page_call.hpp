#pragma once

// A command called from a window's page, as the page's own code calls it
// through the shell's message handler: asked once the program's page is
// the window's document and ready, again while it is not (a loading window
// still holds the empty document it started with); the answer's JSON text
// once it came, or "refused " and the refusal.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "json/parse.hpp"
#include "platform/gtk/testing.hpp"
#include "platform/shell/shell.hpp"
#include "script.hpp"

namespace vorsel::e2e {

class PageCall {
 public:
  // `args` is the arguments' JSON text.
  PageCall(std::string window, std::string command, std::string args = "{}")
      : window_(std::move(window)), command_(std::move(command)), args_(std::move(args)) {}
  bool answered(platform::shell::Shell& shell) {
    if (!asked_) {
      asked_ = true;
      platform::shell::gtk::testing::evaluate(
          shell, window_,
          "if (document.readyState !== 'complete' || location.protocol !== 'qmapp:') return null;"
          " const reply = await webkit.messageHandlers.quellmark.postMessage("
          "{ op: 'invoke', name: '" + command_ + "', json: JSON.stringify(" + args_ + "), channels: [] });"
          " return reply.ok ? reply.json : 'refused ' + reply.json;",
          [this](platform::Result<std::string> answer) {
            if (answer && *answer != "null") {
              result_ = *answer;
            } else {
              asked_ = false;  // the page was not ready: ask again
            }
          });
    }
    return result_.has_value();
  }
  const std::string& result() const { return *result_; }

 private:
  std::string window_, command_, args_;
  bool asked_ = false;
  std::optional<std::string> result_;
};

// What a page call answered, as JSON: the text it answered read as JSON,
// the text itself when it is none, null when the call gave no text.
inline json::Value answer_of(const PageCall& call) {
  auto text = json::parse_tree(call.result());
  if (!text.ok() || !text->is_string()) return json::Value();
  auto tree = json::parse_tree(text->get<std::string>());
  return tree.ok() ? *tree : json::Value(text->get<std::string>());
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Home page's start of a recording, as the script's next steps: asked,
// answered, and its countdown over.
inline void start_from_home(Script& script, platform::shell::Shell& shell, PageCall& start) {
  script.then("the Home page asks for a start", [&shell, &start] {
    (void)start.answered(shell);
    return true;
  });
  script.then("the start answers", [&shell, &start] { return start.answered(shell); });
  script.then("the countdown is over", [] {
    g_usleep(500'000);
    return true;
  });
}

// The same start, for a test that times what follows the countdown: the
// start answers once the countdown is over and the recording runs, and
// `counted_down` is told at that moment.
inline void start_from_home_timed(Script& script, platform::shell::Shell& shell, PageCall& start,
                                  std::function<void()> counted_down) {
  script.then("the Home page asks for a start", [&shell, &start] {
    (void)start.answered(shell);
    return true;
  });
  script.then("the countdown is over", [&shell, &start, counted_down = std::move(counted_down)] {
    if (!start.answered(shell)) return false;
    counted_down();
    return true;
  });
}

}  // namespace vorsel::e2e
