#include "folder_picker.h"

#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

static void PrintTo(const PickerReply& reply, std::ostream* out) {
  *out << status_text(reply.status);
  if (!reply.path.empty()) *out << " " << reply.path;
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using desktop::FolderDialogEnd;
using desktop::FolderDialogResult;
using desktop::ScreenRect;

constexpr desktop::WindowId kOwner = 5;
constexpr desktop::DialogId kDialogId = 42;
constexpr auto kBound = 10s;

// ---- Centring ---------------------------------------------------------------

struct CentringCase {
  const char* name;
  ScreenRect owner;
  ScreenRect dialog;
  ScreenPoint expected;
};

void PrintTo(const CentringCase& c, std::ostream* out) { *out << c.name; }

class Centring : public testing::TestWithParam<CentringCase> {};

TEST_P(Centring, PlacesTheDialog) {
  const auto& c = GetParam();
  const ScreenPoint at = centred_dialog_position(c.owner, c.dialog);
  EXPECT_EQ(at.x, c.expected.x);
  EXPECT_EQ(at.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Centring,
    testing::Values(
        CentringCase{"smaller", {0, 0, 1100, 780}, {30, 40, 630, 440}, {250, 190}},
        CentringCase{"odd_difference_rounds_down", {10, 10, 111, 111}, {0, 0, 50, 50}, {35, 35}},
        CentringCase{"wider_keeps_left_edge", {100, 50, 1100, 830}, {0, 0, 1200, 400}, {100, 240}},
        CentringCase{"taller_keeps_top_edge", {100, 50, 1100, 830}, {0, 0, 600, 900}, {300, 50}},
        CentringCase{"negative_coordinates", {-1600, -200, -500, 580}, {-10, -10, 590, 390}, {-1350, -10}},
        CentringCase{"extreme_coordinates_do_not_overflow",
                     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                     {0, 0, 2, 2},
                     {-2, -2}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A dialog that tests script -------------------------------------------

// Records what the picker does to its dialog; the real one cannot be made to
// refuse the foreground or a timer, or to appear late on purpose.
class FakeDialog final : public desktop::FolderDialogControl {
 public:
  bool foreground = true;
  bool timer_available = true;
  std::optional<ScreenRect> owner{ScreenRect{0, 0, 1100, 780}};
  std::optional<ScreenRect> own{ScreenRect{0, 0, 600, 400}};
  // Runs when the picker asks for the dialog's id, just before it publishes it.
  std::function<void()> on_id;

  std::optional<ScreenPoint> moved;
  int foreground_calls = 0;
  std::map<std::uint32_t, std::function<void(FolderDialogControl&)>> timers;

  desktop::DialogId id() const override {
    if (on_id) on_id();
    return kDialogId;
  }
  void end() override {
    std::lock_guard lock(mutex_);
    ends_ += 1;
    changed_.notify_all();
  }
  void end_unseen() override {
    {
      std::lock_guard lock(mutex_);
      unseen_ends_ += 1;
    }
    end();
  }
  std::optional<ScreenRect> owner_rect() const override { return owner; }
  std::optional<ScreenRect> dialog_rect() const override { return own; }
  void move_to(std::int32_t x, std::int32_t y) override { moved = ScreenPoint{x, y}; }
  bool bring_to_foreground() override {
    foreground_calls += 1;
    return foreground;
  }
  bool start_timer(std::uint32_t id, std::chrono::milliseconds period,
                   std::function<void(FolderDialogControl&)> tick) override {
    EXPECT_EQ(period, 100ms);
    if (!timer_available) return false;
    timers[id] = std::move(tick);
    return true;
  }
  void kill_timer(std::uint32_t id) override { timers.erase(id); }

  // Ticks the timer as the loop would, until it is killed or max ticks ran.
  int tick(int max) {
    int ticks = 0;
    while (ticks < max && timers.contains(FOREGROUND_TIMER_ID)) {
      timers.at(FOREGROUND_TIMER_ID)(*this);
      ticks += 1;
    }
    return ticks;
  }

  int ends() const {
    std::lock_guard lock(mutex_);
    return ends_;
  }
  int unseen_ends() const {
    std::lock_guard lock(mutex_);
    return unseen_ends_;
  }
  // The ending is queued in the real dialog; here it is waited for.
  bool wait_for_end(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return ends_ > 0; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int ends_ = 0;
  int unseen_ends_ = 0;
};

// A gate that a test opens to let a scripted dialog go on.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

using DialogScript = std::function<FolderDialogResult(desktop::FolderDialogOptions&, FakeDialog&)>;

// run_picker with a live owner, real detached threads and a scripted dialog.
// A close posted to the published dialog ends the fake one.
class RunPicker : public testing::Test {
 protected:
  void TearDown() override {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, kBound, [this] { return running_ == 0; })) << "a dialog thread is stuck";
  }

  PickerSystem system(DialogScript script) {
    return {
        .window_alive = [this](desktop::WindowId window) { return window == kOwner && owner_alive.load(); },
        .enable_window = [this](desktop::WindowId window) { enabled.push_back(window); },
        .start_dialog_thread = [this](std::function<void()> body) { return start(std::move(body)); },
        .run_dialog =
            [this, script](desktop::FolderDialogOptions options) {
              EXPECT_EQ(options.owner, kOwner);
              EXPECT_EQ(options.title, "Escolha a pasta para adotar como mesa");
              FolderDialogResult result = script(options, dialog);
              if (options.on_ended) options.on_ended();
              return result;
            },
    };
  }

  // The dialog appears at once and ends with result once gate opens, also
  // when it was ended meanwhile: the user may have chosen just before.
  static DialogScript appears_then(FolderDialogResult result, Gate* gate = nullptr) {
    return [result, gate](desktop::FolderDialogOptions& options, FakeDialog& dialog) {
      options.on_initialized(dialog);
      if (gate != nullptr) {
        EXPECT_TRUE(gate->wait(kBound));
      }
      return result;
    };
  }

  FolderDialogResult chosen() const { return {FolderDialogEnd::Chosen, folder.path()}; }
  std::string canonical_folder() const { return std::filesystem::canonical(folder.path()); }

  int threads_started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

  TempDir folder;
  std::atomic<bool> owner_alive = true;
  // Windows enabled by run_picker itself; read once it has returned.
  std::vector<desktop::WindowId> enabled;
  bool thread_start_fails = false;
  std::vector<desktop::DialogId> posted;
  FakeDialog dialog;
  const std::shared_ptr<PickerState> picker = std::make_shared<PickerState>([this](desktop::DialogId id) {
    posted.push_back(id);
    dialog.end();
  });

 private:
  bool start(std::function<void()> body) {
    if (thread_start_fails) return false;
    std::lock_guard lock(mutex_);
    started_ += 1;
    running_ += 1;
    std::thread([this, body = std::move(body)] {
      body();
      std::lock_guard lock(mutex_);
      running_ -= 1;
      changed_.notify_all();
    }).detach();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  int running_ = 0;
};

// ---- Requests refused before any dialog -----------------------------------

enum class Refusal { Closing, NullOwner, DeadOwner, BusySlot, ThreadStartFails };

struct RefusalCase {
  const char* name;
  Refusal refusal;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusedRequest : public RunPicker, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedRequest, IsAnsweredErrorAtOnceAndLeavesTheSlotAsItWas) {
  const auto refusal = GetParam().refusal;
  desktop::WindowId owner = kOwner;
  const auto other = new_picker_session(Clock::now());
  switch (refusal) {
    case Refusal::Closing: picker->closing.store(true); break;
    case Refusal::NullOwner: owner = 0; break;
    case Refusal::DeadOwner: owner_alive = false; break;
    case Refusal::BusySlot: picker->active.session = other; break;
    case Refusal::ThreadStartFails: thread_start_fails = true; break;
  }
  const auto begun = Clock::now();
  EXPECT_EQ(run_picker(picker, owner, system(appears_then({}))), PickerReply::error());
  EXPECT_LT(Clock::now() - begun, 1500ms) << "well before the appearance deadline";
  EXPECT_EQ(threads_started(), 0);
  EXPECT_EQ(picker->active.session, refusal == Refusal::BusySlot ? other : nullptr);
  EXPECT_EQ(picker->dialog.load(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRequest,
                         testing::Values(RefusalCase{"closing", Refusal::Closing},
                                         RefusalCase{"null_owner", Refusal::NullOwner},
                                         RefusalCase{"dead_owner", Refusal::DeadOwner},
                                         RefusalCase{"busy_slot", Refusal::BusySlot},
                                         RefusalCase{"thread_start_fails", Refusal::ThreadStartFails}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A dialog that appears -------------------------------------------------

struct EndingCase {
  const char* name;
  FolderDialogEnd end;
  const char* chosen;  // below the test's folder
  PickerStatus expected;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class DialogEnding : public RunPicker, public testing::WithParamInterface<EndingCase> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "mesa");
    std::ofstream(dir_ / "file") << "x";
  }
  TempDir dir_;
};

TEST_P(DialogEnding, GivesTheDialogsAnswer) {
  const auto& c = GetParam();
  const auto result = FolderDialogResult{c.end, dir_ / c.chosen};
  const PickerReply reply = run_picker(picker, kOwner, system(appears_then(result)));
  EXPECT_EQ(reply.status, c.expected);
  if (c.expected == PickerStatus::Selected) {
    EXPECT_EQ(reply.path, std::filesystem::canonical(dir_ / c.chosen));
  }
  EXPECT_EQ(picker->active.session, nullptr) << "the slot is free once the reply is there";
  EXPECT_EQ(picker->dialog.load(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogEnding,
    testing::Values(EndingCase{"cancelled", FolderDialogEnd::NoChoice, "mesa", PickerStatus::Cancelled},
                    EndingCase{"chosen_folder", FolderDialogEnd::Chosen, "mesa", PickerStatus::Selected},
                    EndingCase{"chosen_file", FolderDialogEnd::Chosen, "file", PickerStatus::Denied},
                    EndingCase{"path_unreadable", FolderDialogEnd::PathUnreadable, "", PickerStatus::Error}),
    [](const auto& info) { return std::string(info.param.name); });

// Initialisation publishes the dialog, centres it, brings it forward and
// starts the retry timer; once shown, the answer is awaited past the deadline.
TEST_F(RunPicker, ShownDialogIsAwaitedWithoutLimit) {
  Gate gate;
  std::atomic<bool> answered{false};
  std::optional<PickerReply> reply;
  std::thread request([&] {
    reply = run_picker(picker, kOwner, system(appears_then(chosen(), &gate)));
    answered.store(true);
  });
  const auto deadline = Clock::now() + kBound;
  while (picker->dialog.load() != kDialogId && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(picker->dialog.load(), kDialogId);
  std::this_thread::sleep_for(kPickerAppearanceLimit + 300ms);
  EXPECT_FALSE(answered.load());
  gate.open();
  request.join();
  EXPECT_EQ(reply, PickerReply::selected(canonical_folder()));
  ASSERT_TRUE(dialog.moved.has_value());
  EXPECT_EQ(dialog.moved->x, 250);
  EXPECT_EQ(dialog.moved->y, 190);
  EXPECT_EQ(dialog.foreground_calls, 1);
  EXPECT_EQ(dialog.ends(), 0);
  EXPECT_TRUE(enabled.empty()) << "the dialog's initialisation enables the owner, not the picker";
}

// A close that comes after the choice, before the dialog thread is done,
// still makes the reply "cancelled"; the close reaches the published dialog.
TEST_F(RunPicker, CloseWhileOpenAnswersCancelled) {
  Gate gate;
  std::optional<PickerReply> reply;
  std::thread request([&] { reply = run_picker(picker, kOwner, system(appears_then(chosen(), &gate))); });
  const auto deadline = Clock::now() + kBound;
  while (picker->dialog.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  close_picker_dialog(*picker);
  gate.open();
  request.join();
  EXPECT_EQ(reply, PickerReply::cancelled());
  EXPECT_EQ(posted, std::vector<desktop::DialogId>{kDialogId});
}

// The close lands between the session's claim and the dialog's publication,
// so it finds nothing to post to; the initialisation catches it.
TEST_F(RunPicker, CloseBeforePublicationEndsTheDialogAtInitialisation) {
  dialog.on_id = [this] { close_picker_dialog(*picker); };
  EXPECT_EQ(run_picker(picker, kOwner, system(appears_then(chosen()))),
            PickerReply::cancelled());
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(dialog.unseen_ends(), 1);
  EXPECT_FALSE(dialog.moved.has_value());
  EXPECT_TRUE(dialog.timers.empty());
}

// Closed while the dialog is being built: ended as soon as it initialises;
// "cancelled".
TEST_F(RunPicker, CloseBeforeInitialisationEndsTheDialogWhenItAppears) {
  Gate building;
  Gate closed;
  const DialogScript script = [&](desktop::FolderDialogOptions& options, FakeDialog& fake) {
    building.open();
    EXPECT_TRUE(closed.wait(kBound));
    options.on_initialized(fake);
    return FolderDialogResult{};
  };
  std::optional<PickerReply> reply;
  std::thread request([&] { reply = run_picker(picker, kOwner, system(script)); });
  EXPECT_TRUE(building.wait(kBound));
  close_picker_dialog(*picker);
  closed.open();
  request.join();
  EXPECT_EQ(reply, PickerReply::cancelled());
  EXPECT_EQ(dialog.unseen_ends(), 1);
  EXPECT_EQ(dialog.foreground_calls, 0);
  EXPECT_EQ(picker->dialog.load(), 0U);
}

// A close for exit while the dialog is open: "cancelled", and no picker
// opens again.
TEST_F(RunPicker, CloseForExitCancelsAndRefusesLaterRequests) {
  std::optional<PickerReply> reply;
  const DialogScript script = [](desktop::FolderDialogOptions& options, FakeDialog& fake) {
    options.on_initialized(fake);
    EXPECT_TRUE(fake.wait_for_end(kBound));
    return FolderDialogResult{};
  };
  std::thread request([&] { reply = run_picker(picker, kOwner, system(script)); });
  const auto deadline = Clock::now() + kBound;
  while (picker->dialog.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  close_picker_for_exit(*picker);
  request.join();
  EXPECT_EQ(reply, PickerReply::cancelled());
  EXPECT_EQ(run_picker(picker, kOwner, system(appears_then({}))), PickerReply::error());
  EXPECT_EQ(threads_started(), 1);
}

// ---- A dialog that does not appear in time ---------------------------------

// The request is answered "error" at the deadline and the owner, which a
// modal dialog being made may have disabled, is enabled; the late dialog is
// ended unseen as soon as it appears and is neither published, moved, raised
// nor timed; the slot stays taken until its thread ends, then requests are
// served again.
TEST_F(RunPicker, LateDialogTimesOutAndIsEndedWhenItAppears) {
  Gate appear;
  const DialogScript late = [this, &appear](desktop::FolderDialogOptions& options, FakeDialog& fake) {
    EXPECT_TRUE(appear.wait(kBound));
    options.on_initialized(fake);
    return chosen();
  };
  const auto begun = Clock::now();
  EXPECT_EQ(run_picker(picker, kOwner, system(late)), PickerReply::error());
  const auto waited = Clock::now() - begun;
  EXPECT_GE(waited, kPickerAppearanceLimit);
  // At the deadline, not when the late dialog appears (kBound later).
  EXPECT_LT(waited, kPickerAppearanceLimit + 2s);
  EXPECT_EQ(enabled, std::vector<desktop::WindowId>{kOwner});

  EXPECT_EQ(run_picker(picker, kOwner, system(appears_then({}))), PickerReply::error()) << "slot still taken";
  EXPECT_EQ(threads_started(), 1);

  appear.open();
  ASSERT_TRUE(dialog.wait_for_end(kBound));
  // The late dialog thread frees the slot under its mutex; read it the same way.
  const auto slot_taken = [&] {
    std::lock_guard lock(picker->active.mutex);
    return picker->active.session != nullptr;
  };
  const auto deadline = Clock::now() + kBound;
  while (slot_taken() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(slot_taken());
  EXPECT_EQ(picker->dialog.load(), 0U);
  EXPECT_EQ(dialog.unseen_ends(), 1);
  EXPECT_EQ(dialog.ends(), 1);
  EXPECT_FALSE(dialog.moved.has_value());
  EXPECT_EQ(dialog.foreground_calls, 0);
  EXPECT_TRUE(dialog.timers.empty());

  EXPECT_EQ(run_picker(picker, kOwner, system(appears_then(chosen()))), PickerReply::selected(canonical_folder()));
}

// An owner gone by the deadline is left alone.
TEST_F(RunPicker, LateDialogWhoseOwnerIsGoneEnablesNothing) {
  Gate appear;
  const DialogScript late = [this, &appear](desktop::FolderDialogOptions& options, FakeDialog& fake) {
    owner_alive.store(false);
    EXPECT_TRUE(appear.wait(kBound));
    options.on_initialized(fake);
    return FolderDialogResult{};
  };
  EXPECT_EQ(run_picker(picker, kOwner, system(late)), PickerReply::error());
  EXPECT_TRUE(enabled.empty());
  appear.open();
  EXPECT_TRUE(dialog.wait_for_end(kBound));
}

// ---- Bringing the dialog forward -------------------------------------------

struct ForegroundCase {
  const char* name;
  bool foreground_ever;  // whether the foreground succeeds from the first tick on
  bool timer_available;
  bool rects_readable;
  int expected_ticks;  // ticks run before the timer stopped
  PickerStatus expected;
};

void PrintTo(const ForegroundCase& c, std::ostream* out) { *out << c.name; }

class Foreground : public RunPicker, public testing::WithParamInterface<ForegroundCase> {};

TEST_P(Foreground, RetriesUntilItGivesUp) {
  const auto& c = GetParam();
  dialog.foreground = c.foreground_ever;
  dialog.timer_available = c.timer_available;
  if (!c.rects_readable) dialog.owner.reset();
  int ticks = 0;
  int ends_before_last_tick = -1;
  const DialogScript script = [&](desktop::FolderDialogOptions& options, FakeDialog& fake) {
    options.on_initialized(fake);
    if (fake.timers.contains(FOREGROUND_TIMER_ID)) {
      ticks = fake.tick(c.expected_ticks - 1);
      ends_before_last_tick = fake.ends();
      ticks += fake.tick(100);
    }
    return fake.ends() > 0 ? FolderDialogResult{} : chosen();
  };
  const PickerReply reply = run_picker(picker, kOwner, system(script));
  EXPECT_EQ(reply.status, c.expected);
  EXPECT_EQ(ticks, c.expected_ticks);
  if (c.expected_ticks > 1) {
    EXPECT_EQ(ends_before_last_tick, 0) << "ended before its last tick";
  }
  EXPECT_EQ(dialog.moved.has_value(), c.rects_readable);
  EXPECT_EQ(dialog.foreground_calls, 1 + ticks) << "the initialisation tries once itself";
  EXPECT_EQ(FOREGROUND_FAILED.load(), c.expected == PickerStatus::Error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Foreground,
    testing::Values(
        ForegroundCase{"first_tick_succeeds", true, true, true, 1, PickerStatus::Selected},
        ForegroundCase{"rects_unreadable_still_raised_and_timed", true, true, false, 1, PickerStatus::Selected},
        ForegroundCase{"gives_up_at_twentieth_failed_tick", false, true, true, 20, PickerStatus::Error},
        ForegroundCase{"no_timer_ends_at_once", true, false, true, 0, PickerStatus::Error}),
    [](const auto& info) { return std::string(info.param.name); });

// One success stops the timer for good, after any number of failures.
TEST_F(RunPicker, OneForegroundSuccessStopsTheTimer) {
  const DialogScript script = [this](desktop::FolderDialogOptions& options, FakeDialog& fake) {
    fake.foreground = false;
    options.on_initialized(fake);
    EXPECT_EQ(fake.tick(19), 19);
    fake.foreground = true;
    EXPECT_EQ(fake.tick(100), 1);
    return chosen();
  };
  EXPECT_EQ(run_picker(picker, kOwner, system(script)).status, PickerStatus::Selected);
  EXPECT_EQ(dialog.ends(), 0);
  EXPECT_FALSE(FOREGROUND_FAILED.load());
}

}  // namespace
