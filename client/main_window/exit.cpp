// How the client leaves: the close button (hide to the tray or exit, as the
// stored choice or the close prompt says), the exit with its busy question,
// the forced sign-out when the account signs in elsewhere, and the two
// administrator actions that end the program (account blocked, account
// deleted). The reconnection of the second link is in second_link.cpp.
//
// Exit order: question -> per-account lock released -> window hidden, tray
// icon removed -> chat windows closed -> meeting closed -> both links
// closed -> worker threads (the reconnect thread among them) stopped, each
// given 2 s -> window closed, login dialog told to close (its end ends the
// process); when a worker has not stopped in its time the process ends at
// once instead. A blocked or deleted account ends the process at once; the
// deleted one stops the worker threads before the user's store is closed.
#include "client/main_window/main_wnd.h"

#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "client/session/login_handoff.h"
#include "client/session/server_link.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "local_store/dorvane.h"
#include "outside/Estrivel/show_estrivel.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/text/gbk.h"

namespace {

void StoreSetting(const SqlOrder& order, int value) {
  CString text;
  text.Format("%d", value);
  std::vector<CString> args = {text};
  ManageDb db(g_UserDb);
  db.ExeOrders(order, &args);
}

// The question for the busy kind a chat window reports (1, 2 or 4); null
// for any other kind, which cancels the exit.
const char* BusyQuestion(int kind) {
  switch (kind) {
    case ShowEstrivel::kTaskFileTransfer: return "正在传输文件, 是否退出?";
    case ShowEstrivel::kTaskTopic: return "正在进行主题讨论, 是否退出?";
    case ShowEstrivel::kTaskMedia: return "正在进行语音或者视频, 是否退出?";
    default: return nullptr;  // any other kind cancels without a question
  }
}

}  // namespace

// ---- closing -----------------------------------------------------------------

CWnd* CMainWnd::GetClosePrompt() const { return m_Exit.closePrompt.get(); }

void CMainWnd::CloseWnd() {
  if (g_SysSetInfo.showClosePrompt != 0) {
    if (g_SysSetInfo.closeChoice == 0) {
      HideToTray();
      if (m_Exit.closePrompt != nullptr && ::IsWindow(m_Exit.closePrompt->GetSafeHwnd())) {
        m_Exit.closePrompt->ShowWindow(SW_HIDE);
      }
    } else if (Ostrel::Instance()->GetModalNum() <= 0) {
      ExitProgram();
    }
    return;
  }
  if (m_Exit.closePrompt != nullptr && ::IsWindow(m_Exit.closePrompt->GetSafeHwnd())) {
    m_Exit.closePrompt->SetCloseInfo(g_SysSetInfo.closeChoice, 0);
    m_Exit.closePrompt->InitChecks();
  } else {
    m_Exit.closePrompt = std::make_unique<CClosePromptWnd>(this);
    m_Exit.closePrompt->SetCloseInfo(g_SysSetInfo.closeChoice, g_SysSetInfo.showClosePrompt);
    if (!m_Exit.closePrompt->Create(CClosePromptWnd::kTemplateId, this)) {
      m_Exit.closePrompt.reset();
      return;
    }
  }
  m_Exit.closePrompt->ShowWindow(SW_SHOW);
}

LRESULT CMainWnd::OnCloseChoice(WPARAM wParam, LPARAM lParam) {
  const int promptOff = static_cast<int>(wParam);
  const int action = static_cast<int>(lParam);
  g_SysSetInfo.closeChoice = action;
  g_SysSetInfo.showClosePrompt = promptOff;
  StoreSetting(SO_CloseMainPlane, action);
  StoreSetting(SO_SavePromptWay, promptOff);
  const bool prompt = m_Exit.closePrompt != nullptr && ::IsWindow(m_Exit.closePrompt->GetSafeHwnd());
  if (action == 1) {
    if (prompt) m_Exit.closePrompt->CloseWnd();
    if (Ostrel::Instance()->GetModalNum() > 0) return 0;
    ExitProgram();
    return 0;
  }
  if (prompt) m_Exit.closePrompt->ShowWindow(SW_HIDE);
  HideToTray();
  return 0;
}

// ---- the exit ----------------------------------------------------------------

