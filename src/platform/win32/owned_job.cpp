/*
 * Puts a started child process into a job object, so that the processes in it can be counted and
 * ended together. contain_in_job turns a running child into an OwnedJob, whose State holds the job
 * handle; the other two functions query or terminate through that handle. A moved-from child or
 * job has no State, and using one is treated as a broken invariant.
 */
#include "platform/owned_job.h"

#include <windows.h>

#include "invariant.h"
#include "platform/win32/child_state.h"
#include "platform/win32/last_error.h"

namespace platform {

// The kill-on-close limit is the whole of the job: closing its only handle
// ends every process still in it.
static_assert(sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION) == 144);
static_assert(sizeof(JOBOBJECT_BASIC_ACCOUNTING_INFORMATION) == 48);

constexpr UINT kTerminatedExitCode = 130;

struct OwnedJob::State {
  win32::UniqueHandle job;
};

OwnedJob::OwnedJob(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here, after State is defined, because unique_ptr
// needs the complete type to delete it. Assigning over a job drops its old State and with it that
// job's handle.
OwnedJob::OwnedJob(OwnedJob&&) noexcept = default;
OwnedJob& OwnedJob::operator=(OwnedJob&&) noexcept = default;
OwnedJob::~OwnedJob() = default;

std::expected<OwnedJob, std::string> contain_in_job(ChildProcess& child) {
  if (!child.state_) invariant_failed("containment of a moved-from child process");
  // No security attributes: the handle is not inherited, so closing it here
  // is the job's last close.
  win32::UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return std::unexpected("Cannot create owned process containment");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // The limit is set before the process is assigned, so the child is never in the job without it.
  // If the assignment fails, the child is left running outside the job, and ending it is up to the
  // caller.
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !::AssignProcessToJobObject(job.get(), child.state_->process.get())) {
    return std::unexpected("Cannot contain native host; refusing startup");
  }
  return OwnedJob(std::make_unique<OwnedJob::State>(std::move(job)));
}

std::expected<std::uint32_t, std::error_code> job_active_processes(const OwnedJob& job) {
  if (!job.state_) invariant_failed("count of a moved-from job");
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!::QueryInformationJobObject(job.state_->job.get(), JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr)) {
    return std::unexpected(win32::last_error());
  }
  return accounting.ActiveProcesses;
}

std::expected<void, std::error_code> terminate_job(const OwnedJob& job) {
  if (!job.state_) invariant_failed("terminate of a moved-from job");
  // Each process still in the job ends with this exit code. The job object itself stays open, so
  // its processes can still be counted afterwards.
  if (!::TerminateJobObject(job.state_->job.get(), kTerminatedExitCode)) return std::unexpected(win32::last_error());
  return {};
}

}  // namespace platform
