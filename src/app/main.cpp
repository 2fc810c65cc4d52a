#include <cstdio>

// Placeholder entry until the main window lands: prints the version and exits.
int main() {
  std::puts("Morvex Chess Tool 0.1.0");
  return 0;
}
