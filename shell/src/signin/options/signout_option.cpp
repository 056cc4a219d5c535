// "--tilvo-signout": signs out everywhere, the service's logout included.
#include <string>

#include "signin/core/sign_out.h"
#include "signin/options/option_output.h"
#include "signin/options/signin_options.h"

namespace tilvo::signin {

void run_signout_option() {
  SigninContext context = make_signin_context();
  auto result = sign_out_everywhere(context);
  if (result) {
    // Exit code 0 covers both outcomes, since having no record to remove is also a successful
    // sign-out. print_and_exit does not return, so the stderr line below runs only on failure.
    print_and_exit(stdout,
                   std::string("shared sign-in: signed out (") +
                       (*result ? "record removed" : "no record") + ")\n",
                   0);
  }
  print_and_exit(stderr, "shared sign-in: sign-out failed (" + result.error().text() + ")\n", 2);
}

}  // namespace tilvo::signin
