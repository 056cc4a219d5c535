// libFuzzer target for the parsers that read text other programs or pages wrote: the stored
// record, the signed-out marker and the hand-off's next path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared-signin/src/shared_record.h"
#include "shared-signin/src/signed_out_marker.h"
#include "shared-signin/src/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto record = tilvo::signin::parse_shared_record(text)) {
    // Whatever loads must obey the record rules and survive its own round trip.
    if (record->v != 1 || !tilvo::signin::is_valid_user_id(record->user_id) ||
        !tilvo::signin::is_valid_refresh_token(record->refresh_token)) {
      std::abort();
    }
    if (tilvo::signin::parse_shared_record(record->to_json()) != record) std::abort();
  }

  const std::int64_t marker = tilvo::signin::parse_signed_out_at(text);
  if (marker != 0 && tilvo::signin::parse_signed_out_at(std::to_string(marker)) != marker) {
    std::abort();
  }

  const std::string path = tilvo::signin::sanitize_next_path(text);
  // Always a path on the same site: one leading "/", never two.
  if (path.empty() || path[0] != '/' || path.starts_with("//")) std::abort();
  return 0;
}
