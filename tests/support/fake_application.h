#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/application.h"

// The exit requests made through an application's handles, from any thread.
class ExitRequests {
 public:
  void add(std::optional<std::int32_t> code);
  // The first request once one has come; nothing at the time-out.
  std::optional<std::optional<std::int32_t>> wait_for_first(std::chrono::milliseconds timeout);
  std::size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<std::int32_t>> codes_;
};

// A window that records what the logic asks of it.
class FakeWindow final : public desktop::Window {
 public:
  struct Behaviour {
    bool native_handle_ok = true;
    bool script_ok = true;
  };
  explicit FakeWindow(Behaviour behaviour) : behaviour_(behaviour) {}

  desktop::WindowId id() const override { return kId; }
  void on_close_requested(std::function<void(desktop::CloseRequest&)> handler) override {
    close_handler = std::move(handler);
  }
  void evaluate_script(std::string script, std::function<void(bool ok)> done) override {
    scripts.push_back(std::move(script));
    done(behaviour_.script_ok);
  }
  std::expected<desktop::WindowId, std::string> native_handle() const override {
    if (!behaviour_.native_handle_ok) return std::unexpected("no handle");
    return kId;
  }

  static constexpr desktop::WindowId kId = 7;
  std::function<void(desktop::CloseRequest&)> close_handler;
  std::vector<std::string> scripts;

 private:
  Behaviour behaviour_;
};

// An application without a toolkit: its folders, identifier and window
// builder are the test's, and its exit requests are recorded.
class FakeApplication final : public desktop::Application {
 public:
  struct Options {
    std::string identifier;
    std::optional<std::filesystem::path> resource_dir;    // nothing: the lookup fails
    std::optional<std::filesystem::path> local_data_dir;  // nothing: the lookup fails
    std::optional<FakeWindow::Behaviour> window;          // nothing: the window cannot be built
  };
  explicit FakeApplication(Options options);

  std::int32_t run(std::function<void(Application&, const desktop::RunEvent&)>) override { return 0; }
  desktop::AppHandle handle() override;
  const AppConfig& config() const override { return config_; }
  std::expected<std::filesystem::path, std::string> resource_dir() const override;
  std::expected<std::filesystem::path, std::string> local_data_dir() const override;
  std::expected<std::unique_ptr<desktop::Window>, std::string> build_window(desktop::WindowSettings settings) override;

  // What the last build was asked for, and the window it built.
  std::optional<desktop::WindowSettings> built_settings;
  FakeWindow* built_window = nullptr;
  const std::shared_ptr<ExitRequests> exit_requests = std::make_shared<ExitRequests>();

 private:
  Options options_;
  AppConfig config_;
};
