#include <windows.h>

#include "desktop/application.h"
#include "platform/win32/wide_text.h"

namespace desktop {

// No owner window, so it disables nothing; boxes from different threads are
// open side by side. MB_ICONERROR with the default OK button.
void show_message_box(std::string_view caption, std::string_view text) {
  const std::wstring wide_text = platform::win32::widen(text);
  const std::wstring wide_caption = platform::win32::widen(caption);
  ::MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace desktop
