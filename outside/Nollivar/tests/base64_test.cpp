#include "outside/Nollivar/base64.h"

#include <gtest/gtest.h>

namespace {

// The RFC 4648 vectors, both ways, and bytes above 0x7F.
TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(CBase64::encode(bytes), text);
    std::string back;
    ASSERT_TRUE(CBase64::decode(text, &back)) << text;
    EXPECT_EQ(back, bytes);
  }
}

TEST(Base64Test, DecodeSkipsWhiteSpaceAndRefusesOtherCharacters) {
  std::string out;
  ASSERT_TRUE(CBase64::decode("Zm9v\r\nYmFy", &out));
  EXPECT_EQ(out, "foobar");
  ASSERT_TRUE(CBase64::decode("Zm8", &out));  // padding left out
  EXPECT_EQ(out, "fo");
  EXPECT_FALSE(CBase64::decode("Zm9v*", &out));
  EXPECT_FALSE(CBase64::decode("Zg==Zg", &out));  // text after the padding
  EXPECT_FALSE(CBase64::decode("Zm9vY", &out));   // a lone letter at the end
  ASSERT_TRUE(CBase64::decode(" \r\n", &out));
  EXPECT_EQ(out, "");
}

}  // namespace
