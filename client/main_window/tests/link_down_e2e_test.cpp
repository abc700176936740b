// Texts while the link to the server is down. 张伟 (employee 1) signs in
// through the login dialog and the real main window runs in this process;
// his links reach the messaging server through a relay, as through a
// cable. When the server stops (or the cable is cut) his client finds the
// link lost after the link time-out, signs in again by itself once the
// server is back, and the main window's status area shows both.
//   - A text typed while the link is known to be down is neither shown nor
//     filed as sent: it stays in the field, the window says it was not
//     sent, and it goes once the link is back.
//   - A text the link took just before it was found lost is sent again for
//     him once he is signed in again, so it is not lost.
// 刘强 (1004) is not signed in: what reaches the server for him waits there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/tests/link_loss_settings.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "outside/Estrivel/base_estrivel.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/ui/person.h"
#include "platform/ui/tray.h"
#include "testing/lossy_relay/lossy_relay.h"

namespace link_down_e2e {

using startup_test::G;
using startup_test::Utf8;

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kLiu = 1004;

class LinkDownEndToEndTest : public signed_in_test::SignedInTest<> {
 protected:
  // A silent link is found lost after 4 s: the transport library reads its
  // settings from the environment, which is set before any thread runs
  // (the test server's included) and cleared once they have all ended.
  static void SetUpTestSuite() { link_loss::SetTimeoutsInEnvironment(); }
  static void TearDownTestSuite() { link_loss::ClearTimeoutsInEnvironment(); }

  void Prepare(msgserver::CompanyOptions& options) override {
    // He signs in again at once.
    link_loss::ShortenReconnect({.firstDelay = 200, .delayStep = 1});
    // The program's pictures, as installed beside the program.
    const std::filesystem::path bin = TARNEX_BIN_DIR;
    for (const char* folder : {"res", "Image"}) std::filesystem::create_directory_symlink(bin / folder, folder_ / folder);
    StartRelay(0);
    options.loginPort = relay_->port();
  }
  void TearDown() override {
    SignedInTest::TearDown();
    relay_.reset();
  }

  void StartRelay(uint16_t port) {
    relay_.reset();  // its port is free again
    relay_ = link_loss::StartRelay(server_.Port(), port);
    ASSERT_NE(relay_, nullptr);
  }

  // Whether the status area shows the green of 在线.
  bool StatusShowsOnline() {
    wnd_->Invalidate(FALSE);
    wnd_->UpdateWindow();
    platform::gdi::Canvas picture;
    if (!platform::gdi::ComposeWindowTree(wnd_->GetSafeHwnd(), &picture)) return false;
    const CRect status = wnd_->GetStatusRect();
    const platform::gdi::Pixel p = picture.At(status.left + 10, status.top + 8);
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return std::abs(r - 40) < 24 && std::abs(g - 170) < 24 && std::abs(b - 60) < 24;
  }
  // Whether the tray shows the signed-in picture (blue), not the grey one.
  bool TrayShowsConnected() {
    platform::ui::TrayIcon icon;
    if (!platform::ui::FindTrayIcon(wnd_->GetSafeHwnd(), TrayIcon::kIconId, &icon)) return false;
    for (int y = 0; y < icon.image.Height(); ++y) {
      for (int x = 0; x < icon.image.Width(); ++x) {
        const platform::gdi::Pixel p = icon.image.At(x, y);
        if ((p >> 24) != 0 && static_cast<int>(p & 0xFF) - static_cast<int>((p >> 16) & 0xFF) > 60) return true;
      }
    }
    return false;
  }
  bool LinkLost(int losses) {
    const bool lost = PumpUntil([&] {
      return dlg_->Host().Receiver().MainLinkLossCount() >= losses && !StatusShowsOnline() && !TrayShowsConnected();
    });
    if (!lost) ADD_FAILURE() << Shown();
    return lost;
  }
  bool SignedInAgain() {
    const bool back = PumpUntil([&] { return g_SelfInfo.signedIn && StatusShowsOnline() && TrayShowsConnected(); });
    if (!back) ADD_FAILURE() << Shown();
    return back;
  }
  std::string Shown() {
    return "losses " + std::to_string(dlg_->Host().Receiver().MainLinkLossCount()) + ", signed in " +
           std::to_string(g_SelfInfo.signedIn) + ", status online " + std::to_string(StatusShowsOnline()) +
           ", tray connected " + std::to_string(TrayShowsConnected());
  }

