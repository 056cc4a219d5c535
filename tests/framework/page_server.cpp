/*
 * Answers HTTP on loopback sockets, with one thread that accepts and a further thread for each
 * connection, so a delayed page does not hold up other requests. A POST stores its body and wakes
 * the waiting test, which removes the body it takes; other requests look up a registered page. One
 * mutex guards the pages, bodies, paths, worker list and stop flag. At the end the accepting
 * thread is joined before the workers, and the socket is closed last. The second server reads once
 * per connection and closes without an answer.
 */
#include "page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {
int bound_socket(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero, so the system picks a free one when binding; getsockname() below then
  // tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}
}  // namespace

int closed_port() {
  int port = 0;
  int fd = bound_socket(port);
  close(fd);  // bound once, never listened on: connections are refused
  return port;
}

PageServer::PageServer() {
  listen_fd_ = bound_socket(port_);
  listen(listen_fd_, 64);
  thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  // Wakes the accepting thread from its poll. It is joined first because it alone adds workers;
  // after that the list can be walked without the lock.
  shutdown(listen_fd_, SHUT_RDWR);
  thread_.join();
  for (auto& t : workers_) t.join();
  close(listen_fd_);
}

std::string PageServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void PageServer::page(const std::string& path, std::string html, std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  pages_[path] = {std::move(html), delay};
}

std::optional<std::string> PageServer::wait_post(const std::string& path,
                                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The condition is tested before the first wait, so a body that arrived earlier is returned at
  // once.
  if (!cv_.wait_for(lock, timeout, [&] { return posts_.contains(path); })) return std::nullopt;
  auto it = posts_.find(path);
  std::string body = it->second;
  posts_.erase(it);
  return body;
}

std::vector<std::string> PageServer::gets() {
  std::lock_guard lock(mu_);
  return gets_;
}

void PageServer::serve() {
  for (;;) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The time limit makes the loop look at the stop flag at least every 200 ms, even if no
    // connection comes.
    poll(&p, 1, 200);
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
    }
    if (!(p.revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] { answer(fd); });
  }
}

void PageServer::answer(int fd) {
  std::string req;
  char buf[4096];
  std::size_t header_end = std::string::npos;
  while (header_end == std::string::npos) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return (void)close(fd);
    req.append(buf, static_cast<std::size_t>(n));
    header_end = req.find("\r\n\r\n");
  }
  std::string head = req.substr(0, header_end);
  std::size_t length = 0;
  // The search starts at the end of the request line and steps past each line break to a header's
  // start. `Content-Length: 12` leaves ` 12` after its 15 characters, and stoul skips the space.
  for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
    at += 2;
    if (strncasecmp(head.c_str() + at, "content-length:", 15) == 0)
      length = std::stoul(head.substr(at + 15));
  }
  // The reads above may have fetched part of the body along with the headers, so that part is kept
  // and only the rest is read.
  std::string body = req.substr(header_end + 4);
  while (body.size() < length) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  std::string method = head.substr(0, head.find(' '));
  auto path_start = head.find(' ') + 1;
  std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
  // `/a?x=1` is looked up as `/a`, while the list of GETs keeps the query.
  std::string path_only = path.substr(0, path.find('?'));

  std::string status = "200 OK", content;
  if (method == "POST") {
    std::lock_guard lock(mu_);
    posts_.emplace(path_only, body);
    cv_.notify_all();
  } else {
    std::optional<Page> page;
    {
      std::lock_guard lock(mu_);
      gets_.push_back(path);
      if (auto it = pages_.find(path_only); it != pages_.end()) page = it->second;
    }
    if (page) {
      // The page was copied under the lock, which is released by now, so the delay blocks no other
      // request.
      std::this_thread::sleep_for(page->delay);
      content = page->html;
    } else {
      status = "404 Not Found";
    }
  }
  std::string out = "HTTP/1.0 " + status +
                    "\r\nContent-Type: text/html; charset=utf-8\r\nAccess-Control-Allow-Origin: *"
                    "\r\nCache-Control: no-store\r\nContent-Length: " +
                    std::to_string(content.size()) + "\r\nConnection: close\r\n\r\n" + content;
  std::size_t sent = 0;
  // write() may take only part of the data, so the rest is sent from where it stopped.
  while (sent < out.size()) {
    ssize_t n = write(fd, out.data() + sent, out.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  close(fd);
}

HangUpServer::HangUpServer(bool reset) {
  fd_ = bound_socket(port_);
  listen(fd_, 16);
  thread_ = std::thread([this, reset] {
    for (;;) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;  // shut down
      char buf[4096];
      (void)read(c, buf, sizeof buf);
      if (reset) {
        linger l{1, 0};  // a zero linger time makes close() send a reset
        setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
      close(c);
    }
  });
}

HangUpServer::~HangUpServer() {
  // The thread may be blocked in accept4(); this makes the call fail and ends the loop, without
  // which the join would wait forever.
  shutdown(fd_, SHUT_RDWR);
  thread_.join();
  close(fd_);
}
