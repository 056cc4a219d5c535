// The subset of URL patterns the permission table uses: scheme + host constructor strings
// such as "https://app.example" or "https://*.example", matched against parsed URLs. It follows
// the URL Pattern Standard (https://urlpattern.spec.whatwg.org/) for patterns of fixed text and
// "*"; the rule of `compile` for the search, hash and pathname is the permission table's own.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url.h"

namespace fw::url {

class UrlPattern {
 public:
  // Compiles a constructor string as https://urlpattern.spec.whatwg.org/#url-pattern-create
  // does (https://urlpattern.spec.whatwg.org/#parse-a-constructor-string for the string).
  // Absent or empty search and hash, and an absent, empty or "/" pathname, become "*". Pattern
  // syntax beyond fixed text and "*" is refused here, with an error text naming the pattern.
  [[nodiscard]] static std::expected<UrlPattern, std::string> compile(
      std::string_view constructor_string);

  // https://urlpattern.spec.whatwg.org/#url-pattern-match, given a parsed URL.
  bool matches(const Url& url) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
  std::string protocol_;  // fixed text
  std::string hostname_;  // fixed text with "*" wildcards (any run, dots included)
  std::string port_;      // fixed text; "" admits only the scheme's default port
};

// Whole-text match where "*" stands for any run of bytes (the empty run and dots included) and
// every other byte for itself; the host patterns here, where "*" is the URL Pattern Standard's
// full wildcard (https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value), and the
// permission table's label globs.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace fw::url
