// The program's own sign-in service, as the shared sign-in library is told it.
#pragma once

#include "shared-signin/src/signin_settings.h"

namespace tilvo::signin {

// The service name and origin from the build settings; the program's fatal end.
const SigninSettings& shell_signin_settings();

}  // namespace tilvo::signin
