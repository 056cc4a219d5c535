// A small HTTP/1.0 server on 127.0.0.1 for the window tests: serves fixed pages (optionally
// after a delay), and records the bodies that test pages POST back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  void page(const std::string& path, std::string html,
            std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // The next body POSTed to `path` that was not taken yet; nothing after `timeout`.
  std::optional<std::string> wait_post(
      const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Every GET path served so far.
  std::vector<std::string> gets();

 private:
  void serve();
  void answer(int fd);
  struct Page {
    std::string html;
    std::chrono::milliseconds delay;
  };
  int listen_fd_ = -1;
  int port_ = 0;
  bool stop_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Page> pages_;
  std::multimap<std::string, std::string> posts_;
  std::vector<std::string> gets_;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

// A loopback port with nothing listening on it.
int closed_port();

// A loopback server that reads each request and then hangs up without an answer: with a
// reset (`reset`), or with an orderly close.
class HangUpServer {
 public:
  explicit HangUpServer(bool reset);
  ~HangUpServer();
  HangUpServer(const HangUpServer&) = delete;
  HangUpServer& operator=(const HangUpServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};
