/*
 * Launches handshake_host in its own job and returns it only after it has announced itself, so a
 * caller never holds a host that is still starting. Each failed step adds a test failure and
 * yields nullopt. The reader that consumed the announcements goes on to the caller, and
 * recorded_input takes the next line from it.
 */
#include "support/contained_host.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/owned_job.h"
#include "platform/process.h"

std::optional<ContainedHost> start_contained_host(const std::vector<std::string>& arguments,
                                                  std::shared_ptr<PickerState> picker) {
  auto child = platform::start_process(
      {helper("handshake_host"), arguments, {}, platform::StandardStreams::Pipes, /*contained=*/true});
  if (!child) {
    ADD_FAILURE() << "cannot start handshake_host: " << child.error().message();
    return std::nullopt;
  }
  auto job = platform::contain_in_job(*child);
  if (!job) {
    ADD_FAILURE() << job.error();
    return std::nullopt;
  }
  // The streams must be taken here, because the child is moved into the HostState below.
  LineReader output(child->take_stdout());
  (void)child->take_stderr();
  auto state = std::make_shared<HostState>(std::move(*child), std::move(*job), std::move(picker));
  const auto announced = read_announcements(output, std::chrono::seconds(10));
  if (!announced || !announced->contains("pid")) {
    ADD_FAILURE() << "handshake_host did not announce itself";
    return std::nullopt;
  }
  return ContainedHost{std::move(state), std::move(output), announced->at("pid")};
}

std::optional<std::string> recorded_input(LineReader& output, std::chrono::milliseconds timeout) {
  const auto line = output.next(timeout);
  if (!line || !line->starts_with("read ")) return std::nullopt;
  // "read 6869" gives "hi"; a bare "read " gives an empty string, which is not nullopt.
  return unhex(std::string_view(*line).substr(5));
}
