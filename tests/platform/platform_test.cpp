#include "platform/platform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace {

using tilvo::test::ScopedEnv;

struct LocaleCase {
  std::optional<std::string> lc_all, lc_messages, lang;
  std::uint16_t expected;
};

class UiLanguage : public testing::TestWithParam<LocaleCase> {};

TEST_P(UiLanguage, FollowsTheLocaleVariables) {
  const auto& c = GetParam();
  ScopedEnv a("LC_ALL", c.lc_all), m("LC_MESSAGES", c.lc_messages), l("LANG", c.lang);
  EXPECT_EQ(fw::platform::user_default_ui_language(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UiLanguage,
    testing::Values(
        LocaleCase{std::nullopt, std::nullopt, "fa_IR.UTF-8", 0x0429},
        LocaleCase{std::nullopt, std::nullopt, "fa", 0x0429},
        LocaleCase{std::nullopt, std::nullopt, "en_US.UTF-8", 0x0409},
        LocaleCase{std::nullopt, std::nullopt, "en_GB.UTF-8", 0x0809},
        LocaleCase{std::nullopt, std::nullopt, "de_DE.UTF-8@euro", 0x0407},
        LocaleCase{std::nullopt, std::nullopt, "ar_EG.UTF-8", 0x0c01},
        LocaleCase{std::nullopt, std::nullopt, "ar_SA.UTF-8", 0x0401},
        // LC_ALL wins over the others, LC_MESSAGES over LANG; an empty value counts as unset.
        LocaleCase{"fa_IR.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", 0x0429},
        LocaleCase{std::nullopt, "fa_IR.UTF-8", "en_US.UTF-8", 0x0429},
        LocaleCase{"", "", "fa_IR.UTF-8", 0x0429},
        LocaleCase{"", "en_US.UTF-8", "fa_IR.UTF-8", 0x0409},
        // No language: the neutral identifier.
        LocaleCase{std::nullopt, std::nullopt, std::nullopt, 0},
        LocaleCase{std::nullopt, std::nullopt, "C.UTF-8", 0},
        LocaleCase{std::nullopt, std::nullopt, "POSIX", 0},
        LocaleCase{std::nullopt, std::nullopt, "xx_YY.UTF-8", 0}));

TEST(UiLanguage, PrimaryLanguageIsTheLowTenBits) {
  ScopedEnv a("LC_ALL", "fa_AF.UTF-8"), m("LC_MESSAGES", std::nullopt), l("LANG", std::nullopt);
  EXPECT_EQ(fw::platform::user_default_ui_language() & 0x3ff, 0x29);
}

TEST(TempDir, UsesTmpdirElseTmp) {
  {
    ScopedEnv t("TMPDIR", "/var/tmp/somewhere");
    EXPECT_EQ(fw::platform::temp_dir(), std::filesystem::path("/var/tmp/somewhere"));
  }
  {
    ScopedEnv t("TMPDIR", std::nullopt);
    EXPECT_EQ(fw::platform::temp_dir(), std::filesystem::path("/tmp"));
  }
  {
    ScopedEnv t("TMPDIR", "");
    EXPECT_EQ(fw::platform::temp_dir(), std::filesystem::path("/tmp"));
  }
}

}  // namespace
