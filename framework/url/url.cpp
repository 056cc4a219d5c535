/*
 * Turns raw text into a Url and writes it back out as a string. Url::parse() cleans the input with
 * preprocess(), then a UrlParser walks the bytes through its states and gathers components in its
 * own fields; finish() copies them into a Url once no state has failed. Components are encoded and
 * normalised during that walk, so href() and the other accessors mostly join stored strings,
 * though origin() parses again for "blob". Choices that depend on the scheme go through one table,
 * so scheme_ has to be set before a state asks special().
 */
#include "url/url.h"

#include <cstddef>
#include <vector>

#include "url/ascii.h"
#include "url/host.h"
#include "url/percent_encoding.h"

namespace fw::url {
namespace {

// Lies outside 0 to 255, the values at() returns for real bytes, so no input byte can be mistaken
// for the end.
constexpr int kEof = -1;

struct SpecialScheme {
  std::string_view name;
  // Empty for a special scheme that has no default port, which differs from the scheme being
  // missing from the table.
  std::optional<std::uint16_t> port;
};

// https://url.spec.whatwg.org/#special-scheme and #default-port
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// The match is exact, so the scheme must be lower case already; the parser lowers it while
// reading. The pointer refers to the static table and stays valid.
const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// https://infra.spec.whatwg.org/#ascii-case-insensitive, against a lower-case `lower`
bool equals_ignore_case(std::string_view a, std::string_view lower) {
  // Only `a` is folded, so an upper-case letter in `lower` could never match.
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  }
  return true;
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot(std::string_view s) {
  // A dot and its escape may be mixed, and the hex digit may be in either case, so ".%2E" counts
  // as "..".
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  // The letter pair must stand alone or be followed by a delimiter: "C:/x" and "C|" pass, "C:x"
  // does not.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  // An empty path has no segments, and the return also keeps substr(1) from throwing on an empty
  // view. For "/a/b" the split sees "a/b", which undoes the "/" that finish() writes before each
  // segment.
  if (path.empty()) return segments;
  strictly_split(path.substr(1), '/', segments);  // a list path always begins with "/"
  return segments;
}

// The basic URL parser's first steps (https://url.spec.whatwg.org/#concept-basic-url-parser):
// leading and trailing C0 controls and spaces go; tabs and newlines anywhere go. Ill-formed
// UTF-8 becomes U+FFFD, as the parser takes a scalar value string.
std::string preprocess(std::string_view raw) {
  std::size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char c = raw[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return utf8_scrub(out);
}

}  // namespace

// The basic URL parser's state machine (https://url.spec.whatwg.org/#concept-basic-url-parser)
// without the state override, which only the URL API's setters use. It runs over the input's
// UTF-8 bytes: every non-ASCII byte takes the path a non-ASCII code point takes, so working on
// bytes changes no result.
class UrlParser {
 public:
  // `base` is borrowed, not copied, and may be null; it has to stay alive until run() returns.
  UrlParser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  // Good for one call per parser: the component fields fill up as the input is read and are not
  // reset at the start.
  std::optional<Url> run();

