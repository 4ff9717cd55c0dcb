#include "entry.h"

#include "platform/process_exit.h"

void program_main() { platform::exit_process_now(1); }
