// Placeholders until this part of the simulation is written.

#include "platform/desktop/sim.hpp"
#include "state.hpp"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace platform::desktop {

Result<std::vector<DisplayPath>> SimDesktop::display_paths() const { return Error{"not simulated yet"}; }
std::optional<Point> SimDesktop::cursor_position() const { return std::nullopt; }
std::optional<Edge> SimDesktop::taskbar_edge() const { return std::nullopt; }
DoubleClick SimDesktop::double_click_settings() const { return {}; }
bool SimDesktop::window_exists(WindowId window) const { return false; }
Status SimDesktop::activate_window(WindowId window, Activation how) { return Error{"not simulated yet"}; }
Status SimDesktop::restore_window(WindowId window) { return Error{"not simulated yet"}; }
std::uint32_t SimDesktop::own_process_id() const { return 0; }
std::optional<std::string> SimDesktop::window_app_id(WindowId window) const { return std::nullopt; }
std::optional<WindowId> SimDesktop::window_from_point(Point point) const { return std::nullopt; }
std::optional<WindowId> SimDesktop::window_parent(WindowId window) const { return std::nullopt; }
std::optional<WindowId> SimDesktop::window_root(WindowId window) const { return std::nullopt; }
std::optional<WindowId> SimDesktop::window_owner(WindowId window) const { return std::nullopt; }
std::optional<std::string> SimDesktop::window_class(WindowId window) const { return std::nullopt; }
std::optional<std::uint32_t> SimDesktop::window_process(WindowId window) const { return std::nullopt; }
Status SimDesktop::set_display_affinity(WindowId window, bool exclude_from_capture) { return Error{"not simulated yet"}; }
ProcessState SimDesktop::process_state(std::uint32_t pid) const { return ProcessState::ended; }
std::optional<std::string> SimDesktop::process_image_path(std::uint32_t pid) const { return std::nullopt; }
std::optional<std::string> SimDesktop::process_app_id(std::uint32_t pid) const { return std::nullopt; }
Result<std::uint32_t, IntegrityError> SimDesktop::process_integrity(std::uint32_t pid) const { return IntegrityError::other; }
std::optional<VersionBlock> SimDesktop::version_block(const std::string& path) const { return std::nullopt; }
std::optional<std::string> SimDesktop::app_display_name(std::string_view app_id) const { return std::nullopt; }
std::vector<InstalledProgram> SimDesktop::installed_programs() const { return {}; }
std::optional<std::string> SimDesktop::registered_program(std::string_view name) const { return std::nullopt; }
std::optional<DesktopEntry> SimDesktop::read_desktop_entry(const std::string& path) const { return std::nullopt; }
Status SimDesktop::launch_app_entry(std::string_view id) { return Error{"not simulated yet"}; }
Status SimDesktop::launch_program(const std::string& path) { return Error{"not simulated yet"}; }
std::optional<IconBitmap> SimDesktop::app_icon(std::string_view identity, std::uint32_t size) const { return std::nullopt; }
void SimDesktop::fail_display_paths(bool fail) {}
void SimDesktop::set_cursor(std::optional<Point> point) {}
void SimDesktop::fail_cursor(bool fail) {}
void SimDesktop::set_double_click(DoubleClick settings) {}
void SimDesktop::close_window(WindowId window) {}
void SimDesktop::show_window(WindowId window, bool visible) {}
void SimDesktop::refuse_activation(bool refuse) {}
void SimDesktop::fail_restore(WindowId window) {}
bool SimDesktop::affinity_of(WindowId window) const { return false; }
void SimDesktop::fail_affinity(WindowId window) {}
void SimDesktop::quit_process(std::uint32_t pid) {}
void SimDesktop::fail_installed_listing(bool fail) {}
void SimDesktop::fail_launch(bool fail) {}
std::vector<SimDesktop::ActivationCall> SimDesktop::activations() const { return {}; }
std::vector<WindowId> SimDesktop::restores() const { return {}; }
std::vector<std::string> SimDesktop::launches() const { return {}; }
std::vector<SimDesktop::AffinityCall> SimDesktop::affinity_calls() const { return {}; }
int SimDesktop::icon_lookups(std::string_view identity) const { return 0; }
int SimDesktop::name_lookups(std::string_view app_id) const { return 0; }

}  // namespace platform::desktop

namespace platform::desktop::sim {

Window* find_window_locked(State&, WindowId) { return nullptr; }
Window* top_window_at_locked(State&, Point) { return nullptr; }
void bring_to_front_locked(State&, WindowId) {}

}  // namespace platform::desktop::sim
