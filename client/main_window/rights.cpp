// Rights: asking for a person's rights and opening the rights dialog with
// them (2498), sending the rights the dialog changed (2495) and keeping
// them in the store once the server took them.
//
// Both requests share the permission wait and the rights answer, so one
// is outstanding at a time. The answer handlers run on the receive-dispatch
// thread, which sets the permission event after them; the answer text is
// written under m_RightsLock before that and read after the wait. An answer
// without a row is a failure: the dialog does not open, nothing is stored.
#include <cstdlib>

#include "client/dialogs/set_user_limit.h"
#include "client/main_window/main_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"

using namespace protocol;

namespace {

constexpr char kRightsWait[] = "main_wnd_request_short";  // 10 s
constexpr DWORD kRightsWaitMs = 10000;

// Hands the rights dialog's OK back to the main window.
class MainWndLimitOwner : public UserLimitOwner {
 public:
  explicit MainWndLimitOwner(CMainWnd& wnd) : wnd_(wnd) {}
  void SendSetUserLimit() override { wnd_.SendSetUserLimit(); }

 private:
  CMainWnd& wnd_;
};

void ShowBox(CWnd* owner, const char* text) { g_YarrickMgr.ShowMessageBox(text, 0, owner, true); }

}  // namespace

void StoreUserLimit(const CString& account, const CString& id, const CString& rights) {
  std::vector<CString> args = {account, id, rights};
  ManageDb db(g_UserDb);
  db.ExeOrders(SO_UpdateUserLimit, &args);
}

// ---- answers (receive-dispatch thread) ---------------------------------------

namespace {

void KeepRightsAnswer(SectionLock& lock, CString& answer, bool& hadRow, const CString& body) {
  ReplyTable table;
  CString text = body;
  table.Parse(text);
  SectionGuard hold(lock);
  hadRow = table.GetSize() > 0;
  if (hadRow) answer = table.FieldAt(0, 0);
}

}  // namespace

void CMainWnd::OnGetUserLimitAnswer(CString& body) {
  KeepRightsAnswer(m_RightsLock, m_strRightsAnswer, m_bRightsAnswerRow, body);
}

void CMainWnd::OnSetUserLimitAnswer(CString& body) {
  KeepRightsAnswer(m_RightsLock, m_strRightsAnswer, m_bRightsAnswerRow, body);
}

// ---- requests (user-interface thread) ----------------------------------------

void CMainWnd::GetCurrentUserLimit(const CString& account, const CString& idText) {
  const LONGLONG id = std::strtoll(idText.GetString(), nullptr, 10);
  {
    SectionGuard hold(m_RightsLock);
    m_strRightsAnswer.Empty();
    m_bRightsAnswerRow = false;
  }
  const char* body = "1";
  WaitingRequest request = MakeRequest(m_pMainClient, MSG_USER_GETUSERLIMIT, body, 1, {MSG_USER_GETUSERLIMIT});
  request.receiverAccount = account;
  request.receiverId = user_id::ToHeader(id);
  request.timeoutName = kRightsWait;
  request.defaultTimeoutMs = kRightsWaitMs;
  if (RunWaitingRequest<NoResult>(m_permission, nullptr, request) != 0) {
    ShowBox(this, GBK("获取当前权限超时！"));
    return;
  }
  CString rights;
  bool hadRow = false;
  {
    SectionGuard hold(m_RightsLock);
    rights = m_strRightsAnswer;
    hadRow = m_bRightsAnswerRow;
  }
  if (!hadRow) {
    ShowBox(this, GBK("获取当前权限失败！"));
    return;
  }
  if (m_pSetUserLimit == nullptr) {
    m_pUserLimitOwner = std::make_unique<MainWndLimitOwner>(*this);
    auto dlg = std::make_unique<SetUserLimit>(nullptr);
    dlg->SetMainWnd(m_pUserLimitOwner.get());
    if (!dlg->Create(SetUserLimit::kTemplateId, this)) return;
    m_pSetUserLimit = std::move(dlg);
  }
  m_pSetUserLimit->SetUserInfo(rights, account, id);
  CRect rect;
  m_pSetUserLimit->GetWindowRect(&rect);
  const int x = (::GetSystemMetrics(SM_CXSCREEN) - rect.Width()) / 2;
  const int y = (::GetSystemMetrics(SM_CYSCREEN) - rect.Height()) / 2;
  m_pSetUserLimit->SetWindowPos(&CWnd::wndTopMost, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  m_pSetUserLimit->ShowWindow(SW_SHOW);
}

void CMainWnd::SendSetUserLimit() {
  if (m_pSetUserLimit == nullptr) return;
  CString rights;
  CString account;
  LONGLONG id = 0;
  m_pSetUserLimit->GetUserInfo(rights, account, id);
  {
    SectionGuard hold(m_RightsLock);
    m_strRightsAnswer.Empty();
    m_bRightsAnswerRow = false;
  }
  WaitingRequest request = MakeRequest(m_pMainClient, MSG_USER_SETUSERLIMIT, rights.GetString(), rights.GetLength(),
                                       {MSG_USER_SETUSERLIMIT});
  request.receiverAccount = account;
  request.receiverId = user_id::ToHeader(id);
  request.timeoutName = kRightsWait;
  request.defaultTimeoutMs = kRightsWaitMs;
  if (RunWaitingRequest<NoResult>(m_permission, nullptr, request) != 0) {
    ShowBox(this, GBK("设置权限超时！"));
    return;
  }
  CString answer;
  bool hadRow = false;
  {
    SectionGuard hold(m_RightsLock);
    answer = m_strRightsAnswer;
    hadRow = m_bRightsAnswerRow;
  }
  if (!hadRow || atoi(answer.GetString()) == -1) {
    ShowBox(this, GBK("设置权限失败！"));
    return;
  }
  ShowBox(this, GBK("设置权限成功！"));
  CString idText;
  idText.Format("%I64d", id);
  StoreUserLimit(account, idText, rights);
}
