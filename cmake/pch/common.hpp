// Precompiled for every C++ source of the project: the standard headers
// most sources include and the JSON library, which nearly every header
// reaches through json/value.hpp and which costs more to parse than any of
// our own code. Only headers from outside the tree belong here, so that a
// change to our own headers never rebuilds the precompiled header.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
