#include "process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace fw::process {
namespace {

// Closes a descriptor once; -1 means nothing held.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd read, write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  Pipe p;
  p.read.fd = fds[0];
  p.write.fd = fds[1];
  return p;
}

struct Spawned {
  pid_t pid = -1;
  Fd out;  // parent's read end when piped
  Fd err;
};

// Starts `cmd` with `force_in_null` overriding the standard input. The child gets only the
// three standard descriptors: everything else is closed, so an installer or a speech process
// never inherits the program's sockets or files.
std::expected<Spawned, int> start(const Command& cmd, bool force_in_null) {
  if (cmd.program.empty()) return std::unexpected(ENOENT);
  posix_spawn_file_actions_t fa;
  if (int rc = posix_spawn_file_actions_init(&fa); rc != 0) return std::unexpected(rc);
  struct FaGuard {
    posix_spawn_file_actions_t* p;
    ~FaGuard() { posix_spawn_file_actions_destroy(p); }
  } fa_guard{&fa};

  Spawned s;
  Fd child_out, child_err;
  int rc = 0;

  auto setup = [&](Stdio mode, int target, Fd& parent_end, Fd& child_end) -> int {
    switch (mode) {
      case Stdio::Inherit:
        return 0;
      case Stdio::Null:
        return posix_spawn_file_actions_addopen(&fa, target, "/dev/null",
                                                target == 0 ? O_RDONLY : O_WRONLY, 0);
      case Stdio::Piped: {
        auto p = make_pipe();
        if (!p) return p.error();
        parent_end = std::move(p->read);
        child_end = std::move(p->write);
        return posix_spawn_file_actions_adddup2(&fa, child_end.fd, target);
      }
    }
    return EINVAL;
  };

  Stdio in_mode = force_in_null ? Stdio::Null : cmd.in;
  if (in_mode == Stdio::Piped) in_mode = Stdio::Null;  // nothing is ever written to a child
  Fd unused_in_parent, unused_in_child;
  if ((rc = setup(in_mode, 0, unused_in_parent, unused_in_child)) != 0) return std::unexpected(rc);
  if ((rc = setup(cmd.out, 1, s.out, child_out)) != 0) return std::unexpected(rc);
  if ((rc = setup(cmd.err, 2, s.err, child_err)) != 0) return std::unexpected(rc);
  if ((rc = posix_spawn_file_actions_addclosefrom_np(&fa, 3)) != 0) return std::unexpected(rc);

  posix_spawnattr_t attr;
  if ((rc = posix_spawnattr_init(&attr)) != 0) return std::unexpected(rc);
  struct AttrGuard {
    posix_spawnattr_t* p;
    ~AttrGuard() { posix_spawnattr_destroy(p); }
  } attr_guard{&attr};
  // Children start with no blocked signals and default dispositions for the ones a GUI
  // process commonly ignores or blocks, whatever this process did with them.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(cmd.args.size() + 2);
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  rc = posix_spawnp(&s.pid, cmd.program.c_str(), &fa, &attr, argv.data(), environ);
  if (rc != 0) return std::unexpected(rc);
  return s;
}

int wait_status(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

std::string os_error_text(int err) {
  const char* desc = ::strerrordesc_np(err);
  std::string text = desc ? desc : "Unknown error " + std::to_string(err);
  return text + " (os error " + std::to_string(err) + ")";
}

std::expected<int, std::string> run_wait(const Command& cmd) {
  auto s = start(cmd, false);
  if (!s) return std::unexpected(os_error_text(s.error()));
  // Piped output nobody reads would block the child; drop the pipes so it sees EPIPE instead.
  s->out.reset();
  s->err.reset();
  return wait_status(s->pid);
}

std::expected<Output, std::string> run_output(const Command& cmd) {
  Command c = cmd;
  c.out = Stdio::Piped;
  c.err = Stdio::Piped;
  auto s = start(c, true);
  if (!s) return std::unexpected(os_error_text(s.error()));

  Output result;
  // Both streams are drained together so a child filling one pipe never stalls.
  std::array<pollfd, 2> fds{pollfd{s->out.fd, POLLIN, 0}, pollfd{s->err.fd, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open_count = 2;
  char buf[16384];
  while (open_count > 0) {
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  s->out.reset();
  s->err.reset();
  result.status = wait_status(s->pid);
  return result;
}

std::expected<void, std::string> spawn_detached(const Command& cmd) {
  Command c = cmd;
  // Nobody reads a detached child's pipes.
  if (c.out == Stdio::Piped) c.out = Stdio::Null;
  if (c.err == Stdio::Piped) c.err = Stdio::Null;
  auto s = start(c, false);
  if (!s) return std::unexpected(os_error_text(s.error()));
  pid_t pid = s->pid;
  // A small reaper per child collects its exit status so it never lingers as a zombie.
  try {
    std::thread([pid] { wait_status(pid); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child still runs; it is reaped when this process ends.
  }
  return {};
}

std::expected<std::string, std::string> current_exe() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace fw::process
