// What the window program needs from the shared sign-in: the start-up step, the sign-out watch
// and the five sign-in page commands (the two command-line options:
// signin/options/signin_options.h).
#pragma once

#include <string>

#include "app/app.h"

namespace tilvo::signin {

// Start-up sign-in step, run by the setup hook on a thread of its own while the main window is
// made: answers the main window's first address (the hand-off address of a resumed shared
// session, else `start_address`). Never fails; logs its own line.
std::string startup_signin_step(const std::string& start_address);

// Registers the sign-out watch on the main window (focus listener and watcher thread); does
// nothing when the shared sign-in is switched off. The setup hook's last step.
void register_signout_watch(fw::Window main_window, std::string start_address);

// The sign-in page commands. Each takes the whole request and answers it exactly once, now
// (synchronous) or from a task on the runtime (asynchronous).
void tilvo_signin_state(fw::Invoke& call);
void tilvo_signin_mint(fw::Invoke& call);
void tilvo_signin_share(fw::Invoke& call);
void tilvo_signin_forget(fw::Invoke& call);
void tilvo_signin_forget_here(fw::Invoke& call);

}  // namespace tilvo::signin
