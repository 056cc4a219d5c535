#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "main/startup/setup_shell.h"

namespace tilvo {
namespace {

namespace fs = std::filesystem;

TEST(BootLanguage, LastTokenMustBeAnUnsigned32BitDecimal) {
  struct Case {
    std::string output;
    std::optional<std::uint32_t> number;
  };
  const Case cases[] = {
      {"\r\nHKEY_CURRENT_USER\\Software\\tilvo\\Velmiran\r\n    Installer Language    REG_SZ    "
       "1065\r\n\r\n",
       1065},
      {"1033", 1033},
      {"+1025", 1025},
      {"-1025", std::nullopt},
      {"+", std::nullopt},
      {"0x429", std::nullopt},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {" \t\r\n", std::nullopt},
      {"ERROR: The system was unable to find the specified registry key or value.", std::nullopt},
      {"value 1065\u3000", 1065},  // ideographic space is white space
      {"value\u00a01065", 1065},   // so is the no-break space
      {"1065\xff", std::nullopt},  // the invalid byte decodes into the token
      {"\xff 1065", 1065},
  };
  for (const auto& c : cases) EXPECT_EQ(installer_language_number(c.output), c.number) << c.output;
}

TEST(BootLanguage, PrimaryLanguageChoosesTheText) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {1065, "fa"}, {1033, "en"}, {1025, "ar"}, {3073, "ar"},
      {2057, "en"}, {1031, ""},   {0, ""},      {0x10429, "fa"},
  };
  for (const auto& [id, lang] : cases) EXPECT_EQ(boot_language_for(id), lang) << id;
}

TEST(BootLanguage, KeysComeFromPublisherThenTheIdentifiersSecondPiece) {
  fw::Config config;
  config.product_name = "Velmiran";
  config.identifier = "example.tilvo.yq-korvane";
  EXPECT_EQ(boot_language_keys(config),
            std::vector<std::string>{"HKCU\\Software\\tilvo\\Velmiran"});

  config.publisher = "Maker";
  EXPECT_EQ(boot_language_keys(config),
            (std::vector<std::string>{"HKCU\\Software\\Maker\\Velmiran",
                                      "HKCU\\Software\\tilvo\\Velmiran"}));

  config.publisher.reset();
  config.identifier = "single";
  EXPECT_TRUE(boot_language_keys(config).empty());
  config.identifier = "a..b";  // an empty piece is a piece
  config.product_name.clear();
  EXPECT_EQ(boot_language_keys(config), std::vector<std::string>{"HKCU\\Software\\\\"});
}

// A fake `reg` on PATH: records its arguments, one per line, and answers per key from files.
class FakeReg : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tilvo-reg-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream script(dir_ / "reg");
    script << "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \""
           << (dir_ / "calls").string()
           << "\"\n"
              "f=\""
           << dir_.string()
           << "/answer-$(printf '%s' \"$2\" | tr -c 'A-Za-z0-9' _)\"\n"
              "[ -f \"$f\" ] && cat \"$f\"\n"
              "exit 1\n";
    script.close();
    fs::permissions(dir_ / "reg", fs::perms::owner_all);
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  void answer(const std::string& key, const std::string& output) {
    std::string name;
    for (char c : key) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::ofstream(dir_ / ("answer-" + name)) << output;
  }
  std::string calls() {
    std::ifstream in(dir_ / "calls");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fw::Config config() {
    fw::Config c;
    c.product_name = "Velmiran";
    c.identifier = "example.tilvo.yq-korvane";
    c.publisher = "Maker";
    return c;
  }
  fs::path dir_;
  std::string saved_path_;
};

TEST_F(FakeReg, RunsRegWithTheQueryArgumentsPerCandidate) {
  EXPECT_EQ(read_boot_language(config()), "");
  EXPECT_EQ(calls(),
            "query\nHKCU\\Software\\Maker\\Velmiran\n/v\nInstaller Language\n"
            "query\nHKCU\\Software\\tilvo\\Velmiran\n/v\nInstaller Language\n");
}

TEST_F(FakeReg, FirstNumberDecidesEvenWhenItIsNoKnownLanguage) {
  answer("HKCU\\Software\\Maker\\Velmiran", "    Installer Language    REG_SZ    1031\r\n");
  answer("HKCU\\Software\\tilvo\\Velmiran", "    Installer Language    REG_SZ    1065\r\n");
  EXPECT_EQ(read_boot_language(config()), "");
  EXPECT_EQ(calls().find("tilvo"), std::string::npos);  // the second candidate was never asked
}

TEST_F(FakeReg, ANonNumberFallsThroughToTheNextCandidate) {
  answer("HKCU\\Software\\Maker\\Velmiran", "    Installer Language    REG_SZ    -1065\r\n");
  answer("HKCU\\Software\\tilvo\\Velmiran", "    Installer Language    REG_SZ    +1065\r\n");
  EXPECT_EQ(read_boot_language(config()), "fa");
}

TEST(BootLanguage, MissingRegGivesTheEmptyLanguage) {
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent-tilvo-path", 1);
  fw::Config c;
  c.product_name = "Velmiran";
  c.identifier = "example.tilvo.yq-korvane";
  EXPECT_EQ(read_boot_language(c), "");
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace tilvo
