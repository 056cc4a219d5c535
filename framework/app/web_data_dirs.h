// The webview's data and cache folders: its cookies, local storage and caches are the user's
// alone, so each folder is closed to group and others before the webview first uses it.
#pragma once

#include <string>
#include <string_view>

namespace fw::detail {

// Makes `dir` ready for the webview's stores: made 0700 when missing (missing parents as the
// umask says), tightened to 0700 when it is open to group or others (the folder's name is the
// application's own). False when it cannot be used so (a link, another user's folder, a system
// error), after one line on standard error naming `what` ("data", "cache"), the path and the
// reason; the caller then keeps the webview's data in memory, so nothing is written there.
bool prepare_web_data_dir(const std::string& dir, std::string_view what);

}  // namespace fw::detail
