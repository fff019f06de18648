#pragma once

#include <string_view>

#include "qmf/contract.hpp"

namespace qmf::detail {

// Reads a whole contract text, stopping the program when it does not read.
Contract load_qmf_contract(std::string_view text);

}  // namespace qmf::detail
