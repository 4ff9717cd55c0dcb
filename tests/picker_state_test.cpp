/*
 * Checks the life of a picker session, the slot that holds the current one, and the races between
 * a dialog that appears and a deadline or close that ends it. A session starts as Waiting and
 * becomes Shown if the dialog comes before the deadline, otherwise Expired; a close overrides each
 * of these. The final state then decides whether the dialog's reply is passed on or replaced. The
 * picker state adds the slot with its mutex, the published dialog handle and the closing flag.
 * Time is passed in as instants, so nothing here waits for a real deadline.
 */
#include "picker_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Must stay outside the unnamed namespace below: gtest finds it by argument lookup, which searches
// the namespace of PickerReply and does not look into unnamed ones.
void PrintTo(const PickerReply& reply, std::ostream* out) {
  *out << status_text(reply.status);
  if (!reply.path.empty()) *out << " " << reply.path;
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using State = PickerSessionState;

// Any fixed instant: the deadline is driven by explicit instants, never by
// sleeping.
const Clock::time_point kStart = Clock::time_point{} + 1h;

// ---- Session transitions and the final reply ------------------------------

enum class Op { IsWaiting, TryMarkShown, Expire, Close };

// Expire and Close use neither the time nor the answer, so {Op::Expire} is a complete step.
struct Step {
  Op op;
  Clock::duration at = 0ms;  // after the start; for IsWaiting and TryMarkShown
  bool answers = false;      // what IsWaiting and TryMarkShown must return
};

// One session's history: the steps run in order, then dialog_reply is offered and final_reply must
// come out.
struct TransitionCase {
  const char* name;
  std::vector<Step> steps;
  State final_state;
  PickerReply dialog_reply;
  PickerReply final_reply;
};

void PrintTo(const TransitionCase& c, std::ostream* out) { *out << c.name; }

class PickerSessionTransitions : public testing::TestWithParam<TransitionCase> {};

TEST_P(PickerSessionTransitions, EndsInStateWithFinalReply) {
  const auto& c = GetParam();
  // The deadline falls 2500 ms after the start and is exclusive: at 2499 ms the session still
  // waits, at 2500 ms it has expired.
  const auto session = new_picker_session(kStart);
  for (const auto& step : c.steps) {
    switch (step.op) {
      // Asking can change the session: at or after the deadline a Waiting session answers false
      // and is left Expired.
      case Op::IsWaiting: EXPECT_EQ(is_session_waiting(*session, kStart + step.at), step.answers); break;
      case Op::TryMarkShown: EXPECT_EQ(try_mark_shown(*session, kStart + step.at), step.answers); break;
      case Op::Expire: expire_session(*session); break;
      case Op::Close: mark_session_closed(*session); break;
    }
  }
  EXPECT_EQ(session->state.load(), c.final_state);
  EXPECT_EQ(is_dialog_shown(*session), c.final_state == State::Shown);
  EXPECT_EQ(is_session_ended(*session), c.final_state == State::Expired || c.final_state == State::Closed);
  // Only Shown lets the dialog's reply through. Closed turns it into cancelled, and Waiting or
  // Expired into an error, even when a folder was chosen.
  EXPECT_EQ(finalize_picker_reply(*session, c.dialog_reply), c.final_reply);
}

// A real choice, so that a state which has to drop the reply can be told from one that passes it
// on.
const auto kChosen = PickerReply::selected("/srv/mesa");

// The order of ranks shows in pairs of cases: Shown is not undone by expiry or by the deadline,
// Closed replaces Shown and Expired, and nothing leaves Closed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickerSessionTransitions,
    testing::Values(
        TransitionCase{"waiting_just_before_deadline", {{Op::IsWaiting, 2499ms, true}}, State::Waiting, kChosen,
                       PickerReply::error()},
        TransitionCase{"waiting_at_deadline_expires", {{Op::IsWaiting, 2500ms, false}}, State::Expired, kChosen,
                       PickerReply::error()},
        TransitionCase{"shown_passes_selected", {{Op::TryMarkShown, 0ms, true}}, State::Shown, kChosen, kChosen},
        TransitionCase{"shown_passes_denied", {{Op::TryMarkShown, 2499ms, true}}, State::Shown,
                       PickerReply::denied(), PickerReply::denied()},
        TransitionCase{"shown_passes_own_cancelled", {{Op::TryMarkShown, 0ms, true}}, State::Shown,
                       PickerReply::cancelled(), PickerReply::cancelled()},
        TransitionCase{"shown_passes_own_error", {{Op::TryMarkShown, 0ms, true}}, State::Shown, PickerReply::error(),
                       PickerReply::error()},
        TransitionCase{"shown_only_once", {{Op::TryMarkShown, 0ms, true}, {Op::TryMarkShown, 0ms, false}},
                       State::Shown, kChosen, kChosen},
        TransitionCase{"mark_shown_at_deadline_expires", {{Op::TryMarkShown, 2500ms, false}}, State::Expired,
                       kChosen, PickerReply::error()},
        TransitionCase{"mark_shown_after_expiry_fails", {{Op::Expire}, {Op::TryMarkShown, 0ms, false}},
                       State::Expired, kChosen, PickerReply::error()},
        TransitionCase{"shown_survives_expiry", {{Op::TryMarkShown, 0ms, true}, {Op::Expire}}, State::Shown, kChosen,
                       kChosen},
        TransitionCase{"shown_survives_deadline",
                       {{Op::TryMarkShown, 0ms, true}, {Op::IsWaiting, 3s, false}},
                       State::Shown, kChosen, kChosen},
        TransitionCase{"closed_after_choice_cancels", {{Op::TryMarkShown, 0ms, true}, {Op::Close}}, State::Closed,
                       kChosen, PickerReply::cancelled()},
        TransitionCase{"closed_survives_expiry", {{Op::Close}, {Op::Expire}, {Op::IsWaiting, 3s, false}},
                       State::Closed, kChosen, PickerReply::cancelled()},
        TransitionCase{"closed_after_expiry_cancels", {{Op::Expire}, {Op::Close}}, State::Closed,
                       PickerReply::error(), PickerReply::cancelled()},
        TransitionCase{"closed_before_shown_blocks_it", {{Op::Close}, {Op::TryMarkShown, 0ms, false}},
                       State::Closed, kChosen, PickerReply::cancelled()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The slot, the close operations and the guard --------------------------

struct PostedClose {
  desktop::DialogId dialog;
  // Whether the slot's mutex was held at the moment of the post.
  bool slot_locked;
};

// A picker state whose dialog closes are recorded instead of queued on a
// main loop that does not exist here.
class PickerStateTest : public testing::Test {
 protected:
  // Whether the slot's mutex is held, asked from another thread: a thread
  // must not try a std::mutex that it holds itself.
  bool slot_locked_elsewhere() {
    // The thread is joined before the function returns, so it may write to this local by
    // reference. A lock that it does obtain is given back at once.
    bool taken = false;
    std::thread([&] {
      taken = picker->active.mutex.try_lock();
      if (taken) picker->active.mutex.unlock();
    }).join();
    return !taken;
  }

  // Declared before picker, whose callback appends to it, so it is built first and destroyed last.
  std::vector<PostedClose> posted;
  const std::shared_ptr<PickerState> picker = std::make_shared<PickerState>(
      [this](desktop::DialogId dialog) { posted.push_back({dialog, slot_locked_elsewhere()}); });
};

struct CloseCase {
  const char* name;
  bool session_in_slot;
  // Zero stands for a dialog that has not published its handle yet.
  desktop::DialogId published;
  bool for_exit;
  std::optional<desktop::DialogId> expected_post;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class PickerCloseTest : public PickerStateTest, public testing::WithParamInterface<CloseCase> {};

// A close marks the session in the slot and posts to the dialog only if both a session and a
// handle are there. With handle 7 and a session, one close for 7 is posted; with handle 7 and an
// empty slot, nothing is.
TEST_P(PickerCloseTest, MarksAndPosts) {
  const auto& c = GetParam();
  const auto session = new_picker_session(kStart);
  // Shown first, so that a session outside the slot can be seen to stay untouched.
  ASSERT_TRUE(try_mark_shown(*session, kStart));
  // Written without the mutex, as no other thread uses the picker yet.
  if (c.session_in_slot) picker->active.session = session;
  picker->dialog.store(c.published);

  c.for_exit ? close_picker_for_exit(*picker) : close_picker_dialog(*picker);

  EXPECT_EQ(session->state.load(), c.session_in_slot ? State::Closed : State::Shown);
  // Only the close for exit sets the flag, and it does so even when the slot is empty.
  EXPECT_EQ(picker->closing.load(), c.for_exit);
  EXPECT_EQ(picker->active.session, c.session_in_slot ? session : nullptr) << "a close never frees the slot";
  EXPECT_EQ(picker->dialog.load(), c.published) << "the dialog clears its own handle";
  if (c.expected_post) {
    // Stops the test here if nothing was posted, before posted[0] is read.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].dialog, *c.expected_post);
    EXPECT_TRUE(posted[0].slot_locked) << "the close is posted while the slot is held";
  } else {
    EXPECT_TRUE(posted.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PickerCloseTest,
                         testing::Values(CloseCase{"empty_slot", false, 0, false, std::nullopt},
                                         CloseCase{"empty_slot_stale_dialog", false, 7, false, std::nullopt},
                                         CloseCase{"empty_slot_for_exit", false, 7, true, std::nullopt},
                                         CloseCase{"dialog_not_published", true, 0, false, std::nullopt},
                                         CloseCase{"dialog_published", true, 7, false, 7},
                                         CloseCase{"for_exit_not_published", true, 0, true, std::nullopt},
                                         CloseCase{"for_exit_published", true, 9, true, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickerStateTest, ClosingStaysSetThroughLaterCloses) {
  close_picker_for_exit(*picker);
  // Gives the later closes a session to work on, so that their full path runs with the flag
  // already set.
  picker->active.session = new_picker_session(kStart);
  close_picker_dialog(*picker);
  close_picker_for_exit(*picker);
  close_picker_dialog(*picker);
  EXPECT_TRUE(picker->closing.load());
}

TEST_F(PickerStateTest, GuardFreesTheSlotOfItsOwnSession) {
  const auto session = new_picker_session(kStart);
  // The guard's destructor runs at the end of the inner block and has to empty the slot.
  picker->active.session = session;
  { PickerSessionGuard guard(picker, session); }
  EXPECT_EQ(picker->active.session, nullptr);
}

TEST_F(PickerStateTest, GuardLeavesSlotAloneOnceItsSessionLeft) {
  const auto mine = new_picker_session(kStart);
  // Equal in every field to `mine`: only identity tells them apart.
  const auto later = new_picker_session(kStart);
  {
    PickerSessionGuard guard(picker, mine);
    // Replaced while the guard for `mine` is alive. Its destructor must compare pointers and leave
    // the newer session in place.
    picker->active.session = later;
  }
  EXPECT_EQ(picker->active.session, later);

  // Second case: the slot is already empty when the guard ends, and has to stay so.
  picker->active.session.reset();
  { PickerSessionGuard guard(picker, mine); }
  EXPECT_EQ(picker->active.session, nullptr);
}

// ---- Races -----------------------------------------------------------------

constexpr int kRaceIterations = 5000;

// Busy-waits a little, so that successive iterations meet at different
// points of each other's steps.
void stagger(int iteration) {
  // The counter is atomic to keep the loop from being optimised away. Iteration 70 spins 70 % 64 =
  // 6 times.
  for (std::atomic<int> spin = 0; spin.load() < iteration % 64;) spin.fetch_add(1);
}

// Runs first and second at once, each on its own thread, starting together.
template <class First, class Second>
void race(First first, Second second) {
  // Counts the threads that have reached the gate. Without it the first could be done before the
  // second has even started, and the steps would seldom overlap.
  std::atomic<int> ready = 0;
  auto gate = [&] {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
  };
  // A jthread joins when it is destroyed, so race returns only after both sides are done. Callers
  // can therefore share plain variables with a side and read them afterwards.
  std::jthread a([&] { gate(); first(); });
  std::jthread b([&] { gate(); second(); });
}

TEST(PickerSessionRace, AppearanceAgainstDeadlineHasOneWinner) {
  for (int i = 0; i < kRaceIterations; ++i) {
    const auto session = new_picker_session(kStart);
    bool dialog_won = false;
    bool waiter_saw_shown = false;
    race(
        [&] {
          // Odd iterations delay the dialog and even ones the waiter, so each side gets its chance
          // to come first.
          if (i % 2) stagger(i);
          // One nanosecond before the deadline, so time alone can never refuse the dialog; only
          // the waiter's expiry can.
          dialog_won = try_mark_shown(*session, session->deadline - 1ns);
        },
        [&] {
          if (i % 2 == 0) stagger(i);
          // The waiter's time-out: expire, then see whether the dialog won.
          expire_session(*session);
          // Has to follow the expiry. Asked before it, the answer could be no, and the dialog
          // could still win before the session expired.
          waiter_saw_shown = is_dialog_shown(*session);
        });
    // Both sides must agree: if the dialog won, the expiry changed nothing and the waiter sees
    // Shown.
    ASSERT_EQ(dialog_won, waiter_saw_shown) << "iteration " << i;
    ASSERT_EQ(session->state.load(), dialog_won ? State::Shown : State::Expired) << "iteration " << i;
    ASSERT_EQ(finalize_picker_reply(*session, kChosen), dialog_won ? kChosen : PickerReply::error());
  }
}

TEST(PickerSessionRace, DialogAppearingDuringACloseIsAlwaysClosed) {
  // Any handle but zero, which would count as not published.
  constexpr desktop::DialogId kDialog = 41;
  for (int i = 0; i < kRaceIterations; ++i) {
    std::atomic<int> closer_posts = 0;
    const auto picker = std::make_shared<PickerState>([&](desktop::DialogId dialog) {
      if (dialog == kDialog) closer_posts.fetch_add(1);
    });
    const auto session = new_picker_session(kStart);
    picker->active.session = session;
    // Together with i % 2 this covers four combinations: either kind of close, with either side
    // delayed. The delay uses i / 4, so that a group of four shares one length.
    const bool for_exit = i % 4 < 2;
    bool ended_by_itself = false;
    race(
        [&] {
          if (i % 2) stagger(i / 4);
          // The dialog's first appearance, in its order: win Shown, publish,
          // then look for a close that could not see the handle.
          if (!try_mark_shown(*session, kStart)) {
            // Losing here means that the close came first; the dialog must then see an ended
            // session and go away without publishing.
            ended_by_itself = is_session_ended(*session);
            return;
          }
          // Publish first, look second. The other way round, the dialog could find no close, the
          // closer could find no handle, and the dialog would then stay open.
          picker->dialog.store(kDialog);
          ended_by_itself = is_session_ended(*session) || picker->closing.load();
        },
        [&] {
          if (i % 2 == 0) stagger(i / 4);
          for_exit ? close_picker_for_exit(*picker) : close_picker_dialog(*picker);
        });
    // At least one side must act: the dialog notices the close by itself, or the closer saw handle
    // 41 and posted once. Both may happen in the same iteration.
    ASSERT_TRUE(ended_by_itself || closer_posts.load() == 1) << "iteration " << i;
    ASSERT_EQ(session->state.load(), State::Closed) << "iteration " << i;
    // The close wins over the choice, whichever side came first.
    ASSERT_EQ(finalize_picker_reply(*session, kChosen), PickerReply::cancelled());
  }
}

}  // namespace
