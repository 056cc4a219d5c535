// "--tilvo-signin-state": reads the shared record without the lock; needs only the store.
#include <string>

#include "shared-signin/src/credential_store.h"
#include "signin/core/shell_signin_settings.h"
#include "signin/options/option_output.h"
#include "signin/options/signin_options.h"

namespace tilvo::signin {

void run_signin_state_option() {
  auto record = load_shared_record(credential_ids(shell_signin_settings()));
  const bool signed_in = record && record->has_value();
  print_and_exit(
      stdout, std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out") + "\n", 0);
}

}  // namespace tilvo::signin
