#pragma once

// Where a panic happened. By the time a thread's top-level catch runs, the
// stack of the throw has unwound, so every throw in the program notes its
// return addresses on its own thread as it starts; a report takes them from
// there. Frames name the function, the object's file name and the line,
// never a path.

#include <span>
#include <vector>

#include "recorder/capture/crash_scrub.hpp"

namespace recorder::report {

// The return addresses of this thread's latest throw, the throw's own
// machinery left out; innermost first.
std::vector<void*> throw_site_addresses();
// This thread's return addresses now, the caller's frame first.
std::vector<void*> addresses_here();

// Frames for return addresses given innermost first, returned outermost
// first as the service lists them. A frame whose address cannot be named
// keeps an empty function and is still listed.
std::vector<capture::CrashStackFrame> symbolised_frames(std::span<void* const> addresses);

}  // namespace recorder::report
