#pragma once

// The process entry for every role. Never returns: it ends the process itself.
[[noreturn]] void program_main();
