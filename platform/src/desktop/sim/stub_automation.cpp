// Placeholders until this part of the simulation is written.

#include "platform/desktop/sim.hpp"
#include "state.hpp"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace platform::desktop {

Result<std::shared_ptr<Automation>> SimDesktop::open_automation(Timeouts timeouts) { return Error{"not simulated yet"}; }
Result<std::unique_ptr<Subscription>> SimDesktop::watch_value_changes(std::function<void(const ValueChange&)> on_change) { return Error{"not simulated yet"}; }
Status SimDesktop::set_element(std::string_view ref, Property property, Value value) { return Error{"not simulated yet"}; }
void SimDesktop::remove_element(std::string_view ref) {}
void SimDesktop::fail_reads(std::string_view ref, Property property) {}
void SimDesktop::delay_reads(std::string_view ref, std::chrono::milliseconds delay) {}
int SimDesktop::reads(std::string_view ref, Property property, Form form) const { return 0; }
void SimDesktop::fail_open_automation(bool fail) {}
void SimDesktop::fail_subscriptions(SimDesktop::SubscriptionKind kind, int n) {}
Status SimDesktop::focus(std::string_view ref) { return Error{"not simulated yet"}; }
Status SimDesktop::text_changed(std::string_view ref) { return Error{"not simulated yet"}; }
void SimDesktop::value_changed(WindowId window, bool own_object, std::int32_t child) {}
void SimDesktop::settle() {}
SimDesktop::HandlerCalls SimDesktop::handler_calls() const { return {}; }
SimDesktop::SubscriptionCalls SimDesktop::subscriptions() const { return {}; }

}  // namespace platform::desktop

namespace platform::desktop::sim {

Status read_window_elements(const json::Value&, const std::string&, Window&, std::uint32_t) { return done(); }
Status check_element_refs(const Model&) { return done(); }
ElementNode* find_element_locked(State&, std::string_view) { return nullptr; }
ElementNode* element_at_locked(State&, Point) { return nullptr; }
void press_focus_locked(State&, Point) {}
void typed_locked(State&, std::string_view) {}
Status run_element_step(State&, const ScriptStep&) { return done(); }
void deliver_events(State&) {}

}  // namespace platform::desktop::sim
