#include "recorder/program/capture_side.hpp"

namespace recorder::session {

namespace {
CaptureSide idle;
std::atomic<CaptureSide*> installed{&idle};
}  // namespace

CaptureSide& capture_side() { return *installed.load(); }

void install_capture_side(CaptureSide* side) { installed.store(side ? side : &idle); }

}  // namespace recorder::session
