// The own profile while the link is down. 张伟 (employee 1 of the demo
// company) signs in through the login dialog and the real main window runs
// in this process; then the messaging server goes away, and his client
// knows its link is lost. What he changes of his own profile then cannot
// reach the server: a signature set in 个人资料设置 or typed over the
// signature line, a new picture given in 个人资料设置. He is told so each
// time, and neither his header nor his store takes what nobody else will
// see. (That they are shown, stored and sent while the link is up:
// ShellTest and FriendsEndToEndTest.)
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "client/main_window/tests/signed_in_fixture.h"
#include "local_store/dorvane.h"
#include "outside/Brimsol/brimsol_wnd.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/ui/person.h"

namespace own_profile_e2e {

using startup_test::Utf8;

constexpr char kAccount[] = "80001#1000";
constexpr LONGLONG kZhang = 1001;

class OwnProfileEndToEndTest : public signed_in_test::SignedInTest<> {
 protected:
  // The texts of the message boxes shown since the last call, UTF-8.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const yarrick::Call& call : yarrick::TakeCalls()) {
      if (call.operation == "ShowMessageBox") texts.push_back(Utf8(call.argument));
    }
    return texts;
  }
  // The logo and signature the store keeps for 张伟.
  static std::vector<std::string> StoredProfile() {
    ManageDb db(g_UserDb);
    std::vector<CString> args = {std::to_string(kZhang).c_str(), kAccount};
    if (!db.ExeOrders(SO_GetUserLogoSignature, &args)) return {};
    const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
    if (rows == nullptr || rows->empty() || rows->front().size() < 2) return {};
    return {rows->front()[0].str(), rows->front()[1].str()};
  }
  // The status area's menu and 个人资料设置, as a person opens his details;
  // `fill` acts in the dialog, which is then closed with 取消 if it is still
  // open. Whether it was still open.
  bool InOwnDetails(const std::function<void(CBrimsolWnd&)>& fill) {
    bool stayedOpen = false;
    platform::ui::SetModalHook([&](HWND hwnd) {
      auto* details = dynamic_cast<CBrimsolWnd*>(CWnd::FromHandle(hwnd));
      if (details == nullptr) return;
      fill(*details);
      stayedOpen = ::IsWindowVisible(hwnd) != FALSE;
      if (stayedOpen) ClickItem(*details, IDCANCEL);
    });
    wnd_->Invalidate(FALSE);
    wnd_->UpdateWindow();
    platform::ui::person::AnswerNextMenu("个人资料设置");
    const CPoint status = wnd_->GetStatusRect().CenterPoint();
    platform::ui::person::Click(wnd_->GetSafeHwnd(), status.x, status.y);
    platform::ui::SetModalHook(nullptr);
    return stayedOpen;
  }
};

TEST_F(OwnProfileEndToEndTest, WhatCannotBeSentWhileTheLinkIsDownIsSaidAndNotKept) {
  ASSERT_TRUE(SignIn());
  const CString signature = wnd_->GetOwnSignature();
  const CString logo = wnd_->GetOwnLogo();
  const std::vector<std::string> stored = StoredProfile();
  ASSERT_EQ(stored.size(), 2u);

  // The server goes; the client knows its link is lost.
  server_.Stop();
  ASSERT_TRUE(PumpUntil([&] { return dlg_->Host().Receiver().MainLinkLossCount() > 0; }));
  yarrick::TakeCalls();

  // 个人资料设置: a new signature and 确定. He is told; the dialog stays
  // open with it, and he leaves it with 取消.
  EXPECT_TRUE(InOwnDetails([](CBrimsolWnd& details) {
    ClickItem(details, CBrimsolWnd::kSignatureEdit);
    platform::ui::person::Press('A', MOD_CONTROL);
    platform::ui::person::Type("断线时的签名");
    ClickItem(details, IDOK);
  }));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"个性签名未能发送到服务器，请在连接恢复后重新设置！"}));
  EXPECT_EQ(wnd_->GetOwnSignature(), signature);

  // The signature line: a click, the text typed, Enter. He is told, and the
  // edit stays with what he typed.
  wnd_->Invalidate(FALSE);
  wnd_->UpdateWindow();
  const CPoint line = wnd_->GetSignatureRect().CenterPoint();
  platform::ui::person::Click(wnd_->GetSafeHwnd(), line.x, line.y);
  CWnd* edit = wnd_->GetDlgItem(MainHeader::kSignatureEdit);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->IsWindowVisible());
  platform::ui::person::Type("在线再说");
  platform::ui::person::Press(VK_RETURN);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"个性签名未能发送到服务器，请在连接恢复后重新设置！"}));
  EXPECT_TRUE(edit->IsWindowVisible());
  CString typed;
  edit->GetWindowText(typed);
  EXPECT_EQ(Utf8(typed.str()), "在线再说");
  EXPECT_EQ(wnd_->GetOwnSignature(), signature);
  edit->ShowWindow(SW_HIDE);

  // 个人资料设置: a picture file and 确定. He is told; his logo stays.
  const std::filesystem::path picture = folder_ / "me.png";
  std::ofstream(picture, std::ios::binary) << "\x89PNG\r\n\x1a\nme";
  InOwnDetails([&](CBrimsolWnd& details) {
    ClickItem(details, CBrimsolWnd::kPictureEdit);
    platform::ui::person::Type(picture.string());
    ClickItem(details, IDOK);
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"头像未能发送到服务器，请在连接恢复后重新设置！"}));
  EXPECT_EQ(wnd_->GetOwnLogo(), logo);

  // Nothing of it is in his store.
  EXPECT_EQ(StoredProfile(), stored);
}

}  // namespace own_profile_e2e
