#include "main/commands/speech/speech_engine.h"

#include <algorithm>
#include <cerrno>

#include "main/commands/speech/speech_args.h"
#include "process/process.h"

namespace tilvo::speech {
namespace {

void cancel(const std::string& engine) {
  // The cancel's own failure is of no interest: there may be nothing to cancel.
  (void)fw::process::run_wait({engine, {"-C"}});
}

}  // namespace

std::optional<std::string> probe_engine() {
  fw::process::Command which{"which", {kEngineProgram}};
  which.out = fw::process::Stdio::Null;
  which.err = fw::process::Stdio::Null;
  auto status = fw::process::run_wait(which);
  if (status && *status == 0) return std::string(kEngineProgram);
  return std::nullopt;
}

bool cached_available(BackendCache& cache) {
  if (!cache.computed) {
    cache.available = probe_engine().has_value();
    cache.computed = true;
  }
  return cache.available;
}

std::expected<void, std::string> speak(const SpeakRequest& request) {
  auto engine = probe_engine();
  if (!engine) return std::unexpected(std::string(kNoBackend));
  std::string_view text = first_code_points(request.text, kMaxSpokenCodePoints);
  if (is_blank(text)) return {};
  std::optional<std::string> lang;
  if (request.lang) lang = language_code(*request.lang);
  fw::process::Command say{*engine, speak_arguments(rate_value(request.rate), lang, text)};
  // An argument cannot carry a NUL: the engine would say the text cut there as if it were whole.
  // Such a request starts nothing, not even the cancel.
  if (std::ranges::any_of(say.args, [](const std::string& arg) { return arg.contains('\0'); }))
    return std::unexpected(fw::process::os_error_text(EINVAL));
  cancel(*engine);
  say.out = fw::process::Stdio::Null;
  say.err = fw::process::Stdio::Null;
  return fw::process::spawn_detached(say);
}

void stop() {
  if (auto engine = probe_engine()) cancel(*engine);
}

}  // namespace tilvo::speech
