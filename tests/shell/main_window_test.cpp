#include <gtest/gtest.h>

#include <string>

#include "main/pages/page_script.h"
#include "main/startup/setup_shell.h"

namespace tilvo {
namespace {

const LaunchOptions kOptions{.title = "Velmiran",
                             .start_address = "https://app.example/app/x?a=\"1\""};

TEST(MainWindow, SettingsForAnHttpAddress) {
  const fw::WindowOptions w = main_window_settings(kOptions, "fa");
  const fw::WebviewUrl url = main_window_url("https://app.example/sso?ticket=t");
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(url.kind, fw::WebviewUrl::Kind::External);
  EXPECT_EQ(url.value, "https://app.example/sso?ticket=t");
  EXPECT_EQ(w.title, "Velmiran");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_inner_size, (std::pair{480.0, 360.0}));
  EXPECT_TRUE(w.maximized);
  EXPECT_TRUE(w.visible);
  // One script, always carrying the start address, also when the window opens elsewhere.
  ASSERT_EQ(w.initialization_scripts.size(), 1u);
  EXPECT_EQ(w.initialization_scripts[0], main_window_script(kOptions.start_address, "fa"));
}

TEST(MainWindow, AddressesNotBeginningWithHttpOpenTheOwnPage) {
  for (const std::string address :
       {"HTTPS://app.example/app/x", "  https://app.example/", "index.html", ""}) {
    const fw::WebviewUrl url = main_window_url(address);
    EXPECT_EQ(url.kind, fw::WebviewUrl::Kind::App) << address;
    EXPECT_EQ(url.value, "index.html") << address;
  }
}

TEST(MainWindowDeathTest, AnHttpAddressThatDoesNotParseIsFatal) {
  EXPECT_EXIT(main_window_url("https://[broken/"), testing::ExitedWithCode(101),
              "invalid start address");
  EXPECT_EXIT(main_window_url("httpx"), testing::ExitedWithCode(101), "invalid start address");
}

}  // namespace
}  // namespace tilvo
