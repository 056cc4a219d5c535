// The text of the main window's offline page, built without any webview.
#pragma once

#include <string>
#include <string_view>

namespace tilvo {

// "&", "<", ">" and '"' replaced by their entities, in that order; a single quote is kept.
std::string html_escape(std::string_view text);

// "کدِ خطا · error " followed by the web error status in decimal.
std::string error_code_text(int web_error_status);

// A double-quoted JavaScript string literal whose value is `text` and which cannot end a
// script element or a line: only ASCII letters, digits and a few harmless marks are written
// as themselves, everything else as \uXXXX (UTF-16 units; a malformed UTF-8 byte as U+FFFD).
std::string script_string_literal(std::string_view text);

// The whole page for a window titled `title` that retries `retry_url`.
std::string offline_markup(std::string_view title, std::string_view retry_url,
                           int web_error_status);

}  // namespace tilvo
