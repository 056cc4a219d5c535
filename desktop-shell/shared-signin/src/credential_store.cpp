/*
 * Keeps one secret in a credential store and turns the stored text into a shared record. The
 * record functions each open a CredentialEntry, which needs non-empty ids, and reach the store
 * through it. The entry checks the text in both directions, so these rules do not depend on the
 * backend. Errors travel up unchanged as texts, while a missing entry is a success holding an
 * empty optional.
 */
#include "shared-signin/src/credential_store.h"

#include "shared-signin/src/secret_service_store.h"
#include "shared-signin/src/text.h"

namespace tilvo::signin {

CredentialIds credential_ids(const SigninSettings& settings) {
  return {settings.service_name, "shared"};
}

// Counts lead bytes only, which is right only for valid UTF-8, hence the check first. One ASCII
// letter, one three-byte and one four-byte character make 1 + 1 + 2 = 4 units, so 8 bytes.
std::optional<std::size_t> utf16_size(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  std::size_t units = 0;
  for (const unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences need a surrogate pair
  }
  return units * 2;
}

CredentialStore& default_credential_store() {
  // Created on first use; the function-local static makes that safe across threads.
  static SecretServiceStore store;
  return store;
}

std::expected<std::optional<std::string>, std::string> CredentialEntry::get_password() const {
  auto secret = store_->read(ids_);
  if (!secret) return std::unexpected(secret.error());
  // The first test asks whether an entry exists, the second looks at its text; an absent entry
  // passes through as success.
  if (*secret && !is_valid_utf8(**secret)) {
    return std::unexpected("stored secret is not valid text");
  }
  return secret;
}

std::expected<void, std::string> CredentialEntry::set_password(std::string_view secret) const {
  const auto size = utf16_size(secret);
  if (!size) return std::unexpected("secret is not valid text");
  // Exactly 2560 bytes still passes. Both checks come before the write, so a refused secret never
  // reaches the store.
  if (*size > kMaxSecretUtf16Bytes) {
    return std::unexpected("secret is longer than the credential store allows");
  }
  return store_->write(ids_, secret);
}

std::expected<void, std::string> CredentialEntry::delete_credential() const {
  return store_->remove(ids_);
}

// Checks the ids without contacting the store, so an unreachable store shows up only at the first
// operation. The entry keeps a pointer to the store, which must outlive it.
std::expected<CredentialEntry, std::string> credential_entry(const CredentialIds& ids,
                                                             CredentialStore& store) {
  if (ids.service.empty() || ids.username.empty()) {
    return std::unexpected("credential entry needs a service and a user name");
  }
  return CredentialEntry(store, ids);
}

std::expected<std::optional<SharedRecord>, std::string> load_shared_record(const CredentialIds& ids,
                                                                           CredentialStore& store) {
  auto entry = credential_entry(ids, store);
  if (!entry) return std::unexpected(entry.error());
  auto text = entry->get_password();
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<SharedRecord>{};
  // Stored text that does not load is no record; the entry is left for the next store.
  return parse_shared_record(**text);
}

std::expected<void, std::string> store_shared_record(const CredentialIds& ids,
                                                     std::string_view json,
                                                     CredentialStore& store) {
  auto entry = credential_entry(ids, store);
  if (!entry) return std::unexpected(entry.error());
  return entry->set_password(json);
}

std::expected<void, std::string> clear_shared_record(const CredentialIds& ids,
                                                     CredentialStore& store) {
  auto entry = credential_entry(ids, store);
  if (!entry) return std::unexpected(entry.error());
  return entry->delete_credential();
}

}  // namespace tilvo::signin
