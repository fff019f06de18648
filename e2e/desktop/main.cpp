// The desktop's end-to-end programs: GTK is started first, so a test can
// show a window of its own process, and the fixture's desktop entry is
// written before anything asks GIO for apps.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "harness.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "These tests need an X display (run them through e2e/run).\n");
    return 1;
  }
  e2e::desktop::write_fixture_entry();
  return RUN_ALL_TESTS();
}
