#include "platform/program_end.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace platform {

namespace {

struct Step {
  std::string name;
  std::function<void()> run;
};

struct Steps {
  std::mutex mutex;
  std::vector<Step> steps;
  bool ending = false;
};

// Never destroyed, as nothing process-wide is: a thread may register while
// the process ends.
Steps& registered() {
  static Steps* steps = new Steps();
  return *steps;
}

}  // namespace

void at_program_end(std::string name, std::function<void()> step) {
  Steps& s = registered();
  std::lock_guard lock(s.mutex);
  if (s.ending || !step) return;
  s.steps.push_back({std::move(name), std::move(step)});
}

namespace {

std::vector<Step> take_steps() {
  Steps& s = registered();
  std::lock_guard lock(s.mutex);
  s.ending = true;
  return std::move(s.steps);
}

// Runs the steps the latest first; false when one failed.
bool run_steps(std::vector<Step> steps) {
  bool all = true;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    try {
      it->run();
    } catch (...) {
      // A step that fails leaves its object to the exit; the rest still run.
      std::fprintf(stderr, "Ending %s failed; the program ends without it.\n", it->name.c_str());
      all = false;
    }
  }
  return all;
}

// What was not ended may still run on the statics the exit goes on to
// destroy: the process leaves with its code before they go.
[[noreturn]] void leave_without_statics(int code) {
  std::fprintf(stderr, "The process leaves without its static destructors.\n");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void run_steps_at_exit(int code) {
  if (!run_steps(take_steps())) leave_without_statics(code);
}

// An exit on the main thread (a program returning from `main`) destroys that
// thread's own objects before any static, whichever thread made the statics
// and whenever: this one, made there while the program loads, runs the steps
// first. The exit's code is not known yet; when a step failed, the exit's
// newest handler, run before every static destructor, leaves with it.
struct EndsAheadOfEveryStatic {
  ~EndsAheadOfEveryStatic() {
    if (!run_steps(take_steps())) (void)::on_exit([](int code, void*) { leave_without_statics(code); }, nullptr);
  }
};

thread_local EndsAheadOfEveryStatic main_threads_end;
[[maybe_unused]] const bool main_thread_armed = (static_cast<void>(&main_threads_end), true);

}  // namespace

void end_ahead_of_statics_made_so_far() {
  (void)::on_exit([](int code, void*) { run_steps_at_exit(code); }, nullptr);
}

void end_program(int code) {
  (void)run_steps(take_steps());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

std::vector<std::string> program_end_order() {
  Steps& s = registered();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> names;
  for (auto it = s.steps.rbegin(); it != s.steps.rend(); ++it) names.push_back(it->name);
  return names;
}

}  // namespace platform
