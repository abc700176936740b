// The login dialog's sign-in entry points: the protocol steps run in the
// login session (login/login_session.h), which posts its outcome here
// (WM_LOGIN_RESULT); the dialog shows it and, after a sign-in, makes the
// main window.
#include <memory>

#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/main_wnd_session.h"
#include "client/session/tarnex_client_dlg.h"
#include "outside/Fulbray/zq_msg_box.h"
#include "platform/text/gbk.h"

namespace {

constexpr char kDataIncomplete[] = "获取信息失败!";
constexpr char kForcedLogout[] =
    "您的账号在另一地点登录，您被迫下线！如果这不是您本人的操作，那么您的密码很可能泄露.";

void ShowMessage(CWnd* owner, const char* utf8Text, int kind) {
  ZqMsgBox(CString(platform::text::GbkText(utf8Text)), 1, 0, kind, owner).DoModal();
}

// The installed session when it runs the protocol (null with another or
// none).
LoginSession* Protocol(ILoginSession* session) { return dynamic_cast<LoginSession*>(session); }

}  // namespace

int CTarnexClientDlg::TryLogin(std::unique_ptr<ZqMsgBox>* message) {
  LoginSession* session = Protocol(m_pSession.get());
  return session != nullptr ? session->TryLogin(message) : LoginSession::kTryNothing;
}

int CTarnexClientDlg::LookupServer(const CString& account) {
  LoginSession* session = Protocol(m_pSession.get());
  return session != nullptr ? session->LookupServer(account) : LoginSession::kRequestNoConnection;
}

bool CTarnexClientDlg::CreateUserFolders() { return LoginSession::CreateUserFolders(); }

int CTarnexClientDlg::SendLogin() {
  LoginSession* session = Protocol(m_pSession.get());
  return session != nullptr ? session->SendLogin() : LoginSession::kRequestNoAnswer;
}

bool CTarnexClientDlg::SendStatus() {
  LoginSession* session = Protocol(m_pSession.get());
  return session != nullptr && session->SendStatus();
}

bool CTarnexClientDlg::SendMacAddress() {
  LoginSession* session = Protocol(m_pSession.get());
  return session != nullptr && session->SendMacAddress();
}

bool CTarnexClientDlg::GetMacAddress(CString& address) { return LoginSession::GetMacAddress(address); }

bool CTarnexClientDlg::ReLogin() {
  LoginSession* session = Protocol(m_pSession.get());
  return session != nullptr && session->ReLogin();
}

LRESULT CTarnexClientDlg::OnReconnect() { return m_pSession ? m_pSession->OnReconnect(m_Host) : 0; }

LRESULT CTarnexClientDlg::OnLoginCancelled(WPARAM wParam) {
  ShowWindow(SW_SHOW);
  if (m_pSession) m_pSession->OnLoginCancelled(m_Host, wParam);
  ReleaseAccountLock();
  return 0;
}

LRESULT CTarnexClientDlg::OnLoginResult(WPARAM box, LPARAM kind) {
  std::unique_ptr<ZqMsgBox> message(reinterpret_cast<ZqMsgBox*>(box));
  LoginSession* session = Protocol(m_pSession.get());
  if (session == nullptr) return 0;  // only a session posts outcomes
  if (kind != LoginSession::kLoginSucceeded) {
    ReleaseAccountLock();
    if (m_pWaiting != nullptr && m_pWaiting->GetSafeHwnd() != nullptr) m_pWaiting->ShowWindow(SW_HIDE);
    ShowWindow(SW_SHOW);
    if (session->IsCancelled()) return 0;
    if (kind == LoginSession::kLoginFailed) {
      if (message != nullptr) message->DoModal();
    } else if (kind == LoginSession::kLoginForcedOut) {
      ShowMessage(this, kForcedLogout, 0);
    } else if (kind == LoginSession::kLoginIncomplete) {
      if (m_pMainLink) m_pMainLink->Close();
      ShowMessage(this, kDataIncomplete, 21);
    }
    return 0;
  }
  SetOwnStatus(g_LoginStatus);
  // At a sign-in again the main window shows the link back itself, in its
  // status area and the tray, when the states come (SetOwnStatusIcon).
  if (GetMainWnd() == nullptr) g_SelfInfo.signedIn = true;
  m_strPassword = session->GetTypedPassword();
  SaveLoginInfo();
  if (GetMainWnd() != nullptr || session->IsCancelled()) return 0;
  StoreDefaultParamLimits(g_ParamLimits);
  const LoginLoaders& loaders = m_Dispatcher.Loaders();
  std::unique_ptr<MainWndSession> wnd = CreateMainWnd();
  if (wnd != nullptr) {
    wnd->SetModuleListText(loaders.GetModuleListText());
    wnd->SetLoginDlg(this);
    wnd->SetSecondaryServer(loaders.GetSecondServer(), loaders.GetSecondPort());
    wnd->SetMainClient(m_pMainLink.get());
    wnd->SetBusinessLevel(loaders.GetBusinessLevel());
    // The object is kept before its window is made: what the server sends
    // once the window's start-up signs in the second link (the presence
    // batches) finds it, and is posted to the window.
    m_Dispatcher.Early().SetMainWndObject(wnd.get());
    if (!wnd->Create(MainWndSession::kTemplateId, this)) {
      m_Dispatcher.Early().SetMainWndObject(nullptr);
      wnd.reset();
    }
  }
  if (wnd == nullptr) {
    // No main window to show: the sign-in ends here.
    if (m_pMainLink) m_pMainLink->Close();
    ReleaseAccountLock();
    if (m_pWaiting != nullptr && m_pWaiting->GetSafeHwnd() != nullptr) m_pWaiting->ShowWindow(SW_HIDE);
    ShowWindow(SW_SHOW);
    return 0;
  }
  MainWndSession* main = wnd.release();
  SetMainWnd(main);  // its window exists: chat messages go to it now
  InitUserSettings();
  g_SelfInfo.signInPassword = m_strPassword;
  main->SetVoiceInfo(m_pVoice.get());
  {
    ManageDb front(g_LogInfoDb);
    front.ExeOrders(SO_GetSearchUrl, nullptr);
    const auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
    if (rows != nullptr && !rows->empty() && rows->front().size() >= 2) {
      g_SelfInfo.searchPageAddress = "http://" + rows->front()[0] + ":" + rows->front()[1] + "/search.aspx";
    }
  }
  CRect place;
  GetWindowRect(&place);
  if (m_pWaiting != nullptr) {
    m_Host.SetWaitingWindow(nullptr);
    if (m_pWaiting->GetSafeHwnd() != nullptr) {
      m_pWaiting->SendMessage(WM_CLOSE);
      if (m_pWaiting->GetSafeHwnd() != nullptr) m_pWaiting->DestroyWindow();
    }
    place = m_pWaiting->GetWndRect();
    DropWaitingWnd();
  }
  if (g_SysSetInfo.alwaysOnTop) main->SendMessage(WM_TOPMOST_TOGGLE);
  main->MoveWindow(&place);
  main->ShowWindow(SW_SHOW);
  SendStatus();
  SendMacAddress();
  return 0;
}
