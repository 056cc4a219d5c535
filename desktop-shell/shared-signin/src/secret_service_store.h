// The credential store on Linux desktops: the Secret Service over D-Bus. Items are found by the
// attributes "service" and "username" alone, whichever program made them.
#pragma once

#include "shared-signin/src/credential_store.h"

namespace tilvo::signin {

class SecretServiceStore final : public CredentialStore {
 public:
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> read(
      const CredentialIds& ids) override;
  [[nodiscard]] std::expected<void, std::string> write(const CredentialIds& ids,
                                                       std::string_view secret) override;
  [[nodiscard]] std::expected<void, std::string> remove(const CredentialIds& ids) override;
};

}  // namespace tilvo::signin
