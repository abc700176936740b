// Rights: asking for a person's rights and opening the rights dialog with
// them (2498), sending the rights the dialog changed (2495) and keeping
// them in the store once the server took them.
//
// Both requests share the permission wait and the rights answer, so one
// is outstanding at a time. The answer handlers run on the receive-dispatch
// thread, which sets the permission event after them; the answer text is
// kept before that and read after the wait. An answer
// without a row is a failure: the dialog does not open, nothing is stored.
#include "client/main_window/user_rights.h"

#include <cstdlib>
#include <functional>
#include <utility>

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

// Hands the rights dialog's OK back to its owner.
class LimitOwner : public UserLimitOwner {
 public:
  explicit LimitOwner(std::function<void()> onOk) : onOk_(std::move(onOk)) {}
  void SendSetUserLimit() override { onOk_(); }

 private:
  std::function<void()> onOk_;
};

void ShowBox(CWnd* owner, const char* text) { g_YarrickMgr.ShowMessageBox(text, 0, owner, true); }

}  // namespace

void StoreUserLimit(const CString& account, const CString& id, const CString& rights) {
  std::vector<CString> args = {account, id, rights};
  ManageDb db(g_UserDb);
  db.ExeOrders(SO_UpdateUserLimit, &args);
}

// ---- the rights' state ---------------------------------------------------------

void UserRights::KeepAnswer(const CString& body) {
  ReplyTable table;
  CString text = body;
  table.Parse(text);
  if (table.GetSize() > 0) {
    answer_.Keep(table.FieldAt(0, 0));
  } else {
    answer_.KeepNoRow();
  }
}

SetUserLimit* UserRights::EnsureDialog(CWnd* parent, std::function<void()> onOk) {
  if (dialog_ != nullptr) return dialog_.get();
  owner_ = std::make_unique<LimitOwner>(std::move(onOk));
  auto dlg = std::make_unique<SetUserLimit>(nullptr);
  dlg->SetMainWnd(owner_.get());
  if (!dlg->Create(SetUserLimit::kTemplateId, parent)) return nullptr;
  dialog_ = std::move(dlg);
  return dialog_.get();
}

// ---- answers (receive-dispatch thread) ---------------------------------------

void CMainWnd::OnGetUserLimitAnswer(CString& body) { m_Rights.KeepAnswer(body); }

void CMainWnd::OnSetUserLimitAnswer(CString& body) { m_Rights.KeepAnswer(body); }

// ---- requests (user-interface thread) ----------------------------------------

void CMainWnd::GetCurrentUserLimit(const CString& account, const CString& idText) {
  const LONGLONG id = std::strtoll(idText.GetString(), nullptr, 10);
  m_Rights.Answer().Clear();
  const char* body = "1";
  WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_GETUSERLIMIT, body, 1, {MSG_USER_GETUSERLIMIT});
  request.receiverAccount = account;
  request.receiverId = user_id::ToHeader(id);
  request.timeoutName = kRightsWait;
  request.defaultTimeoutMs = kRightsWaitMs;
  if (request.Run<NoResult>(m_Answers.permission, nullptr) != 0) {
    ShowBox(this, GBK("获取当前权限超时！"));
    return;
  }
  CString rights;
  if (!m_Rights.Answer().Get(rights)) {
    ShowBox(this, GBK("获取当前权限失败！"));
    return;
  }
  SetUserLimit* dlg = m_Rights.EnsureDialog(this, [this] { SendSetUserLimit(); });
  if (dlg == nullptr) return;
  dlg->SetUserInfo(rights, account, id);
  CRect rect;
  dlg->GetWindowRect(&rect);
  const int x = (::GetSystemMetrics(SM_CXSCREEN) - rect.Width()) / 2;
  const int y = (::GetSystemMetrics(SM_CYSCREEN) - rect.Height()) / 2;
  dlg->SetWindowPos(&CWnd::wndTopMost, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  dlg->ShowWindow(SW_SHOW);
}

void CMainWnd::SendSetUserLimit() {
  SetUserLimit* dlg = m_Rights.Dialog();
  if (dlg == nullptr) return;
  CString rights;
  CString account;
  LONGLONG id = 0;
  dlg->GetUserInfo(rights, account, id);
  m_Rights.Answer().Clear();
  WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_SETUSERLIMIT, rights.GetString(),
                                                rights.GetLength(), {MSG_USER_SETUSERLIMIT});
  request.receiverAccount = account;
  request.receiverId = user_id::ToHeader(id);
  request.timeoutName = kRightsWait;
  request.defaultTimeoutMs = kRightsWaitMs;
  if (request.Run<NoResult>(m_Answers.permission, nullptr) != 0) {
    ShowBox(this, GBK("设置权限超时！"));
    return;
  }
  CString answer;
  const bool hadRow = m_Rights.Answer().Get(answer);
  if (!hadRow || atoi(answer.GetString()) == -1) {
    ShowBox(this, GBK("设置权限失败！"));
    return;
  }
  ShowBox(this, GBK("设置权限成功！"));
  CString idText;
  idText.Format("%I64d", id);
  StoreUserLimit(account, idText, rights);
}
