// Ostrel: the owner's desktop app for a ZELK Core.
#include "src/shell/startup.h"

int main() {
  app::run();
  return 0;
}
