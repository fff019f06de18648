#include <glib.h>

#include <memory>

#include "platform/system/color_scheme.hpp"
#include "platform/system/system.hpp"

namespace platform::system {

namespace {

// The Personalize key's values all come from the desktop's colour scheme,
// so a change of the scheme is a change under the key. The watch hears it
// on a main context of its own, which only `wait` runs, so the waiting
// thread sleeps in that context and nothing else is woken.
class ColorSchemeKeyWatch final : public KeyWatch {
 public:
  ColorSchemeKeyWatch() : context_(g_main_context_new()) {
    // The bus subscription and the setting's signal are delivered to the
    // context that is the thread's default while they are made.
    g_main_context_push_thread_default(context_);
    watch_ = std::make_unique<ColorSchemeWatch>([this] { changed_ = true; });
    g_main_context_pop_thread_default(context_);
  }
  ~ColorSchemeKeyWatch() override {
    g_main_context_push_thread_default(context_);
    watch_.reset();
    // Let what the subscription queued for this context go with it.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  ColorSchemeKeyWatch(const ColorSchemeKeyWatch&) = delete;
  ColorSchemeKeyWatch& operator=(const ColorSchemeKeyWatch&) = delete;

  bool watching() const { return watch_->watching(); }

  Status wait() override {
    g_main_context_push_thread_default(context_);
    // Nothing tells this context that the portal's bus went away; a wake
    // once a second asks, so that such a wait fails instead of sleeping on.
    // The scheme itself is only read after a change was reported.
    GSource* check = g_timeout_source_new_seconds(1);
    g_source_set_callback(check, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(check, context_);
    while (!changed_ && watch_->watching()) g_main_context_iteration(context_, TRUE);
    g_source_destroy(check);
    g_source_unref(check);
    g_main_context_pop_thread_default(context_);
    if (!changed_) return Error{"the desktop's colour scheme can no longer be watched"};
    changed_ = false;
    return done();
  }

 private:
  GMainContext* context_;
  std::unique_ptr<ColorSchemeWatch> watch_;
  bool changed_ = false;  // only touched on the thread that runs the context
};

}  // namespace

Result<std::unique_ptr<KeyWatch>> LinuxSystem::watch_key(Hive hive, std::string_view key) {
  if (hive != Hive::current_user || key != kPersonalizeKey) {
    return Error{"the key " + std::string(key) + " cannot be watched on this system"};
  }
  auto watch = std::make_unique<ColorSchemeKeyWatch>();
  if (!watch->watching()) return Error{"the desktop has no colour scheme to watch"};
  return std::unique_ptr<KeyWatch>(std::move(watch));
}

}  // namespace platform::system
