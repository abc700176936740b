// The deal window: the factory (and its scripted failure), the page of a
// module with the user's values filled in percent-encoded, the page of a
// notice by its address, only web addresses handed to the desktop's opener,
// and the window freeing itself when closed.
#include "outside/Pellomar/docket_msg_wnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outside/Pellomar/pellomar_url.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/process/process.h"
#include "platform/text/gbk.h"

namespace {

// The '&' in the employee number would start a new query parameter if it went into an address raw,
// so the address checks below expect %26 in its place.
define_by_wmk::UserSelfInfo Self() {
  define_by_wmk::UserSelfInfo self;
  self.userId = 1001;
  self.employeeNumber = "A&01";
  self.loginText13 = "x";
  self.companyId = 80001;
  return self;
}

// The recorded desktop requests and the factory's fail switch are shared by the whole process, so
// each test starts with an empty record and leaves the switch off for the next one.
class DocketMsgWndTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::process::ClearDesktopOpenRequests(); }
  void TearDown() override { CreateWnd::SetFailCreate(false); }
};

TEST_F(DocketMsgWndTest, TemplatesAreFilledPercentEncoded) {
  // Encoding works byte by byte: the last letter is two bytes in UTF-8, C3 and A9, and so becomes
  // two escapes.
  EXPECT_EQ(pellomar::PercentEncode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(pellomar::FillUrlTemplate("https://p.example/m?u={$0}&t={$1}&e={$2}&t2={$1}", "1001", "tok", "A&01"),
            "https://p.example/m?u=1001&t=tok&e=A%2601&t2=tok");
  EXPECT_EQ(pellomar::FillUrlTemplate("https://p.example/plain", "1", "2", "3"), "https://p.example/plain");
  CDocketMsgWnd plain;
  char buffer[CDocketMsgWnd::kEncodeBuffer];
  plain.DriectEncode("A0011x80001", buffer);
  // Eleven bytes make three full groups of three and two bytes over: 12 + 3 = 15 characters, with
  // the padding sign left out.
  EXPECT_STREQ(buffer, "QTAwMTF4ODAwMDE");
  // 2000 bytes would encode to 2667 characters, so the result is cut to the 1023 that fit before
  // the closing zero.
  const std::string longText(2000, 'z');
  plain.DriectEncode(longText.c_str(), buffer);
  EXPECT_EQ(std::string(buffer).size(), static_cast<size_t>(CDocketMsgWnd::kEncodeBuffer - 1));
}

TEST_F(DocketMsgWndTest, OpensOnlyWebPagesAndFreesItselfWhenClosed) {
  CreateWnd::SetFailCreate(true);
  {
    CreateWnd factory;
    EXPECT_EQ(factory.CreateDealWnd(1), nullptr);
  }
  CreateWnd::SetFailCreate(false);
  CDocketMsgWnd* wnd = nullptr;
  {
    // The factory goes out of scope before the window is used, which shows that the window does
    // not depend on it.
    CreateWnd factory;
    wnd = factory.CreateDealWnd(2);
  }
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(CDocketMsgWnd::LiveCount(), 1);
  EXPECT_EQ(wnd->GetBusinessLevel(), 2);
  // The window is given this counter's address, so the counter has to outlive the window; the
  // close at the end of the test comes first.
  std::atomic<int> unread{3};
  wnd->SetParentWnd(nullptr);
  wnd->InitCbx(GBK("钢材"), "JqBUY");
  wnd->SetSelfInfo(Self(), &unread, GBK("采购"));
  EXPECT_TRUE(wnd->LoadSpecialWeb("https://trade.example/buy?u={$0}&e={$2}", true));
  EXPECT_EQ(wnd->GetAddress(), "https://trade.example/buy?u=1001&e=A%2601");
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.example/"}) {
    EXPECT_FALSE(wnd->LoadHttpAddress(refused)) << refused;
    // The module's page was opened just before, so a refused address must also clear the opened
    // state.
    EXPECT_FALSE(wnd->IsPageOpened());
  }
  EXPECT_EQ(platform::process::DesktopOpenRequests(),
            (std::vector<std::string>{"https://trade.example/buy?u=1001&e=A%2601"}));
  EXPECT_TRUE(wnd->LoadHttpAddress("http://trade.example/notice?id=7"));
  // Refused addresses are recorded as calls too: three refused and one opened make four
  // LoadHttpAddress entries.
  EXPECT_EQ(wnd->GetCalls(),
            (std::vector<std::string>{"SetParentWnd", "InitCbx", "SetSelfInfo", "LoadSpecialWeb(cbx)",
                                      "LoadHttpAddress", "LoadHttpAddress", "LoadHttpAddress", "LoadHttpAddress"}));
  wnd->ShowWindow(SW_SHOW);
  const std::string folder = std::string(TARNEX_ARTEFACT_DIR);
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(wnd->GetSafeHwnd(), folder + "/deal_window.png"));
  ::SendMessage(wnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
  // SendMessage returns only after the close was handled, so the count can be read at once; wnd
  // must not be used from here on.
  EXPECT_EQ(CDocketMsgWnd::LiveCount(), 0);
}

}  // namespace
