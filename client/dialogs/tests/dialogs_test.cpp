// The client's small dialogs: the per-person rights dialog (each right
// granted and revoked, codes read whole, codes it does not offer carried
// through), the voice and video rights dialog and the HTML display dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/dialogs/disp_html_wnd.h"
#include "client/dialogs/media_view_set.h"
#include "client/dialogs/set_user_limit.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "platform/ui/winuser_ext.h"

namespace {

void Snapshot(HWND hwnd, const char* name) {
  const std::filesystem::path dir = TARNEX_ARTEFACT_DIR;
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(hwnd, (dir / name).string()));
}

// The main window's part: notes each rights text it is asked to send.
class Owner : public UserLimitOwner {
 public:
  explicit Owner(SetUserLimit& dlg) : dlg_(dlg) {}
  void SendSetUserLimit() override {
    CString rights, account;
    LONGLONG id = 0;
    dlg_.GetUserInfo(rights, account, id);
    sent.push_back(rights);
    lastAccount = account;
    lastId = id;
  }
  std::vector<CString> sent;
  CString lastAccount;
  LONGLONG lastId = 0;

 private:
  SetUserLimit& dlg_;
};

class SetUserLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.CreateEx(0, "STATIC", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    dlg_.SetMainWnd(&owner_);
    ASSERT_TRUE(dlg_.Create(SetUserLimit::kTemplateId, &host_));
  }
  void TearDown() override {
    dlg_.DestroyWindow();
    host_.DestroyWindow();
  }
  void Fill(const char* rights) {
    dlg_.SetUserInfo(rights, "8001#9000", kId);
    dlg_.ShowWindow(SW_SHOW);
  }
  void Click(int box) { ::SendMessage(::GetDlgItem(dlg_.GetSafeHwnd(), box), BM_CLICK, 0, 0); }
  void Ok() { dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

  static constexpr LONGLONG kId = 4294967296LL * 3 + 11;  // above 2^32
  CWnd host_;
  SetUserLimit dlg_;
  Owner owner_{dlg_};
};

struct BoxCase {
  int box;
  const char* codes;  // what the box writes
};
const BoxCase kBoxes[] = {
    {SetUserLimit::kSystemMessageBox, "901,"}, {SetUserLimit::kVoiceBox, "904,905,"},
    {SetUserLimit::kMultiVoiceBox, "906,"},    {SetUserLimit::kVideoBox, "907,908,"},
    {SetUserLimit::kVideoMeetingBox, "909,"},  {SetUserLimit::kFileTransferBox, "902,903,"},
};
constexpr char kAllNine[] = "901,904,905,906,907,908,909,902,903,";

// Each box grants its codes on a person without rights and takes them away
// from a person with all of them; the id and account go back as filled.
TEST_F(SetUserLimitTest, EachRightIsGrantedAndRevoked) {
  for (const BoxCase& c : kBoxes) {
    SCOPED_TRACE(c.box);
    owner_.sent.clear();
    Fill("");
    EXPECT_FALSE(dlg_.IsTicked(c.box));
    Click(c.box);
    Ok();
    EXPECT_FALSE(dlg_.IsWindowVisible());
    ASSERT_EQ(owner_.sent.size(), 1u);
    EXPECT_EQ(owner_.sent[0], c.codes);
    EXPECT_EQ(owner_.lastAccount, "8001#9000");
    EXPECT_EQ(owner_.lastId, kId);

    Fill(kAllNine);
    EXPECT_TRUE(dlg_.IsTicked(c.box));
    Click(c.box);
    Ok();
    ASSERT_EQ(owner_.sent.size(), 2u);
    std::string expected = kAllNine;
    expected.erase(expected.find(c.codes), std::string(c.codes).size());
    EXPECT_EQ(owner_.sent[1], expected.c_str());
  }
}

// Codes are read as whole entries: "100" is not "1001", "902" not "9020";
// codes the dialog does not offer go back as they were; unchanged ticks
// send nothing.
TEST_F(SetUserLimitTest, CodesAreReadWholeAndUnknownOnesCarried) {
  Fill("1001,9020,19041,");
  for (const BoxCase& c : kBoxes) EXPECT_FALSE(dlg_.IsTicked(c.box)) << c.box;
  Ok();
  EXPECT_TRUE(owner_.sent.empty());

  Fill("100, 901,904,905,777,");
  EXPECT_TRUE(dlg_.IsTicked(SetUserLimit::kSystemMessageBox));
  EXPECT_TRUE(dlg_.IsTicked(SetUserLimit::kVoiceBox));
  EXPECT_FALSE(dlg_.IsTicked(SetUserLimit::kVideoBox));
  EXPECT_FALSE(dlg_.IsTicked(SetUserLimit::kFileTransferBox));
  Snapshot(dlg_.GetSafeHwnd(), "set_user_limit.png");
  Click(SetUserLimit::kVoiceBox);
  Click(SetUserLimit::kVideoMeetingBox);
  Ok();
  ASSERT_EQ(owner_.sent.size(), 1u);
  EXPECT_EQ(owner_.sent[0], "100,777,901,909,");
}

