// The credential-store entry that holds the shared record, and the store operations on it. The
// backend is the operating system's credential store (the Secret Service here); there is never a
// plain-file fallback: a store that cannot be reached is an error.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/src/shared_record.h"
#include "shared-signin/src/signin_settings.h"

namespace tilvo::signin {

struct CredentialIds {
  std::string service;   // the maker's desktop sign-in, the same in every program
  std::string username;  // "shared"
};

// The shared entry of the caller's service.
CredentialIds credential_ids(const SigninSettings& settings);

// Largest secret, counted in UTF-16 bytes, that any backend takes (so records stay
// interchangeable with the programs that use the Windows store): 1280 characters of JSON.
inline constexpr std::size_t kMaxSecretUtf16Bytes = 2560;

// Size of a UTF-8 text in UTF-16 bytes; nothing when the text is not valid UTF-8.
std::optional<std::size_t> utf16_size(std::string_view text);

// One backend of the credential store. Errors are texts meant only as failure signals.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret as bytes, or nothing when no entry exists.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> read(
      const CredentialIds& ids) = 0;
  // Creates or overwrites the entry.
  [[nodiscard]] virtual std::expected<void, std::string> write(const CredentialIds& ids,
                                                               std::string_view secret) = 0;
  // Deletes the entry; a missing entry is success.
  [[nodiscard]] virtual std::expected<void, std::string> remove(const CredentialIds& ids) = 0;
};

// The process-wide store, created on first use: the Secret Service backend.
CredentialStore& default_credential_store();

// An open entry: the ids on one store, with the size limit and text checks that hold for every
// backend.
class CredentialEntry {
 public:
  CredentialEntry(CredentialStore& store, CredentialIds ids)
      : store_(&store), ids_(std::move(ids)) {}

  // Nothing when the entry does not exist; an error for a secret that is not valid UTF-8.
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> get_password() const;
  // Refuses a secret above kMaxSecretUtf16Bytes (the stored entry stays as it was).
  [[nodiscard]] std::expected<void, std::string> set_password(std::string_view secret) const;
  [[nodiscard]] std::expected<void, std::string> delete_credential() const;

 private:
  CredentialStore* store_;
  CredentialIds ids_;
};

[[nodiscard]] std::expected<CredentialEntry, std::string> credential_entry(
    const CredentialIds& ids, CredentialStore& store = default_credential_store());

// A record, nothing (no entry, or stored text that does not load), or an error text.
[[nodiscard]] std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    const CredentialIds& ids, CredentialStore& store = default_credential_store());
[[nodiscard]] std::expected<void, std::string> store_shared_record(
    const CredentialIds& ids, std::string_view json,
    CredentialStore& store = default_credential_store());
[[nodiscard]] std::expected<void, std::string> clear_shared_record(
    const CredentialIds& ids, CredentialStore& store = default_credential_store());

}  // namespace tilvo::signin
