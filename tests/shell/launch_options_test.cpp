#include "main/startup/launch_options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "build_settings.h"
#include "main/cli_options.h"

namespace tilvo {
namespace {

const std::string kPanel = tilvo::build::kPanelAddress;
const std::string kHost = tilvo::build::kAppHost;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(CliOptions, OnlyWholeExactArgumentsCountAndStateWins) {
  struct Case {
    std::vector<std::string> args;
    CliOption expected;
  };
  const std::vector<Case> cases = {
      {{"prog"}, CliOption::None},
      {{"prog", "--tilvo-signin-state"}, CliOption::SigninState},
      {{"prog", "--tilvo-signout"}, CliOption::Signout},
      {{"prog", "--tilvo-signout", "--tilvo-signin-state"}, CliOption::SigninState},
      {{"prog", "--tilvo-signin-state", "--tilvo-signout"}, CliOption::SigninState},
      {{"prog", "https://" + kHost + "/app/x", "--tilvo-signout"}, CliOption::Signout},
      {{"prog", "--TILVO-SIGNOUT"}, CliOption::None},
      {{"prog", "--tilvo-signout=1"}, CliOption::None},
      {{"prog", " --tilvo-signout"}, CliOption::None},
      {{"--tilvo-signout"}, CliOption::Signout},  // even in the program's own place
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan_cli_options(c.args), c.expected) << testing::PrintToString(c.args);
  }
}

TEST(StartAddress, AcceptsOnlyHttpsOnThePanelHostAndKeepsTheText) {
  struct Case {
    std::string argument;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"http://" + kHost + "/app/yq-korvane", false},
      {"https://" + kHost + ":8443/other/path?q=1#frag", true},
      {"HTTPS://" + kHost + "/app/yq-korvane", true},
      {"https://" + upper(kHost) + "/x", true},
      {"https://sub." + kHost + "/", false},
      {"https://user:pw@" + kHost + "/app/x", true},
      {"   https://" + kHost + "/app/x", true},
      {"https://" + std::string(tilvo::build::kOtherHost) + "/", false},
      {"--TILVO-SIGNOUT", false},
      {"--tilvo-signout=1", false},
      {"not a url", false},
      {"https:///nohost", false},
      {"", false},
      {"https://" + kHost + "/\xff", false},  // not UTF-8: the parser would turn it into U+FFFD
      {"https://" + kHost + "/\xc3\xa9t\xc3\xa9", true},  // well-formed UTF-8 is free
  };
  for (const auto& c : cases) {
    const std::vector<std::string> args = {"prog", c.argument};
    EXPECT_EQ(settle_start_address(args), c.accepted ? c.argument : kPanel) << c.argument;
  }
}

TEST(StartAddress, NoArgumentOrLaterArgumentsGiveThePanelAddress) {
  EXPECT_EQ(settle_start_address(std::vector<std::string>{"prog"}), kPanel);
  EXPECT_EQ(settle_start_address(std::vector<std::string>{}), kPanel);
  const std::vector<std::string> later = {"prog", "nothing", "https://" + kHost + "/app/x"};
  EXPECT_EQ(settle_start_address(later), kPanel);
}

TEST(PanelAddress, IsTheBuiltInHttpsAddressOfThePanel) {
  EXPECT_EQ(panel_address(), "https://" + kHost + "/app/yq-korvane?standalone=1&sv=1.0.0.14");
}

TEST(WindowTitle, PersianForEveryPersianSublanguage) {
  struct Case {
    std::uint16_t language;
    const char* title;
  };
  const Case cases[] = {
      {0x0429, "ولمیران"},
      {0x0829, "ولمیران"},
      {0x0029, "ولمیران"},
      {0x0409, "Velmiran"},
      {0x0401, "Velmiran"},
      {0x0000, "Velmiran"},
      {0x0429 ^ 0x0400 ^ 0x0800, "ولمیران"},
      {0x042A, "Velmiran"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_title_for(c.language), c.title) << std::hex << c.language;
}

TEST(WindowTitle, FollowsTheLocaleOfTheUser) {
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  ::setenv("LC_ALL", "fa_IR.UTF-8", 1);
  EXPECT_EQ(window_title(), "ولمیران");
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(window_title(), "Velmiran");
  if (saved)
    ::setenv("LC_ALL", keep.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace tilvo
