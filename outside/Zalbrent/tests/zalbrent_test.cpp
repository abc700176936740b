// The text cipher, loaded from the program folder and bound by name as the
// main window does.
#include "outside/Zalbrent/zalbrent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/text/gbk.h"

namespace {

constexpr char kKey[] = "12345678";   // hex 3132333435363738
constexpr char kKey2[] = "Kz!q3pXL";  // hex 4b7a21713370584c

// Golden pairs made with OpenSSL's command-line tool:
//   printf '<plain>' | openssl enc -des-ecb -K <hex key> -nosalt -provider legacy -provider default | base64
struct Golden {
  const char* key;
  std::string plain;
  const char* base64;
};
const Golden kGolden[] = {
    {kKey, "abc", "wkuY+tXAWA4="},
    {kKey, "", "/rlZt9RkL8s="},                         // printf ''
    {kKey, "12345678", "ltACiHjVjIn+uVm31GQvyw=="},     // a whole block: one more for padding
    {kKey, "\xd5\xc5\xc8\xfd", "GIY9Zs2yEX4="},          // GBK of a name
    {kKey, "\xca\xd0\xb3\xa1\xb2\xbf\xcd\xa8\xd1\xb6\xc2\xbc",
     "XGp8sdmnX0KT9PdqM3SWFQ=="},                       // GBK of a group name
    {kKey2, "abc", "9jzYzRcStks="},
};

// Cipher texts whose padding is wrong under kKey, made with -nopad:
//   printf 'abcdefg\x02' | openssl enc -des-ecb -K 3132333435363738 -nosalt -nopad -provider legacy -provider default | base64
// and the same with a last byte of \x00 and \x09; "9jzYzRcStks=" is "abc"
// under kKey2 (last byte 0xe7 under kKey).
const char* const kBadPadding[] = {"6Eig3GB/yyI=", "g1YMqb7t2I0=", "xSRK6OvBHzI=",
                                   "9jzYzRcStks="};

class Zalbrent {
 public:
  Zalbrent() {
    module_ = LoadLibrary((platform::fs::ProgramFolder() + "\\Zalbrent.dll").c_str());
    if (module_ == nullptr) return;
    setKey = reinterpret_cast<ZalbrentSetKeyFunc>(GetProcAddress(module_, kZalbrentSetKey));
    encrypt = reinterpret_cast<ZalbrentDesEncryptBase64Func>(
        GetProcAddress(module_, kZalbrentDesEncryptBase64));
    decrypt = reinterpret_cast<ZalbrentDesDecryptBase64Func>(
        GetProcAddress(module_, kZalbrentDesDecryptBase64));
    deleteBuf =
        reinterpret_cast<ZalbrentDeleteNewBufFunc>(GetProcAddress(module_, kZalbrentDeleteNewBuf));
  }
  ~Zalbrent() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Zalbrent(const Zalbrent&) = delete;
  Zalbrent& operator=(const Zalbrent&) = delete;

  bool Bound() const { return setKey && encrypt && decrypt && deleteBuf; }

  // The returned buffer's text, given back to the library; nothing for null.
  std::optional<std::string> Take(char* buffer) {
    if (buffer == nullptr) return std::nullopt;
    std::string text(buffer);
    deleteBuf(buffer);
    return text;
  }
  std::optional<std::string> Encrypt(const std::string& plain) {
    return Take(encrypt(plain.data(), static_cast<int>(plain.size())));
  }
  std::optional<std::string> Decrypt(const std::string& base64) {
    return Take(decrypt(base64.data(), static_cast<int>(base64.size())));
  }

  ZalbrentSetKeyFunc setKey = nullptr;
  ZalbrentDesEncryptBase64Func encrypt = nullptr;
  ZalbrentDesDecryptBase64Func decrypt = nullptr;
  ZalbrentDeleteNewBufFunc deleteBuf = nullptr;

