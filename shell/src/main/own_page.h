// The own-page check: is the caller the program's own panel page in the main window?
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"

namespace tilvo {

// True when the calling window is "main" and its webview's current URL is https on the
// built-in panel address's host. May be called from any thread.
bool is_own_page(const fw::Window& window);

// The same test on a window label and the webview's current URL (nothing when it has none).
bool is_own_page_at(std::string_view label, const std::optional<std::string>& current_url);

}  // namespace tilvo
