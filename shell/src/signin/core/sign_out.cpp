#include "signin/core/sign_out.h"

#include "shared-signin/src/signed_out_marker.h"
#include "signin/core/signin_lock.h"

namespace tilvo::signin {

std::expected<bool, SigninError> sign_out_everywhere(SigninContext& context) {
  auto lock = take_device_lock(context);
  if (!lock) return std::unexpected(lock.error());

  // The guard releases the lock on every return.
  auto record = load_shared_record(context.credentials, *context.store);
  if (!record) return std::unexpected(SigninError::no_vault());
  if (*record) send_logout(context.client, (*record)->refresh_token);
  if (!clear_shared_record(context.credentials, *context.store)) {
    return std::unexpected(SigninError::no_vault());
  }
  // A marker that cannot be written is not a failed sign-out: watching programs learn of it with
  // the next marker that can be. The lock above already refused a directory that is not ours.
  (void)raise_signed_out_at(context.dir);
  return record->has_value();
}

}  // namespace tilvo::signin
