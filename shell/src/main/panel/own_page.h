// The own-page check: is the caller the program's own panel page in the main window?
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"

namespace tilvo {

// True when the calling window is "main", its webview's current URL is https on the
// built-in panel address's host, and the calling document itself has that origin: a frame of
// another site inside the panel is not the panel. May be called from any thread.
bool is_own_page(const fw::Invoke& call);

// The same test on a window label, the webview's current URL (nothing when it has none) and
// the calling document's serialized origin.
bool is_own_page_at(std::string_view label, const std::optional<std::string>& current_url,
                    std::string_view caller_origin);

}  // namespace tilvo
