// The window program module's only exported symbol (main/program_module.h).
#include "main/startup/window_program.h"

extern "C" __attribute__((visibility("default"))) int tilvo_window_program_main(int argc,
                                                                                char** argv) {
  return tilvo::run_window_program(argc, argv);
}
