// Fuzzes the update chunk decoder against a plain one-symbol-at-a-time decoder, and the
// installer name rule against the properties every accepted name must have.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/commands/update/base64_chunk.h"
#include "main/commands/update/update_rules.h"

namespace {

// Traps instead of using assert, so the checks stay active when NDEBUG is set, and the fuzzer sees
// the signal as a crash and keeps the input.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Gathers six bits per symbol and emits a byte as soon as eight are there. For "QUI" the values
// 16, 20 and 8 give 0x41 after the second symbol and 0x42 after the third; the two bits left over
// are dropped.
std::optional<std::vector<std::uint8_t>> reference_decode(std::string_view data) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : data) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
      continue;
    } else if (c == '=') {
      // The first '=' ends the input, so whatever follows is not even checked: "QQ==!" decodes to
      // "A".
      break;
    } else {
      return std::nullopt;
    }
    // Old bits are left to fall off the top of acc, because the cast below keeps just the eight
    // wanted.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

bool allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

// The same bytes serve as a chunk and as a file name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  auto decoded = tilvo::update::decode_base64_chunk(input);
  auto expected = reference_decode(input);
  check(decoded.has_value() == expected.has_value());
  if (decoded) check(*decoded == *expected);
  if (!decoded) check(decoded.error() == "bad base64");

  auto name = tilvo::update::installer_name(input);
  if (name) {
    check(!name->empty() && name->size() <= 128);
    check(name->front() != '.' && name->back() != '.');
    for (char c : *name) check(allowed(c));
    // A kept name passes the rule unchanged.
    auto again = tilvo::update::installer_name(*name);
    check(again && *again == *name);
  } else {
    check(name.error() == "bad installer name" || name.error() == "unsupported installer kind");
  }
  return 0;
}
