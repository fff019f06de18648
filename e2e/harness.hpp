#pragma once

// Shared pieces of the end-to-end tests: a GTK shell serving the test
// pages, and a way to run its loop until something has happened.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/shell.hpp"

namespace e2e {

// The content-security policy the test pages are served under: the program's
// rules for scripts and pictures, with the test's picture scheme.
extern const char* const kPolicy;

// A GTK shell whose pages come from the bundled test pages.
std::unique_ptr<platform::shell::Shell> make_shell(platform::shell::gtk::Options options = {});

// Runs the main loop until `done` answers true or `timeout` passes; answers `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Runs the main loop for `time`.
void pump_for(std::chrono::milliseconds time);

// A small PNG of `width` by `height` pixels of one colour.
platform::shell::Bytes png(int width, int height, unsigned rgb);

platform::shell::WindowSpec window(const std::string& label, const std::string& url = "bridge.html");

}  // namespace e2e
