#pragma once

#include <string_view>

// The sentence the user sees for an internal error text: the first row of the
// message table that holds the text, compared byte for byte, else the default.
std::string_view user_message_for(std::string_view internal_text);

// Shows message in the error box (caption, product line, message) and returns
// once the user has dismissed it.
void show_error(std::string_view message);
