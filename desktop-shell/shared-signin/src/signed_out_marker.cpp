/*
 * Keeps one decimal number in a marker file, which is read to learn of the last sign-out and
 * rewritten to record a new one. Both directions first open the sign-in directory and then reach
 * the marker through that descriptor, so the path is not looked up a second time. Reading folds
 * its failures into 0; raising uses the same reader for the old value but returns its own failures
 * as text.
 */
#include "shared-signin/src/signed_out_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

#include "shared-signin/src/text.h"

namespace tilvo::signin {

std::int64_t parse_signed_out_at(std::string_view text) {
  if (!is_valid_utf8(text)) return 0;
  text = trim_unicode_space(text);
  bool negative = false;
  // Only one sign is taken off, so "+-5" still holds a '-' at the digit check and gives 0. The
  // plus must go because from_chars does not accept it.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  // Parse with the sign attached so that the most negative value fits.
  std::string digits = negative ? "-" : "";
  digits.append(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // "9223372036854775808" is out of range and gives 0, while the same digits behind a minus sign
  // fit.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

namespace {

std::string os_text(int err, const std::filesystem::path& where) {
  return std::system_category().message(err) + " (" + where.string() + ")";
}

using owner_only::OwnedFd;

// The marker in an open sign-in directory. It is opened without following a link and without
// waiting for a pipe's writer, and read only when it is a regular file: anything else reads as
// 0, like a missing one.
std::int64_t read_marker_at(int dir_fd) {
  OwnedFd file(
      ::openat(dir_fd, kSignedOutMarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return 0;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::string text;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A failure midway drops the digits already gathered, since a cut-off number would parse as a
    // smaller one.
    if (n < 0) return 0;
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return parse_signed_out_at(text);
}

}  // namespace

std::int64_t read_signed_out_at(const SigninDir& dir) {
  auto opened = open_signin_dir(dir, Create::No);
  if (!opened) return 0;
  return read_marker_at(opened->get());
}

std::expected<std::int64_t, std::string> raise_signed_out_at(const SigninDir& dir) {
  auto opened = open_signin_dir(dir, Create::WithParents);
  if (!opened) return std::unexpected(opened.error());
  const std::int64_t previous = read_marker_at(opened->get());
  // With 5000 stored, a clock at 4000 gives 5001 and a clock at 9000 gives 9000. INT64_MAX stays
  // as it is because adding one would overflow.
  const std::int64_t next =
      previous == INT64_MAX ? previous : std::max(now_unix_millis(), previous + 1);

  const auto path = dir.path / kSignedOutMarkerName;
  // Never truncated through a link, and a pipe without a reader fails at once.
  OwnedFd file(::openat(opened->get(), kSignedOutMarkerName,
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (file.get() < 0) return std::unexpected(os_text(errno, path));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(os_text(errno, path));
  if (!S_ISREG(st.st_mode))
    return std::unexpected("the signed-out marker is not a regular file (" + path.string() + ")");
  // Longer old text would otherwise leave its tail behind the new digits. This follows the type
  // check, so only a regular file is emptied.
  if (::ftruncate(file.get(), 0) != 0) return std::unexpected(os_text(errno, path));
  const std::string text = std::to_string(next);
  std::size_t done = 0;
  // A write may take only part of the text; the next round goes on after the bytes already stored.
  while (done < text.size()) {
    const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_text(errno, path));
    done += static_cast<std::size_t>(n);
  }
  return next;
}

std::int64_t now_unix_millis() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  // With the clock held at 0 and no marker stored, raising still gives 1.
  if (since_epoch.count() < 0) return 0;
  return duration_cast<milliseconds>(since_epoch).count();
}

}  // namespace tilvo::signin
