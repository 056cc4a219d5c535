// Runs a real application (GTK loop, WebKit windows) for one test: the test body runs on its
// own thread with the application handle while the loop runs on the main thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "app/app.h"

struct MapAssets : fw::Assets {
  std::map<std::string, std::string> files;
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    auto it = files.find(std::string(path));
    if (it == files.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> iter() const override {
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> out;
    for (auto& [k, v] : files)
      out.emplace_back(k, std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size()));
    return out;
  }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

inline fw::AppContext test_context(std::map<std::string, std::string> assets = {}) {
  fw::AppContext ctx;
  ctx.config.product_name = "Fixture";
  ctx.config.version = "2.3.4";
  ctx.config.identifier = "example.fixture.app";
  ctx.config.with_global_page_api = true;
  auto a = std::make_unique<MapAssets>();
  a->files = std::move(assets);
  ctx.assets = std::move(a);
  return ctx;
}

// Runs the app until `body` returns (then exits with 0 unless the body asked otherwise).
inline fw::Result<int> run_app(fw::AppContext ctx, fw::InvokeHandler handler,
                               std::function<void(fw::AppHandle)> body) {
  std::thread worker;
  fw::Builder builder;
  builder.invoke_handler(std::move(handler));
  builder.setup([&](fw::AppHandle& app) -> fw::Status {
    worker = std::thread([app, body] {
      body(app);
      app.exit(0);
    });
    return {};
  });
  auto r = builder.run(std::move(ctx));
  if (worker.joinable()) worker.join();
  return r;
}

// Polls `pred` until it holds or `timeout` passes; answers its last value.
template <class F>
bool eventually(F pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return pred();
}

// A page script that POSTs `expr` as JSON to `path` on the test server.
inline std::string report_js(const std::string& server_url, const std::string& expr) {
  return "fetch('" + server_url + "',{method:'POST',mode:'no-cors',body:JSON.stringify(" + expr +
         ")});";
}