bool CMainWnd::ConfirmExit() {
  ShowEstrivel chats;
  int kind = 0;
  for (const auto& [key, window] : g_ChatWindowMap.Windows()) {
    kind = chats.JudgeHasTasks(CWnd::FromHandle(window));
    if (kind != 0) break;
  }
  if (kind == 0) {
    chats.SetTipWay(0);
    return true;
  }
  const char* question = BusyQuestion(kind);
  if (question == nullptr) return false;
  m_Exit.questionOpen = true;
  const int answer = g_YarrickMgr.ShowMessageBox(platform::text::GbkText(question), 0, this, false);
  m_Exit.questionOpen = false;
  if (answer == IDCANCEL) return false;
  chats.SetTipWay(0);
  return true;
}

void CMainWnd::ExitProgram() {
  if (!ConfirmExit()) return;
  if (g_AccountLock != nullptr) {
    ::CloseHandle(g_AccountLock);
    g_AccountLock = nullptr;
  }
  ShowWindow(SW_HIDE);
  m_TrayIcon.Remove();
  for (const auto& [key, window] : g_ChatWindowMap.Windows()) ::SendMessage(window, WM_CLOSE, 0, 0);
  g_ChatWindowMap.Clear();
  g_MediaUI.CloseVideoMeetingPanel(this);
  if (m_SecondLink.Link() != nullptr) m_SecondLink.Link()->Close();
  if (m_pMainClient != nullptr) m_pMainClient->Close();
  const bool stopped = StopWorkerThreads();
  ZqBaseDlg::CloseWnd();
  if (!stopped) {
    // A worker still busy after its wait (a network wait, a long write)
    // cannot be stopped from outside, and the login dialog's end would free
    // what it still uses: the process ends here, as it does for a blocked
    // account.
    EndProcess();
    return;
  }
  if (CTarnexClientDlg* dlg = m_Login.LiveDialog()) dlg->PostMessage(WM_CLOSE);
}

void CMainWnd::EndProcess() { ::TerminateProcess(::GetCurrentProcess(), 0); }

// ---- forced sign-out (receive-dispatch thread) -------------------------------

void CMainWnd::OnLoggedInElsewhere() {
  if (m_pMainClient != nullptr) m_pMainClient->Close();
  ::SendMessage(HandOverWindow(), WM_ALL_CONTACTS_OFFLINE, 0, 0);
  const int answer = g_YarrickMgr.ShowMessageBox(
      GBK("您的账号在另一地点登录，您被迫下线！如果这不是您本人的操作，那么您的密码很可能泄露，建议您修改密码!"
          "是否重新登陆?"),
      0, this, false);
  if (answer == IDCANCEL) {
    if (m_SecondLink.Link() != nullptr) m_SecondLink.Link()->Close();
    m_TrayIcon.Remove();
    EndProcess();
    return;
  }
  if (CTarnexClientDlg* dlg = m_Login.LiveDialog()) dlg->SendMessage(WM_RECONNECT);
  // The second link is tried at once, then every reconnect interval, also
  // when a reconnect thread of an earlier loss still waits its delay.
  m_SecondLink.SetRecovering(false);
  ReconnectSecondLink(true);
}

// ---- blocked and deleted accounts --------------------------------------------

void CMainWnd::OnAccountBlocked(CString& state, int userId, CString& text) {
  if (userId != static_cast<int>(user_id::ToHeader(g_SelfInfo.userId))) {
    ApplyAccountState(userId, atoi(state.GetString()), text);
    return;
  }
  if (m_pMainClient != nullptr) m_pMainClient->Close();
  if (m_SecondLink.Link() != nullptr) m_SecondLink.Link()->Close();
  m_TrayIcon.Remove();
  g_YarrickMgr.ShowMessageBox(GBK("你的账号已经被管理屏蔽, 请联系管理员."), MB_ICONINFORMATION, this, true);
  EndProcess();
}

LRESULT CMainWnd::OnAccountRemoved(WPARAM, LPARAM) {
  // Nothing may use the user's store once it is closed: the links go first
  // (no more packets), then the worker threads end.
  if (m_pMainClient != nullptr) m_pMainClient->Close();
  if (m_SecondLink.Link() != nullptr) m_SecondLink.Link()->Close();
  const bool stopped = StopWorkerThreads();
  const CString store = PerUserFolder() + "tnkPerson.db";
  // A worker that did not stop in its time may be inside a store command:
  // the store is then left open for the process's end to close, and its
  // file goes all the same.
  if (stopped) g_UserDb.GetSqliteDb().CloseDatabase();
  ::DeleteFile(store);
  g_YarrickMgr.ShowMessageBox(GBK("您的账号被管理员删除,不能再使用此账号!"), MB_ICONINFORMATION, this, true);
  m_TrayIcon.Remove();
  EndProcess();
  return 0;
}
