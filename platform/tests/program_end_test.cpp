// The program's one end order: registered steps run the latest first, a
// step that fails does not keep the others from running, and the process
// leaves with the loop's code without its static destructors. A process
// that ends through `exit` runs the steps ahead of the statics made before
// it asked for that, and one whose step failed leaves before they go; from
// the main thread, the steps run ahead of every static, those made since
// on other threads too.

#include "platform/program_end.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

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

TEST(ProgramEnd, AnExitRunsTheStepsAheadOfTheStaticsMadeBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static SaysAtExit said;
        (void)said;
        platform::at_program_end("the recogniser", [] { std::fprintf(stderr, "[recogniser]"); });
        platform::end_ahead_of_statics_made_so_far();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[recogniser\\]static destructor ran\n$");
  EXPECT_EXIT(
      {
        static SaysAtExit said;
        (void)said;
        platform::at_program_end("the recogniser", [] { throw std::runtime_error("still reading"); });
        platform::end_ahead_of_statics_made_so_far();
        std::exit(3);
      },
      ::testing::ExitedWithCode(3),
      "^Ending the recogniser failed; the program ends without it.\nThe process leaves without its static "
      "destructors.\n$");
}

// A thread of the recogniser's makes a library's static after the last
// call, as a build or a first read under way at the exit does.
TEST(ProgramEnd, AnExitFromTheMainThreadRunsTheStepsAheadOfStaticsMadeSince) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::at_program_end("the recogniser", [] { std::fprintf(stderr, "[recogniser]"); });
        platform::end_ahead_of_statics_made_so_far();
        std::thread([] {
          static SaysAtExit made_since;
          (void)made_since;
        }).join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[recogniser\\]static destructor ran\n$");
  EXPECT_EXIT(
      {
        platform::at_program_end("the recogniser", [] { throw std::runtime_error("still building"); });
        std::thread([] {
          static SaysAtExit made_since;
          (void)made_since;
        }).join();
        std::exit(3);
      },
      ::testing::ExitedWithCode(3),
      "^Ending the recogniser failed; the program ends without it.\nThe process leaves without its static "
      "destructors.\n$");
}

}  // namespace program_end_test
