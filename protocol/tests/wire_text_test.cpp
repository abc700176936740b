#include "protocol/wire_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "protocol/reply_table.h"

namespace {

const std::string kSep = kFieldSeparator;
const std::string kEnd = kRecordEnd;
const std::string kRow = kRowSeparator;
const std::string kMu = "\xA6\xCC";
const std::string kSpace = "\xA1\xA1";

// Texts a person can type that hold every sequence the wire or the chat
// markup gives meaning to, and their neighbours that hold none.
struct TypedCase {
  const char* name;
  std::string text;
  std::string mark;     // what FindWireMark names; empty for none
  std::string carried;  // Carry's form
};

std::vector<TypedCase> TypedCases() {
  const std::string li = GBK("李");
  return {
      {"plain", li + "abc", "", li + "abc"},
      {"record end", "a" + kEnd + "b", kEnd, "a" + kMu + kSpace + "?b"},
      {"field separator", li + kSep + "1", kSep, li + kMu + kSpace + "\xA1\xEA" + "1"},
      {"row separator", kRow, kRow, kMu + kSpace + "\xA1\xE8"},
      {"mu alone and at the end", kMu + "x" + kMu, "", kMu + "x" + kMu},
      {"mu before a carry space", kMu + kSpace + "?", "", kMu + kSpace + kSpace + "?"},
      {"picture tag", "look <IMG>p.png</IMG> end", "",
       "look <" + kSpace + "IMG>p.png<" + kSpace + "/IMG> end"},
      {"lower-case tag", "<img>", "", "<" + kSpace + "img>"},
      {"less-than as text", "a<3 and 1 < 2", "", "a<3 and 1 < 2"},
      {"less-than before a carry space", "<" + kSpace, "", "<" + kSpace + kSpace},
      {"apostrophe", "O'Brien", "", "O'Brien"},
      // 81 A6 and CC 3F are two characters: no "μ" starts there.
      {"straddling bytes", "\x81\xA6\xCC\x3F", "", "\x81\xA6\xCC\x3F"},
  };
}

TEST(WireTextTest, TypedTextsAreNamedCarriedAndReadBackWhole) {
  for (const TypedCase& c : TypedCases()) {
    SCOPED_TRACE(c.name);
    const CString text(c.text);
    EXPECT_EQ(wire_text::FindWireMark(text).str(), c.mark);
    const CString carried = wire_text::Carry(text);
    EXPECT_EQ(carried.str(), c.carried);
    EXPECT_EQ(wire_text::ReadCarried(carried).str(), c.text);
    // The carried form breaks no field or record and holds no typed tag.
    EXPECT_TRUE(wire_text::FindWireMark(carried).IsEmpty());
    EXPECT_EQ(carried.Find("<IMG>"), -1);
    EXPECT_EQ(carried.Find("</IMG>"), -1);
    // A server's carrying of raw marks leaves a carried text as it is.
    EXPECT_EQ(wire_text::CarryMarks(carried).str(), c.carried);
  }
}

TEST(WireTextTest, RawMarksStoredByAServerReadBackAsSentAndCarryingTwiceChangesNothing) {
  const std::string raw = "hi" + kEnd + "Ret5=1002" + kSep + "x" + kRow + "y";
  const CString once = wire_text::CarryMarks(CString(raw));
  EXPECT_TRUE(wire_text::FindWireMark(once).IsEmpty());
  EXPECT_EQ(wire_text::CarryMarks(once).str(), once.str());
  EXPECT_EQ(wire_text::ReadCarried(once).str(), raw);
}

TEST(WireTextTest, TheRefusalNamesTheFieldAndTheCharacters) {
  const std::string text = wire_text::RefusalText(CString(GBK("群名称"))).str();
  EXPECT_EQ(text.rfind(GBK("群名称"), 0), 0u);
  for (const std::string& mark : {kSep, kEnd, kRow}) EXPECT_NE(text.find(mark), std::string::npos);
}

}  // namespace
