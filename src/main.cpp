#include "entry.h"

#ifdef _WIN32
// The wide entry (-municode): arguments are read as the system holds them.
int wmain() { program_main(); }
#else
int main() { program_main(); }
#endif
