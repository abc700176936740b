/*
 * Runs the operations of CYarrickManage and checks their return values, the records they fill and
 * the calls they leave in the process-wide call record. The fixture empties that record before a
 * test and afterwards takes out the message-box answerer and the host resolver, since both outlive
 * a test. Packet texts are put together from kSep and kEnd, so these must stay equal to the marks
 * the implementation looks for. Pictures and icons make a round trip through temporary files,
 * which the tests remove themselves.
 */
#include "outside/Yarrick/yarrick_manage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "outside/Yarrick/chat_text.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/gdi/window_canvas.h"

namespace {

// The same bytes as kFieldSep in yarrick_manage.cpp; kEnd below matches kRecordEnd there.
const char kSep[] = "\xA6\xCC\xA1\xEA";
const char kEnd[] = "\xA6\xCC\x3F";

// The process id keeps test processes that run side by side from sharing a file.
std::string TempPath(const char* name) {
  return testing::TempDir() + "yarrick_" + std::to_string(::getpid()) + "_" + name;
}

// Encodes three bytes at a time as one 24-bit number cut into four 6-bit groups. "Man" is
// 0x4D616E, the groups 19, 22, 5 and 46, and so "TWFu".
std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out.push_back(kAlphabet[(v >> (6 * k)) & 63]);
  }
  // One byte left over gives two letters and "==", two bytes give three letters and "=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

class YarrickTest : public ::testing::Test {
 protected:
  void SetUp() override { yarrick::TakeCalls(); }
  // The answerer of the message-box test refers to a local vector of that test, so it must not
  // stay installed once the test body is done.
  void TearDown() override {
    platform::ui::SetMessageBoxAnswerer(nullptr);
    yarrick::SetHostResolver(nullptr);
  }
  CYarrickManage mgr_;
};

TEST_F(YarrickTest, MessageBoxNoticeAndQuestion) {
  std::vector<platform::ui::MessageBoxRequest> asked;
  platform::ui::SetMessageBoxAnswerer([&](const platform::ui::MessageBoxRequest& r) {
    asked.push_back(r);
    // The low four bits of the type hold the button set, so this declines questions and confirms
    // notices, whatever icon bits are set.
    return (r.type & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
  });
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, "", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));

  // A question answered with Cancel reads as the user declining (2).
  EXPECT_EQ(2, mgr_.ShowMessageBox(GBK("有新版本，是否列新?"), 0, nullptr, false));
  EXPECT_EQ(IDOK, mgr_.ShowMessageBox(GBK("登录失败!"), 16, &owner, true));

  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ(GBK("有新版本，是否列新?"), asked[0].text);
  // The caller passed type 0; the OK and Cancel buttons come from notice being false.
  EXPECT_EQ(MB_OKCANCEL, asked[0].type);
  EXPECT_EQ(nullptr, asked[0].owner);
  EXPECT_EQ(MB_OK | MB_ICONERROR, asked[1].type);
  EXPECT_EQ(owner.m_hWnd, asked[1].owner);

  auto calls = yarrick::TakeCalls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("ShowMessageBox", calls[0].operation);
  EXPECT_EQ(2, calls[0].result);
}

TEST_F(YarrickTest, ProgramFolderEndsInBackslash) {
  CString folder = mgr_.GetExeFilePath();
  ASSERT_FALSE(folder.IsEmpty());
  EXPECT_EQ('\\', folder[folder.GetLength() - 1]);
}

TEST_F(YarrickTest, ServerAddressLookup) {
  // This resolver compares the whole name, so the padded name further down is found only if it was
  // trimmed first.
  yarrick::SetHostResolver([](const std::string& host) {
    return host == "im.example.test" ? std::string("10.1.2.3") : std::string();
  });
  // The resolver knows nothing of this address and would return the empty text, so the result
  // shows that a dotted address skips the lookup.
  EXPECT_EQ(CString("192.168.0.7"), mgr_.FromWWWGetIp("192.168.0.7"));
  EXPECT_EQ(CString("10.1.2.3"), mgr_.FromWWWGetIp(" im.example.test "));
  EXPECT_EQ(CString(""), mgr_.FromWWWGetIp("unknown.example.test"));
  EXPECT_EQ(CString(""), mgr_.FromWWWGetIp(""));
  yarrick::SetHostResolver(nullptr);
  EXPECT_EQ(CString("127.0.0.1"), mgr_.FromWWWGetIp("localhost"));  // the system's resolver
}

