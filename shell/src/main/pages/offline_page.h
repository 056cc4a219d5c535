// The main window's own bilingual offline page, shown in place of the webview's error page.
#pragma once

#include <string>

#include "app/app.h"

namespace tilvo {

struct OfflinePage {
  std::string title;      // the window title of the run
  std::string retry_url;  // the start address of the run
};

// The page's HTML for a failed navigation with `web_error_status`, whose number it shows.
std::string offline_page_html(const OfflinePage& page, fw::WebErrorStatus web_error_status);

// Installs the page on `window`'s native webview: the built-in error page is switched off and
// every failed (not cancelled) navigation shows this page instead.
[[nodiscard]] fw::Status install_offline_page(fw::Window& window, OfflinePage page);

}  // namespace tilvo
