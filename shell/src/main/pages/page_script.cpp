#include "main/pages/page_script.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "build_settings.h"

// Embedded at build time by tilvo_shell_page_scripts.
extern const char BRIDGE_SCRIPT[];
extern const std::size_t BRIDGE_SCRIPT_size;

namespace tilvo {
namespace {

// Printable in the sense of a debug string form: no control, format, surrogate, private-use,
// unassigned or separator character, the plain space excepted.
bool is_printable(UChar32 c) {
  if (c == U' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  std::int32_t len = 0;
  U8_APPEND_UNSAFE(buf, len, c);  // c is a scalar value: decoded, or U+FFFD
  out.append(buf, static_cast<std::size_t>(len));
}

bool is_ascii_digit(std::string_view text, std::int32_t at) {
  return static_cast<std::size_t>(at) < text.size() && text[at] >= '0' && text[at] <= '9';
}

}  // namespace

std::string_view bridge_script() { return {BRIDGE_SCRIPT, BRIDGE_SCRIPT_size}; }

std::string quote_js(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) c = 0xFFFD;  // an invalid byte sequence reads back as the replacement character
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case 0:
        // "\0" before a digit would read as a legacy octal escape (an error in strict code).
        out += is_ascii_digit(text, i) ? "\\u{0}" : "\\0";
        continue;
      default:
        break;
    }
    const bool extend = c >= 0x300 && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
    if (extend || !is_printable(c)) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
      out += escaped;
    } else {
      append_utf8(out, c);
    }
  }
  out.push_back('"');
  return out;
}

std::string main_window_script(std::string_view start_address, std::string_view boot_language) {
  std::string out = "window.__TL_PANEL_URL=" + quote_js(start_address) +
                    ";\nwindow.__TL_BOOT_LANG=" + quote_js(boot_language) + ";\n";
  out += bridge_script();
  return out;
}

std::string further_window_script() {
  std::string out = "window.__TL_PANEL_URL=" + quote_js(build::kPanelAddress) + ";\n";
  out += bridge_script();
  return out;
}

}  // namespace tilvo