 private:
  HMODULE module_ = nullptr;
};

// Each test loads the library afresh and frees it after, so no key is set yet.
TEST(ZalbrentTest, LoadsByNameAndCiphersNothingWithoutAKey) {
  Zalbrent lib;
  ASSERT_TRUE(lib.Bound());
  EXPECT_EQ(std::nullopt, lib.Encrypt("abc"));
  EXPECT_EQ(std::nullopt, lib.Decrypt("wkuY+tXAWA4="));
  lib.deleteBuf(nullptr);
}

TEST(ZalbrentTest, MatchesOpenSslGoldenPairs) {
  Zalbrent lib;
  ASSERT_TRUE(lib.Bound());
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.base64);
    ASSERT_EQ(1, lib.setKey(g.key));
    EXPECT_EQ(g.base64, lib.Encrypt(g.plain));
    EXPECT_EQ(g.plain, lib.Decrypt(g.base64));
  }
  // An empty text may come as a null pointer.
  ASSERT_EQ(1, lib.setKey(kKey));
  EXPECT_EQ("/rlZt9RkL8s=", lib.Take(lib.encrypt(nullptr, 0)));
}

TEST(ZalbrentTest, GbkTextsSurviveTheRoundTrip) {
  Zalbrent lib;
  ASSERT_TRUE(lib.Bound());
  ASSERT_EQ(1, lib.setKey(kKey2));
  std::string everyByte;
  for (int b = 1; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  const std::string texts[] = {
      GBK("市场部通讯录"), GBK("张三"), GBK("研发中心 (二组)"), GBK("客户~供应商μ"),
      std::string(7, 'x'), std::string(8, 'x'), std::string(9, 'x'), everyByte,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(platform::text::GbkToUtf8(text));
    const auto base64 = lib.Encrypt(text);
    ASSERT_TRUE(base64.has_value());
    EXPECT_EQ(0u, base64->size() % 4);
    EXPECT_EQ(text, lib.Decrypt(*base64));
  }
}

TEST(ZalbrentTest, BadInputGivesNull) {
  Zalbrent lib;
  ASSERT_TRUE(lib.Bound());
  ASSERT_EQ(1, lib.setKey(kKey));
  const std::string notBase64[] = {
      "",               // no block
      "wkuY+tXAWA4",    // length not a multiple of 4
      "wkuY tXAWA4=",   // a blank inside
      "wkuY+tXAWA4=\n",  // a line break after
      "wk=Y+tXAWA4=",   // "=" inside
      "====",
      "wkuY+tXAWA==",   // Base64 of 7 bytes: no whole block
      "QUJD",           // 3 bytes
  };
  for (const std::string& text : notBase64) {
    SCOPED_TRACE(text);
    EXPECT_EQ(std::nullopt, lib.Decrypt(text));
  }
  for (const char* text : kBadPadding) {
    SCOPED_TRACE(text);
    EXPECT_EQ(std::nullopt, lib.Decrypt(text));
  }
  EXPECT_EQ(nullptr, lib.decrypt(nullptr, 0));
  EXPECT_EQ(nullptr, lib.decrypt("wkuY+tXAWA4=", -1));
  EXPECT_EQ(nullptr, lib.encrypt("abc", -1));
  EXPECT_EQ(nullptr, lib.encrypt(nullptr, 3));
}

TEST(ZalbrentTest, OnlyAnEightCharacterKeyReplacesTheKey) {
  Zalbrent lib;
  ASSERT_TRUE(lib.Bound());
  ASSERT_EQ(1, lib.setKey(kKey));
  EXPECT_EQ(0, lib.setKey("1234567"));
  EXPECT_EQ(0, lib.setKey("123456789"));
  EXPECT_EQ(0, lib.setKey(""));
  EXPECT_EQ(0, lib.setKey(nullptr));
  EXPECT_EQ("wkuY+tXAWA4=", lib.Encrypt("abc"));
  ASSERT_EQ(1, lib.setKey(kKey2));
  EXPECT_EQ("9jzYzRcStks=", lib.Encrypt("abc"));
}

// The key changes under a lock: a text ciphered meanwhile uses one whole key.
TEST(ZalbrentTest, KeyChangesWhileOtherThreadsCipher) {
  Zalbrent lib;
  ASSERT_TRUE(lib.Bound());
  ASSERT_EQ(1, lib.setKey(kKey));
  std::thread setter([&] {
    for (int i = 0; i < 500; ++i) lib.setKey(i % 2 ? kKey : kKey2);
  });
  for (int i = 0; i < 500; ++i) {
    const auto base64 = lib.Encrypt("abc");
    ASSERT_TRUE(base64 == "wkuY+tXAWA4=" || base64 == "9jzYzRcStks=") << *base64;
  }
  setter.join();
}

}  // namespace
