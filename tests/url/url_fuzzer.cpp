// libFuzzer entry for the URL parser and the pattern compiler: any bytes, parsed against no
// base and against bases of each kind, and compiled as a pattern. Besides crashes and
// sanitizer reports it checks that a parsed URL's serialization parses back to itself, that a
// host's ASCII form is stable, and that a pattern without wildcards admits its own address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"
#include "url/url_pattern.h"

namespace {

using fw::url::Url;

void check(bool condition) {
  if (!condition) std::abort();
}

void exercise(std::string_view input, const Url* base) {
  const auto url = Url::parse(input, base);
  if (!url) return;
  const std::string href = url->href();
  // The accessors are pieces of the serialization.
  check(href.starts_with(url->protocol()));
  check(href.ends_with(url->hash()));
  check(href.find(url->pathname()) != std::string::npos);
  if (url->has_host()) check(href.find(url->host()) != std::string::npos);
  if (url->is_special() && url->scheme() != "file") {
    check(url->origin() == url->protocol() + "//" + url->host());
  }
  check(url->username().empty() || href.find(url->username() + ":") != std::string::npos ||
        href.find(url->username() + "@") != std::string::npos);
  // Everything outside printable ASCII is percent-encoded; spaces survive in opaque paths.
  for (char c : href) {
    check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
  }
  const auto again = Url::parse(href);
  check(again.has_value());
  check(again->href() == href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto special = Url::parse("https://user:pw@app.tilvo.example:8443/a/b/c?q#f");
  static const auto file = Url::parse("file:///C:/dir/file?q");
  static const auto hosted = Url::parse("sc://host/a/b");
  static const auto opaque = Url::parse("sc:opaque?q#f");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  exercise(input, nullptr);
  exercise(input, &*special);
  exercise(input, &*file);
  exercise(input, &*hosted);
  exercise(input, &*opaque);

  for (bool strict : {false, true}) {
    const auto ascii = fw::url::domain_to_ascii(input, strict);
    if (ascii) check(fw::url::domain_to_ascii(*ascii, strict) == ascii);
  }

  // Labels convert independently (the Bidi rule sees the same labels either way), so a name
  // made of one convertible input repeated converts to its result repeated. Long names take the
  // piecewise road, short ones the single one; this holds the two to each other.
  if (input.size() <= 256) {
    if (const auto one = fw::url::domain_to_ascii(input)) {
      std::string name(input);
      std::string expected = *one;
      while (name.size() <= 2048) {
        name += '.';
        name += input;
        expected += '.';
        expected += *one;
      }
      check(fw::url::domain_to_ascii(name) == expected);
    }
  }
  const auto pattern = fw::url::UrlPattern::compile(input);
  if (!pattern) {
    check(pattern.error().find(std::string(input)) != std::string::npos);
  } else {
    check(pattern->source() == input);
    for (const auto* url : {&*special, &*file, &*hosted, &*opaque}) (void)pattern->matches(*url);
    // The table's patterns name a scheme and a host; with no wildcard in either, the address
    // the pattern spells is one it admits. (File URLs drop "localhost", patterns do not.)
    const auto self = Url::parse(input);
    const std::string_view authority = input.substr(input.find("://") + 3);
    const bool wildcard_host =
        authority.substr(0, authority.find_first_of("/?#")).find('*') != std::string_view::npos;
    if (self && !wildcard_host && self->scheme() != "file") check(pattern->matches(*self));
  }
  return 0;
}
