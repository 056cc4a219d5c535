#include "main/pages/offline_page.h"

#include <memory>
#include <utility>

#include "main/pages/offline_markup.h"

namespace tilvo {

std::string offline_page_html(const OfflinePage& page, fw::WebErrorStatus web_error_status) {
  return offline_markup(page.title, page.retry_url, std::to_underlying(web_error_status));
}

fw::Status install_offline_page(fw::Window& window, OfflinePage page) {
  auto owned = std::make_shared<const OfflinePage>(std::move(page));
  return window.with_native_webview([owned](fw::NativeWebview& webview) {
    // Failures of these platform calls only leave the webview's own error page in place.
    (void)webview.set_builtin_error_page_enabled(false);
    (void)webview.add_navigation_completed(
        [owned](fw::NativeWebview& sender, const fw::NavigationCompleted& args) {
          // A cancelled navigation was replaced by a newer one (for example a retry overtaken
          // by the next tick), which reports for itself.
          if (args.is_success || args.web_error_status == fw::WebErrorStatus::OperationCancelled) {
            return;
          }
          (void)sender.navigate_to_string(offline_page_html(*owned, args.web_error_status));
        });
  });
}

}  // namespace tilvo
