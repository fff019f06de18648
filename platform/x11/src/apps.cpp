#include "apps.hpp"

#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

struct AppIndex::Impl {};

AppIndex::AppIndex() : impl_(std::make_unique<Impl>()) {}
AppIndex::~AppIndex() = default;

std::optional<VersionBlock> X11Desktop::version_block(const std::string&) const { return std::nullopt; }
std::optional<std::string> X11Desktop::app_display_name(std::string_view) const { return std::nullopt; }
std::vector<InstalledProgram> X11Desktop::installed_programs() const { return {}; }
std::optional<std::string> X11Desktop::registered_program(std::string_view) const { return std::nullopt; }
std::optional<DesktopEntry> X11Desktop::read_desktop_entry(const std::string&) const { return std::nullopt; }
Status X11Desktop::launch_app_entry(std::string_view) { return Error{"not written yet"}; }
Status X11Desktop::launch_program(const std::string&) { return Error{"not written yet"}; }

}  // namespace platform::desktop::x11
