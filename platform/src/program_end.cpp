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

void end_program(int code) {
  std::vector<Step> steps;
  {
    Steps& s = registered();
    std::lock_guard lock(s.mutex);
    s.ending = true;
    steps = std::move(s.steps);
  }
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    try {
      it->run();
    } catch (...) {
      // A step that fails leaves its object to the exit; the rest still run.
      std::fprintf(stderr, "Ending %s failed; the program ends without it.\n", it->name.c_str());
    }
  }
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
