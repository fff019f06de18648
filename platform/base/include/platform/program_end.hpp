#pragma once

// The end of the program, in one order and from one place.
//
// The objects that serve the whole process (the runtime's pools, the
// platform seams, the recorder's workers and their engines) are made on
// first use and are never destroyed: threads of theirs may be running when
// the loop ends, and joining a pool whose task waits on the user could hang
// the exit. The exit's static destructors would tear down what those
// threads still use, so the program never runs them. It ends this way,
// the only way it ends after its loop:
//
//   1. the shell's loop returns, whatever asked for the end;
//   2. the session finishes what it recorded (`finish_at_exit`);
//   3. `end_program` runs the steps registered with `at_program_end`, the
//      latest first: an object registers its step when it is first made,
//      after what it is built on, so it is ended before what it uses, as
//      destructors would end them;
//   4. standard output and standard error are flushed;
//   5. the process leaves with the loop's exit code, without running static
//      destructors; what is left the system takes back with the process.
//
// A step ends what the system does not take back by itself: a handle with
// an end call of its own (the recogniser's Tesseract handles), a file to
// finish. A step never waits without a bound: one that joins a thread gives
// up after its own time and leaves the thread to the exit.
//
// A process that ends otherwise, through `exit` (a test program returning
// from `main`), runs its static destructors. The steps run there too. When
// the main thread exits, they run ahead of every static destructor: a
// thread still at work then (a recogniser building its engine) may use
// statics made at any time, on any thread, and none of them goes before the
// step has ended it. When another thread calls `exit`, they run ahead of
// the statics made before `end_ahead_of_statics_made_so_far` was last
// called: an object whose thread uses statics made lazily (a library's
// caches made at its first use) calls it each time it first makes such
// statics, so that the step ends the thread before they go. A step that
// fails there ends the process at once, with the exit's code and without
// the static destructors its object may still be using.

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Registers a step; a step registered after `end_program` began is not run.
void at_program_end(std::string name, std::function<void()> step);

// Has an exit called on any thread run the registered steps (once,
// whichever way the end comes) before it destroys any static made until now.
void end_ahead_of_statics_made_so_far();

// Runs the registered steps in their order and ends the process with `code`.
[[noreturn]] void end_program(int code);

// The names of the steps that would run, in their order. For tests.
std::vector<std::string> program_end_order();

}  // namespace platform
