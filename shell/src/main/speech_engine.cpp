/*
 * Speaks text by running the speech engine's command line program. Each request looks for the
 * engine anew, stops what is being spoken and then starts a detached process that outlives the
 * call.
 */
#include "speech_engine.h"

#include "process/process.h"
#include "speech_args.h"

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

// The first probe's answer is kept either way, so an engine installed later is not noticed through
// this cache; speak and stop probe for themselves.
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
  // Blank text succeeds before the cancel, so it leaves speech already under way alone.
  if (is_blank(text)) return {};
  cancel(*engine);
  std::optional<std::string> lang;
  if (request.lang) lang = language_code(*request.lang);
  fw::process::Command say{*engine, speak_arguments(rate_value(request.rate), lang, text)};
  say.out = fw::process::Stdio::Null;
  say.err = fw::process::Stdio::Null;
  return fw::process::spawn_detached(say);
}

void stop() {
  if (auto engine = probe_engine()) cancel(*engine);
}

}  // namespace tilvo::speech
