#include <cstdio>

int main() {
  std::puts("Зельт-маровин 0.5.0: the window is not built yet");
  return 0;
}
