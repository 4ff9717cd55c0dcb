#pragma once

#include <string_view>

#include "desktop/application.h"
#include "picker_state.h"

// Closing the main window never ends the run by itself: the page is told and
// decides with its host, and the run ends when the host exits.

inline constexpr std::string_view kCloseRequestScript =
    "window.__quenvarCloseRequested = true; window.dispatchEvent(new Event('quenvar-request-close'))";
inline constexpr std::string_view kSafeCloseUnavailable =
    "Cannot request a safe close. Copy any unsent text before retrying.";

// The main window's close handler, on the event-loop thread: ends an open
// folder dialog (the page may open another later), keeps the window open and
// raises the page's close event; tells the user when the page cannot be told.
void request_safe_close(desktop::Window& window, PickerState& picker, desktop::CloseRequest& request);
