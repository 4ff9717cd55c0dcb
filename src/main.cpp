#include "entry.h"

int main() { program_main(); }
