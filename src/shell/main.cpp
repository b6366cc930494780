// Ostrel: the owner's desktop app for a ZELK Core.
#include "src/shell/startup.h"

int main(int argc, char** argv) {
  app::run({}, app::read_start_options(argc, argv));
  return 0;
}
