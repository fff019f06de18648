#include "recorder/session/runs/follow.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/capture/element/context.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/capture/element/switch_state.hpp"
#include "recorder/masking/activation.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "recorder/steps/run_typing.hpp"
#include "recorder/system/automation_thread.hpp"
#include "recorder/system/neighbour_services.hpp"

namespace recorder::runs {

namespace {

using namespace std::chrono_literals;
using Phase = RunStepPhase;
using Tag = RunEventTag;
using capture::windows::WindowKind;
namespace element = capture::element;

inline constexpr double kFollowSlack = 6;
inline constexpr auto kLocateDeadline = 300ms;
inline constexpr auto kLocateSpacing = 300ms;
inline constexpr auto kForegroundCheck = 500ms;
inline constexpr auto kToggleCheck = 500ms;
inline constexpr auto kAheadAfter = 900ms;
inline constexpr auto kAheadSpacing = 500ms;
inline constexpr auto kCandidateAge = 700ms;
inline constexpr auto kKeepOnTop = 500ms;

records::Rect rect_of(const capture::Box& b) { return records::Rect{b.x, b.y, b.width, b.height}; }

std::optional<std::string> role_of(const std::optional<TargetMatcher>& matcher) {
  if (!matcher) return std::nullopt;
  if (const auto* id = std::get_if<element::ById>(&*matcher)) return id->role;
  return std::get<element::ByLabel>(*matcher).role;
}

std::optional<std::string> label_of(const JourneyPayload& step) {
  for (const auto* m : {&step.fallback_target, &step.target})
    if (*m)
      if (const auto* l = std::get_if<element::ByLabel>(&**m)) return l->label;
  return std::nullopt;
}

std::string_view surface_word(WindowKind kind) {
  switch (kind) {
    case WindowKind::dialog: return "dialog";
    case WindowKind::window: return "window";
    case WindowKind::menu: return "menu";
    default: return "";
  }
}

bool in_locating_phase(Phase p) { return p >= Phase::looking && p <= Phase::away; }

records::Rect relative(const records::Rect& r, const RunDisplay& area) {
  return records::Rect{r.x - area.bounds.x, r.y - area.bounds.y, r.width, r.height};
}

bool centre_in(const records::Rect& r, const records::Rect& d) {
  const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  return cx >= d.x && cy >= d.y && cx < d.x + d.width && cy < d.y + d.height;
}

struct Candidate {
  PickedControl control;
  RunInstant at{};
  std::optional<std::string> own;
};

class JourneyFollower final : public RunFollower {
 public:
  JourneyFollower(JourneyShare journey, std::shared_ptr<const RepairSink> sink, FollowServices services)
      : journey_(std::move(journey)), sink_(std::move(sink)), svc_(std::move(services)) {
    machine_ = make_run_step_machine(journey_->steps);
    if (svc_.start_ahead) ahead_ = svc_.start_ahead(journey_);
    advance_run_step(machine_, RunEvent(Tag::start), svc_.now());
  }

  void take_inputs(RunInputs inputs) override {
    clicks_.emplace(std::move(inputs.clicks));
    typing_.emplace(std::move(inputs.typing));
    watch_ = inputs.typing_watch;
  }

  void apply(CardPress press) override {
    const auto now = svc_.now();
    switch (press) {
      case CardPress::stop:
      case CardPress::close: send(Tag::stop, now); break;
      case CardPress::escape: send(machine_.paused ? Tag::resume : Tag::pause, now); break;
      case CardPress::back: send(Tag::back, now); break;
      case CardPress::next: send(Tag::next, now); break;
      case CardPress::pause: send(Tag::pause, now); break;
      case CardPress::resume: send(Tag::resume, now); break;
      case CardPress::open:
        if (is_step_phase(machine_.phase) && svc_.open_app && !step().app_key.empty())
          svc_.open_app(step().app_key, machine_.phase == Phase::away);
        break;
      case CardPress::pick: toggle_picking(); break;
    }
  }

  void pass() override;
  bool finished() const override { return machine_.phase == Phase::done || machine_.phase == Phase::stopped; }
  std::optional<RunDone> done() const override {
    if (machine_.phase != Phase::done) return std::nullopt;
    return RunDone{journey_->title, journey_->steps.size()};
  }

