// Start-up sign-in: resume the session that another of the maker's programs left in the shared
// record, so that the main window can open on the single-sign-on hand-off address.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "signin/core/signin_context.h"

namespace tilvo::signin {

// Why the start falls back to the panel's own sign-in.
enum class OwnSigninReason : std::uint8_t {
  NoRecord = 0,
  Refused = 1,
  Offline = 2,
  Busy = 3,
  NoVault = 4
};

// "no-record", "refused", "offline", "busy", "no-vault".
std::string_view reason_text(OwnSigninReason reason);

// The hand-off address, or why there is none. Reads the marker into last_seen_signed_out_at
// first, whatever follows; holds the device lock across the service calls.
[[nodiscard]] std::expected<std::string, OwnSigninReason> resume_shared_session(
    SigninContext& context, std::string_view start_address);

}  // namespace tilvo::signin
