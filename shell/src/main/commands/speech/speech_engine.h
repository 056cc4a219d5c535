// Speech through the desktop's speech engine, as plain functions over started programs, so the
// page commands stay thin and the road can be exercised without the framework.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace tilvo::speech {

inline constexpr const char* kEngineProgram = "spd-say";
inline constexpr const char* kNoBackend = "no tts backend";

// "spd-say" when `which spd-say` runs and ends with 0, else nothing.
std::optional<std::string> probe_engine();

// Whether an engine was found by the first probe of the process; later calls answer from the
// cache. Touched from one thread only.
struct BackendCache {
  bool computed = false;
  bool available = false;
};
bool cached_available(BackendCache& cache);

struct SpeakRequest {
  std::string text;
  std::optional<std::string> lang;
  std::optional<float> rate;
};

// Cancels what is being said and starts saying the request's text without waiting for it.
// Errors: "no tts backend", or the display text of a failed start (an invalid argument when
// the text or the language code holds a NUL, which no argument list can carry).
[[nodiscard]] std::expected<void, std::string> speak(const SpeakRequest& request);

// Cancels all speech when there is an engine; nothing otherwise.
void stop();

}  // namespace tilvo::speech
