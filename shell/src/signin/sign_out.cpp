#include "sign_out.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "device_lock.h"
#include "signed_out_marker.h"
#include "signin_dir.h"

namespace tilvo::signin {

namespace {
// Raises the marker to at least one more than the stored value; every failure is ignored.
void raise_signed_out_marker(const std::filesystem::path& dir) {
  (void)create_signin_dir(dir);
  const std::int64_t previous = read_signed_out_at(dir);
  const std::int64_t next =
      previous == INT64_MAX ? previous : std::max(now_unix_millis(), previous + 1);
  std::ofstream out(dir / kSignedOutMarkerName, std::ios::binary | std::ios::trunc);
  out << std::to_string(next);
}
}  // namespace

std::expected<bool, SigninError> sign_out_everywhere(SigninContext& context) {
  auto lock = acquire_device_lock(context.dir, context.lock_timeout);
  if (!lock) return std::unexpected(SigninError::busy());

  // The guard releases the lock on every return.
  auto record = load_shared_record(context.credentials, *context.store);
  if (!record) return std::unexpected(SigninError::no_vault());
  if (*record) send_logout(context.client, (*record)->refresh_token);
  if (!clear_shared_record(context.credentials, *context.store)) {
    return std::unexpected(SigninError::no_vault());
  }
  raise_signed_out_marker(context.dir);
  return record->has_value();
}

}  // namespace tilvo::signin