 private:
  const JourneyPayload& step() const { return journey_->steps[std::min<std::uint64_t>(machine_.step, journey_->steps.size() - 1)]; }
  bool step_valid() const { return machine_.step < journey_->steps.size(); }
  void send(RunEvent e, RunInstant now) { advance_run_step(machine_, e, now); }
  bool last_kind_is(std::initializer_list<std::uint8_t> kinds) const {
    return last_ && std::find(kinds.begin(), kinds.end(), last_->kind) != kinds.end();
  }

  void toggle_picking() {
    if (picking_) {
      picking_ = false;
    } else if (machine_.phase == Phase::notFound && !machine_.paused && step_valid() &&
               step().kind == JourneyStepKind::click && last_ && last_->kind >= kStepNoMatch) {
      picking_ = true;
    } else {
      return;
    }
    candidate_.reset();
    reveal_clicks_.clear();
    pick_snapshot_.reset();
  }

  void on_click(const records::Point& p, RunInstant now);
  void pick_click(const records::Point& p, RunInstant now);
  void pick_timed(RunInstant now);
  void push_reveal_click(PickedControl control, std::string kind);
  void start_step_repair(std::optional<PickedControl> picked, RunInstant now);
  void reset_step_follow(RunInstant now);
  void look_ahead(RunInstant now);
  void locate(RunInstant now);
  void full_locate(RunInstant now);
  void take_place_in_picture(StepLocated& answer);
  std::optional<records::Rect> window_holding(const StepLocated& answer) const;
  void already_check(RunInstant now);
  void chord(RunInstant now);
  void place_overlay();
  answers::RunCard build_card(RunInstant now);
  std::shared_ptr<const system::GuidePicture> icon_picture();

  JourneyShare journey_;
  std::shared_ptr<const RepairSink> sink_;
  FollowServices svc_;
  RunStepMachine machine_;
  std::optional<platform::threads::Receiver<records::Point>> clicks_;
  std::optional<platform::threads::Receiver<bool>> typing_;
  steps::TypingWatch* watch_ = nullptr;

  std::optional<std::uint64_t> marker_;
  bool acted_ = false;
  RunInstant step_started_{};

  std::optional<ElementNode> watched_;
  std::optional<records::Rect> last_found_;
  // The window the found control lies in.
  std::optional<records::Rect> target_window_;
  std::optional<StepLocated> last_;
  // Where a look that ran out of time stopped, for the next to go on from.
  element::LookProgress look_;
  std::vector<records::Rect> look_alikes_;
  std::optional<std::size_t> reveal_first_;
  std::optional<RunInstant> last_locate_, last_foreground_, last_toggle_, already_since_;

  std::optional<std::vector<bool>> baseline_;
  bool outstanding_ = false;
  std::optional<RunInstant> last_ahead_;
  std::optional<AheadChannels> ahead_;

  bool picking_ = false;
  std::optional<Candidate> candidate_;
  std::vector<RevealClick> reveal_clicks_;
  std::optional<capture::outcome::WindowSnapshot> pick_snapshot_;
  std::optional<capture::outcome::WindowSnapshot> outcome_snapshot_;

  std::optional<std::uint64_t> chord_step_;
  std::vector<std::string> keys_held_;
  bool all_held_ = true;

