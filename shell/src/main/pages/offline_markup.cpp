/*
 * Builds the offline page as one HTML string with its style and script inline, so showing it needs
 * no further request. Outside text enters by two routes: the title and the error code are
 * HTML-escaped, while the retry address becomes a JavaScript string literal, because entities are
 * not decoded inside a script element. For that literal, UTF-8 is decoded to code points and
 * written back as UTF-16 escapes. No state is kept between calls.
 */
#include "main/pages/offline_markup.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace tilvo {

namespace {

// Style rules of the page, in order.
constexpr std::string_view kStyle =
    "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;"
    "font-family:Vazirmatn,\"Segoe UI\",Tahoma,sans-serif}\n"
    "main{min-height:100%;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;gap:14px;padding:24px;text-align:center}\n"
    "h1{font-size:22px;margin:0}\n"
    "p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px}\n"
    ".en{direction:ltr;font-size:13px;color:#7f8ea6}\n"
    "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;background:#2f8f5b;"
    "color:#fff;font-size:15px;cursor:pointer}\n"
    "small{color:#56657d;direction:ltr}\n";

// The last word carries a zero-width non-joiner after its first two letters.
constexpr std::string_view kPersianLine =
    "به کارسازِ تیلوو دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
    "می\u200cکوشیم.";
constexpr std::string_view kEnglishLine =
    "The Tilvo server cannot be reached. Check the internet connection \u2014 we retry every 10 "
    "seconds.";
constexpr std::string_view kRetryButton = "دوباره بکوش \u00b7 Retry";
constexpr std::string_view kErrorCodePrefix = "کدِ خطا \u00b7 error ";

bool written_as_itself(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view(" .:?=_-~%#+,;@!$*()[]").find(c) != std::string_view::npos;
}

void append_unit(std::string& out, std::uint32_t unit) {
  // Six characters and the terminating null fit in the buffer as long as `unit` is at most 0xFFFF,
  // which the callers ensure.
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(unit));
  out += buf;
}

void append_code_point(std::string& out, std::uint32_t cp) {
  // Code points above 0xFFFF need a surrogate pair. U+1F4E1 less 0x10000 is 0xF4E1; its upper bits
  // give 0xD83D and its low ten bits 0xDCE1.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    append_unit(out, 0xD800 + (cp >> 10));
    append_unit(out, 0xDC00 + (cp & 0x3FF));
  } else {
    append_unit(out, cp);
  }
}

// Decodes one UTF-8 sequence at `text[i]`; answers the code point and its length, or
// U+FFFD and 1 for a byte that does not start a well-formed sequence.
std::pair<std::uint32_t, std::size_t> decode_utf8(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t len = 0;
  // `min` is the smallest code point that needs the sequence's length; anything below it is an
  // overlong form. E0 80 AF decodes to 0x2F, under 0x800, and is refused.
  std::uint32_t cp = 0, min = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only values past U+10FFFF,
  // so they fall to the last branch together with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  // Checked before the loop so that a sequence cut off at the end of the text is never read past
  // its end.
  if (i + len > text.size()) return {0xFFFD, 1};
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
  return {cp, len};
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass gives the same result as the four replacements in order, since only the first
  // ("&") could touch the output of the others.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string error_code_text(int web_error_status) {
  return std::string(kErrorCodePrefix) + std::to_string(web_error_status);
}

std::string script_string_literal(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (written_as_itself(c)) {
        out += c;
      } else {
        append_unit(out, static_cast<unsigned char>(c));
      }
      ++i;
      continue;
    }
    // Only bytes from 0x80 up get here. The length is at least 1 even on failure, so the loop
    // always advances, and a malformed sequence such as E0 80 AF yields one U+FFFD for each of its
    // three bytes.
    const auto [cp, len] = decode_utf8(text, i);
    append_code_point(out, cp);
    i += len;
  }
  out += '"';
  return out;
}

std::string offline_markup(std::string_view title, std::string_view retry_url,
                           int web_error_status) {
  const std::string escaped_title = html_escape(title);
  std::string page;
  page += "<!doctype html>\n";
  page += "<html lang=\"fa\" dir=\"rtl\">\n<head>\n";
  page += "<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
  page += "<title>" + escaped_title + "</title>\n";
  page += "<style>\n";
  page += kStyle;
  page += "</style>\n</head>\n<body>\n<main>\n";
  page += "<div style=\"font-size:44px\">\U0001F4E1</div>\n";
  page += "<h1>" + escaped_title + "</h1>\n";
  page += "<p>";
  page += kPersianLine;
  page += "</p>\n<p class=\"en\">";
  page += kEnglishLine;
  page += "</p>\n<button id=\"r\">";
  page += kRetryButton;
  page += "</button>\n<small>" + html_escape(error_code_text(web_error_status)) + "</small>\n";
  page += "</main>\n<script>\n";
  // The literal brings its own double quotes, so none are added here.
  page += "var U = " + script_string_literal(retry_url) + ";\n";
  // replace() takes over the current history entry, so repeated retries do not pile up in the back
  // list.
  page += "function go() { location.replace(U); }\n";
  page += "document.getElementById(\"r\").onclick = go;\n";
  // 10000 milliseconds is the ten seconds that both visible sentences promise; change them
  // together.
  page += "setInterval(go, 10000);\n";
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace tilvo
