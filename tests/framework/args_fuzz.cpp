// Feeds arbitrary page-call bodies to every argument reader under the keys page commands use:
// a JSON text, or raw bytes when the first byte says so. Readers must answer a value or an
// error naming the key and the command; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"

namespace {
const char* const kKeys[] = {"text", "lang", "rate", "op", "width", "height", "url", "label",
                             "title", "filename", "total", "data", "access", "ticket", ""};

void check(bool ok, const std::string& error, const std::string& key) {
  if (ok) return;
  if (error.find("`" + key + "`") == std::string::npos || error.find("fuzz_cmd") == std::string::npos)
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fw::InvokeBody body;
  if (data[0] & 1) {
    body = fw::InvokeBody::raw(std::vector<std::uint8_t>(data + 1, data + size));
  } else {
    auto j = fw::Json::parse(data + 1, data + size, nullptr, false);
    if (j.is_discarded()) return 0;
    body = fw::InvokeBody(std::move(j));
  }
  fw::Args args("fuzz_cmd", body);
  for (const char* k : kKeys) {
    std::string key(k);
    auto s = args.required_string(key);
    check(s.has_value(), s ? "" : s.error(), key);
    auto os = args.optional_string(key);
    check(os.has_value(), os ? "" : os.error(), key);
    auto d = args.optional_f64(key);
    check(d.has_value(), d ? "" : d.error(), key);
    auto f = args.optional_f32(key);
    check(f.has_value(), f ? "" : f.error(), key);
    auto u = args.optional_u64(key);
    check(u.has_value(), u ? "" : u.error(), key);
  }
  return 0;
}
