// Two clients on one screen: this process's client signed in as 张伟 and
// the program itself, in a process of its own, signed in as 刘强. The keys
// go to the client the person clicked last: each signature typed reaches
// the server from its own client, and the one left loses the focus and
// commits what was typed into it.
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "platform/text/gbk.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "client/live_tests/journeys/journey_fixture.h"

namespace {

using namespace protocol;
using live_client::kWait;

class TwoClientsTest : public journeys::JourneyTest {
 protected:
  // 张伟 at business level 2 here, so that 李娜's level-1 window is set
  // beside another level's.
  void ShapeCompany(companydata::CompanyData& company) override {
    JourneyTest::ShapeCompany(company);
    for (companydata::Account& account : company.accounts)
      if (account.boss == "80001" && account.employeeNo == "1") account.businessLevel = 2;
  }
  // Waits for a signature packet with this text from this user after the mark.
  bool SignatureFrom(LONG userId, const char* utf8, size_t mark) {
    const std::string text = platform::text::Utf8ToGbk(utf8);
    return PumpUntil(
        [&] {
          for (const msgserver::ReceivedPacket& p : server_.Received()) {
            if (p.number > mark && p.command == MSG_USER_SIGNATURE && p.fromUserId == userId &&
                p.body.find(text) != std::string::npos) {
              return true;
            }
          }
          return false;
        },
        kWait);
  }
  // The main window of the second client, once it signed in by itself from
  // its login dialog (the dialog, with its waiting window, made way and the
  // server knows him); 0 when it does not come.
  ::Window MainWindowOf(const live_client::SecondClient& second, LONG userId) {
    ::Window login = 0;
    const bool dialog = PumpUntil(
        [&] {
          const std::vector<::Window> shown = live_client::WindowsOfProcess(x(), second.pid());
          if (!shown.empty()) login = shown.front();
          return login != 0;
        },
        live_client::kSignInWait);
    const bool known = dialog && PumpUntil(
                                     [&] {
                                       for (const msgserver::ReceivedPacket& p : server_.Received()) {
                                         if (p.fromUserId == userId) return true;
                                       }
                                       return false;
                                     },
                                     kWait);
    ::Window other = 0;
    if (known) {
      PumpUntil(
          [&] {
            const std::vector<::Window> shown = live_client::WindowsOfProcess(x(), second.pid());
            if (shown.size() != 1 || shown.front() == login) return false;
            other = shown.front();
            return true;
          },
          kWait);
    }
    return other;
  }
  size_t SignaturesFrom(LONG userId, size_t mark) {
    size_t n = 0;
    for (const msgserver::ReceivedPacket& p : server_.Received()) {
      n += p.number > mark && p.command == MSG_USER_SIGNATURE && p.fromUserId == userId ? 1 : 0;
    }
    return n;
  }
};

TEST_F(TwoClientsTest, TheKeysFollowTheClickFromOneClientToTheOther) {
  ASSERT_TRUE(SignIn());
  CRect mine;
  main_wnd_->GetWindowRect(&mine);
  main_wnd_->MoveWindow(20, 20, mine.Width(), mine.Height());
  live_client::SecondClient second;
  std::string why;
  ASSERT_TRUE(second.Start(display_name(), program_.folder(), server_.Port(), "4", 1004, &why)) << why;
  // The other client signs in by itself from its login dialog; once the
  // server knows him and the dialog (with its waiting window) made way,
  // his main window is the one on the screen. The person puts it to the
  // right.
  const ::Window other = MainWindowOf(second, 1004);
  ASSERT_NE(other, 0u) << second.Log();
  ASSERT_TRUE(Xdotool({"windowmove", "--sync", std::to_string(other), "600", "20"}));
  // Both windows are laid out alike: the other's signature line is where
  // this one's is, from its own corner.
  const CRect line = main_wnd_->GetSignatureRect();
  const POINT inMine = ScreenPoint(*main_wnd_, line.CenterPoint().x, line.CenterPoint().y);
  CRect placed;
  main_wnd_->GetWindowRect(&placed);
  const POINT inOther{600 + (inMine.x - placed.left), 20 + (inMine.y - placed.top)};
  const size_t mark = PacketMark();

  ASSERT_TRUE(ClickAt(inMine));
  CWnd* edit = main_wnd_->GetDlgItem(MainHeader::kSignatureEdit);
  ASSERT_TRUE(PumpUntil([&] { return edit->IsWindowVisible() && ::GetFocus() == edit->m_hWnd; }));
  ASSERT_TRUE(Keys("ctrl+a"));
  ASSERT_TRUE(Type("alpha"));
  ASSERT_TRUE(PumpUntil([&] { return Text(*edit) == "alpha"; })) << Text(*edit);

  // The click on the other client takes the keys there; this one lost the
  // focus and committed its signature.
  ASSERT_TRUE(ClickAt(inOther));
  EXPECT_TRUE(SignatureFrom(1001, "alpha", mark));
  ASSERT_TRUE(Keys("ctrl+a"));
  ASSERT_TRUE(Type("beta"));
  ASSERT_TRUE(Keys("Return"));
  EXPECT_TRUE(SignatureFrom(1004, "beta", mark)) << second.Log();
  EXPECT_EQ(SignaturesFrom(1001, mark), 1u);  // this one's keys went nowhere meanwhile

  // And back: a click here, the keys here.
  const size_t others = SignaturesFrom(1004, mark);
  ASSERT_TRUE(ClickAt(inMine));
  ASSERT_TRUE(PumpUntil([&] { return edit->IsWindowVisible() && ::GetFocus() == edit->m_hWnd; }));
  ASSERT_TRUE(Keys("ctrl+a"));
  ASSERT_TRUE(Type("gamma"));
  ASSERT_TRUE(Keys("Return"));
  EXPECT_TRUE(SignatureFrom(1001, "gamma", mark));
  EXPECT_EQ(SignaturesFrom(1004, mark), others);
}

}  // namespace

// 李娜, the account of business level 1 (its main window starts a tab
// wider than its tabs), gets her main window at its normal height on a
// bare X server, as the others do.
TEST_F(TwoClientsTest, ALevelOneAccountsMainWindowHasItsNormalSize) {
  ASSERT_TRUE(SignIn());
  CRect mine;
  main_wnd_->GetWindowRect(&mine);
  live_client::SecondClient second;
  std::string why;
  ASSERT_TRUE(second.Start(display_name(), program_.folder(), server_.Port(), "3", 1003, &why)) << why;
  const ::Window other = MainWindowOf(second, 1003);
  ASSERT_NE(other, 0u) << second.Log();
  // Once the window has settled, as the person sees it.
  XWindowAttributes a{};
  ASSERT_TRUE(PumpUntil(
      [&] {
        XSync(x(), False);
        return XGetWindowAttributes(x(), other, &a) && a.height == mine.Height();
      },
      kWait))
      << a.width << "x" << a.height << ", the level-2 account's " << mine.Width() << "x" << mine.Height();
  EXPECT_GE(a.width, mine.Width());
}
