// The sign-out option module's only exported symbol (main/program_module.h).
#include "signin/options/signin_options.h"

extern "C" __attribute__((visibility("default"))) int tilvo_signout_option_main(int, char**) {
  tilvo::signin::run_signout_option();
}
