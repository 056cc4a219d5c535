// The failure of a sign-out or of a sign-in job, as the page, the log and the command line see it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared-signin/src/net.h"

namespace tilvo::signin {

struct SigninError {
  enum class Kind : std::uint8_t { Busy = 0, Refused = 1, NoVault = 2, Other = 3 };
  Kind kind = Kind::Other;
  std::string_view other;  // for Other: one of the program's fixed texts

  static SigninError busy() { return {Kind::Busy, {}}; }
  static SigninError refused() { return {Kind::Refused, {}}; }
  static SigninError no_vault() { return {Kind::NoVault, {}}; }
  static SigninError bad_token() { return {Kind::Other, "bad-token"}; }
  static SigninError bad_ticket() { return {Kind::Other, "bad-ticket"}; }

  // "busy", "refused", "no-vault" or the fixed text of Other.
  std::string text() const;
  bool operator==(const SigninError& o) const { return kind == o.kind && other == o.other; }
};

// Rejected -> "refused", Unavailable -> "unavailable", BadReply -> "bad-reply".
SigninError from_net_error(NetError error);

}  // namespace tilvo::signin
