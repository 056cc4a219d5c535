// Runs one program to its end and prints "MS KIB STATUS": the wall time from the fork to its
// end in milliseconds, its peak resident memory in KiB and its exit status. The program's own
// streams go to /dev/null.
//
//   run_measured PROGRAM [ARG...]
//
// The kernel counts a child's peak memory from its parent's when the child shares the parent's
// memory until its exec (vfork, posix_spawn), so a large parent such as Python would lift every
// small program's figure; this small parent forks, and its own few pages are all it adds.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {
double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  const double started = now_ms();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    // The program's own output is not part of the figure.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    }
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::perror("wait4");
    return 2;
  }
  const double elapsed = now_ms() - started;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.3f %ld %d\n", elapsed, usage.ru_maxrss, code);
  return 0;
}
