// Runs a file of URL test cases through Url::parse and prints "N passed, M failed".
//
// Two formats are read, told apart by their cases' keys:
//  - parser cases: "input", "base" (string or null), then "failure": true or the expected
//    href, origin (optional), protocol, username, password, host, hostname, port, pathname,
//    search and hash; a base that does not parse is a failure, as it is for new URL(input, base);
//  - host cases: "input" and "output" (string, or null for failure), checked through
//    "https://" + input + "/x" as a page would build such an address.
// Strings between the cases are comments. Exit status 0 only when every case not listed in
// kKnownExceptions passes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace {

using nlohmann::json;

// Cases whose expected result this build cannot give, each with its reason. A listed case
// is still run and reported; it only does not fail the run.
struct KnownException {
  std::string_view input;
  std::string_view reason;
};
// All of them come from the host mapping table: the system's ICU 72 carries the UTS #46
// data of Unicode 15.0, and these code points changed status in later Unicode versions.
constexpr std::string_view kNewerUnicode =
    "ICU 72 maps hosts by Unicode 15.0's UTS #46 table; this code point's status changed later";
constexpr KnownException kKnownExceptions[] = {
    {"look\u180Eout.net", kNewerUnicode},  // now ignored, was disallowed
    {"look\u206Bout.net", kNewerUnicode},  // now ignored, was disallowed
    {"\u04C0.com", kNewerUnicode},         // now mapped to U+04CF, was disallowed
    {"\U0002F868.com", kNewerUnicode},     // now mapped to U+36FC, was disallowed
    {"\u2183.com", kNewerUnicode},         // now mapped to U+2184, was disallowed
    {"\u1E9E.com", kNewerUnicode},         // now mapped to U+00DF, was mapped to "ss"
    {"\u1E9E.foo.com", kNewerUnicode},     // the same
};

const KnownException* find_exception(const std::string& input) {
  for (const auto& e : kKnownExceptions) {
    if (e.input == input) return &e;
  }
  return nullptr;
}

std::string quoted(const std::string& s) { return json(s).dump(); }

// Returns the mismatches of one parser case, empty when it passes.
std::vector<std::string> check_parser_case(const json& c) {
  std::vector<std::string> problems;
  const std::string input = c.at("input").get<std::string>();
  std::optional<fw::url::Url> base;
  if (c.contains("base") && !c.at("base").is_null()) {
    base = fw::url::Url::parse(c.at("base").get<std::string>());
    // The Standard's own harness builds new URL(input, base), which throws when the base does
    // not parse: that is the failure such a case may expect.
    if (!base) {
      if (!c.value("failure", false)) {
        problems.push_back("base " + quoted(c.at("base").get<std::string>()) + " did not parse");
      }
      return problems;
    }
  }
  const auto url = fw::url::Url::parse(input, base ? &*base : nullptr);
  if (c.value("failure", false)) {
    if (url) problems.push_back("expected failure, got " + quoted(url->href()));
    return problems;
  }
  if (!url) {
    problems.push_back("expected " + quoted(c.at("href").get<std::string>()) + ", got failure");
    return problems;
  }
  const std::pair<const char*, std::string> actual[] = {
      {"href", url->href()},         {"origin", url->origin()},     {"protocol", url->protocol()},
      {"username", url->username()}, {"password", url->password()}, {"host", url->host()},
      {"hostname", url->hostname()}, {"port", url->port()},         {"pathname", url->pathname()},
      {"search", url->search()},     {"hash", url->hash()},
  };
  for (const auto& [key, value] : actual) {
    if (!c.contains(key)) continue;
    const std::string expected = c.at(key).get<std::string>();
    if (value != expected) {
      problems.push_back(std::string(key) + ": expected " + quoted(expected) + ", got " +
                         quoted(value));
    }
  }
  return problems;
}

std::vector<std::string> check_host_case(const json& c) {
  std::vector<std::string> problems;
  const std::string input = c.at("input").get<std::string>();
  const auto url = fw::url::Url::parse("https://" + input + "/x");
  if (c.at("output").is_null()) {
    if (url) problems.push_back("expected failure, got host " + quoted(url->host()));
    return problems;
  }
  const std::string expected = c.at("output").get<std::string>();
  if (!url) {
    problems.push_back("expected host " + quoted(expected) + ", got failure");
    return problems;
  }
  const std::pair<const char*, std::pair<std::string, std::string>> checks[] = {
      {"host", {url->host(), expected}},
      {"hostname", {url->hostname(), expected}},
      {"pathname", {url->pathname(), "/x"}},
      {"href", {url->href(), "https://" + expected + "/x"}},
  };
  for (const auto& [key, pair] : checks) {
    if (pair.first != pair.second) {
      problems.push_back(std::string(key) + ": expected " + quoted(pair.second) + ", got " +
                         quoted(pair.first));
    }
  }
  return problems;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : TILVO_URL_DEFAULT_CASES;
  std::ifstream file(path);
  if (!file) {
    std::cerr << "cannot open " << path << "\n";
    return 2;
  }
  json cases;
  try {
    cases = json::parse(file);
  } catch (const json::exception& e) {
    std::cerr << path << ": " << e.what() << "\n";
    return 2;
  }
  if (!cases.is_array()) {
    std::cerr << path << ": expected an array of cases\n";
    return 2;
  }

  int passed = 0, failed = 0, excused = 0;
  for (const json& c : cases) {
    if (c.is_string()) continue;
    std::vector<std::string> problems;
    std::string input;
    try {
      input = c.at("input").get<std::string>();
      problems = c.contains("output") ? check_host_case(c) : check_parser_case(c);
    } catch (const json::exception& e) {
      problems = {std::string("malformed case: ") + e.what()};
    }
    if (problems.empty()) {
      ++passed;
      continue;
    }
    if (const KnownException* e = find_exception(input)) {
      ++excused;
      std::cout << "KNOWN " << quoted(input) << ": " << e->reason << "\n";
      continue;
    }
    ++failed;
    std::cout << "FAIL " << quoted(input);
    if (c.contains("base") && c.at("base").is_string()) {
      std::cout << " against " << quoted(c.at("base").get<std::string>());
    }
    std::cout << "\n";
    for (const auto& p : problems) std::cout << "    " << p << "\n";
  }
  std::cout << passed << " passed, " << failed << " failed";
  if (excused > 0) std::cout << " (" << excused << " known exceptions listed above)";
  std::cout << "\n";
  return failed == 0 ? 0 : 1;
}
