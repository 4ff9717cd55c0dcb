/*
 * Checks a channel that carries one value from a sender to a receiver, which may be on different
 * threads. receive waits up to a limit and gives an empty result at the time-out, after the value
 * has been taken, or once the sender is gone. send uses up the sender and tells whether the
 * receiver was still there.
 */
#include "one_shot_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(OneShotChannelTest, ValueSentFromAnotherThreadArrives) {
  auto [sender, receiver] = make_one_shot_channel<std::unique_ptr<int>>();
  std::thread thread([sender = std::move(sender)]() mutable {
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(std::move(sender).send(std::make_unique<int>(7)));
  });
  const auto value = receiver.receive(10s);
  thread.join();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(**value, 7);
  EXPECT_EQ(receiver.receive(0s), std::nullopt);  // taken once
}

TEST(OneShotChannelTest, ReceiveEndsAtTheTimeOut) {
  auto [sender, receiver] = make_one_shot_channel<int>();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.receive(100ms), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 2s);
}

TEST(OneShotChannelTest, SenderDroppedWithoutSendingEndsTheWaitAtOnce) {
  auto [sender, receiver] = make_one_shot_channel<int>();
  // The lambda does nothing: the sender is destroyed with the thread's callable, and that ends the
  // wait.
  std::thread thread([sender = std::move(sender)] {});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.receive(10s), std::nullopt);
  // Well below the 10 s limit, so a wait that ran to its time-out fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  thread.join();
}

// What is sent after the receiver has gone, or sent and never received, is
// dropped at once rather than kept alive by the other side.
TEST(OneShotChannelTest, UnreceivedValuesAreDropped) {
  auto alive = std::make_shared<int>(0);
  {
    auto [sender, receiver] = make_one_shot_channel<std::shared_ptr<int>>();
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(std::move(sender).send(alive));
    EXPECT_EQ(alive.use_count(), 1);
  }
  auto [sender, receiver] = make_one_shot_channel<std::shared_ptr<int>>();
  EXPECT_TRUE(std::move(sender).send(alive));
  // One reference is held here and one by the channel.
  EXPECT_EQ(alive.use_count(), 2);
  { auto gone = std::move(receiver); }
  EXPECT_EQ(alive.use_count(), 1);
}

}  // namespace
