// Parse time of URL inputs of growing size, one line per input shape and size. Linear parsing
// shows as a flat nanoseconds-per-byte column; a quadratic step doubles it with each size.
// Usage: url_bench [max_bytes]   (default 1 MiB)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

using Clock = std::chrono::steady_clock;

// Appends whole units until the size is reached, so a multi-byte character is never cut and the
// result may run over: a 9-byte unit with 20 bytes asked gives 27. The extra unit in the
// reservation covers that.
std::string repeat(const std::string& unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// One kind of input: `make` builds it from a target size for its repeated part, and `base`, where
// set, is the address it is resolved against.
struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> make;
  const char* base;  // nullptr for none
};

// Parsed sizes are summed here so that no parse can be left out as unused.
volatile std::size_t g_sink = 0;

// Returns the median of five parses, the third after sorting. Only the parse lies between the two
// clock readings; reading the result and destroying it come after. A refused input is timed like
// an accepted one and adds 0 to the sink.
double seconds_per_parse(const std::string& input, const fw::url::Url* base) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    const auto url = fw::url::Url::parse(input, base);
    const auto stop = Clock::now();
    g_sink = g_sink + (url ? url->pathname().size() : 0);
    runs.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t max_bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : (1u << 20);
  // Each shape grows one part of the address. The fixed prefix and suffix come on top of the
  // requested size, and "controls stripped" repeats two parts, so its input is about twice as
  // long.
  const Shape shapes[] = {
      {"plain path", [](std::size_t n) { return "https://x/" + repeat("abcdefgh/", n); }, nullptr},
      {"encoded path", [](std::size_t n) { return "https://x/" + repeat("\xC3\xA9 <>", n); },
       nullptr},
      {"dot segments", [](std::size_t n) { return "https://x/" + repeat("a/../", n); }, nullptr},
      {"encoded dots", [](std::size_t n) { return "https://x/" + repeat("%2e%2E/b/", n); },
       nullptr},
      {"query", [](std::size_t n) { return "https://x/?" + repeat("k=v&'\"", n); }, nullptr},
      {"fragment", [](std::size_t n) { return "https://x/#" + repeat("f `", n); }, nullptr},
      {"user info @", [](std::size_t n) { return "https://" + repeat("u:p@", n) + "x/"; }, nullptr},
      {"host labels", [](std::size_t n) { return "https://" + repeat("abc.", n) + "com/"; },
       nullptr},
      {"idna host", [](std::size_t n) { return "https://" + repeat("b\xC3\xBC.", n) + "de/"; },
       nullptr},
      {"ideographic stops",
       [](std::size_t n) { return "https://" + repeat("\xC3\xBC\xE3\x80\x82", n) + "de/"; },
       nullptr},
      {"right-to-left host",
       [](std::size_t n) { return "https://" + repeat("\xD7\x90\xD7\x91.", n) + "com/"; }, nullptr},
      {"port zeros", [](std::size_t n) { return "https://x:" + repeat("0", n) + "1/"; }, nullptr},
      {"opaque path", [](std::size_t n) { return "sc:" + repeat("a b ", n); }, nullptr},
      {"relative", [](std::size_t n) { return repeat("../a/", n); }, "https://x/a/b/c/d"},
      {"file backslashes", [](std::size_t n) { return "file:" + repeat("\\C|\\", n); }, nullptr},
      {"controls stripped",
       [](std::size_t n) { return repeat(" ", n) + "https://x/" + repeat("\t\n", n); }, nullptr},
      {"no scheme", [](std::size_t n) { return repeat("abcdefgh", n) + ":"; }, nullptr},
  };
  std::printf("%-18s %10s %12s %10s\n", "shape", "bytes", "ms/parse", "ns/byte");
  for (const Shape& shape : shapes) {
    // The base is parsed once, outside the timed span.
    const auto base = shape.base ? fw::url::Url::parse(shape.base) : std::nullopt;
    // Four sizes, each double the last: with the default limit 128, 256 and 512 KiB, then 1 MiB.
    for (std::size_t n = max_bytes / 8; n <= max_bytes; n *= 2) {
      const std::string input = shape.make(n);
      const double s = seconds_per_parse(input, base ? &*base : nullptr);
      // The per-byte figure divides by the real input length, not by n: 2 ms for 1048576 bytes
      // prints as 1.91 ns/byte.
      std::printf("%-18s %10zu %12.3f %10.2f\n", shape.name, input.size(), s * 1e3,
                  s * 1e9 / static_cast<double>(input.size()));
    }
  }

  // Everyday addresses, the kind every navigation check parses.
  const char* everyday[] = {
      "https://app.tilvo.example/app/yq-korvane?standalone=1&sv=1.0.0.14",
      "https://b\xC3\xBC\x63her.tilvo.example:8443/a/./b/../c?q=%20x#frag",
      "../other/page?x=1",
  };
  // Only the third address needs this base; its "../" climbs out of the base's folder, giving the
  // path /app/other/page. The two absolute ones are parsed with it all the same.
  const auto base = fw::url::Url::parse("https://app.tilvo.example/app/yq-korvane/index.html");
  // One parse of a short address is too brief to time alone, so the whole loop is timed and
  // divided by the count.
  constexpr int kRounds = 100000;
  for (const char* address : everyday) {
    const auto start = Clock::now();
    std::size_t bytes = 0;
    for (int i = 0; i < kRounds; ++i) {
      const auto url = fw::url::Url::parse(address, &*base);
      // Here href() and the destruction of each result fall inside the measured time, unlike in
      // seconds_per_parse. The printed byte total keeps the results in use.
      bytes += url ? url->href().size() : 0;
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-66s %8.0f ns/parse (%zu bytes out)\n", address, s * 1e9 / kRounds, bytes);
  }
  return 0;
}
