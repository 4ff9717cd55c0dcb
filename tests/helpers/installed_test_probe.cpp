// Prints this process's installed-test outcome: "not-installed-test",
// "state:<directory>" or "error:<text>".
#include <cstdio>
#include <string>

#include "installed_test_state.h"

int main() {
  const InstalledTestState outcome = load_installed_test_state();
  // The error case is ruled out first, since the inner optional value can be examined only when
  // loading succeeded.
  const std::string report = !outcome       ? "error:" + outcome.error()
                             : !*outcome    ? std::string("not-installed-test")
                                            : "state:" + (*outcome)->native();
  std::printf("%s\n", report.c_str());
  // Zero even for an error, so the caller must tell the outcomes apart by the printed line.
  return 0;
}
