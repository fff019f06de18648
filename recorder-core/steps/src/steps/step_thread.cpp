// The capture worker's step thread: a step job's clicks and key records
// become steps with their element, wording and kept frame.

#include <sys/random.h>

#include <array>
#include <cmath>
#include <utility>

#include "platform/clock.hpp"
#include "recorder/capture/element/boxes.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/capture/input_marks.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "recorder/wording/capture/naming/labels.hpp"
#include "recorder/wording/capture/naming/placement.hpp"
#include "recorder/wording/capture/naming/wording.hpp"
#include "recorder/wording/masking/text/personal.hpp"
#include "steps/step_job.hpp"

namespace recorder::steps {

namespace worker_parts {

namespace naming = capture::naming;
namespace element = capture::element;

std::string new_frame_id() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const auto n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string id(32, '0');
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    id[2 * i] = kHex[bytes[i] >> 4];
    id[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return id;
}

naming::LabelAreaElement label_area_element_of(const element::ElementFacts& facts) {
  naming::LabelAreaElement e;
  e.box = facts.bounds;
  e.role = facts.role;
  e.subrole = facts.subrole;
  e.secure = facts.role == "AXSecureTextField" || facts.subrole == "AXSecureTextField";
  e.plainStaticText = facts.role == "AXStaticText" && !facts.editable_ancestor;
  e.editableAncestor = facts.editable_ancestor;
  return e;
}

ElementWait wait_for_element(platform::threads::Receiver<element::ElementLookup>& reply) {
  std::optional<element::ElementLookup> answer;
  const auto heard = wait_for_reply(reply, platform::clock().steady_now() + kReplyWait, answer);
  if (heard == Heard::late) return {std::nullopt, true};
  return {std::move(answer), false};
}

}  // namespace worker_parts

using namespace worker_parts;

namespace {

using manifest::DropReason;
using manifest::EndReason;

DropReason drop_reason_of(std::uint8_t kind) {
  switch (kind) {
    case kNotMasked: return DropReason::notRedacted;
    case kMaskingLate: return DropReason::redactionBehind;
    case kBudgetSpent: return DropReason::behind;
    case kNotAllowed: return DropReason::notAllowed;
    default: return DropReason::noScreenshot;
  }
}

}  // namespace

void CaptureWorker::run_step_job(StepJob& job) {
  if (job.generation != generation()) return;
  // Work taken before a pause or a finish still becomes steps; only what
  // reaches this thread once the recording has stopped is lost, typing as
  // well as clicks.
  if (!side_->keeps_work()) {
    for (std::size_t i = 0; i < job.items.size(); ++i) side_->count_dropped(job.app, DropReason::afterStop, 1);
    return;
  }
  for (const auto& item : job.items) {
    if (const auto* key = std::get_if<KeyItem>(&item)) job.frame.extra_boxes.push_back(key->box);
  }
  const FrameMasker masker = [side = side_](CapturedFrame frame, std::span<const Box> blur,
                                            tables::UnblurredSet unblurred) {
    return side->mask(std::move(frame), blur, unblurred);
  };

  for (auto& entry : job.items) {
    auto* click = std::get_if<ClickItem>(&entry);
    auto* key = std::get_if<KeyItem>(&entry);
    const bool is_chord = click && click->chord;

    if (click && click->kind.count >= 2 && !is_chord &&
        side_->fold_repeat(job.app, click->point, click->kind, click->captured_at)) {
      continue;
    }
    const auto unblurred = side_->unblurred();
    const std::string frame_id = click ? click->frame_id : (key->frame_id.empty() ? std::string() : key->frame_id);
    auto finished = assemble_step(job.frame, masker, unblurred, shape_slot());
    bool not_responding = key ? key->not_responding : false;

    auto end_if_not_responding = [&] {
      if (not_responding && job.generation == generation() && side_->running()) {
        side_->end_recording(job.app, EndReason::appNotResponding);
      }
    };

    if (!finished) {
      const auto kind = finished.error().kind;
      const bool current = job.generation == generation();
      // Taken before a pause or a finish, the click is the recording's:
      // lost for what befell it, not as one made after the stop.
      const bool running = side_->keeps_work();
      // Typing whose frame came to nothing is lost as its click is.
      if (kind == kGrabIgnored && current && running) side_->count_ignored(job.app);
      else if (current) side_->count_dropped(job.app, running ? drop_reason_of(kind) : DropReason::afterStop, 1);
      end_if_not_responding();
      continue;
    }
    // A click the tray's host answered by opening the program's own menu
    // is the program's, like a click on its windows.
    if (click && !is_chord && side_->clicked_own_tray(click->point.x, click->point.y, click->captured_at,
                                                         click->pressed_on_tray_host)) {
      if (job.generation == generation() && side_->running()) side_->count_ignored(job.app);
      continue;
    }

    // The control under the click, waited for at most 3 s.
    std::optional<element::ElementFacts> facts;
    std::optional<std::string> app_name;
    std::optional<std::int32_t> app_pid;
    auto& lookup = click ? click->lookup : key->lookup;
    if (!is_chord && !(key && key->not_responding)) {
      std::optional<element::ElementLookup> answer;
      if (lookup) {
        auto waited = wait_for_element(*lookup);
        if (waited.ran_out) not_responding = true;
        answer = std::move(waited.lookup);
        // Looked up once the pressed window had gone from under the press,
        // the answer tells of what the click did: the step says less.
        if (answer && click && click->pressed_window && answer->window != click->pressed_window) answer.reset();
      } else if (click) {
        answer = side_->look_up_here(click->point.x, click->point.y, click->process);
      }
      if (answer) {
        facts = std::move(answer->facts);
        app_name = std::move(answer->app_name);
        app_pid = answer->app_pid;
      }
    }
    // The control lost with its window, or read where no window was left,
    // was still the clicked app's: the step is in the app of the click's
    // process.
    if (click && !app_name && !is_chord && click->process) app_name = side_->app_name(*click->process);

    const records::Point point = click ? click->point : key->centre;
    const std::optional<std::uint32_t> process =
        click && click->process ? click->process
                                : (app_pid ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*app_pid)) : std::nullopt);

