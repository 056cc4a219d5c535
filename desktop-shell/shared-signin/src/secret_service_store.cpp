// The one place of the sign-in library that speaks to GLib, and only through libsecret.
#include "shared-signin/src/secret_service_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <string_view>

namespace tilvo::signin {
namespace {

// Match on the attributes only, not on a schema name, so that the maker's other programs find
// the same item.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {"example.tilvo.SharedSignin",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

std::string take_error(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// The store replaces only an item of the same schema. An item with the same service and user
// name that another program wrote under another schema would stay beside the new one, and a
// later lookup could find the stale copy; so those are deleted once the new secret is stored.
void remove_foreign_duplicates(const CredentialIds& ids) {
  GError* error = nullptr;
  GList* found =
      secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                  ids.service.c_str(), "username", ids.username.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return;
  }
  for (GList* l = found; l; l = l->next) {
    auto* retrievable = static_cast<SecretRetrievable*>(l->data);
    GHashTable* attributes = secret_retrievable_get_attributes(retrievable);
    const auto* kind = static_cast<const char*>(g_hash_table_lookup(attributes, "xdg:schema"));
    const bool ours = kind && std::string_view(kind) == schema()->name;
    g_hash_table_unref(attributes);
    if (!ours && SECRET_IS_ITEM(l->data)) {
      secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, nullptr);
    }
  }
  g_list_free_full(found, g_object_unref);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretServiceStore::read(
    const CredentialIds& ids) {
  GError* error = nullptr;
  SecretValue* value =
      secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", ids.service.c_str(),
                                         "username", ids.username.c_str(), nullptr);
  if (error) return std::unexpected(take_error(error, "credential store lookup failed"));
  if (!value) return std::optional<std::string>{};
  std::unique_ptr<SecretValue, decltype(&secret_value_unref)> owned(value, &secret_value_unref);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  return std::optional<std::string>(std::string(bytes, length));
}

std::expected<void, std::string> SecretServiceStore::write(const CredentialIds& ids,
                                                           std::string_view secret) {
  // The store takes C strings; a secret with a NUL inside would be cut short without a word.
  if (secret.find('\0') != std::string_view::npos) {
    return std::unexpected("secret holds a NUL character");
  }
  const std::string label = ids.username + "." + ids.service;
  const std::string text(secret);
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr, &error, "service",
      ids.service.c_str(), "username", ids.username.c_str(), nullptr);
  if (error || !stored) return std::unexpected(take_error(error, "credential store write failed"));
  remove_foreign_duplicates(ids);
  return {};
}

std::expected<void, std::string> SecretServiceStore::remove(const CredentialIds& ids) {
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete, which counts as success.
  secret_password_clear_sync(schema(), nullptr, &error, "service", ids.service.c_str(), "username",
                             ids.username.c_str(), nullptr);
  if (error) return std::unexpected(take_error(error, "credential store delete failed"));
  return {};
}

}  // namespace tilvo::signin
