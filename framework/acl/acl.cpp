/*
 * Decides whether a page command may run for a given window, webview and page origin. A lookup
 * goes from the denied names to the allowed ones, then filters the grants by origin and by label.
 * The default is refusal: an unknown command and one whose grants all fail both yield nothing.
 */
#include "acl/acl.h"

#include <algorithm>

namespace fw::acl {

namespace {

// Glob syntax that a shell would give a meaning; the table uses none of it, so a label pattern
// that holds one is refused rather than matched as plain text by surprise.
constexpr std::string_view kReservedGlobBytes = "?[]{}\\";

bool origin_admits(const GrantOrigin& grant, const PageOrigin& page) {
  if (grant.kind == GrantOrigin::Kind::Local) return page.kind == PageOrigin::Kind::Local;
  // A remote grant does not cover local pages, nor a local grant remote ones. A missing address or
  // pattern refuses.
  if (page.kind != PageOrigin::Kind::Remote || !page.url || !grant.pattern) return false;
  return grant.pattern->matches(*page.url);
}

// An empty list matches no label, so a grant with neither windows nor webviews admits nobody.
bool any_matches(const std::vector<LabelGlob>& globs, std::string_view label) {
  return std::ranges::any_of(globs, [&](const LabelGlob& g) { return g.matches(label); });
}

}  // namespace

std::expected<LabelGlob, std::string> LabelGlob::compile(std::string_view pattern) {
  if (pattern.find_first_of(kReservedGlobBytes) != std::string_view::npos) {
    return std::unexpected("unsupported label pattern \"" + std::string(pattern) + "\"");
  }
  LabelGlob glob;
  glob.source_ = std::string(pattern);
  return glob;
}

bool LabelGlob::matches(std::string_view label) const {
  return url::wildcard_match(source_, label);
}

std::optional<std::vector<const CommandGrant*>> CommandGrantTable::find_grants(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const PageOrigin& origin) const {
  const std::string key(command);
  // The name alone refuses here, whatever origins or labels are stored under it, and even if the
  // command is also allowed.
  if (denied.contains(key)) return std::nullopt;
  const auto it = allowed.find(key);
  if (it == allowed.end()) return std::nullopt;

  std::vector<const CommandGrant*> kept;
  for (const CommandGrant& grant : it->second) {
    if (!origin_admits(grant.origin, origin)) continue;
    // One matching list is enough: a grant for window "main" covers each webview label used with
    // that window.
    if (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label)) {
      kept.push_back(&grant);
    }
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace fw::acl
