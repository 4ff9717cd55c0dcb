/*
 * Hands a child's keeper link over to an OwnedJob, which counts, terminates and releases the
 * process tree through it. A moved-from job has no state: destroying it does nothing, while
 * counting or terminating it is an invariant failure.
 */
#include "platform/owned_job.h"

#include "invariant.h"
#include "platform/posix/child_state.h"
#include "platform/posix/job_count.h"
#include "platform/posix/keeper_link.h"

namespace platform {

// The job is its keeper: the tree below it.
struct OwnedJob::State {
  std::shared_ptr<KeeperLink> keeper;
};

OwnedJob::OwnedJob(std::unique_ptr<State> state) : state_(std::move(state)) {}
OwnedJob::OwnedJob(OwnedJob&&) noexcept = default;

OwnedJob& OwnedJob::operator=(OwnedJob&& other) noexcept {
  if (this != &other) {
    // The job held so far is released first, which blocks until its keeper has been reaped.
    if (state_) state_->keeper->close();
    state_ = std::move(other.state_);
  }
  return *this;
}

OwnedJob::~OwnedJob() {
  if (state_) state_->keeper->close();
}

std::expected<OwnedJob, std::string> contain_in_job(ChildProcess& child) {
  ChildProcess::State* state = child.state_.get();
  if (state == nullptr || !state->owns_job) return std::unexpected("Cannot contain native host; refusing startup");
  // A keeper that is already gone can no longer hold the tree.
  if (state->keeper->ended()) return std::unexpected("Cannot create owned process containment");
  // Cleared only after both checks, so a refusal leaves the flag as it was, and a second call for
  // the same child is refused.
  state->owns_job = false;
  return OwnedJob(std::make_unique<OwnedJob::State>(state->keeper));
}

std::expected<std::uint32_t, std::error_code> job_active_processes(const OwnedJob& job) {
  if (!job.state_) invariant_failed("count of a moved-from job");
  return count_descendants("/proc", job.state_->keeper->keeper());
}

std::expected<void, std::error_code> terminate_job(const OwnedJob& job) {
  if (!job.state_) invariant_failed("terminate of a moved-from job");
  return job.state_->keeper->terminate();
}

}  // namespace platform
