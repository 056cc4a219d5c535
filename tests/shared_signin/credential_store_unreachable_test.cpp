// With no Secret Service to reach, every store operation is an error; nothing falls back to a
// file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shared-signin/src/credential_store.h"

namespace tilvo::signin {
namespace {

TEST(CredentialStoreUnreachable, EveryOperationFails) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr);
  ASSERT_EQ(std::string(bus).find("unix:path=/nonexistent"), 0u) << "run with a dead bus address";
  const auto ids =
      credential_ids(SigninSettings{"example.tilvo.signin.v1", "https://app.tilvo.example"});
  const auto record = SharedRecord::create("u1", "rt_0123456789abcdef");
  ASSERT_TRUE(record);
  EXPECT_FALSE(load_shared_record(ids).has_value());
  EXPECT_FALSE(store_shared_record(ids, record->to_json()).has_value());
  EXPECT_FALSE(clear_shared_record(ids).has_value());
}

}  // namespace
}  // namespace tilvo::signin
