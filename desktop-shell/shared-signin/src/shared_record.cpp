/*
 * Writes the shared record as JSON and loads it back under strict rules. Loading has two stages:
 * RecordReader takes the parser's events and checks structure and number ranges, then
 * parse_shared_record applies the same text rules that create uses for new records. Writing is
 * done by hand because the library's default object type would sort the keys. to_json checks
 * nothing itself, so valid output depends on the record having come from create or the loader.
 */
#include "shared-signin/src/shared_record.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "shared-signin/src/signed_out_marker.h"

namespace tilvo::signin {
namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Escapes quotes, backslashes and control characters below 0x20; all other bytes, UTF-8 included,
// are copied as they are. Texts that pass create's rules need no escape, but the struct can also
// be filled directly.
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// Fills a record straight from the parser's events, so that duplicate keys and nulls can be
// refused (a DOM would silently keep the last duplicate). Only the record's own level is
// interpreted; values of unknown keys are skipped whatever they hold.
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  using json = nlohmann::json;

  // The outer container must have closed and the first three fields must have appeared; updated_at
  // may be missing and then stays 0.
  bool finished() const { return ok_ && done_ && seen_[kV] && seen_[kUserId] && seen_[kToken]; }
  SharedRecord take() { return std::move(record_); }

  bool null() override { return scalar(Kind::Null, 0, 0, {}); }
  bool boolean(bool) override { return scalar(Kind::Other, 0, 0, {}); }
  // The parser reports numbers with a minus sign here and the others through number_unsigned, so
  // each field has to deal with both kinds.
  bool number_integer(json::number_integer_t n) override { return scalar(Kind::Signed, n, 0, {}); }
  bool number_unsigned(json::number_unsigned_t n) override {
    return scalar(Kind::Unsigned, 0, n, {});
  }
  // Also receives integers too large for 64 bits. As Kind::Other they are refused for a known
  // field, as is 1.0 for "v".
  bool number_float(json::number_float_t, const json::string_t&) override {
    return scalar(Kind::Other, 0, 0, {});
  }
  bool string(json::string_t& s) override { return scalar(Kind::String, 0, 0, s); }
  bool binary(json::binary_t&) override { return fail(); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      form_ = Form::Object;
    } else if (!enter_nested()) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool key(json::string_t& k) override {
    // Keys inside a skipped value are ignored, so a nested "v" neither sets the version nor counts
    // as a duplicate.
    if (depth_ != 1) return true;
    field_ = kNone;
    for (int f = 0; f < kFieldCount; ++f) {
      if (k == kNames[f]) field_ = f;
    }
    if (field_ != kNone) {
      if (seen_[field_]) return fail();  // the same key twice
      seen_[field_] = true;
    }
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      form_ = Form::Array;
      index_ = 0;
    } else if (!enter_nested()) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool end_array() override {
    // [1, id, token] leaves index_ at 3 and passes; two elements fail. The depth test keeps arrays
    // inside skipped values out of this check.
    if (depth_ == 1 && form_ == Form::Array && index_ < 3) return fail();
    return leave();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return fail();
  }

 private:
  enum class Form { None, Object, Array };
  enum class Kind { Null, Signed, Unsigned, String, Other };
  // These numbers serve as the position in the array form, the index into kNames and the index
  // into seen_, so all three must keep the same order.
  static constexpr int kNone = -1, kV = 0, kUserId = 1, kToken = 2, kUpdatedAt = 3;
  static constexpr int kFieldCount = 4;
  static constexpr const char* kNames[kFieldCount] = {"v", "user_id", "refresh_token",
                                                      "updated_at"};

  // Returning false from an event stops the parser, so nothing after the first failure is
  // interpreted.
  bool fail() {
    ok_ = false;
    return false;
  }

  // The field a value at the record's level belongs to; kNone for a skipped key.
  int current_field() {
    if (form_ == Form::Object) return field_;
    // Differs from kNone on purpose: kNone means skip the value, while this makes scalar and
    // enter_nested refuse it.
    if (index_ >= kFieldCount) return -2;  // a fifth element
    seen_[index_] = true;
    // Each call in array form uses up a position, so it must be made exactly once per element.
    return index_++;
  }

