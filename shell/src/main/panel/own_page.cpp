#include "main/panel/own_page.h"

#include "main/panel/panel_address.h"

namespace tilvo {

bool is_own_page_at(std::string_view label, const std::optional<std::string>& current_url,
                    std::string_view caller_origin) {
  // Always the built-in address: a command-line address may only differ in what is not compared.
  return label == "main" && current_url && is_panel_host_address(*current_url) &&
         is_panel_host_address(caller_origin);
}

bool is_own_page(const fw::Invoke& call) {
  std::optional<std::string> url;
  if (auto current = call.window.current_url()) url = std::move(*current);
  return is_own_page_at(call.window.label(), url, call.caller.origin);
}

}  // namespace tilvo
