#pragma once

// What the app's commands need of the library client: finding library
// servers on the local network.

#include <vector>

#include "json/value.hpp"

namespace libclient {

// {name, address}, in this order.
using FoundServer = json::Ordered;

class Service {
 public:
  virtual ~Service() = default;
  // Browses by DNS service discovery; blocks while it looks.
  virtual std::vector<FoundServer> find_library_servers() = 0;
};

}  // namespace libclient
