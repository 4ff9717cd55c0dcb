#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include "platform/process.h"

namespace platform {

// The containment of one child process and everything it starts. Move-only.
// Dropping it is the release: every process still in the job is ended, and the
// release returns only when none is left.
class OwnedJob {
 public:
  struct State;  // the platform's part

  explicit OwnedJob(std::unique_ptr<State> state);
  OwnedJob(OwnedJob&&) noexcept;
  OwnedJob& operator=(OwnedJob&&) noexcept;
  ~OwnedJob();

 private:
  friend std::expected<std::uint32_t, std::error_code> job_active_processes(const OwnedJob& job);
  friend std::expected<void, std::error_code> terminate_job(const OwnedJob& job);

  std::unique_ptr<State> state_;
};

// Takes the job that came with a contained start. The child is borrowed:
// never waited for, ended or closed here.
std::expected<OwnedJob, std::string> contain_in_job(ChildProcess& child);

// Processes of the job still running (the job's own bookkeeping not counted).
std::expected<std::uint32_t, std::error_code> job_active_processes(const OwnedJob& job);

// Kills every process in the job. They may still be ending on return (on
// Linux it waits briefly for them): job_active_processes tells when they are gone.
std::expected<void, std::error_code> terminate_job(const OwnedJob& job);

}  // namespace platform
