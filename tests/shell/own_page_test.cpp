#include "main/panel/own_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "build_settings.h"

namespace tilvo {
namespace {

TEST(OwnPage, MainWindowOnThePanelHostOverHttpsOnly) {
  const std::string host = build::kAppHost;
  const std::string panel_origin = "https://" + host;
  struct Case {
    std::string label;
    std::optional<std::string> url;
    bool own;
  };
  const Case cases[] = {
      {"main", std::string(build::kPanelAddress), true},
      {"main", "https://" + host + "/other/path?x=1", true},
      {"main", "https://" + host + ":8443/", true},
      {"main", "https://user:pw@" + host + "/#f", true},
      {"main", "http://" + host + "/app/yq-korvane", false},
      {"main", "https://" + std::string(build::kOtherHost) + "/app/yq-korvane", false},
      {"main", "https://sub." + host + "/", false},
      {"main", "tilvo://localhost/index.html", false},
      {"main", std::nullopt, false},
      {"main", "not a url", false},
      {"tilvo-battle-7", std::string(build::kPanelAddress), false},
      {"Main", std::string(build::kPanelAddress), false},
      {"main ", std::string(build::kPanelAddress), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_page_at(c.label, c.url, panel_origin), c.own)
        << c.label << " " << c.url.value_or("<none>");
  }
}

// The panel is in the main window, and the call comes from one of its documents: only a
// document on the panel host over https is the panel's own page.
TEST(OwnPage, TheCallingDocumentMustBeOnThePanelHostToo) {
  const std::string host = build::kAppHost;
  const std::string panel = std::string(build::kPanelAddress);
  struct Case {
    std::string caller_origin;
    bool own;
  };
  const Case cases[] = {
      {"https://" + host, true},
      {"https://" + host + ":8443", true},
      {"https://sub." + host, false},
      {"https://" + std::string(build::kOtherHost), false},
      {"http://" + host, false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_page_at("main", panel, c.caller_origin), c.own) << c.caller_origin;
  }
}

}  // namespace
}  // namespace tilvo