  // A nested container is only allowed as the value of a skipped key.
  bool enter_nested() {
    // Deeper levels are already inside a skipped value. In array form current_field never gives
    // kNone, so no element can be a container.
    if (depth_ == 1) {
      const int f = current_field();
      if (f != kNone) return fail();
    }
    return true;
  }

  bool leave() {
    --depth_;
    if (depth_ == 0) done_ = true;
    return true;
  }

  // Only the argument that matches `kind` carries a value. A null for a known field matches no
  // branch below and is refused.
  bool scalar(Kind kind, std::int64_t s, std::uint64_t u, const std::string& text) {
    if (depth_ == 0) return fail();  // a bare scalar is no record
    if (depth_ > 1) return true;
    const int f = current_field();
    if (f == kNone) return true;
    if (f < 0) return fail();
    switch (f) {
      case kV:
        // Keeps the cast to eight bits exact: 256 is refused here instead of wrapping to 0. A 2
        // passes here and is turned down by parse_shared_record.
        if (kind == Kind::Unsigned && u <= 255) {
          record_.v = static_cast<std::uint8_t>(u);
          return true;
        }
        if (kind == Kind::Signed && s == 0) {  // "-0"
          record_.v = 0;
          return true;
        }
        return fail();
      case kUserId:
      case kToken:
        if (kind != Kind::String) return fail();
        (f == kUserId ? record_.user_id : record_.refresh_token) = text;
        return true;
      case kUpdatedAt:
        // Negative times are accepted. An unsigned value above 9223372036854775807 is refused
        // below, since the cast would make it negative.
        if (kind == Kind::Signed) {
          record_.updated_at = s;
          return true;
        }
        if (kind == Kind::Unsigned &&
            u <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
          record_.updated_at = static_cast<std::int64_t>(u);
          return true;
        }
        return fail();
    }
    return fail();
  }

  SharedRecord record_{.v = 0, .user_id = {}, .refresh_token = {}, .updated_at = 0};
  Form form_ = Form::None;
  int depth_ = 0;
  int field_ = kNone;
  int index_ = 0;
  bool seen_[kFieldCount] = {false, false, false, false};
  bool ok_ = true;
  bool done_ = false;
};

}  // namespace

// The allowed bytes need no JSON escape and include no space, control or non-ASCII character.
bool is_token_text(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) {
    return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' ||
           c == '_' || c == '~';
  });
}

bool is_valid_user_id(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::ranges::all_of(text, [](unsigned char c) {
    return is_ascii_alnum(c) || c == '-' || c == '_';
  });
}

bool is_valid_refresh_token(std::string_view text) {
  // The lower limit also rules out the empty text, which is_token_text lets through.
  return text.size() >= 16 && text.size() <= 4096 && is_token_text(text);
}

std::optional<SharedRecord> SharedRecord::create(std::string_view user_id,
                                                 std::string_view refresh_token) {
  // Texts are taken as given or refused, never trimmed or repaired.
  if (!is_valid_user_id(user_id) || !is_valid_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{.v = 1,
                      .user_id = std::string(user_id),
                      .refresh_token = std::string(refresh_token),
                      .updated_at = now_unix_millis()};
}

std::string SharedRecord::to_json() const {
  std::string out;
  out.reserve(128);
  out += "{\"v\":";
  // to_string promotes the 8-bit v to int and gives the digit "1"; appending v itself would add
  // the byte 0x01.
  out += std::to_string(v);
  out += ",\"user_id\":";
  append_json_string(out, user_id);
  out += ",\"refresh_token\":";
  append_json_string(out, refresh_token);
  out += ",\"updated_at\":";
  out += std::to_string(updated_at);
  out += '}';
  return out;
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  // Only JSON white space may surround the value. The parser would skip a leading byte-order
  // mark, which the maker's other programs may refuse: a record that loads here must load there.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  RecordReader reader;
  // Strict mode refuses anything but white space after the value, such as a second object;
  // comments are refused too.
  const bool parsed = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json,
                                                /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed || !reader.finished()) return std::nullopt;
  SharedRecord record = reader.take();
  // The reader accepts any text as id or token and any v up to 255, so these rules are what keep
  // an unusable stored record from being returned.
  if (record.v != 1 || !is_valid_user_id(record.user_id) ||
      !is_valid_refresh_token(record.refresh_token)) {
    return std::nullopt;
  }
  return record;
}

}  // namespace tilvo::signin
