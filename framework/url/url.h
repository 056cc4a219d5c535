// WHATWG URL parsing (the URL Standard's basic URL parser) and its API accessors. The code
// follows the Standard's algorithms step by step; each one carries a link to its section of
// https://url.spec.whatwg.org/ so that it can be read against the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw::url {

// https://url.spec.whatwg.org/#concept-url
class Url {
 public:
  // Parses `input` against an optional base URL; nothing when the Standard says failure.
  // https://url.spec.whatwg.org/#concept-basic-url-parser
  [[nodiscard]] static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // Accessors named as the Standard's URL API names them (https://url.spec.whatwg.org/#api).
  std::string href() const;      // the serialized URL
  std::string origin() const;    // serialized origin, "null" when opaque
  std::string protocol() const;  // scheme + ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;      // host[:port]
  std::string hostname() const;  // serialized host, "" when none
  std::string port() const;      // "" when none or default
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment

  const std::string& scheme() const { return scheme_; }  // without ":"
  bool has_host() const { return host_.has_value(); }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool is_special() const;

  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialized host
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string path_;  // serialized path ("/a/b" or the opaque path)
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// https://url.spec.whatwg.org/#default-port
// The special schemes' default ports (ftp 21, http and ws 80, https and wss 443); nothing for
// "file", which has none, and for every scheme that is not special.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// https://url.spec.whatwg.org/#special-scheme
// Whether `scheme` (lower case, without ":") is special: ftp, file, http, https, ws or wss.
bool is_special_scheme(std::string_view scheme);

// https://url.spec.whatwg.org/#concept-domain-to-ascii
// The Standard's "domain to ASCII" (UTS #46 with the Standard's flags); nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace fw::url
