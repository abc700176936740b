// What the shell's tests share: the real main window as a bare window (no
// panels, no threads of its own) whose two links the test connects to the
// test messaging server, and which notes instead of ending the process; the
// dialogs a test meets are answered by a modal hook.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/tests/main_wnd_fixture.h"
#include "outside/Estrivel/show_estrivel.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/ui/ui.h"

namespace main_wnd_test {

class ShellWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override {
    ZqBaseDlg::OnInitDialog();
    m_Header.signatureEdit.CreateEx(0, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, CRect(63, 80, 300, 102), this,
                                    MainHeader::kSignatureEdit);
    return TRUE;
  }
  void EndProcess() override { ++ended; }
  void ApplyAccountState(LONGLONG userId, int state, const CString& text) override {
    applied.push_back(std::to_string(userId) + "," + std::to_string(state) + "," + text.str());
  }
  // The search bar the panels' start-up would make.
  bool MakeSearchBar() {
    m_Panels.searchBar = std::make_unique<ShowSearchBar>();
    if (!m_Panels.searchBar->creatSearchBar(this)) return false;
    m_Panels.searchBar->moveBar(CRect(3, 105, 250, 125));
    return true;
  }
  void SetPages(int partner, int group, int current) {
    m_PageTabs.partners = partner;
    m_PageTabs.groups = group;
    m_PageTabs.current = current;
  }
  using CMainWnd::m_Header;

  int ended = 0;
  std::vector<std::string> applied;
};

class ShellTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    wnd_ = std::make_unique<ShellWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    ASSERT_TRUE(main_link_.Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(wnd_->GetSecondaryClient()->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.WaitForLinks(2, kWait));
    wnd_->SetMainClient(&main_link_);
    wnd_->SetSecondaryServer("127.0.0.1", server_.Port());
    wnd_->ShowWindow(SW_SHOW);
    yarrick::TakeCalls();
  }
  void TearDown() override {
    platform::ui::SetModalHook(nullptr);
    for (BaseEstrivel* window : ShowEstrivel::OpenWindows()) window->DestroyWindow();
    main_link_.Close();
    EndWindow(*wnd_);
    wnd_.reset();
    MainWndFixture::TearDown();
  }

  // The texts of the message boxes shown since the last call, UTF-8.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const yarrick::Call& call : yarrick::TakeCalls()) {
      if (call.operation == "ShowMessageBox") texts.push_back(startup_test::Utf8(call.argument));
    }
    return texts;
  }

  // Each modal dialog that starts is handed to `look` (with whether the
  // main window was visible and the modal count then) and ended with IDCANCEL.
  struct ModalSeen {
    int count = 0;
    bool mainVisible = true;
    int modalNum = 0;
  };
  void AnswerDialogs(std::function<void(CWnd*)> look) {
    platform::ui::SetModalHook([this, look](HWND hwnd) {
      ++seen_.count;
      seen_.mainVisible = wnd_->IsWindowVisible() != FALSE;
      seen_.modalNum = Ostrel::Instance()->GetModalNum();
      CWnd* dialog = CWnd::FromHandle(hwnd);
      if (look) look(dialog);
      static_cast<CDialog*>(dialog)->EndDialog(IDCANCEL);
    });
  }

  VrtClient main_link_;
  std::unique_ptr<ShellWnd> wnd_;
  ModalSeen seen_;
};

}  // namespace main_wnd_test