// "全部选中" ticks all six (and becomes "全部取消"); on a person without
// rights OK sends all nine codes in the table's order. Cancel sends nothing.
TEST_F(SetUserLimitTest, SelectAllThenOkSendsAllNineAndCancelSendsNothing) {
  Fill("");
  Click(SetUserLimit::kSelectAllBox);
  for (const BoxCase& c : kBoxes) EXPECT_TRUE(dlg_.IsTicked(c.box));
  CString caption;
  ::GetDlgItem(dlg_.GetSafeHwnd(), SetUserLimit::kSelectAllBox);
  CWnd::FromHandle(::GetDlgItem(dlg_.GetSafeHwnd(), SetUserLimit::kSelectAllBox))->GetWindowText(caption);
  EXPECT_EQ(caption, GBK("全部取消"));
  Snapshot(dlg_.GetSafeHwnd(), "set_user_limit_all.png");
  Ok();
  ASSERT_EQ(owner_.sent.size(), 1u);
  EXPECT_EQ(owner_.sent[0], kAllNine);

  Fill("");
  Click(SetUserLimit::kVoiceBox);
  dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_FALSE(dlg_.IsWindowVisible());
  EXPECT_EQ(owner_.sent.size(), 1u);
}

class LevelReceiver : public MediaViewSetReceiver {
 public:
  void OnMediaViewSetDone(const CString& level) override { levels.push_back(level); }
  std::vector<CString> levels;
};

// OK hides the dialog; a chosen level other than the current one becomes
// current and goes to the receiver; the same level or no choice does not.
TEST(MediaViewSetTest, OkHandsOnlyANewLevelToTheReceiver) {
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, "STATIC", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  MediaViewSet dlg;
  LevelReceiver receiver;
  dlg.SetReceiver(&receiver);
  ASSERT_TRUE(dlg.Create(MediaViewSet::kTemplateId, &host));
  dlg.AddLevel("1", GBK("一级机构"));
  dlg.AddLevel("2", GBK("二级机构"));
  dlg.AddLevel("3", GBK("三级机构"));
  dlg.SetCurrentLevel("2");
  auto ok = [&] {
    dlg.ShowWindow(SW_SHOW);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(MediaViewSet::kOkButton, BN_CLICKED), 0);
    EXPECT_FALSE(dlg.IsWindowVisible());
  };
  ok();  // nothing chosen
  dlg.GetLevelList().SetCurSel(1);
  ok();  // the current level
  EXPECT_TRUE(receiver.levels.empty());
  // The user opens the drop-down and picks the third level.
  dlg.ShowWindow(SW_SHOW);
  CComboBox& levels = dlg.GetLevelList();
  CRect box;
  levels.GetClientRect(&box);
  platform::ui::InjectClick(levels.GetSafeHwnd(), box.Width() - 5, box.Height() / 2);
  ASSERT_TRUE(levels.GetDroppedState());
  Snapshot(levels.GetDropList()->GetSafeHwnd(), "media_view_set_levels.png");
  platform::ui::InjectClick(levels.GetDropList()->GetSafeHwnd(), 10, 2 * CComboBox::kItemHeight + 5);
  EXPECT_FALSE(levels.GetDroppedState());
  EXPECT_EQ(levels.GetCurSel(), 2);
  Snapshot(dlg.GetSafeHwnd(), "media_view_set.png");
  ok();
  EXPECT_EQ(receiver.levels, (std::vector<CString>{"3"}));
  EXPECT_EQ(dlg.GetCurrentLevel(), "3");
  dlg.ShowWindow(SW_SHOW);
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(MediaViewSet::kCancelButton, BN_CLICKED), 0);
  EXPECT_FALSE(dlg.IsWindowVisible());
  EXPECT_EQ(receiver.levels.size(), 1u);
  dlg.DestroyWindow();
  host.DestroyWindow();
}

// Made by its run-time class, the dialog becomes a child of the window it
// is placed in and shows its loading page.
TEST(DispHtmlWndTest, EmbeddedAsAChildItShowsTheLoadingPage) {
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, CRect(0, 0, 760, 380), nullptr, 0));
  std::unique_ptr<CDispHtmlWnd> page = CDispHtmlWnd::CreateObject();
  ASSERT_TRUE(page->GetRuntimeClass() == &CDispHtmlWnd::classCDispHtmlWnd);
  ASSERT_TRUE(page->Create(CDispHtmlWnd::kTemplateId, &host));
  EXPECT_TRUE(page->GetStyle() & WS_CHILD);
  EXPECT_FALSE(page->GetStyle() & WS_POPUP);
  EXPECT_TRUE(page->IsSilent());
  EXPECT_EQ(page->GetHostFlags(), 5u);
  EXPECT_EQ(page->GetShownRows(), (std::vector<CString>{GBK("正在加载...请稍后")}));
  page->ShowWindow(SW_SHOW);
  Snapshot(page->GetSafeHwnd(), "disp_html_wnd.png");
  page->DestroyWindow();
  host.DestroyWindow();
}

}  // namespace
