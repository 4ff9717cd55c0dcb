#pragma once

#include <string_view>

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF, no truncated sequence. The one validator for lines, standard-error
// text, environment values and paths.
bool is_valid_utf8(std::string_view bytes);
