// The sign-out watch: when another of the maker's programs signs out everywhere, this program
// clears its web session and sends the main window to the sign-in wall (the start address).
#pragma once

#include <string>

#include "app/app.h"
#include "shared-signin/src/signin_dir.h"

namespace tilvo::signin {

// Acts on a newer marker in `dir`; answers whether the window still answers.
bool check_signed_out_elsewhere(fw::Window& window, const SigninDir& dir,
                                const std::string& wall_address);

// Body of the watcher thread: a check every 1.5 s, the first one 1.5 s after the start, until
// the window is gone.
void run_signout_watcher(fw::Window window, SigninDir dir, std::string wall_address);

}  // namespace tilvo::signin
