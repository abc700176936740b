/*
 * Tests sealing and opening against real key files. The fixture gives each test its own temporary
 * folder and selects the key file by an override of the setting, so switching keys in the middle
 * of a test is one call to UseKey. No test creates a key itself: the first sealing under a new
 * name does.
 */
#include "platform/process/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/settings.h"

namespace {

// Owns the temporary folder; TearDown drops the override and deletes the folder with its keys.
class ProtectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    dir_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/plat-protect-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir_.data()));
    UseKey("user.key");
  }
  void TearDown() override {
    platform::settings::ClearOverrides();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void UseKey(const std::string& name) {
    platform::settings::SetValue("protect_key_file", dir_ + "/" + name);
  }
  std::string dir_;
};

TEST_F(ProtectTest, RoundTripsAnyBytesAndCreatesAPrivateKey) {
  // The length 7 is given because the text holds a NUL that would otherwise end it after one byte.
  for (const std::string& plain :
       {std::string(), std::string("secret"), std::string("a\0b\xA6\xCC\xA1\xEA", 7),
        std::string(5000, 'x')}) {
    std::string sealed;
    ASSERT_TRUE(platform::process::ProtectData(plain, &sealed));
    // The overhead is 1 version byte + 12 nonce bytes + 16 tag bytes = 29, for an empty text too.
    EXPECT_EQ(plain.size() + 29, sealed.size());
    // An empty text is found at position 0 of any string, so the search would prove nothing.
    if (!plain.empty()) {
      EXPECT_EQ(std::string::npos, sealed.find(plain));
    }
    std::string back;
    ASSERT_TRUE(platform::process::UnprotectData(sealed, &back));
    EXPECT_EQ(plain, back);
  }
  struct stat st{};
  ASSERT_EQ(0, stat((dir_ + "/user.key").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(32, st.st_size);

  std::string s1, s2;
  platform::process::ProtectData("same", &s1);
  platform::process::ProtectData("same", &s2);
  EXPECT_NE(s1, s2) << "every sealing takes a fresh nonce";
}

TEST_F(ProtectTest, RefusesAlteredDataAnotherKeyAndAnExposedKeyFile) {
  std::string sealed;
  ASSERT_TRUE(platform::process::ProtectData("password1", &sealed));
  std::string out = "unchanged";
  // One flipped bit anywhere: version, nonce, ciphertext, tag.
  for (size_t at : {size_t{0}, size_t{5}, size_t{14}, sealed.size() - 1}) {
    std::string bad = sealed;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    EXPECT_FALSE(platform::process::UnprotectData(bad, &out)) << "byte " << at;
  }
  // Twenty bytes are fewer than the minimum of 29, so the length check refuses them.
  EXPECT_FALSE(platform::process::UnprotectData(sealed.substr(0, 20), &out));
  EXPECT_FALSE(platform::process::UnprotectData("", &out));
  // None of the failed calls may have touched the output.
  EXPECT_EQ("unchanged", out);

  // No file has this name yet, so the call below creates a new random key and then fails on the
  // tag.
  UseKey("other-user.key");
  EXPECT_FALSE(platform::process::UnprotectData(sealed, &out));

  UseKey("user.key");
  ASSERT_TRUE(platform::process::UnprotectData(sealed, &out));
  EXPECT_EQ("password1", out);
  // Mode 0644 leaves 044 under the mask 077. The file exists, so no new key is made in its place
  // and both directions fail.
  chmod((dir_ + "/user.key").c_str(), 0644);
  EXPECT_FALSE(platform::process::UnprotectData(sealed, &out));
  EXPECT_FALSE(platform::process::ProtectData("x", &out));
}

}  // namespace