 private:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  // Takes any index, so states can look ahead with p + 1 without a bounds check. The cast to
  // unsigned char matters: byte 0xFF read as a signed char would be -1, the same as kEof.
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < in_.size())
               ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])
               : kEof;
  }
  // False as long as scheme_ is still empty.
  bool special() const { return is_special_scheme(scheme_); }
  // The view points into in_ and reaches to the end of the input, past the current component.
  std::string_view rest_from(std::ptrdiff_t i) const {
    return static_cast<std::size_t>(i) < in_.size()
               ? std::string_view(in_).substr(static_cast<std::size_t>(i))
               : std::string_view();
  }

  // Needs a base; the states that call this are entered only when base_ is not null.
  void copy_base_authority() {
    username_ = base_->username_;
    password_ = base_->password_;
    host_ = base_->host_;
    port_ = base_->port_;
  }
  void copy_base_path() { path_ = split_path(base_->path_); }
  // https://url.spec.whatwg.org/#shorten-a-urls-path
  void shorten_path() {
    if (scheme_ == "file" && path_.size() == 1 && is_normalized_windows_drive_letter(path_[0])) {
      return;
    }
    // On an empty path there is nothing to remove, so surplus ".." segments at the root have no
    // effect.
    if (!path_.empty()) path_.pop_back();
  }

  // "?" starts the query and "#" the fragment; true when `c` was one of them.
  bool start_query_or_fragment(int c, State& state) {
    if (c == '?') {
      // An empty string, not an absent value: "?" with nothing after it still counts as a query.
      // Any query copied from the base is replaced here, while the "#" branch leaves it in place.
      query_ = std::string();
      state = State::kQuery;
      return true;
    }
    if (c == '#') {
      fragment_ = std::string();
      state = State::kFragment;
      return true;
    }
    return false;
  }

  Url finish() const;

  // Already trimmed and scrubbed by preprocess(); positions in run() index this string, not the
  // caller's text.
  std::string in_;
  const Url* base_;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  // Selects which path finish() writes: opaque_path_ when true, the segments in path_ otherwise.
  bool opaque_ = false;
  std::string opaque_path_;
  // Segments without their slashes, already percent-encoded. A last empty segment stands for a
  // trailing slash.
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Writes the list path out as https://url.spec.whatwg.org/#url-path-serializer does.
Url UrlParser::finish() const {
  Url url;
  url.scheme_ = scheme_;
  url.username_ = username_;
  url.password_ = password_;
  url.host_ = host_;
  url.port_ = port_;
  url.opaque_path_ = opaque_;
  if (opaque_) {
    url.path_ = opaque_path_;
  } else {
    std::size_t total = 0;
    // One extra byte per segment for its "/": the segments "a" and "" become "/a/", three bytes.
    for (const auto& s : path_) total += s.size() + 1;
    url.path_.reserve(total);
    for (const auto& s : path_) {
      url.path_.push_back('/');
      url.path_ += s;
    }
  }
  url.query_ = query_;
  url.fragment_ = fragment_;
  return url;
}

