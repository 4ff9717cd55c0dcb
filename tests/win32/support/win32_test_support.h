#pragma once

#include <filesystem>
#include <string_view>

#include "support/files.h"
#include "support/temp_dir.h"

// What the Windows tests share: the programs they start, which lie beside the
// test program; with the temporary folders and file helpers of every test.

// The executable, and a helper by its name without ".exe".
std::filesystem::path quenvar_exe();
std::filesystem::path helper_exe(std::string_view name);

// Wine names itself through an export of its ntdll.
bool running_under_wine();

// Whether windows can be shown: always on Windows, under Wine only with an X
// display.
bool display_available();
