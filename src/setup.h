#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "desktop/application.h"
#include "exit_code_cell.h"
#include "state_root.h"

// The shell's setup, on the event-loop thread at the loop's start: settles
// the state directory, launches the host and waits for it, opens the main
// window on the host's origin and starts what watches the host for the rest
// of the run. On failure everything it started has been released (a launched
// host shut down, its job closed) before the text is returned.
std::expected<void, std::string> setup_app(desktop::Application& app, ExitCodeCell cell);

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kTestWindowTitle = "O Quenvar · teste";
inline constexpr std::string_view kWindowTitle = "Quenvar 2 · Zizazadivadidur 07e · Dados fictícios";
inline constexpr std::string_view kTestBrowserArguments =
    "--disable-background-networking --disable-sync --no-first-run --no-default-browser-check "
    "--proxy-server=http://127.0.0.1:9";
inline constexpr std::string_view kBrowserArguments = "--disable-sync --no-first-run --no-default-browser-check";
inline constexpr int kMainWindowWidth = 1100;
inline constexpr int kMainWindowHeight = 780;

// The main window on start_url; its page may navigate only below origin.
desktop::WindowSettings main_window_settings(const StateRoot& root, std::string start_url, std::string origin);
