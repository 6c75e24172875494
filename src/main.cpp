// Process entry of the Vexorant server.
#include <cstdio>

int main() {
  std::puts("vexorant");
  return 0;
}
