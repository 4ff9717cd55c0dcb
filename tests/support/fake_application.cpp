/*
 * Stands in for a desktop application in tests: lookups and window building succeed or fail as the
 * options say, and exit requests from handles gather in a shared, mutex-guarded list that a test
 * can wait on.
 */
#include "support/fake_application.h"

#include <utility>

void ExitRequests::add(std::optional<std::int32_t> code) {
  std::lock_guard lock(mutex_);
  codes_.push_back(code);
  changed_.notify_all();
}

std::optional<std::optional<std::int32_t>> ExitRequests::wait_for_first(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The outer optional tells whether a request came, the inner one whether it carried a code.
  if (!changed_.wait_for(lock, timeout, [this] { return !codes_.empty(); })) return std::nullopt;
  return codes_.front();
}

std::size_t ExitRequests::count() const {
  std::lock_guard lock(mutex_);
  return codes_.size();
}

FakeApplication::FakeApplication(Options options) : options_(std::move(options)) {
  config_.identifier = options_.identifier;
}

desktop::AppHandle FakeApplication::handle() {
  // The handle shares ownership of the list, so it may outlive the application.
  return desktop::AppHandle([requests = exit_requests](std::optional<std::int32_t> code) { requests->add(code); });
}

std::expected<std::filesystem::path, std::string> FakeApplication::resource_dir() const {
  if (!options_.resource_dir) return std::unexpected("no resource folder");
  return *options_.resource_dir;
}

std::expected<std::filesystem::path, std::string> FakeApplication::local_data_dir() const {
  if (!options_.local_data_dir) return std::unexpected("no local data folder");
  return *options_.local_data_dir;
}

std::expected<std::unique_ptr<desktop::Window>, std::string> FakeApplication::build_window(
    desktop::WindowSettings settings) {
  // Recorded before the build can fail.
  built_settings = std::move(settings);
  if (!options_.window) return std::unexpected("cannot build");
  auto window = std::make_unique<FakeWindow>(*options_.window);
  // Not owned: valid only while the caller keeps the returned window.
  built_window = window.get();
  return window;
}
