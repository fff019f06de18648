#pragma once

// The owners of the recorder's operations, as the commands and the running
// program reach them. Each owner is only named here; whoever calls one
// includes its header.

namespace recorder {
namespace settings {
class Service;
}
namespace session {
class Service;
}
namespace capture {
class Service;
}
namespace masking {
class Service;
}
namespace steps {
class Service;
}
namespace review {
class Service;
}
namespace runs {
class Service;
}
namespace updates {
class Service;
}
namespace windows {
class Service;
}
}  // namespace recorder

namespace recorder::dispatch {

// The owners' operations. A missing one leaves its commands unwired: they
// are refused with a sentence that names them, and nothing changes.
struct Services {
  settings::Service* settings = nullptr;
  session::Service* session = nullptr;
  capture::Service* capture = nullptr;
  masking::Service* masking = nullptr;
  steps::Service* steps = nullptr;
  review::Service* review = nullptr;
  runs::Service* runs = nullptr;
  updates::Service* updates = nullptr;
  windows::Service* windows = nullptr;
};

}  // namespace recorder::dispatch
