#include "testkit/temp_folder.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace testkit {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorsel-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("the temporary folder could not be made");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testkit