  std::optional<RunInstant> last_keep_on_top_;
  std::optional<answers::RunCard> previous_;
  std::optional<RunDisplay> area_;
  std::string icon_key_;
  std::shared_ptr<const system::GuidePicture> icon_;
};

void JourneyFollower::on_click(const records::Point& p, RunInstant now) {
  if (svc_.on_overlay && svc_.on_overlay(p.x, p.y)) return;
  acted_ = true;
  if (machine_.phase == Phase::showing) {
    picking_ = false;
    if (reveal_first_ && inside_grown(machine_.shown, p.x, p.y, kFollowSlack)) {
      reveal_first_.reset();
      watched_.reset();
      last_locate_.reset();
      return;
    }
    send(RunEvent::click(p.x, p.y), now);
  } else if (picking_) {
    pick_click(p, now);
  } else {
    const bool on_look_alike =
        !machine_.paused && (machine_.phase == Phase::looking || machine_.phase == Phase::notFound) &&
        std::any_of(look_alikes_.begin(), look_alikes_.end(),
                    [&](const records::Rect& r) { return inside_grown(r, p.x, p.y, kFollowSlack); });
    send(on_look_alike ? RunEvent(Tag::targetClicked) : RunEvent::click(p.x, p.y), now);
  }
}

void JourneyFollower::pick_click(const records::Point& p, RunInstant now) {
  if (!last_kind_is({kStepNoMatch, kStepSeveral})) {
    picking_ = false;
    return;
  }
  const auto app = last_->app_process;
  if (!app || !svc_.element_at) return;
  auto lookup = svc_.element_at(p.x, p.y, static_cast<std::int32_t>(*app));
  if (!lookup.app_pid || static_cast<std::uint32_t>(*lookup.app_pid) != *app) return;
  if (candidate_) {
    auto pending = std::move(*candidate_);
    candidate_.reset();
    std::string kind;
    if (pick_snapshot_ && svc_.appeared) kind = std::string(surface_word(svc_.appeared(*pick_snapshot_)));
    if (kind.empty()) kind = pending.own.value_or("popup");
    push_reveal_click(std::move(pending.control), std::move(kind));
  }
  if (!lookup.facts) {
    start_step_repair(std::nullopt, now);
    return;
  }
  const auto& facts = *lookup.facts;
  auto control = steps::guide_element_of(facts, svc_.unblurred ? svc_.unblurred() : tables::UnblurredSet{});
  const auto& role = facts.role;
  const auto sub = facts.subrole.value_or(std::string());
  if (sub == "AXTabButton" || role == "AXTab") push_reveal_click(std::move(control), "tab");
  else if (sub == "AXExpands" && role == "AXRow") push_reveal_click(std::move(control), "popup");
  else if (sub == "AXExpands" && role == "AXButton") candidate_ = Candidate{std::move(control), now, "disclosure"};
  else if (sub == "AXExpands" && role == "AXMenuItem") push_reveal_click(std::move(control), "menu");
  else if (role == "AXMenuButton" || role == "AXMenuBarItem") push_reveal_click(std::move(control), "menu");
  else if (role == "AXPopUpButton") push_reveal_click(std::move(control), "popup");
  else if (role == "AXDisclosureTriangle") push_reveal_click(std::move(control), "disclosure");
  else candidate_ = Candidate{std::move(control), now, std::nullopt};
}

void JourneyFollower::pick_timed(RunInstant now) {
  if (!picking_ || !last_kind_is({kStepNoMatch, kStepSeveral})) return;
  if (!candidate_) {
    if (last_->app_process && svc_.snapshot) pick_snapshot_ = svc_.snapshot(*last_->app_process);
    return;
  }
  if (elapsed_since(candidate_->at, now) < kCandidateAge) return;
  auto pending = std::move(*candidate_);
  candidate_.reset();
  std::optional<records::Outcome> expected;
  if (is_step_phase(machine_.phase) && step_valid()) expected = step().outcome;
  WindowKind seen = WindowKind::none;
  if (pick_snapshot_ && svc_.appeared) seen = svc_.appeared(*pick_snapshot_);
  if (seen != WindowKind::none && (!expected || static_cast<std::uint8_t>(*expected) != static_cast<std::uint8_t>(seen))) {
    push_reveal_click(std::move(pending.control), std::string(surface_word(seen)));
  } else if (pending.own) {
    push_reveal_click(std::move(pending.control), *pending.own);
  } else {
    start_step_repair(std::move(pending.control), now);
  }
}

void JourneyFollower::push_reveal_click(PickedControl control, std::string kind) {
  reveal_clicks_.push_back(RevealClick{std::move(control), std::move(kind)});
  const auto keep = read_reveal_clicks_contract().maxSteps;
  if (reveal_clicks_.size() > keep)
    reveal_clicks_.erase(reveal_clicks_.begin(), reveal_clicks_.end() - static_cast<std::ptrdiff_t>(keep));
  pick_snapshot_.reset();
}

void JourneyFollower::start_step_repair(std::optional<PickedControl> picked, RunInstant now) {
  picking_ = false;
  auto clicks = std::exchange(reveal_clicks_, {});
  candidate_.reset();
  pick_snapshot_.reset();
  if (is_step_phase(machine_.phase) && step_valid() && picked && sink_ && svc_.spawn_repair) {
    svc_.spawn_repair([sink = sink_, journey = journey_, index = machine_.step, picked = std::move(*picked),
                       clicks = std::move(clicks)] { record_repair(*sink, *journey, index, picked, clicks); });
  }
  send(Tag::targetClicked, now);
}

void JourneyFollower::reset_step_follow(RunInstant now) {
  if (!is_step_phase(machine_.phase)) return;
  if (marker_ && *marker_ == machine_.step) return;
  marker_ = machine_.step;
  last_locate_.reset();
  look_.clear();
  look_alikes_.clear();
  picking_ = false;
  candidate_.reset();
  reveal_clicks_.clear();
  pick_snapshot_.reset();
  reveal_first_.reset();
  last_.reset();
  watched_.reset();
  target_window_.reset();
  outcome_snapshot_.reset();
  last_toggle_.reset();
  already_since_.reset();
  acted_ = false;
  baseline_.reset();
  outstanding_ = false;
  last_ahead_.reset();
  step_started_ = now;
}

void JourneyFollower::look_ahead(RunInstant now) {
  if (!is_step_phase(machine_.phase)) return;
  const auto list = look_ahead_list(*journey_, machine_.step);
  if (ahead_) {
    while (auto answer = ahead_->answers.try_recv()) {
      if (answer->indices != list || answer->found.size() != list.size()) continue;
      outstanding_ = false;
      if (!baseline_) {
        baseline_ = answer->found;
        continue;
      }
      std::optional<std::size_t> jump;
      for (std::size_t i = 0; i < list.size(); ++i)
        if (answer->found[i] && !(*baseline_)[i]) jump = i;
      if (jump && !machine_.paused) {
        const auto target = list[*jump];
        for (std::size_t guard = 0; guard <= 2 * journey_->steps.size() && is_step_phase(machine_.phase) &&
                                    machine_.step != target;
             ++guard)
          send(Tag::next, now);
        return;
      }
    }
  }
  const auto p = machine_.phase;
  if (!in_locating_phase(p) || outstanding_ || machine_.paused || list.empty() || !ahead_) return;
  if (step_valid() && step().kind == JourneyStepKind::typing) return;
  bool ask = false;
  if (!baseline_) {
    ask = last_kind_is({kStepFound, kStepFoundInMenu, kStepNoMatch, kStepSeveral, kStepFoundOther});
  } else {
    ask = std::find(baseline_->begin(), baseline_->end(), false) != baseline_->end() && acted_ &&
          elapsed_since(step_started_, now) >= kAheadAfter &&
          (!last_ahead_ || elapsed_since(*last_ahead_, now) >= kAheadSpacing);
  }
  if (ask && ahead_->requests.try_send(list) == platform::threads::Offer::sent) {
    outstanding_ = true;
    last_ahead_ = now;
  }
}

void JourneyFollower::already_check(RunInstant now) {
  if (!step().target_state || !watched_ || !svc_.read_toggle) {
    already_since_.reset();
    return;
  }
  if (last_toggle_ && elapsed_since(*last_toggle_, now) < kToggleCheck) return;
  last_toggle_ = now;
  const auto state = svc_.read_toggle(*watched_);
  const std::uint8_t wanted = *step().target_state == TargetState::on ? 1 : 0;
  if (state == wanted) {
    if (!already_since_) already_since_ = now;
  } else {
    already_since_.reset();
  }
}

void JourneyFollower::locate(RunInstant now) {
  if (!in_locating_phase(machine_.phase) || !step_valid()) return;
  if (machine_.phase == Phase::showing && !reveal_first_ && watched_) {
    bool failed = false;
    if (!last_foreground_ || elapsed_since(*last_foreground_, now) >= kForegroundCheck) {
      last_foreground_ = now;
      auto front = svc_.foreground_process ? svc_.foreground_process() : std::nullopt;
      if (!front) failed = true;
      else if (last_kind_is({kStepFound, kStepFoundInMenu})) failed = last_->owner != front;
      else watched_.reset();
    }
    if (watched_) {
      auto frame = svc_.read_frame ? svc_.read_frame(*watched_) : std::nullopt;
      if (frame && frame->width > 0 && frame->height > 0 && !failed) {
        last_found_ = *frame;
        send(RunEvent::found(*frame), now);
        already_check(now);
        return;
      }
    }
    watched_.reset();
    last_locate_.reset();
  }
  full_locate(now);
}

void JourneyFollower::full_locate(RunInstant now) {
  if (last_locate_ && elapsed_since(*last_locate_, now) < kLocateSpacing) return;
  last_locate_ = now;
  if (!svc_.locate) return;
  auto answer = svc_.locate(step(), now + kLocateDeadline, look_);
  if (!answer) return;
  bool second_wait = false;
  if (answer->kind == kStepWait) {
    send(Tag::keepLooking, now);
    if (svc_.sleep) svc_.sleep(answer->wait.value_or(std::chrono::nanoseconds::zero()));
    now = svc_.now();
    answer = svc_.locate(step(), now + kLocateDeadline, look_);
    if (!answer) return;
    second_wait = answer->kind == kStepWait;
  }
  if (!second_wait) take_place_in_picture(*answer);
  look_alikes_ = answer->lookAlikes;
  reveal_first_ = answer->revealFirst;
  const auto kind = answer->kind;
  if (second_wait) {
    send(Tag::notSeen, now);
  } else if (kind == kStepNotRunning) {
    send(Tag::closed, now);
  } else if (kind == kStepMissing) {
    send(Tag::absent, now);
  } else if (kind == kStepBehind) {
    send(Tag::away, now);
  } else if (is_found_kind(kind)) {
    if (!outcome_snapshot_ && answer->app_process && svc_.snapshot)
      outcome_snapshot_ = svc_.snapshot(*answer->app_process);
    watched_ = std::move(answer->element);
    last_foreground_ = now;
    last_found_ = answer->rect;
    if (!target_window_ || !centre_in(answer->rect, *target_window_)) target_window_ = window_holding(*answer);
    send(RunEvent::found(answer->rect), now);
  } else {
    send(Tag::notSeen, now);
  }
  answer->element.reset();
  last_ = std::move(*answer);
}

// A step recorded without its control is found at the place its picture
// shows: the control of the name its title quotes when that lies there,
// else the place itself. A name alone is not enough: two controls may
// share it ("Resize" in two frames of one dialog).
void JourneyFollower::take_place_in_picture(StepLocated& answer) {
  const auto& s = step();
  if (!s.unrecorded || !answer.app_process || !svc_.app_windows) return;
  const bool found = answer.kind == kStepFound || answer.kind == kStepFoundOther;
  if (!found && answer.kind != kStepNoMatch && answer.kind != kStepSeveral) return;
  auto displays = svc_.displays ? svc_.displays() : std::vector<RunDisplay>{};
  auto place = place_in_picture(s, svc_.app_windows(*answer.app_process), displays);
  if (!place) return;
  auto at_place = [&](const records::Rect& r) { return inside_grown(r, place->point.x, place->point.y, kFollowSlack); };
  if (found && at_place(answer.rect)) {
    target_window_ = place->window;
    return;
  }
  std::optional<records::Rect> ring = place->rect;
  for (const auto& r : answer.lookAlikes)
    if (at_place(r)) ring = r;
  answer.kind = kStepFound;
  answer.rect = *ring;
  answer.owner = answer.app_process;
  answer.lookAlikes.clear();
  answer.element.reset();
  target_window_ = place->window;
}

std::optional<records::Rect> JourneyFollower::window_holding(const StepLocated& answer) const {
  if (step().surface == StepSurface::menu || !svc_.app_windows) return std::nullopt;
  const auto process = answer.owner ? answer.owner : answer.app_process;
  if (!process) return std::nullopt;
  for (const auto& w : svc_.app_windows(*process))
    if (centre_in(answer.rect, w)) return w;
  return std::nullopt;
}

void JourneyFollower::chord(RunInstant now) {
  if (machine_.phase != Phase::told || machine_.paused || !step_valid()) {
    keys_held_.clear();
    chord_step_.reset();
    return;
  }
  if (chord_step_ != machine_.step) {
    chord_step_ = machine_.step;
    all_held_ = true;
  }
  const auto& keys = step().key_chord;
  if (!keys || !svc_.held) {
    keys_held_.clear();
    return;
  }
  auto held = svc_.held(*keys);
  keys_held_ = std::move(held.parts);
  const bool was = all_held_;
  all_held_ = held.all_held;
  if (held.all_held && !was) send(Tag::keysPressed, now);
}

void JourneyFollower::place_overlay() {
  std::optional<records::Rect> deciding;
  if (machine_.phase == Phase::showing) deciding = machine_.shown;
  else if (machine_.phase == Phase::waiting) deciding = last_found_;
  else if (last_kind_is({kStepFoundInMenu, kStepNoMatch, kStepSeveral})) deciding = last_->menu;
  auto displays = svc_.displays ? svc_.displays() : std::vector<RunDisplay>{};
  if (deciding) {
    for (const auto& d : displays) {
      if (!centre_in(*deciding, d.bounds)) continue;
      if (!area_ || area_->bounds != d.bounds) {
        area_ = d;
        if (svc_.open_overlay) svc_.open_overlay(d.bounds);
      }
      return;
    }
  }
  if (!area_ && !displays.empty()) {
    area_ = displays.front();
    if (svc_.open_overlay) svc_.open_overlay(area_->bounds);
  }
}

std::shared_ptr<const system::GuidePicture> JourneyFollower::icon_picture() {
  const auto& s = step();
  if (!s.icon) return nullptr;
  if (!icon_ || icon_key_ != s.app_key) {
    system::PictureKind kind = system::PictureKind::webp;
    if (s.icon->content_type == "image/png") kind = system::PictureKind::png;
    else if (s.icon->content_type == "image/jpeg") kind = system::PictureKind::jpeg;
    else if (s.icon->content_type == "image/gif") kind = system::PictureKind::gif;
    icon_ = std::make_shared<const system::GuidePicture>(system::GuidePicture{s.icon->bytes, kind});
    icon_key_ = s.app_key;
  }
  return icon_;
}

answers::RunCard JourneyFollower::build_card(RunInstant now) {
  using P = answers::RunPhase;
  answers::RunCard card;
  const auto& s = step();
  card.phase = card_phase_of(machine_.phase);
  card.guide = journey_->title;
  if (is_step_phase(machine_.phase) && step_valid()) card.step = machine_.step + 1;
  card.steps = journey_->steps.size();
  card.title = s.title;
  if (!s.app_name.empty()) card.app = s.app_name;
  if (!s.description.empty()) card.description = s.description;
  card.typing = s.kind == JourneyStepKind::typing;
  card.back = machine_.step > 0;
  card.paused = machine_.paused;
  if ((card.phase == P::told || card.phase == P::notFound) && svc_.screenshot_address)
    card.shot = svc_.screenshot_address(machine_.step);
  if (auto icon = icon_picture(); icon && svc_.icon_address) card.appIcon = svc_.icon_address(s.app_key, icon);
  if (area_) {
    if (machine_.phase == Phase::showing) card.target = relative(machine_.shown, *area_);
    else if (machine_.phase == Phase::waiting && last_found_) card.target = relative(*last_found_, *area_);
    if ((machine_.phase == Phase::showing || machine_.phase == Phase::waiting) && target_window_)
      card.window = relative(*target_window_, *area_);
    if (s.surface == StepSurface::menu && role_of(s.target) != "AXMenuBarItem" &&
        last_kind_is({kStepFoundInMenu, kStepNoMatch, kStepSeveral}) && last_->menu)
      card.menu = relative(*last_->menu, *area_);
    card.area = card_area_of(*area_);
    if (card.phase == P::looking || card.phase == P::notFound)
      for (const auto& r : look_alikes_) card.lookAlikes.push_back(relative(r, *area_));
  }
  card.already = machine_.phase == Phase::showing && already_since_ && elapsed_since(*already_since_, now) >= 1s;
  card.picking = picking_;
  if (s.target_rect)
    card.shotRect = records::PctRect{s.target_rect->x, s.target_rect->y, s.target_rect->width, s.target_rect->height};
  if (s.click_point) card.shotClick = std::array<double, 2>{s.click_point->x, s.click_point->y};
  if (machine_.phase == Phase::showing && reveal_first_ && s.repair && *reveal_first_ < s.repair->reveal.size())
    card.reveal = s.repair->reveal[*reveal_first_].name.value_or(std::string());
  if (s.key_chord) card.keys = capture::naming::key_chord_names(*s.key_chord);
  if (card.phase == P::told) card.keysHeld = keys_held_;
  card.keysDone = machine_.phase == Phase::keysPressed;
  return card;
}

void JourneyFollower::pass() {
  auto now = svc_.now();
  if (clicks_)
    while (auto p = clicks_->try_recv()) on_click(*p, now);
  if (typing_) {
    while (auto ended = typing_->try_recv()) {
      acted_ = true;
      send(*ended ? Tag::typingEnded : Tag::typed, now);
    }
  }
  pick_timed(now);
  reset_step_follow(now);
  look_ahead(now);
  locate(now);
  now = svc_.now();
  if (machine_.phase == Phase::waiting && machine_.expected != kNoOutcome && outcome_snapshot_ && svc_.has_appeared &&
      svc_.has_appeared(*outcome_snapshot_, static_cast<WindowKind>(machine_.expected)))
    send(Tag::outcomeSeen, now);
  chord(now);
  send(Tag::tick, now);
  reset_step_follow(now);

  if (watch_) {
    std::uint32_t watched = 0;
    if (machine_.phase != Phase::waiting && last_) {
      if (is_found_kind(last_->kind)) watched = last_->owner.value_or(0);
      else if (last_->kind == kStepNoMatch || last_->kind == kStepSeveral) watched = last_->app_process.value_or(0);
    }
    watch_->watch_process(watched);
  }

  if ((machine_.phase == Phase::notFound || machine_.phase == Phase::told) && step_valid() && step().screenshot &&
      svc_.screenshot)
    svc_.screenshot(machine_.step, *step().screenshot);

  if (finished() || (svc_.current && !svc_.current())) return;

  place_overlay();
  auto card = build_card(now);
  const bool changed = !previous_ || *previous_ != card;
  if (changed) {
    if (svc_.publish) svc_.publish(card);
    previous_ = card;
  }
  const bool menu_ring = machine_.phase == Phase::showing && step().surface == StepSurface::menu &&
                         role_of(step().target) != "AXMenuBarItem";
  if (changed || (menu_ring && (!last_keep_on_top_ || elapsed_since(*last_keep_on_top_, now) >= kKeepOnTop))) {
    if (svc_.keep_on_top) svc_.keep_on_top();
    last_keep_on_top_ = now;
  }
}

}  // namespace

bool is_found_kind(std::uint8_t kind) { return element::is_located(kind); }

std::optional<ShownPlace> place_in_picture(const JourneyPayload& step, const std::vector<records::Rect>& windows,
                                           const std::vector<RunDisplay>& displays) {
  // Window sizes read again may differ by a rounded point or two.
  constexpr double kSizeSlack = 2;
  // The ring round a click whose control's box was not recorded.
  constexpr double kPlaceSide = 24;
  if (!step.unrecorded || !step.shot_area) return std::nullopt;
  const JourneyRect& shot = *step.shot_area;
  auto near = [](double a, double b) { return std::abs(a - b) <= kSizeSlack; };
  auto same_size = [&](const records::Rect& r) { return near(r.width, shot.width) && near(r.height, shot.height); };
  const double dx = step.click_point ? step.click_point->x / 100 * shot.width : shot.width / 2;
  const double dy = step.click_point ? step.click_point->y / 100 * shot.height : shot.height / 2;

  std::optional<records::Rect> window;
  double left = 0, top = 0;
  if (auto match = std::find_if(windows.begin(), windows.end(), same_size); match != windows.end()) {
    // The window the picture shows, wherever it is now.
    window = *match;
    left = match->x;
    top = match->y;
  } else if (std::any_of(displays.begin(), displays.end(), [&](const RunDisplay& d) {
               return same_size(d.bounds) && near(d.bounds.x, shot.x) && near(d.bounds.y, shot.y);
             })) {
    // A picture of the whole display: the click's own place, in a window
    // of the app.
    left = shot.x;
    top = shot.y;
    for (const auto& w : windows) {
      if (inside_grown(w, left + dx, top + dy, 0)) {
        window = w;
        break;
      }
    }
  }
  if (!window) return std::nullopt;
  ShownPlace place;
  place.window = *window;
  place.point = records::Point{left + dx, top + dy};
  place.rect = records::Rect{place.point.x - kPlaceSide / 2, place.point.y - kPlaceSide / 2, kPlaceSide, kPlaceSide};
  if (step.target_rect) {
    const auto& t = *step.target_rect;
    records::Rect box{left + t.x / 100 * shot.width, top + t.y / 100 * shot.height, t.width / 100 * shot.width,
                      t.height / 100 * shot.height};
    if (box.width > 0 && box.height > 0 && inside_grown(box, place.point.x, place.point.y, kFollowSlack)) place.rect = box;
  }
  return place;
}

element::LocateStep locate_step_of(const JourneyPayload& step) {
  element::LocateStep out;
  out.app_key = step.app_key;
  out.place = step.surface == StepSurface::dialog ? element::kPlacementDialog
              : step.surface == StepSurface::menu ? element::kPlacementMenu
                                                  : element::kPlacementElsewhere;
  out.primary = step.target;
  out.primary_alternative = step.fallback_target;
  out.wanted_role = step.field_role;
  if (step.repair) {
    out.secondary = step.repair->target.target;
    out.secondary_alternative = step.repair->target.fallback;
    for (const auto& r : step.repair->reveal) out.reveal.push_back(element::RevealItem{r.target.target, r.target.fallback});
    const auto& c = step.repair->context;
    out.remembered.fingerprint = element::ElementFingerprint{c.siblings, c.section, c.near};
    if (step.repair->size) out.remembered.size = element::AxSize{step.repair->size->width, step.repair->size->height};
  } else {
    const auto& c = step.context;
    out.remembered.fingerprint = element::ElementFingerprint{c.siblings, c.section, c.near};
    out.remembered.name = label_of(step).value_or(std::string());
    if (step.target_size) out.remembered.size = element::AxSize{step.target_size->width, step.target_size->height};
  }
  return out;
}

StepLocated step_located_of(element::LocatedControl control) {
  StepLocated out;
  out.kind = control.code;
  out.revealFirst = control.reveal_item;
  out.rect = rect_of(control.frame);
  out.element = std::move(control.element);
  out.owner = control.process;
  out.app_process = control.process;
  if ((control.code == kStepFoundInMenu || control.code == kStepNoMatch || control.code == kStepSeveral) &&
      control.search_area)
    out.menu = rect_of(*control.search_area);
  for (const auto& b : control.candidates) out.lookAlikes.push_back(rect_of(b));
  out.wait = control.wait;
  return out;
}

std::optional<StepLocated> locate_step_control(const JourneyPayload& step, RunInstant deadline,
                                               std::uint64_t generation, element::LookProgress* progress) {
  auto stop = [deadline, generation](const ElementNode&) {
    return element::deadline_passed(deadline) || !run_generation().is_current(generation);
  };
  auto located = element::locate_recorded_control(locate_step_of(step), stop, deadline, progress);
  if (!run_generation().is_current(generation) || located.unfinished) return std::nullopt;
  // Without a place to go on from, a look that ran out of its time answers
  // what it had by then: a look-ahead asks once and must hear an answer.
  return step_located_of(std::move(located));
}

std::uint8_t read_toggle_state(element::ElementReader& reader, const ElementNode& node) {
  const auto* handle = std::get_if<element::ElementHandle>(&node);
  if (!handle) return 2;
  auto roles = element::role_pair_of_node(reader, node);
  if (!roles) return 2;
  return static_cast<std::uint8_t>(element::switch_state_of(reader, *handle, roles->role, roles->subrole));
}

std::vector<std::uint64_t> look_ahead_list(const Journey& journey, std::uint64_t step) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = step + 1; i < journey.steps.size(); ++i) {
    const auto& s = journey.steps[i];
    if (s.kind == JourneyStepKind::told) break;
    if (!out.empty() && s.app_key != journey.steps[out.back()].app_key) break;
    out.push_back(i);
    if (s.surface != StepSurface::menu) break;
  }
  return out;
}

