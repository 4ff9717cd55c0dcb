// A display session ends whatever ran in it, also what is no descendant of
// the programs it started: a service that the session's bus starts on their
// behalf outlives them (an accessibility registry did, re-parented to init).
#include <gtest/gtest.h>

#include <string>

#include "support/process_watch.h"
#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;

TEST(FaultXvfbSession, EndsWhatEscapedItsPrograms) {
  ProcessWatch watch;
  {
    XvfbSession session;
    ASSERT_TRUE(session.started()) << session.error();
    // In a session of its own, as a service that the bus starts is.
    auto program = session.start({"/bin/sh", "-c", "setsid /bin/sleep 60 </dev/null >/dev/null 2>&1 & echo $!"});
    ASSERT_TRUE(program->wait_for_stdout("\n", 30s)) << program->stderr_text();
    const int escaped = std::stoi(program->stdout_text());
    watch.track(escaped);
    ASSERT_EQ(program->wait_for_exit(30s), 0);
    ASSERT_TRUE(watch.running(escaped)) << "it did not escape";
  }
  EXPECT_TRUE(watch.all_ended_within(5s));
}

}  // namespace
