#include "main/own_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "build_settings.h"

namespace tilvo {
namespace {

TEST(OwnPage, MainWindowOnThePanelHostOverHttpsOnly) {
  const std::string host = build::kAppHost;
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
    EXPECT_EQ(is_own_page_at(c.label, c.url), c.own) << c.label << " " << c.url.value_or("<none>");
  }
}

}  // namespace
}  // namespace tilvo
