// The framework's local origin: a custom URI scheme that serves the embedded assets.
#include <libsoup/soup.h>

#include <array>

#include "app/internal.h"

namespace fw::detail {
namespace {

struct MimeRow {
  std::string_view ext;
  const char* mime;
};
// Rows are tried in order and the comparison is case-sensitive: "/a/logo.png" gives image/png,
// while "/a/LOGO.PNG" matches no row and gets the fallback type.
constexpr std::array kMime{
    MimeRow{".html", "text/html"},     MimeRow{".htm", "text/html"},
    MimeRow{".js", "text/javascript"}, MimeRow{".mjs", "text/javascript"},
    MimeRow{".css", "text/css"},       MimeRow{".json", "application/json"},
    MimeRow{".svg", "image/svg+xml"},  MimeRow{".png", "image/png"},
    MimeRow{".jpg", "image/jpeg"},     MimeRow{".jpeg", "image/jpeg"},
    MimeRow{".gif", "image/gif"},      MimeRow{".webp", "image/webp"},
    MimeRow{".ico", "image/x-icon"},   MimeRow{".wasm", "application/wasm"},
    MimeRow{".woff2", "font/woff2"},   MimeRow{".txt", "text/plain"},
};

const char* mime_of(std::string_view path) {
  for (auto& row : kMime)
    if (path.ends_with(row.ext)) return row.mime;
  return "application/octet-stream";
}

// The response has a body of length 0. Both unrefs drop this function's own references; the
// request keeps what it still needs to finish.
void finish_status(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  // Only a weak reference is registered with WebKit, so the scheme does not keep the core alive;
  // once the core is gone, lock() gives null and the request ends in a 404.
  auto app = static_cast<std::weak_ptr<AppCore>*>(data)->lock();
  const char* host_uri = webkit_uri_scheme_request_get_uri(request);
  GUri* uri = g_uri_parse(host_uri, G_URI_FLAGS_NONE, nullptr);
  bool our_host = uri && g_uri_get_host(uri) && std::string_view(g_uri_get_host(uri)) == kLocalHost;
  // Copied into a string because the GUri owns its path and is released on the next line. Without
  // the encoded flags GLib has already decoded percent escapes, so "/a%20b" is looked up as "/a
  // b", and a query is not part of the path.
  std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  if (!app || !app->context.assets || !our_host) return finish_status(request, 404, "Not Found");
  if (path.empty()) path = "/";
  auto bytes = app->context.assets->get(path);
  if (!bytes) return finish_status(request, 404, "Not Found");
  // g_bytes_new copies the asset, and the stream takes its own reference to that copy, so WebKit
  // can go on reading after this function has returned and its locals are gone.
  GBytes* body = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  const char* mime = mime_of(path);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime);
  // The headers too, so that pages (fetch) see the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const std::shared_ptr<AppCore>& app) {
  // The heap-allocated weak_ptr belongs to the registration: serve borrows it for each request,
  // and the last argument deletes it when WebKit drops the registration.
  webkit_web_context_register_uri_scheme(
      context, kLocalScheme, serve, new std::weak_ptr<AppCore>(app),
      [](gpointer d) { delete static_cast<std::weak_ptr<AppCore>*>(d); });
  auto* security = webkit_web_context_get_security_manager(context);
  // A secure context like an https page, so pages behave the same on either origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
}

}  // namespace fw::detail
