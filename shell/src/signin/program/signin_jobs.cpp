/*
 * Turns a page access token or a ticket into the shared record, or removes that record by signing
 * out. Minting and adopting both refuse blank input, take the device lock and end in the same
 * ticket exchange; minting first gets its ticket from the service under that lock. The blocking
 * wrappers build a context and reduce the outcome to a bool or an error text.
 */
#include "signin/program/signin_jobs.h"

#include "shared-signin/src/text.h"
#include "signin/core/sign_out.h"
#include "signin/core/signin_lock.h"

namespace tilvo::signin {

namespace {
// Exchanges a ticket and stores the record it yields; runs under the caller's lock.
std::expected<void, SigninError> store_session_of(SigninContext& context, std::string_view ticket) {
  auto session = exchange_ticket(context.client, ticket);
  if (!session) return std::unexpected(from_net_error(session.error()));
  auto record = SharedRecord::create(session->user_id, session->refresh_token);
  // A session that yields no valid record is reported with the same error as a failed store.
  if (!record) return std::unexpected(SigninError::no_vault());
  if (!store_shared_record(context.credentials, record->to_json(), *context.store)) {
    return std::unexpected(SigninError::no_vault());
  }
  return {};
}

bool is_blank(std::string_view text) {
  // Text that is not valid UTF-8 counts as not blank, so it passes this check and goes on.
  return is_valid_utf8(text) && trim_unicode_space(text).empty();
}

std::expected<bool, std::string> logged(std::string_view job, std::expected<void, SigninError> r) {
  if (!r) {
    log_line(std::string(job) + ": " + r.error().text());
    return std::unexpected(r.error().text());
  }
  log_line(std::string(job) + ": shared record written");
  return true;
}
}  // namespace

// The device lock guard releases itself on every return.
std::expected<void, SigninError> mint_with(SigninContext& context, std::string_view access) {
  // Checked before the lock, so blank input neither waits for it nor reaches the service.
  if (is_blank(access)) return std::unexpected(SigninError::bad_token());
  auto lock = take_device_lock(context);
  if (!lock) return std::unexpected(lock.error());
  auto ticket = mint_ticket(context.client, access);
  if (!ticket) return std::unexpected(from_net_error(ticket.error()));
  return store_session_of(context, *ticket);
}

std::expected<void, SigninError> adopt_with(SigninContext& context, std::string_view ticket) {
  if (is_blank(ticket)) return std::unexpected(SigninError::bad_ticket());
  auto lock = take_device_lock(context);
  if (!lock) return std::unexpected(lock.error());
  return store_session_of(context, ticket);
}

std::expected<bool, std::string> mint_blocking(SigninDir dir, std::string access) {
  SigninContext context = make_signin_context(std::move(dir));
  return logged("mint", mint_with(context, access));
}

std::expected<bool, std::string> adopt_blocking(SigninDir dir, std::string ticket) {
  SigninContext context = make_signin_context(std::move(dir));
  return logged("adopt", adopt_with(context, ticket));
}

std::expected<bool, std::string> forget_blocking(SigninDir dir) {
  SigninContext context = make_signin_context(std::move(dir));
  // Takes the device lock itself, so none is taken here. A result of false is still a success:
  // there was no record.
  auto result = sign_out_everywhere(context);
  if (!result) {
    log_line("forget: " + result.error().text());
    return std::unexpected(result.error().text());
  }
  log_line(*result ? "forget: record removed" : "forget: no record");
  return *result;
}

}  // namespace tilvo::signin