void run_ahead_thread(JourneyShare journey, std::uint64_t generation, platform::threads::Receiver<AheadRequest> requests,
                      platform::threads::Sender<AheadAnswer> answers, const AheadLocate& locate) {
  while (auto request = requests.recv()) {
    AheadAnswer answer;
    for (auto index : *request) {
      if (!run_generation().is_current(generation)) return;
      bool found = false;
      if (index < journey->steps.size()) {
        auto located = locate(journey->steps[index], platform::clock().steady_now() + kLocateDeadline, generation);
        found = located && is_found_kind(located->kind);
      }
      answer.indices.push_back(index);
      answer.found.push_back(found);
    }
    if (!answers.send(std::move(answer))) return;
  }
}

void record_repair(const RepairSink& sink, const Journey& journey, std::uint64_t index, const PickedControl& picked,
                   const std::vector<RevealClick>& reveal) {
  if (index >= journey.steps.size()) return;
  (void)sink.record(journey.guide_id, journey.steps[index], picked, reveal);
}

std::unique_ptr<RunFollower> make_journey_follower(JourneyShare journey, std::shared_ptr<const RepairSink> sink,
                                                   FollowServices services) {
  return std::make_unique<JourneyFollower>(std::move(journey), std::move(sink), std::move(services));
}

}  // namespace recorder::runs
