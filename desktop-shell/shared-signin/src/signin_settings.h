// What a program tells the shared sign-in about the service it signs in to. Every program of
// the maker passes the same values, so they all find the same record and talk to the same
// service.
#pragma once

#include <string>
#include <string_view>

namespace tilvo::signin {

struct SigninSettings {
  // The credential-store service name of the maker's desktop sign-in (a 23-byte reverse-domain
  // identifier).
  std::string service_name;
  // "https://" + the service's application host; no port, path or trailing "/".
  std::string service_origin;
  // How the program ends when the sign-in cannot go on at all (no HTTP client can be made);
  // it must not return. Unset, the report goes to standard error and the process aborts.
  void (*fatal)(std::string_view report) = nullptr;
};

}  // namespace tilvo::signin