// Each turn hands one byte, or kEof, to the current state. A state that leaves the byte for its
// successor does --p, which cancels the loop's ++p. Failure returns at once and drops the fields
// filled so far.
std::optional<Url> UrlParser::run() {
  State state = State::kSchemeStart;
  // Shared by the scheme, authority, host, port and path states, so a state has to empty it before
  // moving on, or its text would leak into the next component. The drive letter case in the file
  // host state hands it over on purpose.
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  bool port_digits_seen = false;  // leading zeros are dropped from the buffer, so track digits

  // p is signed because it can drop to -1, both on a restart and when the first byte is read
  // again. There is no loop condition, since states must also see kEof to finish their component.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      // https://url.spec.whatwg.org/#scheme-start-state
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(to_lower(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#scheme-state
      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(to_lower(c));
        } else if (c == ':') {
          scheme_ = std::move(buffer);
          // A moved-from string has an unspecified value, so it is cleared before reuse.
          buffer.clear();
          if (scheme_ == "file") {
            // Tested before the special() branches, because "file" is special too and would
            // otherwise be caught by them.
            state = State::kFile;
          } else if (special() && base_ != nullptr && base_->scheme_ == scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            // No slash after the colon, as in "mailto:x": the rest is one string that is not split
            // into segments.
            opaque_ = true;
            state = State::kOpaquePath;
          }
        } else {
          // Not a scheme after all: read the whole input again as relative.
          buffer.clear();
          state = State::kNoScheme;
          // The loop's ++p brings this to 0. It happens for "a/b" at the slash, and for "abc" at
          // the end of input.
          p = -1;
        }
        break;

      // https://url.spec.whatwg.org/#no-scheme-state
      case State::kNoScheme:
        // Relative input fails without a base. A base with an opaque path has no segments to
        // resolve against, so it accepts nothing but a fragment.
        if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return std::nullopt;
        if (base_->opaque_path_ && c == '#') {
          scheme_ = base_->scheme_;
          opaque_ = true;
          // The base is kept whole apart from its fragment: "#f" against "mailto:x" gives
          // "mailto:x#f".
          opaque_path_ = base_->path_;
          query_ = base_->query_;
          fragment_ = std::string();
          state = State::kFragment;
        } else if (base_->scheme_ != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-relative-or-authority-state
      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          // "http:/x" and "http:x" land here when the base has the same scheme; the byte is read
          // again as the start of a relative reference.
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#path-or-authority-state
      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#relative-state
      case State::kRelative:
        // Must come before the special() test below, as scheme_ is still empty when this state is
        // reached from the no-scheme state.
        scheme_ = base_->scheme_;
        if (c == '/') {
          state = State::kRelativeSlash;
        } else if (special() && c == '\\') {
          state = State::kRelativeSlash;
        } else {
          // Everything but the base's fragment is taken first and then cut back. Empty input and
          // "#f" keep path and query, and "?q" keeps the path.
          copy_base_authority();
          copy_base_path();
          query_ = base_->query_;
          if (!start_query_or_fragment(c, state) && c != kEof) {
            // Once a path begins, the base's query and last segment go: "c" against "/a/b?q"
            // leaves the segment "a" and results in "/a/c".
            query_.reset();
            shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      // https://url.spec.whatwg.org/#relative-slash-state
      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // Input such as "/x" keeps the base's host and port, but path_ stays empty, so the new
          // path replaces the old one entirely.
          copy_base_authority();
          state = State::kPath;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-slashes-state
      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#authority-state
      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen) (password_token_seen ? password_ : username_) += "%40";
          at_sign_seen = true;
          // The user info is written out at each "@"; only the last "@" ends it.
          for (std::size_t i = 0; i < buffer.size(); ++i) {
            // Only the first ":" separates; later ones belong to the password and are encoded, so
            // "u:p:q@" gives the password "p%3Aq".
            if (buffer[i] == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_append(password_token_seen ? password_ : username_,
                                  std::string_view(buffer).substr(i, 1), EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      // https://url.spec.whatwg.org/#host-state
      case State::kHost:
        // Colons within "[...]" belong to an IPv6 address, so in "[::1]:80" only the last one
        // starts the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special());
          if (!host) return std::nullopt;
          host_ = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p;
          if (special() && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special());
          if (!host) return std::nullopt;
          host_ = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      // https://url.spec.whatwg.org/#port-state
      case State::kPort:
        if (is_digit(c)) {
          // Leading zeros may be many; only the value counts.
          if (!(buffer.empty() && c == '0')) buffer.push_back(static_cast<char>(c));
          // The first buffered digit is never 0, so six digits mean at least 100000, which is out
          // of range. Stopping here also bounds the buffer and keeps the sum below from
          // overflowing.
          if (buffer.size() > 5) return std::nullopt;
          port_digits_seen = true;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (port_digits_seen) {
            unsigned long value = 0;
            for (char d : buffer) value = value * 10 + static_cast<unsigned long>(d - '0');
            if (value > 65535) return std::nullopt;
            const auto port = static_cast<std::uint16_t>(value);
            if (default_port(scheme_) == port) {
              port_.reset();
            } else {
              port_ = port;
            }
            // Digits left here would end up at the front of the first path segment.
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      // https://url.spec.whatwg.org/#file-state
      case State::kFile:
        // Also reached from the no-scheme state with a "file" base, where scheme_ has not been set
        // yet.
        scheme_ = "file";
        host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          host_ = base_->host_;
          copy_base_path();
          query_ = base_->query_;
          if (!start_query_or_fragment(c, state) && c != kEof) {
            query_.reset();
            if (!starts_with_windows_drive_letter(rest_from(p))) {
              shorten_path();
            } else {
              path_.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#file-slash-state
      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            host_ = base_->host_;
            if (!starts_with_windows_drive_letter(rest_from(p))) {
              const auto base_path = split_path(base_->path_);
              if (!base_path.empty() && is_normalized_windows_drive_letter(base_path[0])) {
                path_.push_back(base_path[0]);
              }
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#file-host-state
      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/" names a drive, not a host; the path state takes the buffer as is.
            state = State::kPath;
          } else if (buffer.empty()) {
            host_ = std::string();
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            host_ = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      // https://url.spec.whatwg.org/#path-start-state
      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!start_query_or_fragment(c, state) && c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      // https://url.spec.whatwg.org/#path-state
      case State::kPath:
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path();
            // A final ".." still names a directory: "/a/.." removes "a" and adds an empty segment,
            // giving "/". With a slash after it, as in "/a/../b", the next segment follows
            // instead.
            if (!slash) path_.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) path_.emplace_back();
          } else {
            // Only the first segment of a file path is a drive, so "C|" is rewritten to "C:" there
            // and kept as it is further down.
            if (scheme_ == "file" && path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            path_.push_back(std::move(buffer));
          }
          buffer.clear();
          // Does nothing for a slash or kEof, so after a slash the path state goes on with the
          // next segment.
          start_query_or_fragment(c, state);
        } else {
          const char ch = static_cast<char>(c);
          // The path set leaves "%" alone, so an escape such as "%2e" reaches the dot-segment
          // tests above as it was typed.
          percent_encode_append(buffer, std::string_view(&ch, 1), EncodeSet::kPath);
        }
        break;

      // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
      case State::kOpaquePath:
        if (start_query_or_fragment(c, state)) break;
        if (c == ' ') {
          // A space just before the query or fragment would be lost when re-parsed.
          const int next = at(p + 1);
          // "foo:a ?q" is stored with the path "a%20". Other spaces stay; those at the very end of
          // the input were trimmed by preprocess().
          opaque_path_ += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          const char ch = static_cast<char>(c);
          percent_encode_append(opaque_path_, std::string_view(&ch, 1), EncodeSet::kC0Control);
        }
        break;

      // https://url.spec.whatwg.org/#query-state
      case State::kQuery:
        if (c == '#') {
          fragment_ = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          const char ch = static_cast<char>(c);
          // query_ holds a value here because whatever switches to this state sets it first. The
          // special set also encodes the apostrophe: "it's" becomes "it%27s" under http but not
          // under "foo".
          percent_encode_append(*query_, std::string_view(&ch, 1),
                                special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case State::kFragment:
        // Only the end of input closes a fragment, so later "?" and "#" bytes are part of it.
        if (c != kEof) {
          const char ch = static_cast<char>(c);
          percent_encode_append(*fragment_, std::string_view(&ch, 1), EncodeSet::kFragment);
        }
        break;
    }
    if (c == kEof && p >= static_cast<std::ptrdiff_t>(in_.size())) break;
  }
  return finish();
}

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* s = find_special(scheme);
  // An empty result has two meanings, "file" or a scheme that is not special; is_special_scheme()
  // tells them apart.
  return s ? s->port : std::nullopt;
}

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme) { return find_special(scheme) != nullptr; }

// https://url.spec.whatwg.org/#concept-basic-url-parser
std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  // The base is needed only during this call, as the result holds its own copies of what it takes
  // from it.
  return UrlParser(preprocess(input), base).run();
}

// https://url.spec.whatwg.org/#is-special
bool Url::is_special() const { return is_special_scheme(scheme_); }

// https://url.spec.whatwg.org/#dom-url-href, the serialization of
// https://url.spec.whatwg.org/#concept-url-serializer
std::string Url::href() const {
  std::string out = scheme_;
  out.push_back(':');
  if (host_) {
    out += "//";
    // A password without a username is still written, as ":p@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += *host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
    // Without "/." a path starting with an empty segment would read back as a host.
    out += "/.";
  }
  out += path_;
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  return out;
}

// https://url.spec.whatwg.org/#dom-url-origin: the URL's origin
// (https://url.spec.whatwg.org/#concept-url-origin), serialized by
// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Url::origin() const {
  if (scheme_ == "blob") {
    const auto inner = Url::parse(path_);
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    std::string out = scheme_;
    out += "://";
    if (host_) out += *host_;
    // port_ is never a default port, so one that is set always belongs in the origin.
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
    return out;
  }
  return "null";
}

// https://url.spec.whatwg.org/#dom-url-protocol
std::string Url::protocol() const { return scheme_ + ":"; }
// https://url.spec.whatwg.org/#dom-url-username
std::string Url::username() const { return username_; }
// https://url.spec.whatwg.org/#dom-url-password
std::string Url::password() const { return password_; }

// https://url.spec.whatwg.org/#dom-url-host
std::string Url::host() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

// https://url.spec.whatwg.org/#dom-url-hostname
std::string Url::hostname() const { return host_.value_or(std::string()); }
// https://url.spec.whatwg.org/#dom-url-port
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }
// https://url.spec.whatwg.org/#dom-url-pathname
std::string Url::pathname() const { return path_; }

// https://url.spec.whatwg.org/#dom-url-search
std::string Url::search() const {
  // An absent and an empty query look the same to the caller; href() is where they differ.
  if (!query_ || query_->empty()) return std::string();
  return "?" + *query_;
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return std::string();
  return "#" + *fragment_;
}

}  // namespace fw::url
