// The fuzz build takes the contracts' headers but not their embedded tables;
// broken embedded data ends the run the way it ends the program.
#include <cstdio>
#include <cstdlib>

#include "contracts/embedded.hpp"

namespace contracts {

void stop_for_broken_data(std::string_view message, std::string_view error) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(error.size()), error.data());
  std::abort();
}

}  // namespace contracts
