#include "fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace qmf::detail {

void stop_for_broken_text(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace qmf::detail
