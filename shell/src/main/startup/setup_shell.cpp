/*
 * Turns the launch options into a running main window. setup_shell starts the sign-in step on its
 * own thread, and meanwhile reads the installer's language through reg and prepares the window
 * with its page script. It then waits for the address the sign-in step answers, opens the window
 * there, and attaches the offline page and the sign-out watch.
 */
#include "main/startup/setup_shell.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <exception>
#include <future>

#include "main/commands/update/update_commands.h"
#include "main/pages/offline_page.h"
#include "main/pages/page_script.h"
#include "process/process.h"
#include "runtime/fatal.h"
#include "runtime/thread.h"
#include "signin/program/signin_hooks.h"
#include "url/url.h"

namespace tilvo {
namespace {

bool starts_with_http(std::string_view text) { return text.starts_with("http"); }

// Keeps empty pieces and gives at least one: "a..b" becomes "a", "", "b", and an empty text
// becomes one empty piece.
std::vector<std::string> split_dots(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (true) {
    const auto dot = text.find('.', from);
    // For the last piece dot is npos; the count is then far too large and substr cuts it at the
    // end of the text.
    pieces.emplace_back(text.substr(from, dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return pieces;
}

// The start-up sign-in on a thread of its own; its answer comes through the future. A thread
// that cannot start ends the program, as every other thread of the shell does.
std::future<std::string> start_signin_step(std::string start_address) {
  std::promise<std::string> answer;
  auto first_address = answer.get_future();
  auto started = fw::runtime::spawn_detached(
      fw::runtime::kDefaultThreadStackBytes,
      [answer = std::move(answer), start_address = std::move(start_address)]() mutable {
        try {
          answer.set_value(signin::startup_signin_step(start_address));
        } catch (...) {
          // Carried over to the waiting thread, where get() throws it again; an exception leaving
          // this thread's function would terminate the process.
          answer.set_exception(std::current_exception());
        }
      });
  if (!started) fw::fatal("failed to spawn thread: " + started.error());
  return first_address;
}

}  // namespace

// With publisher "Pub", identifier "org.maker.app" and product name "App" the keys are
// HKCU\Software\Pub\App and then HKCU\Software\maker\App. An identifier without a dot adds no key.
std::vector<std::string> boot_language_keys(const fw::Config& config) {
  std::vector<std::string> candidates;
  if (config.publisher) candidates.push_back(*config.publisher);
  if (auto pieces = split_dots(config.identifier); pieces.size() >= 2)
    candidates.push_back(pieces[1]);
  std::vector<std::string> keys;
  for (const auto& candidate : candidates) {
    keys.push_back("HKCU\\Software\\" + candidate + "\\" + config.product_name);
  }
  return keys;
}

std::optional<std::uint32_t> installer_language_number(std::string_view reg_output) {
  // Decoding replaces invalid sequences with U+FFFD; tokens are split at Unicode white space.
  const auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(reg_output.data(), static_cast<std::int32_t>(reg_output.size())));
  // Works backwards: first past the trailing white space, then to the start of the last token.
  // Output ending in "REG_SZ    1065" and a line break gives "1065".
  std::int32_t end = text.length();
  while (end > 0 && u_isUWhiteSpace(text.char32At(end - 1))) end = text.moveIndex32(end, -1);
  if (end == 0) return std::nullopt;
  std::int32_t begin = end;
  while (begin > 0 && !u_isUWhiteSpace(text.char32At(begin - 1)))
    begin = text.moveIndex32(begin, -1);
  std::string token;
  text.tempSubStringBetween(begin, end).toUTF8String(token);

  std::string_view digits = token;
  // from_chars takes no leading plus sign, so one is dropped here; a second one fails the digit
  // check below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // All characters are digits by now, so what is left to catch is overflow: 4294967296 does not
  // fit and gives nothing.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string boot_language_for(std::uint32_t language_id) {
  // The low ten bits hold the primary language, the bits above them the regional variant. 1065 is
  // 0x429, which leaves 0x29 and gives "fa"; 1033 is 0x409 and gives "en".
  switch (language_id & 0x3FF) {
    case 0x29:
      return "fa";
    case 0x09:
      return "en";
    case 0x01:
      return "ar";
    default:
      return "";
  }
}

std::string read_boot_language(const fw::Config& config) {
  for (const auto& key : boot_language_keys(config)) {
    fw::process::Command reg{.program = "reg",
                             .args = {"query", key, "/v", "Installer Language"},
                             .in = fw::process::Stdio::Null,
                             .out = fw::process::Stdio::Piped,
                             .err = fw::process::Stdio::Piped};
    const auto output = fw::process::run_output(reg);
    // A reg that could not be run counts like a key without a number: the next key is tried. The
    // first number found decides, even when its language maps to "".
    if (!output) continue;
    if (const auto number = installer_language_number(output->out))
      return boot_language_for(*number);
  }
  return "";
}

fw::WebviewUrl main_window_url(const std::string& initial_address) {
  if (!starts_with_http(initial_address)) return fw::WebviewUrl::app("index.html");
  const auto parsed = fw::url::Url::parse(initial_address);
  if (!parsed) fw::fatal("invalid start address");
  return fw::WebviewUrl::external(*parsed);
}

fw::WindowOptions main_window_settings(const LaunchOptions& options,
                                       std::string_view boot_language) {
  fw::WindowOptions window;
  window.label = "main";
  window.title = options.title;
  window.width = 1280;
  window.height = 800;
  window.min_inner_size = std::pair{480.0, 360.0};
  window.maximized = true;
  window.visible = true;
  // The script gets the start address from the launch options, since the sign-in step's answer is
  // not known yet when these settings are made.
  window.initialization_scripts = {main_window_script(options.start_address, boot_language)};
  return window;
}

fw::Status setup_shell(fw::AppHandle& app, LaunchOptions options) {
  app.manage(DownloadSlot{});  // leaves a slot that is already there

  // The sign-in step reads the credential store and may call the service; meanwhile the main
  // window and its webview are made, hidden and on no page until the first address is known.
  auto first_address = start_signin_step(options.start_address);
  const std::string boot_language = read_boot_language(app.config());
  auto prepared = app.prepare_window(main_window_settings(options, boot_language));
  // Waits for the sign-in thread before looking at the prepared window, so a preparation error is
  // reported only after that step has finished. An exception from the step is thrown again here.
  const std::string initial_address = first_address.get();
  if (!prepared) return std::unexpected(prepared.error());

  auto window = std::move(*prepared).open(main_window_url(initial_address));
  if (!window) return std::unexpected(window.error());

  // Decided by the start address, not by the address the sign-in step answered, and the retry
  // leads back to the start address too.
  if (starts_with_http(options.start_address)) {
    // Without a reachable native webview the webview's own error page stays.
    (void)install_offline_page(
        *window, OfflinePage{.title = options.title, .retry_url = options.start_address});
  }

  signin::register_signout_watch(*window, options.start_address);
  return {};
}

}  // namespace tilvo
