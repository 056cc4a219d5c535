// The credential store against a real Secret Service (run through with_keyring.sh).
#include "shared-signin/src/credential_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "shared-signin/src/secret_service_store.h"

namespace tilvo::signin {
namespace {

const std::string kToken = "rt_0123456789abcdef";
const SigninSettings kSettings{"example.tilvo.signin.v1", "https://app.tilvo.example"};

class CredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only ever against the private keyring the wrapper started, never a user's own.
    ASSERT_NE(std::getenv("TILVO_KEYRING_INNER"), nullptr) << "run through with_keyring.sh";
    ASSERT_TRUE(clear_shared_record(ids_).has_value());
  }

  SharedRecord record(const std::string& user, std::size_t token_size = 20) {
    auto r = SharedRecord::create(user, std::string(token_size, 't'));
    EXPECT_TRUE(r);
    return r.value_or(SharedRecord{});
  }

  // Stores `rec` the way another program does: its own label, no schema of ours. The exit status.
  int store_as_other_program(const SharedRecord& rec) {
    const std::string cmd = "printf '%s' '" + rec.to_json() +
                            "' | secret-tool store --label=other-program service " + ids_.service +
                            " username shared";
    return std::system(cmd.c_str());
  }

  CredentialIds ids_ = credential_ids(kSettings);
};

TEST(CredentialIds, NameTheSharedEntryOfTheCallersService) {
  for (const std::string service : {"example.tilvo.signin.v1", "example.other.signin.v2"}) {
    const auto ids = credential_ids(SigninSettings{service, "https://app.tilvo.example"});
    EXPECT_EQ(ids.service, service);
    EXPECT_EQ(ids.username, "shared");
  }
}

TEST_F(CredentialStoreTest, StoresLoadsOverwritesAndClears) {
  auto empty = load_shared_record(ids_);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_FALSE(empty->has_value());

  const auto first = record("user-1");
  ASSERT_TRUE(store_shared_record(ids_, first.to_json()).has_value());
  auto loaded = load_shared_record(ids_);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, first);

  const auto second = record("user-2", 40);
  ASSERT_TRUE(store_shared_record(ids_, second.to_json()).has_value());
  loaded = load_shared_record(ids_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, second);

  ASSERT_TRUE(clear_shared_record(ids_).has_value());
  loaded = load_shared_record(ids_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->has_value());
  // Clearing a missing entry is success too.
  EXPECT_TRUE(clear_shared_record(ids_).has_value());
}

TEST_F(CredentialStoreTest, EntriesAreSeparatedByServiceAndUser) {
  const CredentialIds other{ids_.service, "someone-else"};
  ASSERT_TRUE(store_shared_record(other, record("other").to_json()).has_value());
  auto mine = load_shared_record(ids_);
  ASSERT_TRUE(mine.has_value());
  EXPECT_FALSE(mine->has_value());
  ASSERT_TRUE(clear_shared_record(other).has_value());
}

TEST_F(CredentialStoreTest, RecordTextOf1280CharactersIsTheLimit) {
  // Framing of a record with a 13-digit time: 66 characters around the two texts.
  auto at_limit = record(std::string(64, 'u'));
  at_limit.refresh_token = std::string(1280 - 66 - 64, 'k');
  at_limit.updated_at = 1767139200123;
  ASSERT_EQ(at_limit.to_json().size(), 1280u);
  ASSERT_TRUE(store_shared_record(ids_, at_limit.to_json()).has_value());
  auto loaded = load_shared_record(ids_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, at_limit);

  auto over = at_limit;
  over.refresh_token.push_back('k');
  ASSERT_EQ(over.to_json().size(), 1281u);
  EXPECT_FALSE(store_shared_record(ids_, over.to_json()).has_value());
  // The refused store left the previous entry as it was.
  loaded = load_shared_record(ids_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, at_limit);
}

TEST_F(CredentialStoreTest, StoredTextThatDoesNotLoadIsNoRecord) {
  for (const char* text : {"not json", "", R"({"v":2,"user_id":"u","refresh_token":"x"})"}) {
    ASSERT_TRUE(store_shared_record(ids_, text).has_value()) << text;
    auto loaded = load_shared_record(ids_);
    ASSERT_TRUE(loaded.has_value()) << text;
    EXPECT_FALSE(loaded->has_value()) << text;
    // Not rewritten by the load: the raw entry still holds the text.
    auto raw = SecretServiceStore().read(ids_);
    ASSERT_TRUE(raw.has_value());
    ASSERT_TRUE(raw->has_value());
    EXPECT_EQ(**raw, text);
  }
}

TEST_F(CredentialStoreTest, SecretThatIsNotTextIsAnError) {
  // Another program could leave bytes that are not UTF-8; the backend takes them, the layer
  // refuses to read them as a record.
  ASSERT_TRUE(SecretServiceStore().write(ids_, "\xff\xfe{}").has_value());
  auto loaded = load_shared_record(ids_);
  EXPECT_FALSE(loaded.has_value());
}

TEST_F(CredentialStoreTest, ReadsAnEntryMadeByAnotherProgram) {
  // Found by the attributes alone, whatever schema or label the other program used.
  const auto rec = record("from-elsewhere");
  ASSERT_EQ(store_as_other_program(rec), 0);
  auto loaded = load_shared_record(ids_);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, rec);
}

TEST_F(CredentialStoreTest, StoringReplacesAnItemOtherProgramsWrote) {
  ASSERT_EQ(store_as_other_program(record("from-elsewhere")), 0);
  const auto new_rec = record("written-here");
  ASSERT_TRUE(store_shared_record(ids_, new_rec.to_json()));
  // Every reader, ours and the other program's, now finds only the new record.
  const std::string lookup = "secret-tool lookup service " + ids_.service + " username shared";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(lookup.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string seen;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe.get())) seen.append(buf, n);
  EXPECT_EQ(seen, new_rec.to_json());
  auto loaded = load_shared_record(ids_);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, new_rec);
}

}  // namespace
}  // namespace tilvo::signin