    // Where naming looks for a label.
    naming::LabelSearchArea area = naming::NoArea{naming::kNoUsableArea};
    if (click && !is_chord && !not_responding) {
      if (click->check_label_area) {
        std::optional<naming::LabelAreaElement> e;
        if (facts) e = label_area_element_of(*facts);
        area = naming::label_search_area(point.x, point.y, process, e);
      } else {
        area = naming::NoArea{15};
      }
    } else if (key && facts) {
      const bool field = facts->role == "AXComboBox" || facts->role == "AXTextField" || facts->role == "AXSecureTextField";
      if (field) area = naming::FieldArea{process, key->box};
      else area = naming::NoArea{naming::kNoAreaForTextArea};
    }

    std::optional<Box> target;
    if (facts) target = element::target_rect_for_click(facts->role, facts->bounds, point.x, point.y, finished->area);

    // A menu opened from the menu bar names the item it came from.
    if (click) {
      std::lock_guard lock(menu_mutex_);
      if (facts && std::holds_alternative<std::monostate>(facts->menu) && app_pid && menu_item_ &&
          menu_item_->second == *app_pid) {
        facts->menu = naming::MenuPath{{menu_item_->first}};
      }
      if (facts && !is_chord && facts->kind == naming::ElementKind::menuBarItem && facts->shown_label && app_pid) {
        menu_item_ = std::make_pair(*facts->shown_label, *app_pid);
      } else {
        menu_item_.reset();
      }
    }

    std::optional<std::string> app_key;
    std::optional<std::string> version;
    // An app named from the window under the click, whose element told no
    // process, is the click's process: its steps share one key with the
    // app's other steps, and a run finds it again on this computer.
    std::optional<std::uint32_t> app_process;
    if (app_pid) app_process = static_cast<std::uint32_t>(*app_pid);
    else if (app_name) app_process = process;
    if (app_process) {
      app_key = side_->app_identity(*app_process);
      version = side_->app_version(*app_process);
    }
    naming::StepInput input = key ? naming::typing_input()
                              : is_chord ? naming::key_press_input(*click->chord, click->kind.modifiers,
                                                                   naming::InputTag::keyShortcut)
                                         : naming::click_input(click->kind);
    std::optional<naming::ClickedElement> clicked;
    if (facts) clicked = element::clicked_element_of(*facts);
    auto wording = naming::name_new_step(side_->language(), input, clicked, app_name, unblurred);
    wording.appKey = app_key;
    wording.appName = wording.appName ? wording.appName : app_name;
    wording = naming::set_step_app_version(std::move(wording), version);

