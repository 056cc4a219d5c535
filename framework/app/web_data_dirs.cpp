/*
 * Has the owner-only helper open or make the folder, and turns a failure into one line on standard
 * error and a false result.
 */
#include "app/web_data_dirs.h"

#include <cstdio>
#include <system_error>

#include "owner-only-dir/src/owner_only_dir.h"

namespace fw::detail {

bool prepare_web_data_dir(const std::string& dir, std::string_view what) {
  namespace owner_only = tilvo::owner_only;
  const auto opened = owner_only::open_owner_only_dir(dir, owner_only::Use::MakeOwn);
  if (opened) return true;
  const std::string place = "the webview's " + std::string(what) + " folder";
  std::string line = "[webview] ";
  // The error holds either a refusal, which the helper puts into words, or just a system error
  // number, which is turned into text here.
  if (const auto refusal = opened.error().refusal) {
    line += owner_only::refusal_text(place, *refusal, dir);
  } else {
    line += place + " cannot be used: " + std::system_category().message(opened.error().err) +
            " (" + dir + ")";
  }
  line += "; this run keeps the webview's data in memory only\n";
  // The line is built whole first, so that it goes out in a single write.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return false;
}

}  // namespace fw::detail