TEST_F(YarrickTest, EnableApplicationDisablesTopLevelWindowsAndNests) {
  CWnd a, b, already_off, child;
  ASSERT_TRUE(a.CreateEx(0, "", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  ASSERT_TRUE(b.CreateEx(0, "", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  // Disabled from the start, so EnableApplication must neither list this window nor enable it
  // later.
  ASSERT_TRUE(already_off.CreateEx(0, "", "", WS_POPUP | WS_DISABLED, 0, 0, 10, 10, nullptr, 0));
  ASSERT_TRUE(child.CreateEx(0, "", "", WS_CHILD, 0, 0, 5, 5, a.m_hWnd, 0));

  mgr_.EnableApplication(false);
  EXPECT_FALSE(a.IsWindowEnabled());
  EXPECT_FALSE(b.IsWindowEnabled());
  EXPECT_TRUE(child.IsWindowEnabled());  // disabled with its parent, not itself

  // The depth is now 2. The first true takes it to 1 and leaves the windows disabled; the second
  // takes it to 0 and brings them back.
  mgr_.EnableApplication(false);  // a nested wait
  mgr_.EnableApplication(true);
  EXPECT_FALSE(a.IsWindowEnabled());
  mgr_.EnableApplication(true);
  EXPECT_TRUE(a.IsWindowEnabled());
  EXPECT_TRUE(b.IsWindowEnabled());
  EXPECT_FALSE(already_off.IsWindowEnabled());  // was not ours to enable

  mgr_.EnableApplication(true);  // an unmatched true changes nothing
  EXPECT_FALSE(already_off.IsWindowEnabled());
}

TEST_F(YarrickTest, UserSettingsFromStoredValues) {
  // The values of a fresh per-user database: power 8, settings 1 to 13.
  define_by_wmk::SysSetInfo info;
  // Power 8 sets the sounds bit alone. In the list the first 1 is number 1 (closeChoice), the 1 in
  // ninth place is autoLogin, the 5 is number 11 and the last 1 is number 13.
  mgr_.InidUserSysSet(8, {1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 1},
                      {GBK("我正忙"), GBK("我不在")}, &info);
  EXPECT_TRUE(info.soundsOn);
  EXPECT_FALSE(info.alwaysOnTop);
  EXPECT_EQ(1, info.closeChoice);
  EXPECT_EQ(1, info.autoLogin);
  EXPECT_EQ(5, info.setting11);
  EXPECT_EQ(1, info.showClosePrompt);
  EXPECT_EQ(CString(GBK("我正忙")), info.busyReply);
  EXPECT_EQ(CString(GBK("我不在")), info.awayReply);

  // Missing values keep the record's fields; a null record is ignored.
  define_by_wmk::SysSetInfo sparse;
  sparse.showClosePrompt = 7;
  // Two values reach numbers 1 and 2 only, so showClosePrompt keeps its 7 and setting11 keeps the
  // 2 a new record starts with.
  mgr_.InidUserSysSet(1, {0, 2}, {}, &sparse);
  EXPECT_TRUE(sparse.alwaysOnTop);
  EXPECT_FALSE(sparse.soundsOn);
  EXPECT_EQ(2, sparse.sendKey);
  EXPECT_EQ(7, sparse.showClosePrompt);
  EXPECT_EQ(2, sparse.setting11);
  mgr_.InidUserSysSet(8, {1}, {}, nullptr);
}

TEST_F(YarrickTest, LogoPicturesAndGrey) {
  // A stored picture: the PNG of a small window painted in one colour.
  CWnd painted;
  ASSERT_TRUE(painted.CreateEx(0, "", "", WS_POPUP, 0, 0, 12, 9, nullptr, 0));
  {
    // The inner block gives the window's DC back before the window is saved.
    CClientDC dc(&painted);
    dc.FillSolidRect(0, 0, 12, 9, RGB(200, 100, 50));
  }
  std::string png_path = TempPath("logo.png");
  ASSERT_TRUE(platform::gdi::SaveWindowPng(painted.m_hWnd, png_path));
  std::ifstream in(png_path, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(png_path.c_str());

  CBitmap logo;
  ASSERT_TRUE(mgr_.LoadLogoBmpFromStr(logo, CString(Base64(png)), true));
  BITMAP info{};
  ASSERT_NE(0, logo.GetBitmap(&info));
  EXPECT_EQ(12, info.bmWidth);
  EXPECT_EQ(9, info.bmHeight);

  // Reads one pixel through a DC of its own. The bitmap must be selected out again, because
  // ChangeBitmapToGray fails on a bitmap that is still selected in another DC.
  auto pixel = [](CBitmap& bitmap, int x, int y) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* old = dc.SelectObject(&bitmap);
    COLORREF c = dc.GetPixel(x, y);
    dc.SelectObject(old);
    return c;
  };
  EXPECT_EQ(RGB(200, 100, 50), pixel(logo, 5, 5));
  ASSERT_TRUE(mgr_.ChangeBitmapToGray(logo));
  // (200 * 30 + 100 * 59 + 50 * 11) / 100 = 12450 / 100, which integer division cuts to 124.
  EXPECT_EQ(RGB(124, 124, 124), pixel(logo, 5, 5));  // 0.30 R + 0.59 G + 0.11 B

  // A text that is no picture: unchanged and FALSE, or the default picture.
  EXPECT_FALSE(mgr_.LoadLogoBmpFromStr(logo, "not a picture!", false));
  logo.GetBitmap(&info);
  // Still 12 wide: the failed load did not touch the old picture. The default picture below is 40
  // by 40.
  EXPECT_EQ(12, info.bmWidth);
  EXPECT_TRUE(mgr_.LoadLogoBmpFromStr(logo, "not a picture!", true));
  logo.GetBitmap(&info);
  EXPECT_EQ(40, info.bmWidth);

  CBitmap fallback;
  EXPECT_TRUE(mgr_.LoadLogoBmpFromStr(fallback, "", false));  // empty: the default picture
  fallback.GetBitmap(&info);
  EXPECT_EQ(40, info.bmHeight);
}

TEST_F(YarrickTest, ChatTextRoundTripAndLenientReading) {
  define_by_wmk::ChatMsg sent;
  // The font is compared byte for byte further down, so its size field is filled in as well.
  sent.font.cbSize = 60;
  sent.font.yHeight = 180;
  sent.font.crTextColor = RGB(1, 2, 3);
  sent.font.bCharSet = 134;
  std::strcpy(sent.font.szFaceName, GBK("宋体"));
  sent.time = "2013-05-06 10:11:12";
  // "μ" (A6 CC) then bytes that would read A1 EA only across characters,
  // and a real separator inside the message text.
  sent.message = CString(std::string(GBK("你好μ")) + "\xA1\xA1\xEA" + kSep + "tail");

  CString text = yarrick::BuildChatMsgText(sent);
  // 19 is the length of the time text set above.
  EXPECT_EQ(yarrick::kFontBlockSize + 19 + 3 + sent.message.GetLength(), text.GetLength());  // "<T>"

  define_by_wmk::ChatMsg got;
  // Set beforehand to show that reading a text leaves these two fields alone.
  got.senderAccount = "kept";
  got.kind = "2";
  mgr_.ResolveChatMsg(text, got);
  EXPECT_EQ(0, std::memcmp(&sent.font, &got.font, sizeof(CHARFORMATA)));
  EXPECT_EQ(sent.time, got.time);
  EXPECT_EQ(sent.message, got.message);
  EXPECT_EQ(CString("kept"), got.senderAccount);  // the receiver's fields stay
  EXPECT_EQ(CString("2"), got.kind);

  define_by_wmk::ChatMsg shortmsg;
  // A text this short comes back whole as the message, without a time.
  mgr_.ResolveChatMsg("hi", shortmsg);
  EXPECT_EQ(CString("hi"), shortmsg.message);
  EXPECT_TRUE(shortmsg.time.IsEmpty());

  define_by_wmk::ChatMsg no_time;
  // The length is given to the string constructor because the 60 leading bytes are zeros, which
  // would end a C string at once.
  mgr_.ResolveChatMsg(CString(std::string(60, '\0') + "body"), no_time);
  EXPECT_EQ(CString("body"), no_time.message);
  EXPECT_TRUE(no_time.time.IsEmpty());
}

TEST_F(YarrickTest, IdAndSeparatorTexts) {
  struct Case {
    const char* in;
    const char* out;
  } zeros[] = {{"007", "7"}, {"000", "0"}, {"", ""}, {" 12 ", "12"}, {"-0042", "-42"}, {"-0", "0"}};
  // "-0" loses its sign because nothing but zeros follows it, while "-0042" keeps it.
  for (const auto& c : zeros) EXPECT_EQ(CString(c.out), mgr_.DeleteZeros(c.in)) << c.in;

  // Both quotes, the four bytes of kSep and the three of kEnd drop out, which joins the date and
  // the time.
  std::string stored = std::string("'2013-01-01") + kSep + "12:00'" + kEnd;
  EXPECT_EQ(CString("2013-01-0112:00"), mgr_.ReplaceSeparateSign(CString(stored), "'"));
  EXPECT_TRUE(mgr_.ReplaceSeparateSign(CString(std::string("''") + kSep), "'").IsEmpty());
  // A GBK character whose trail byte is A6 followed by "CC..." is no separator.
  std::string straddle = std::string("\xB0\xA6") + "\xCC\xA1\xEA";
  // The walk reads B0 A6, then CC A1, then EA. The bytes A6 CC A1 EA are there from offset 1, but
  // no character starts at that offset.
  EXPECT_EQ(CString(straddle), mgr_.ReplaceSeparateSign(CString(straddle), "'"));
}

TEST_F(YarrickTest, ReplyTableRecords) {
  // The first two records end in kEnd and the third runs to the end of the text. The kSep marks
  // belong to the values and must come back with them.
  std::string table = std::string("nCount=3|Ret1=a") + kSep + "b" + kSep + kEnd + "Ret2=" +
                      GBK("中文") + kSep + kEnd + "Ret3=last";
  CString text(table);
  EXPECT_EQ(3, mgr_.GetResultSum(text));
  EXPECT_EQ(CString(std::string("a") + kSep + "b" + kSep), mgr_.DecStringRow(text, 1));
  EXPECT_EQ(CString(std::string(GBK("中文")) + kSep), mgr_.DecStringRow(text, 2));
  EXPECT_EQ(CString("last"), mgr_.DecStringRow(text, 3));  // no end mark: to the end
  EXPECT_TRUE(mgr_.DecStringRow(text, 4).IsEmpty());       // more than there are
  EXPECT_TRUE(mgr_.DecStringRow(text, 0).IsEmpty());

  // The count is that of the records the text holds, whatever it claims.
  CString lying(std::string("nCount=9|Ret1=x") + kEnd);
  EXPECT_EQ(1, mgr_.GetResultSum(lying));
  EXPECT_EQ(CString("x"), mgr_.DecStringRow(lying, 1));
  EXPECT_TRUE(mgr_.DecStringRow(lying, 2).IsEmpty());
  struct Count {
    const char* text;
    int records;
  };
  // Without a bar there is no place for records to start. In the fourth text the bar between the
  // records is no end mark, so "x|Ret2=y" is one value and the count is 1.
  for (const Count& c : {Count{"nCount=5", 0}, Count{"nCount=5|", 0}, Count{"nCount=0|Ret1=x", 1},
                         Count{"nCount=2|Ret1=x|Ret2=y", 1}, Count{"no table", 0}}) {
    EXPECT_EQ(c.records, mgr_.GetResultSum(c.text)) << c.text;
  }
  EXPECT_TRUE(mgr_.DecStringRow("no table", 1).IsEmpty());

  // The records alone, without the count: each is read, and counted.
  CString bare(table.substr(table.find('|') + 1));
  EXPECT_EQ(3, mgr_.GetResultSum(bare));
  EXPECT_EQ(CString(std::string(GBK("中文")) + kSep), mgr_.DecStringRow(bare, 2));
  EXPECT_EQ(CString("last"), mgr_.DecStringRow(bare, 3));
  EXPECT_TRUE(mgr_.DecStringRow(bare, 4).IsEmpty());
}

TEST_F(YarrickTest, IconBytesAndSounds) {
  std::string path = TempPath("module.ico");
  // The zeros and the 0xFF show that the length decides how much is written, not a zero byte, and
  // that the bytes go out unchanged.
  const BYTE bytes[] = {0, 0, 1, 0, 0xFF};
  ASSERT_TRUE(mgr_.ChangeBinaryToIcon(5, bytes, CString(path)));
  std::ifstream in(path, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 5), written);
  EXPECT_FALSE(mgr_.ChangeBinaryToIcon(0, bytes, CString(path)));
  // The folder does not exist, and opening a file for writing does not create one.
  EXPECT_FALSE(mgr_.ChangeBinaryToIcon(5, bytes, CString(TempPath("no/such/folder.ico"))));

  // Drops the calls of ChangeBinaryToIcon, so that the count of 2 below covers the sounds alone.
  yarrick::TakeCalls();
  // An icon file will do here, since the result tells whether the file exists and not whether it
  // is a sound. It is removed only after this call for the same reason.
  EXPECT_TRUE(mgr_.PlayLocalSound(CString(path)));
  EXPECT_FALSE(mgr_.PlayLocalSound("missing.wav"));
  std::remove(path.c_str());
  auto calls = yarrick::TakeCalls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("PlayLocalSound", calls[0].operation);
  EXPECT_EQ(path, calls[0].argument);
}

}  // namespace
