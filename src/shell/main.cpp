// Ostrel: the owner's desktop app for a ZELK Core.
#include "src/shell/startup.h"

int main(int argc, char** argv) {
  app::StartOptions options = app::read_start_options(argc, argv);
  if (options.exit_code) return *options.exit_code;
  return app::run({}, options);
}
