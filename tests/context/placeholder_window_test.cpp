// The context in a real window: the framework serves the placeholder page from the embedded
// asset table on its local origin, and the page's calls from "main" are judged by the grant
// table. Runs under a display (tests/e2e/sandbox.sh gives it Xvfb and a window manager).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/app.h"
#include "context/app_context.h"

namespace tilvo {
namespace {

// Waits for the document, then reports what it sees and what two other calls answer.
constexpr const char kProbe[] = R"JS(
if (window.top === window) {
  document.addEventListener('DOMContentLoaded', async () => {
    const ask = (cmd) => window.__SHELL__.core.invoke(cmd, {})
        .then((value) => ({value}), (error) => ({error: String(error)}));
    let comment = null;
    for (const node of document.childNodes) if (node.nodeType === Node.COMMENT_NODE) comment = node.data;
    window.__SHELL__.core.invoke('tilvo_app_ready', {
      href: location.href,
      doctype: document.doctype ? document.doctype.name : null,
      comment,
      html: document.documentElement.outerHTML,
      set_title: await ask('plugin:window|set_title'),
      devtools: await ask('zuvo_devtools'),
      name: await ask('plugin:app|name'),
    });
  });
}
)JS";

struct Seen {
  fw::Json body;
  std::string window;
  std::size_t grants = 0;
  bool local_grant = false;
};

TEST(PlaceholderWindow, LocalPageInMainPassesTheTable) {
  std::optional<Seen> seen;
  fw::Builder builder;
  builder
      .invoke_handler([&](fw::Invoke& call) {
        if (call.command != "tilvo_app_ready") return false;
        seen = Seen{call.body.json(), call.window.label(), call.grants.size(),
                    !call.grants.empty() &&
                        call.grants[0]->origin.kind == fw::acl::GrantOrigin::Kind::Local};
        call.responder.resolve(true);
        call.app_handle().exit(0);
        return true;
      })
      .setup([](fw::AppHandle& app) -> fw::Status {
        fw::WindowOptions options;
        options.label = "main";
        options.url = fw::WebviewUrl::app("index.html");
        options.title = "placeholder";
        options.initialization_scripts = {kProbe};
        auto window = app.build_window(std::move(options));
        if (!window) return std::unexpected(window.error());
        return {};
      });
  const auto code = builder.run(build_app_context());
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  ASSERT_TRUE(seen);

  EXPECT_EQ(seen->window, "main");
  EXPECT_EQ(seen->grants, 1u);  // the local grant alone admits a local page
  EXPECT_TRUE(seen->local_grant);
  const fw::Json& b = seen->body;
  EXPECT_TRUE(b.at("href").get<std::string>().ends_with("/index.html")) << b.dump();
  EXPECT_EQ(b.at("doctype"), "html");
  EXPECT_NE(b.at("comment").get<std::string>().find("local front-end directory"),
            std::string::npos);
  EXPECT_EQ(b.at("html"), "<html><head></head><body></body></html>");
  EXPECT_EQ(b.at("set_title"),
            fw::Json({{"error", "Command plugin:window|set_title not allowed by ACL"}}));
  EXPECT_EQ(b.at("devtools"), fw::Json({{"error", "Command zuvo_devtools not found"}}));
  EXPECT_EQ(b.at("name"), fw::Json({{"value", "Tilvo-yq-korvane"}}));
}

}  // namespace
}  // namespace tilvo
