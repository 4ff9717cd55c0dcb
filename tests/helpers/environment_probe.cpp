// Prints, for each variable named on the command line, "set:<value>" or
// "unset" on a line of its own, then "exe:<path>" for the running executable.
#include <cstdio>
#include <string>

#include "platform/environment.h"

int main(int argc, char** argv) {
  std::string report;
  for (int i = 1; i < argc; ++i) {
    const auto value = platform::environment_variable(argv[i]);
    report += value ? "set:" + *value + "\n" : "unset\n";
  }
  const auto exe = platform::current_executable_path();
  report += exe ? "exe:" + exe->native() + "\n" : "exe-error:" + exe.error().message() + "\n";
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
