/*
 * Serves the built-in page from a map of paths to spans over brotli data linked into the program.
 * The constructor fills the map, get looks up a path and unpacks its bytes into a new vector, and
 * iter hands out the bytes still compressed. The spans own nothing and rely on the array's static
 * storage.
 */
#include "context/embedded_assets.h"

#include <brotli/decode.h>

#include <cstddef>
#include <cstdio>

extern const char index_html_br[];
extern const std::size_t index_html_br_size;

namespace tilvo {

namespace {

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The starting value forces a first pass. A page of 10000 bytes takes at least three, since one
  // pass yields at most 4096. All input is supplied at once, so a request for more input means a
  // truncated stream, ends the loop and counts as failure.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[4096];
    std::uint8_t* next_out = chunk;
    std::size_t avail_out = sizeof chunk;
    result =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    // Only a corrupted build could get here; say so rather than serve a truncated page.
    std::fputs("embedded asset does not decompress\n", stderr);
    return std::nullopt;
  }
  return out;
}

}  // namespace

EmbeddedAssetTable::EmbeddedAssetTable() {
  files_.emplace("/index.html", std::span(reinterpret_cast<const std::uint8_t*>(index_html_br),
                                          index_html_br_size));
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view path) const {
  const auto it = files_.find(path);
  // The match is exact: "/index.html" is found, "index.html" and "/" are not.
  if (it == files_.end()) return std::nullopt;
  return decompress(it->second);
}

std::vector<std::pair<std::string, std::span<const std::uint8_t>>> EmbeddedAssetTable::iter()
    const {
  return {files_.begin(), files_.end()};
}

std::vector<std::string> EmbeddedAssetTable::csp_hashes(std::string_view) const { return {}; }

}  // namespace tilvo