    const naming::FrameGeometry geometry{double(finished->inset_x), double(finished->inset_y), double(finished->width),
                                         double(finished->height),  finished->area.x,          finished->area.y,
                                         finished->area.width,      finished->area.height,     finished->scale};
    const std::uint8_t zoom_choice = (click && !is_chord) ? 0 : naming::kNoZoom;
    const auto placement = naming::step_zoom_region(geometry, point.x, point.y, target, zoom_choice);

    // The label area reaches naming only where it can be used.
    naming::LabelRequest request = naming::NoRequest{16};
    const bool near_element = std::holds_alternative<naming::StaticTextArea>(area) ||
                              (click && std::holds_alternative<naming::FieldArea>(area));
    if (!near_element || (facts && facts->bounds)) request = naming::label_request_of(area);
    if (job.frame.naming) {
      auto named = naming::name_step(wording, &*job.frame.naming, naming::RecognitionOutcome{request});
      if (named.wording) wording = std::move(*named.wording);
    }

    storage::GuideStep step;
    step.zoom = storage::ZoomView{placement.clickX, placement.clickY, placement.target, placement.zoomRegion,
                                  placement.zoom};
    if (facts) step.element = guide_element_of(*facts, unblurred);
    step.wording = std::move(wording);
    const auto id = frame_id.empty() ? new_frame_id() : frame_id;
    step.frame = std::string(kFrameAddress) + id;
    step.redactions = finished->marks;
    step.scale = finished->scale;
    step.displayScale = finished->display_scale;
    step.displayRect = storage::DisplayRect{finished->area.x, finished->area.y, finished->area.width,
                                            finished->area.height};
    step.inset = records::Offset{finished->inset_x, finished->inset_y};
    step.pixelWidth = finished->width;
    step.pixelHeight = finished->height;
    step.click = point;
    step.kind = click ? click->kind : records::Kind{};
    step.marker = records::Pixel{finished->scale * (point.x - finished->area.x) + finished->inset_x,
                                 finished->scale * (point.y - finished->area.y) + finished->inset_y};
    step.capturedAt = static_cast<std::uint64_t>(click ? click->captured_at : key->captured_at);
    step.accessibilityGranted = step.element.has_value();
    step.textUnread = finished->text_unread;

    auto bytes = std::make_shared<const std::string>(std::move(finished->webp));
    const auto kept = keep_step_frame(id, bytes, job.generation, step.redactions.has_value());
    // A step with no list of blurred areas still goes to the session,
    // which counts it as not masked. Typing may first renew the picture of
    // the typing step before it.
    bool taken = false;
    if (kept == Keep::kept && key) {
      if (key->continues) taken = side_->refresh_typing(job.app, step, *bytes, true, step.capturedAt);
      else if (key->started_at) taken = side_->refresh_typing(job.app, step, *bytes, false, *key->started_at);
    }
    if (kept != Keep::stale && !taken) side_->take_step(job.app, step, *bytes);
    if (kept == Keep::kept && click && !is_chord) {
      side_->queue_step_check(click->process, step.wording.appName, point.x, point.y, click->captured_at);
    }
    // A plain click on a switch is read again a moment later.
    if (kept == Keep::kept && click && !is_chord && facts && app_pid && click->kind.count == 1 &&
        click->kind.button == records::Side::left && click->kind.modifiers == records::Held{} &&
        facts->switch_state != element::ToggleAnswer::cannot_tell) {
      const auto recorded = facts->switch_state == element::ToggleAnswer::on ? SwitchState::on : SwitchState::off;
      if (auto tx = counted_sender(switch_worker_)) {
        (void)tx->try_send(SwitchCheck{job.app, static_cast<std::uint32_t>(*app_pid), point, click->captured_at, recorded});
      }
    }
    end_if_not_responding();
  }
}

}  // namespace recorder::steps
