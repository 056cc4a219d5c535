/*
 * Chooses the main window's first address: a hand-off address made from the shared record, or the
 * plain start address. Under the device lock it loads the record, refreshes the session, writes
 * the new refresh token back and only then mints a ticket. Each failure becomes a reason, which
 * the start-up step logs before falling back.
 */
#include "signin/program/startup_signin.h"

#include "shared-signin/src/signed_out_marker.h"
#include "shared-signin/src/signin_dir.h"
#include "shared-signin/src/url.h"
#include "signin/core/signin_lock.h"
#include "signin/program/signin_hooks.h"

namespace tilvo::signin {

std::string_view reason_text(OwnSigninReason reason) {
  switch (reason) {
    case OwnSigninReason::NoRecord:
      return "no-record";
    case OwnSigninReason::Refused:
      return "refused";
    case OwnSigninReason::Offline:
      return "offline";
    case OwnSigninReason::Busy:
      return "busy";
    case OwnSigninReason::NoVault:
      return "no-vault";
  }
  return "offline";
}

namespace {
// A refusal by the service ends the shared record; any other failure leaves it for later.
OwnSigninReason fall_back(SigninContext& context, NetError error) {
  // Serves both the refresh and the mint, so a rejected mint also clears the record that was
  // rotated just before it.
  if (error != NetError::Rejected) return OwnSigninReason::Offline;
  // The fallback is the same whether or not the record could be cleared.
  (void)clear_shared_record(context.credentials, *context.store);
  return OwnSigninReason::Refused;
}

// The steps that run under the device lock.
std::expected<std::string, OwnSigninReason> resume_locked(SigninContext& context,
                                                          std::string_view start_address) {
  auto loaded = load_shared_record(context.credentials, *context.store);
  // Two layers: the outer one tells whether the store could be read, the inner one whether it
  // holds a record.
  if (!loaded) return std::unexpected(OwnSigninReason::NoVault);
  if (!*loaded) return std::unexpected(OwnSigninReason::NoRecord);
  const SharedRecord& record = **loaded;

  auto refreshed = refresh_session(context.client, record.refresh_token);
  if (!refreshed) return std::unexpected(fall_back(context, refreshed.error()));

  auto rotated = SharedRecord::create(record.user_id, refreshed->refresh_token);
  if (!rotated) return std::unexpected(OwnSigninReason::NoVault);
  // Stored before the mint, so that a mint failing for want of a connection still leaves the new
  // refresh token for the next start.
  if (!store_shared_record(context.credentials, rotated->to_json(), *context.store)) {
    return std::unexpected(OwnSigninReason::NoVault);
  }

  auto ticket = mint_ticket(context.client, refreshed->token);
  if (!ticket) return std::unexpected(fall_back(context, ticket.error()));
  return session_url(shell_signin_settings(), *ticket, sanitize_next_path(start_address));
}
}  // namespace

std::expected<std::string, OwnSigninReason> resume_shared_session(SigninContext& context,
                                                                  std::string_view start_address) {
  // Read before the wait for the lock, so a higher marker written from here on still counts as new
  // to the sign-out watch.
  last_seen_signed_out_at.exchange(read_signed_out_at(context.dir));
  auto lock = take_device_lock(context);
  if (!lock) return std::unexpected(OwnSigninReason::Busy);
  return resume_locked(context, start_address);
}

std::string startup_signin_step(const std::string& start_address) {
  if (!shared_signin_enabled()) {
    log_line("start: off");
    return start_address;
  }
  SigninContext context = make_signin_context();
  auto outcome = resume_shared_session(context, start_address);
  if (!outcome) {
    log_line("start: own sign-in (" + std::string(reason_text(outcome.error())) + ")");
    return start_address;
  }
  log_line("start: shared session \u2192 ticket hand-off");
  return *outcome;
}

}  // namespace tilvo::signin
