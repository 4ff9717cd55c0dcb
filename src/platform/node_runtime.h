#pragma once

#include <string_view>

namespace platform {

// Where the packaged Node runtime lies below the payload folder: the
// executable's name follows the platform's convention.
extern const std::string_view kPackagedNodeRuntime;

}  // namespace platform
