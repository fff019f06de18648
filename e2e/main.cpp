// The end-to-end test program. Started with "--second-launch" it plays a
// later launch of the program instead: it claims the single instance, hands
// its arguments over and exits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "harness.hpp"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--second-launch") == 0) {
    platform::shell::gtk::Options options;
    options.runtime_folder = argv[2];
    auto shell = e2e::make_shell(options);
    std::vector<std::string> args(argv + 3, argv + argc);
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return 3;
    auto role = shell->single_instance().claim("io.quellmark.vorsel-e2e", args, cwd);
    if (!role) return 2;
    return *role == platform::shell::SingleInstance::Role::HandedOver ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
