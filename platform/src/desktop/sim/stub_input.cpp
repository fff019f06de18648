// Placeholders until this part of the simulation is written.

#include "platform/desktop/sim.hpp"
#include "state.hpp"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace platform::desktop {

Result<std::unique_ptr<InputHook>, HookError> SimDesktop::open_input_hook(InputHookOptions options) { return HookError::unsupported; }
bool SimDesktop::key_held(std::uint8_t vk) const { return false; }
void SimDesktop::press(Point point, Button button) {}
void SimDesktop::release(Point point, Button button) {}
void SimDesktop::move(Point point) {}
void SimDesktop::wheel(Point point, int delta) {}
void SimDesktop::click(Point point, Button button, int count) {}
void SimDesktop::key_down(std::uint8_t vk) {}
void SimDesktop::key_up(std::uint8_t vk) {}
Status SimDesktop::chord(std::string_view keys) { return Error{"not simulated yet"}; }
void SimDesktop::type_text(std::string_view text) {}
void SimDesktop::set_key_held(std::uint8_t vk, bool held) {}
void SimDesktop::lose_hook(bool lost) {}
void SimDesktop::refuse_hook(SimDesktop::HookRefusal refusal) {}
std::vector<SimDesktop::HookRecord> SimDesktop::hooks() const { return {}; }

}  // namespace platform::desktop
