/*
 * Turns the creation and management of groups into request texts and passes them by SendMessage to
 * the request window, whose result goes back to the caller. CreateGroup either uses up a scripted
 * group or shows the modal window; CallGroupManage opens a management window and then runs the
 * scripted action on it. The script is one state for the whole process behind a mutex, so another
 * thread may set it.
 */
#include "outside/Cravin/call_cravin_ui.h"

#include "outside/Cravin/group_manage_wnd.h"
#include "outside/Cravin/new_group_wnd.h"

#include "protocol/reply_table.h"
#include "protocol/window_messages.h"

namespace {

struct ScriptState {
  std::mutex lock;
  bool hasGroup = false;                  // guarded by lock
  CravinScript::NewGroup group;           // guarded by lock
  CravinScript::ManageAction action;      // guarded by lock
  int opened = 0;                         // guarded by lock
};

// A function-local static is built on first use, and C++ makes that first use thread-safe.
ScriptState& State() {
  static ScriptState state;
  return state;
}

// The separator ends the field rather than standing between two, so an empty field still keeps its
// place.
CString Field(const CString& text) { return text + kFieldSeparator; }

}  // namespace

void CravinScript::SetNextGroup(const NewGroup& group) {
  std::lock_guard<std::mutex> hold(State().lock);
  State().group = group;
  State().hasGroup = true;
}

// One shot: the flag is tested and cleared under one lock, so two callers cannot take the same
// group. On false, *group is left as it was.
bool CravinScript::TakeNextGroup(NewGroup* group) {
  std::lock_guard<std::mutex> hold(State().lock);
  if (!State().hasGroup) return false;
  *group = State().group;
  State().hasGroup = false;
  return true;
}

void CravinScript::SetManageAction(ManageAction action) {
  std::lock_guard<std::mutex> hold(State().lock);
  State().action = std::move(action);
}

// Returns a copy, so the caller runs the action with the lock released. The action may then use
// CravinScript itself, which would deadlock on this non-recursive mutex otherwise.
CravinScript::ManageAction CravinScript::GetManageAction() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().action;
}

void CravinScript::Reset() {
  std::lock_guard<std::mutex> hold(State().lock);
  State().hasGroup = false;
  State().action = nullptr;
  State().opened = 0;
}

int CravinScript::OpenedCount() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().opened;
}

void CravinScript::CountOpened() {
  std::lock_guard<std::mutex> hold(State().lock);
  ++State().opened;
}

// A scripted creation counts as opened too, and returns the request window's own result instead of
// 0 or -1.
int CCallCravinUI::CreateGroup(bool, const CString&, bool business) {
  CravinScript::CountOpened();
  CravinScript::NewGroup group;
  if (!CravinScript::TakeNextGroup(&group)) {
    NewGroupWnd window(m_pUserDb, m_strOwnId, business, m_pMsgWnd);
    return window.DoModal() == IDOK ? 0 : -1;
  }
  CString kind;
  kind.Format("%d", group.kind);
  // Name "A" of kind 1 with no introduction or note gives A SEP 1 SEP SEP SEP.
  return static_cast<int>(SendRequest(
      WM_GROUP_CREATE, Field(group.name) + Field(kind) + Field(group.introduction) + Field(group.note)));
}

int CCallCravinUI::CallGroupManage(Dorvane* db, const std::vector<CString>& args, int mode) {
  CravinScript::CountOpened();
  // GroupManageWnd reads arguments 0 to 5. A refused call has already been counted.
  if (args.size() < 6) return -1;
  m_pManageWnd = GroupManageWnd::Open(db, args, mode, m_pMsgWnd);
  // Runs after m_pManageWnd is set, so the action can reach the window through GetManageWnd; that
  // is null if Open failed.
  if (CravinScript::ManageAction action = CravinScript::GetManageAction()) action(*this, args, mode);
  return 0;
}

void CCallCravinUI::GroupChanged(const CString& number, const CString& kind) {
  GroupManageWnd::GroupChanged(number, kind);
}

void CCallCravinUI::GroupGone(const CString& number, const CString& kind, const CString& word) {
  GroupManageWnd::GroupGone(number, kind, word);
}

LRESULT CCallCravinUI::SendRoleChange(const CString& kind, const CString& number, int type, const CString& account,
                                      const CString& id) {
  CString typeText;
  typeText.Format("%d", type);
  return SendRequest(WM_GROUP_OP_2339, Field(kind) + Field(number) + Field(typeText) + Field(account) + Field(id));
}

LRESULT CCallCravinUI::SendMembersOp(int flags, const CString& number, const CString& kind, const CString& name,
                                     const CString& introduction, const CString& invitees,
                                     const CString& removals) {
  CString flagText;
  flagText.Format("%d", flags);
  // Field("") is the empty note. Invitees and removals follow a record end each and take no field
  // separator.
  CString text = Field(flagText) + Field(number) + Field(kind) + Field(name) + Field(introduction) + Field("") +
                 kRecordEnd + invitees + kRecordEnd + removals;
  return SendRequest(WM_GROUP_MEMBERS_OP, text);
}

LRESULT CCallCravinUI::SendRequest(UINT message, CString text) {
  // SendMessage returns after the receiver has handled the message, so the address of the local
  // text stays good; a posted message would outlive it.
  if (m_pMsgWnd == nullptr || !::IsWindow(m_pMsgWnd->GetSafeHwnd())) return -1;
  return m_pMsgWnd->SendMessage(message, reinterpret_cast<WPARAM>(&text), 0);
}
