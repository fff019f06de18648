// The program's one end order: registered steps run the latest first, a
// step that fails does not keep the others from running, and the process
// leaves with the loop's code without its static destructors.

#include "platform/program_end.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace program_end_test {

struct SaysAtExit {
  ~SaysAtExit() { std::fprintf(stderr, "static destructor ran\n"); }
};

TEST(ProgramEnd, StepsRunLatestFirstThenTheProcessLeavesWithItsCode) {
  EXPECT_EXIT(
      {
        static SaysAtExit said;
        (void)said;
        platform::at_program_end("the pools", [] { std::fprintf(stderr, "[pools]"); });
        platform::at_program_end("a failing engine", [] { throw std::runtime_error("no"); });
        platform::at_program_end("the recogniser", [] { std::fprintf(stderr, "[recogniser]"); });
        if (platform::program_end_order() !=
            std::vector<std::string>{"the recogniser", "a failing engine", "the pools"}) {
          std::fprintf(stderr, "wrong order");
        }
        platform::end_program(3);
      },
      ::testing::ExitedWithCode(3),
      "\\[recogniser\\]Ending a failing engine failed; the program ends without it.\n\\[pools\\]$");
}

}  // namespace program_end_test
