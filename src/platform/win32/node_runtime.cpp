/*
 * Holds the relative path of the packaged Node executable on Windows.
 */
#include "platform/node_runtime.h"

namespace platform {

const std::string_view kPackagedNodeRuntime = "runtime/node.exe";

}  // namespace platform
