/*
 * Turns the text sent over the command channel into checked values. read_channel_message compares
 * the key before it looks at any other header field, then checks the header and leaves the rest as
 * a view, so the message must outlive the result. For an invoke, that text goes on to read_call,
 * which copies it, repairs surrogate escapes and parses the JSON. Both readers report failure with
 * fixed texts, and nothing is kept between calls. The two origin functions at the end turn a
 * serialized origin into a page origin and an address into a serialized origin.
 */
#include "app/channel_message.h"

#include <cstdint>

#include "url/ascii.h"
#include "url/url.h"

namespace fw::detail {

namespace {

// Gathers the differences over the whole length instead of stopping at the first, so the time
// taken does not tell how many leading characters were right. A different length does end it at
// once.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Takes the text up to the next space off the front of `rest`.
std::optional<std::string_view> field(std::string_view& rest) {
  auto at = rest.find(' ');
  if (at == std::string_view::npos) return std::nullopt;
  auto f = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return f;
}

// A document token as the framework's world writes it: lower-case hex digits.
bool is_lower_hex(std::string_view s) {
  for (char c : s)
    if (!url::is_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  return !s.empty();
}

// The code unit of a "\uXXXX" escape at `at` (which holds the backslash), or -1.
long escaped_unit(const std::string& s, std::size_t at) {
  // The length test also answers -1 for a position past the end, which lets the caller look for a
  // second half at i + 6 without a check of its own.
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!url::is_hex(s[i])) return -1;
    v = v * 16 + url::hex_value(s[i]);
  }
  return v;
}

bool is_high(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::expected<ChannelMessage, std::string> read_channel_message(std::string_view message,
                                                                std::string_view key) {
  std::string_view rest = message;
  auto given = field(rest);
  if (!given || !same_key(*given, key)) return std::unexpected(std::string(kInvalidKey));
  auto kind = field(rest);
  auto top = field(rest);
  auto document = field(rest);
  auto line = rest.find('\n');
  if (!kind || !top || !document || line == std::string_view::npos)
    return std::unexpected(std::string(kMalformed));
  ChannelMessage m;
  if (*kind == "invoke")
    m.kind = ChannelMessage::Kind::Invoke;
  else if (*kind == "wait")
    m.kind = ChannelMessage::Kind::Wait;
  else if (*kind == "end")
    m.kind = ChannelMessage::Kind::End;
  else
    return std::unexpected(std::string(kMalformed));
  if (*top != "0" && *top != "1") return std::unexpected(std::string(kMalformed));
  if (document->size() > 64 || !is_lower_hex(*document))
    return std::unexpected(std::string(kMalformed));
  m.caller.top = *top == "1";
  m.caller.document = std::string(*document);
  std::string_view origins = rest.substr(0, line);
  // "A B" gives origin A and own origin B, while "A" alone leaves the own origin empty. A trailing
  // space or a third part is malformed.
  if (auto space = origins.find(' '); space != std::string_view::npos) {
    m.caller.own_origin = std::string(origins.substr(space + 1));
    origins = origins.substr(0, space);
    if (m.caller.own_origin.empty() || m.caller.own_origin.find(' ') != std::string::npos)
      return std::unexpected(std::string(kMalformed));
  }
  m.caller.origin = std::string(origins);
  m.text = rest.substr(line + 1);
  return m;
}

void replace_lone_surrogate_escapes(std::string& s) {
  static constexpr char kReplacement[] = "\\ufffd";
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') continue;
    long unit = escaped_unit(s, i);
    if (unit < 0) {
      ++i;  // another escape: its second byte is never the start of one
      continue;
    }
    if (is_high(unit) && is_low(escaped_unit(s, i + 6))) {
      i += 11;  // a whole pair
      continue;
    }
    if (is_high(unit) || is_low(unit)) s.replace(i, 6, kReplacement);
    i += 5;
  }
}

std::expected<Call, std::string> read_call(std::string text) {
  replace_lone_surrogate_escapes(text);
  // With exceptions off, a syntax error gives a discarded value, which is no object either, so the
  // next test covers both cases.
  Json msg = Json::parse(text, nullptr, false);
  if (!msg.is_object()) return std::unexpected(std::string(kMalformed));
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) return std::unexpected(std::string(kMalformed));
  Call call;
  call.command = std::move(cmd->get_ref<std::string&>());
  // "raw" wins when both keys are present; with neither, the body stays the empty object.
  if (auto raw = msg.find("raw"); raw != msg.end()) {
    if (!raw->is_array()) return std::unexpected(std::string(kMalformed));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(raw->size());
    for (auto& b : *raw) {
      // The type test refuses negative numbers and fractions, and the range test must come before
      // the cast, which would turn 256 into 0.
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
        return std::unexpected(std::string(kMalformed));
      bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    call.body = InvokeBody::raw(std::move(bytes));
  } else if (auto args = msg.find("args"); args != msg.end()) {
    call.body = InvokeBody(std::move(*args));
  }
  return call;
}

std::optional<acl::PageOrigin> page_origin_of(std::string_view serialized) {
  if (serialized.empty() || serialized == "null") return std::nullopt;
  auto u = url::Url::parse(serialized);
  // Only a scheme, a host and a port, as a serialized origin holds them.
  if (!u || !u->has_host() || serialized != u->scheme() + "://" + u->host()) return std::nullopt;
  if (u->scheme() == kLocalScheme && u->hostname() == kLocalHost) return acl::PageOrigin::local();
  return acl::PageOrigin::remote(std::move(*u));
}

std::string serialized_origin_of(std::string_view address) {
  auto u = url::Url::parse(address);
  if (!u) return "null";
  // The URL Standard calls a custom scheme's origin opaque; WebKit gives a registered scheme
  // with a host a tuple origin, and so does the framework's local origin.
  if (u->scheme() == kLocalScheme && u->hostname() == kLocalHost)
    return std::string(kLocalScheme) + "://" + kLocalHost;
  return u->origin();
}

}  // namespace fw::detail