  // Types text into the window's field and presses Ctrl+Enter, as a person.
  static void TypeAndSend(BaseEstrivel& window, const std::string& text) {
    ::SetForegroundWindow(window.GetSafeHwnd());  // the window he looks at
    CRect field;
    window.GetInput().GetClientRect(&field);
    platform::ui::person::Click(window.GetInput().m_hWnd, 10, field.Height() / 2);
    if (!text.empty()) platform::ui::person::Type(text);
    platform::ui::person::Press(VK_RETURN, MOD_CONTROL);
  }
  static std::string Field(BaseEstrivel& window) {
    CString text;
    window.GetInput().GetWindowText(text);
    return Utf8(text.str());
  }
  // The window's own lines and its notes, UTF-8.
  static std::vector<std::string> Own(BaseEstrivel& window) {
    std::vector<std::string> lines;
    for (const ChatItem& item : window.GetShownItems())
      if (item.own) lines.push_back(Utf8(item.shownText.str()));
    return lines;
  }
  // The newest note of the window, UTF-8.
  static std::string LastNote(BaseEstrivel& window) {
    std::string note;
    for (const ChatItem& item : window.GetShownItems())
      if (item.kind == ChatItem::kNote) note = Utf8(item.text.str());
    return note;
  }
  // How many rows of the chat log hold text (UTF-8) as his own.
  static int Filed(const std::string& text) {
    int code = 0;
    const std::string sql = "SELECT XXLR FROM XXGLB WHERE FSRID = '1001' AND XXLR = '" +
                            platform::text::Utf8ToGbk(text) + "'";
    RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(sql.c_str(), code);
    if (set == nullptr) return -1;
    const int rows = static_cast<int>(set->size());
    g_UserDb.GetSqliteDb().FreeRecordSet(set);
    return rows;
  }
  // The texts that reached the server for 刘强 (kept for his next sign-in).
  std::vector<std::string> KeptForLiu() {
    std::vector<std::string> texts;
    for (const msgserver::Reply& reply : state_->TakeOffline(kLiu)) {
      ReplyTable table;
      std::string body = reply.body;
      table.ParseStd(body);
      for (int r = 0; r < table.GetSize(); ++r) texts.push_back(Utf8(table.GetRow(r).back().str()));
      break;  // the 2430 table
    }
    return texts;
  }

  std::unique_ptr<lossy_relay::LossyRelay> relay_;
};

TEST_F(LinkDownEndToEndTest, ATextTypedWhileTheServerIsGoneStaysUnsentUntilTheLinkIsBack) {
  ASSERT_TRUE(SignIn());
  EXPECT_TRUE(StatusShowsOnline());
  EXPECT_TRUE(TrayShowsConnected());
  auto* person = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
  auto* group = dynamic_cast<BaseEstrivel*>(OpenGroupChat("600001", "1", G("研发讨论组"), wnd_));
  ASSERT_NE(person, nullptr);
  ASSERT_NE(group, nullptr);

  // The server stops; five seconds on the client knows, and shows it.
  const WORD port = server_.Port();
  server_.Stop();
  ASSERT_TRUE(LinkLost(1));

  // He types to 刘强 and to the group, and presses Ctrl+Enter: each window
  // keeps the text in its field, says it was not sent, and neither shows
  // nor files it.
  const struct {
    BaseEstrivel* window;
    std::string text;
  } cases[] = {{person, "断线时写给刘强"}, {group, "断线时写给大家"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TypeAndSend(*c.window, c.text);
    EXPECT_EQ(Field(*c.window), c.text);
    EXPECT_EQ(Own(*c.window), std::vector<std::string>{});
    EXPECT_EQ(LastNote(*c.window), "消息发送失败: 未连接到服务器");
    EXPECT_EQ(Filed(c.text), 0);
  }

  // The server is back on its port: he signs in again by himself, the
  // status area shows it, and the text kept in the field goes with
  // Ctrl+Enter.
  ASSERT_TRUE(server_.Start("127.0.0.1", port));
  ASSERT_TRUE(SignedInAgain());
  TypeAndSend(*person, "");
  EXPECT_EQ(Field(*person), "");
  EXPECT_EQ(Own(*person), std::vector<std::string>{"断线时写给刘强"});
  EXPECT_TRUE(PumpUntil([&] { return Filed("断线时写给刘强") == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kLiu) == 1; }));
  EXPECT_EQ(KeptForLiu(), std::vector<std::string>{"断线时写给刘强"});
}

TEST_F(LinkDownEndToEndTest, ATextSentJustBeforeTheLinkIsFoundLostGoesOnceHeIsBack) {
  ASSERT_TRUE(SignIn());
  auto* person = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
  ASSERT_NE(person, nullptr);
  // One that arrives while the link holds is not sent twice.
  TypeAndSend(*person, "连线时的消息");
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kLiu) == 1; }));

  // The cable is cut: the link does not know yet, and takes the text,
  // which the window shows as sent.
  const uint16_t port = relay_->port();
  relay_->Stop();
  TypeAndSend(*person, "断线前一刻的消息");
  EXPECT_EQ(Own(*person), (std::vector<std::string>{"连线时的消息", "断线前一刻的消息"}));

  // The link is found lost; the cable comes back; he signs in again, and
  // the text reaches the server, once.
  ASSERT_TRUE(LinkLost(1));
  EXPECT_EQ(state_->QueuedMessages(kLiu), 1u);
  StartRelay(port);
  ASSERT_TRUE(SignedInAgain());
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kLiu) == 2; }));
  EXPECT_EQ(KeptForLiu(), (std::vector<std::string>{"连线时的消息", "断线前一刻的消息"}));
  EXPECT_EQ(wnd_->Outbox().Size(), 0u);
}

}  // namespace link_down_e2e
