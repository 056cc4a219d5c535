/*
 * Turns sign-in failures into fixed texts and maps network errors onto them.
 */
#include "signin/core/signin_error.h"

namespace tilvo::signin {

std::string SigninError::text() const {
  switch (kind) {
    case Kind::Busy:
      return "busy";
    case Kind::Refused:
      return "refused";
    case Kind::NoVault:
      return "no-vault";
    case Kind::Other:
      return std::string(other);
  }
  return std::string(other);
}

// Only a rejection gets a kind of its own; the other two share Other and differ by their text,
// which operator== compares as well.
SigninError from_net_error(NetError error) {
  switch (error) {
    case NetError::Rejected:
      return SigninError::refused();
    case NetError::Unavailable:
      return {SigninError::Kind::Other, "unavailable"};
    case NetError::BadReply:
      return {SigninError::Kind::Other, "bad-reply"};
  }
  return {SigninError::Kind::Other, "unavailable"};
}

}  // namespace tilvo::signin
