#include "main/own_page.h"

#include "build_settings.h"
#include "url/url.h"

namespace tilvo {

bool is_own_page_at(std::string_view label, const std::optional<std::string>& current_url) {
  // Always the built-in address: a command-line address may only differ in what is not compared.
  const auto panel = fw::url::Url::parse(build::kPanelAddress);
  if (!panel || !current_url) return false;
  const auto here = fw::url::Url::parse(*current_url);
  if (!here) return false;
  return here->scheme() == "https" && here->hostname() == panel->hostname() && label == "main";
}

bool is_own_page(const fw::Window& window) {
  std::optional<std::string> url;
  if (auto current = window.current_url()) url = std::move(*current);
  return is_own_page_at(window.label(), url);
}

}  // namespace tilvo
