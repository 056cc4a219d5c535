#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fw::platform {
namespace {

struct Primary {
  std::string_view code;  // ISO 639 code as it appears in a POSIX locale name
  std::uint16_t id;       // Windows primary language identifier
};

// Primary languages of the Windows language identifiers, for the languages desktops commonly
// run in.
constexpr std::array kPrimaries{
    Primary{"ar", 0x01}, Primary{"bg", 0x02}, Primary{"ca", 0x03}, Primary{"zh", 0x04},
    Primary{"cs", 0x05}, Primary{"da", 0x06}, Primary{"de", 0x07}, Primary{"el", 0x08},
    Primary{"en", 0x09}, Primary{"es", 0x0a}, Primary{"fi", 0x0b}, Primary{"fr", 0x0c},
    Primary{"he", 0x0d}, Primary{"hu", 0x0e}, Primary{"is", 0x0f}, Primary{"it", 0x10},
    Primary{"ja", 0x11}, Primary{"ko", 0x12}, Primary{"nl", 0x13}, Primary{"nb", 0x14},
    Primary{"no", 0x14}, Primary{"nn", 0x14}, Primary{"pl", 0x15}, Primary{"pt", 0x16},
    Primary{"ro", 0x18}, Primary{"ru", 0x19}, Primary{"hr", 0x1a}, Primary{"sr", 0x1a},
    Primary{"sk", 0x1b}, Primary{"sq", 0x1c}, Primary{"sv", 0x1d}, Primary{"th", 0x1e},
    Primary{"tr", 0x1f}, Primary{"ur", 0x20}, Primary{"id", 0x21}, Primary{"uk", 0x22},
    Primary{"be", 0x23}, Primary{"sl", 0x24}, Primary{"et", 0x25}, Primary{"lv", 0x26},
    Primary{"lt", 0x27}, Primary{"tg", 0x28}, Primary{"fa", 0x29}, Primary{"vi", 0x2a},
    Primary{"hy", 0x2b}, Primary{"az", 0x2c}, Primary{"eu", 0x2d}, Primary{"mk", 0x2f},
    Primary{"af", 0x36}, Primary{"ka", 0x37}, Primary{"hi", 0x39}, Primary{"ms", 0x3e},
    Primary{"kk", 0x3f}, Primary{"ky", 0x40}, Primary{"sw", 0x41}, Primary{"uz", 0x43},
    Primary{"bn", 0x45}, Primary{"pa", 0x46}, Primary{"ta", 0x49}, Primary{"te", 0x4a},
    Primary{"mr", 0x4e}, Primary{"mn", 0x50}, Primary{"gl", 0x56}, Primary{"ps", 0x63},
    Primary{"ku", 0x92},
};

struct Regional {
  std::string_view locale;  // language_TERRITORY
  std::uint16_t id;
};

// Territories whose identifier is not the language's default sub-language.
constexpr std::array kRegionals{
    Regional{"ar_IQ", 0x0801}, Regional{"ar_EG", 0x0c01}, Regional{"ar_AE", 0x3801},
    Regional{"zh_CN", 0x0804}, Regional{"zh_TW", 0x0404}, Regional{"zh_HK", 0x0c04},
    Regional{"de_AT", 0x0c07}, Regional{"de_CH", 0x0807}, Regional{"en_GB", 0x0809},
    Regional{"en_AU", 0x0c09}, Regional{"en_CA", 0x1009}, Regional{"en_IN", 0x4009},
    Regional{"es_MX", 0x080a}, Regional{"es_ES", 0x0c0a}, Regional{"fr_BE", 0x080c},
    Regional{"fr_CA", 0x0c0c}, Regional{"fr_CH", 0x100c}, Regional{"pt_PT", 0x0816},
    Regional{"pt_BR", 0x0416}, Regional{"sr_RS", 0x241a}, Regional{"nn_NO", 0x0814},
    Regional{"fa_IR", 0x0429}, Regional{"ps_AF", 0x0463},
};

constexpr std::uint16_t kSublangDefault = 0x01;

// The first locale variable that is set to something, as POSIX orders them for messages.
std::string_view locale_name() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return {};
}

}  // namespace

std::uint16_t user_default_ui_language() {
  std::string_view name = locale_name();
  // "fa_IR.UTF-8@modifier": drop the codeset and modifier.
  name = name.substr(0, name.find_first_of(".@"));
  std::string_view lang = name.substr(0, name.find_first_of("_-"));
  if (lang.empty() || lang == "C" || lang == "POSIX") return 0;

  std::string territory_form(name);
  std::replace(territory_form.begin(), territory_form.end(), '-', '_');
  for (const auto& r : kRegionals) {
    if (r.locale == territory_form) return r.id;
  }
  for (const auto& p : kPrimaries) {
    if (p.code == lang) return static_cast<std::uint16_t>((kSublangDefault << 10) | p.id);
  }
  return 0;
}

std::filesystem::path temp_dir() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return std::filesystem::path(t);
  return std::filesystem::path("/tmp");
}

}  // namespace fw::platform
