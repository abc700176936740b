// The friend list panel's commands that change friends and friend groups
// on the server: add, rename and delete a group, change a remark, move and
// delete a friend. Each is refused locally where the rules say so, else
// sent to the main window as a synchronous request; the list, g_Friends and
// g_FriendGroups change only after an answer that is not a refusal.
//
// Requests (sep: the field separator, which ends every field):
//   WM_FRIEND_ADD_GROUP    name                        empty or "-1": failure;
//                                                      else the new group id
//   WM_FRIEND_DEL_GROUP    group id                    empty or "-1": failure
//   WM_FRIEND_DELETE       enterprise sep id sep group sep   empty or "-1": failure
//   WM_FRIEND_REMARK       remark sep id sep group sep       empty: failure; "-1": nothing
//   WM_FRIEND_MOVE         id sep target group sep           empty: failure; "-1": nothing
//   WM_FRIEND_RENAME_GROUP name sep group id sep             empty: failure; "-1": nothing
// Renamed groups' names and remarks go with every "'" doubled, the form the
// server's SQL takes them in; the lists keep and show them as typed.
#include <cstdlib>

#include "client/panels/child_panel.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "controls/Tessal/tessal_wnd.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Torvessa/torvessa_wnd.h"
#include "platform/text/gbk.h"
#include "protocol/wire_text.h"

using define_by_wmk::ItemInfo;

namespace {

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

// The wire form of a name or remark.
CString Doubled(CString text) {
  text.Replace("'", "''");
  return text;
}

bool Refused(const std::vector<CString>& result) { return result.empty() || result.front() == "-1"; }

// The listed friend (null when none); the caller holds g_ContactListsLock.
FriendInfo* ListedFriend(const CString& enterprise, LONGLONG id) {
  for (FriendInfo* f : g_Friends) {
    if (f->enterpriseNumber == enterprise && f->personId == id) return f;
  }
  return nullptr;
}

}  // namespace

void CUserFriendWnd::Request(UINT message, CString text, std::vector<CString>& result) {
  result.clear();
  if (m_pMainWnd == nullptr || !::IsWindow(m_pMainWnd->GetSafeHwnd())) return;
  m_pMainWnd->SendMessage(message, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&result));
}

bool CUserFriendWnd::AskName(CString& text) {
  CTorvessaWnd dialog(this);
  dialog.SetText(text);
  Ostrel::Instance()->IncModalNum();
  const INT_PTR answer = dialog.DoModal();
  Ostrel::Instance()->DecModalNum();
  if (answer != IDOK) return false;
  text = dialog.GetText();
  return true;
}

// ---- groups -------------------------------------------------------------------

void CUserFriendWnd::BeginGroupEdit() {
  CRect list = m_rcList;
  if (list.IsRectEmpty()) GetClientRect(&list);
  constexpr int kFieldHeight = 24;  // a 22-pixel edit in its frame
  // The edit takes a strip under the rows, inside the frame DrawWnd draws;
  // the list (or its scroll frame, one pixel wider on each side) ends above
  // the frame.
  CRect rows = panels::PlaceFramedField(m_GroupEdit, list, kFieldHeight);
  rows.bottom -= 1;
  PlaceList(rows);
  m_GroupEdit.ShowWindow(SW_SHOW);
  Invalidate(FALSE);
  // The flag skips a loss of focus before any name was asked for; a name
  // the person types now is committed when the edit loses the focus.
  m_bSkipNextCommit = false;
  m_GroupEdit.SetFocus();
}

void CUserFriendWnd::CommitGroupName() {
  m_GroupEdit.ShowWindow(SW_HIDE);
  CRect list = m_rcList;
  if (list.IsRectEmpty()) GetClientRect(&list);
  PlaceList(list);
  if (m_bSkipNextCommit) {
    m_bSkipNextCommit = false;
    return;
  }
  if (m_bEditCancelled) {
    m_bEditCancelled = false;
    return;
  }
  CString name;
  m_GroupEdit.GetWindowText(name);
  if (name.IsEmpty()) return;
  if (name == DefaultGroupName()) {
    Say("该分组名称为系统默认分组名称, 不能添加.");
    return;
  }
  // The name is the request's text: one that holds a mark is refused, and
  // the field comes back with it to be corrected.
  if (!wire_text::FindWireMark(name).IsEmpty()) {
    g_YarrickMgr.ShowMessageBox(wire_text::RefusalText(GBK("分组名称")), 0, this, true);
    BeginGroupEdit();
    return;
  }
  std::vector<CString> result;
  Request(WM_FRIEND_ADD_GROUP, name, result);
  if (Refused(result)) {
    Say("添加分组失败.");
    return;
  }
  ItemInfo row;
  row.kind = 0;
  row.caption = name;
  row.groupId = std::strtoll(result.front().GetString(), nullptr, 10);
  const unsigned long root = 0;
  m_UserList.InsertNode(row, root);
  auto* group = new define_by_wmk::UserGroupInfo;
  group->groupId = row.groupId;
  group->name = name;
  {
    SectionGuard hold(g_ContactListsLock);
    g_FriendGroups.push_back(group);
  }
  // Not under the lock: the edit's handlers may look into the lists.
  m_GroupEdit.SetWindowText("");
  m_pHost->FriendGroupsChanged();
}

void CUserFriendWnd::RenameGroup() {
  ItemInfo* row = SelectedRow();
  if (row == nullptr || row->parent != nullptr) return;
  if (row->caption == DefaultGroupName()) {
    Say("该分组为系统默认分组, 不能修改名称.");
    return;
  }
  CString name = row->caption;
  if (!AskName(name)) return;
  if (name == DefaultGroupName()) {
    Say("不能修改名称为系统默认分组名称 .");
    return;
  }
  if (name.IsEmpty()) {
    Say("分组名称不能为空 .");
    return;
  }
  std::vector<CString> result;
  Request(WM_FRIEND_RENAME_GROUP, Doubled(name) + kFieldSeparator + IdText(row->groupId) + kFieldSeparator, result);
  if (result.empty()) {
    Say("修改备注失败");
    return;
  }
  if (result.front() == "-1") return;
  {
    SectionGuard hold(g_ContactListsLock);
    for (define_by_wmk::UserGroupInfo* group : g_FriendGroups) {
      if (group->groupId == row->groupId) group->name = name;
    }
  }
  row->caption = name;
  m_UserList.RedrawRow(row);
  m_pHost->FriendGroupsChanged();
}

void CUserFriendWnd::DeleteGroup() {
  ItemInfo* row = SelectedRow();
  if (row == nullptr || row->parent != nullptr) return;
  if (row->caption == DefaultGroupName()) {
    Say("该分组为系统默认分组, 不能删除.");
    return;
  }
  if (m_UserList.HasFriendInGroup(row)) {
    Say("分组下还存在好友, 不能删除该分组.");
    return;
  }
  const LONGLONG groupId = row->groupId;
  std::vector<CString> result;
  Request(WM_FRIEND_DEL_GROUP, IdText(groupId), result);
  if (Refused(result)) {
    Say("删除分组失败");
    return;
  }
  m_UserList.DeleteGroup(row);
  define_by_wmk::UserGroupInfo* removed = nullptr;
  {
    SectionGuard hold(g_ContactListsLock);
    for (auto it = g_FriendGroups.begin(); it != g_FriendGroups.end(); ++it) {
      if ((*it)->groupId == groupId) {
        removed = *it;
        g_FriendGroups.erase(it);
        break;
      }
    }
  }
  delete removed;
  m_pHost->FriendGroupsChanged();
}

// ---- friends ------------------------------------------------------------------

void CUserFriendWnd::ChangeRemark() {
  ItemInfo* row = SelectedRow();
  if (row == nullptr || row->parent == nullptr) return;
  // The caption shows the remark and the name, and after them the mark of
  // a stopped account, which belongs to neither.
  CString caption = row->caption;
  caption.Replace(StoppedMark(), "");
  const int open = caption.Find('[');
  CString text = open > 0 ? caption.Left(open) : CString();
  if (text.IsEmpty()) text = caption;
  if (!AskName(text)) return;
  CString remark = text;
  if (remark.IsEmpty()) {
    // The name in the caption: after "[" when it holds a remark, else all of it.
    remark = caption.Mid(open + 1);
    remark.Replace("]", "");
  }
  if (remark.Find('[') >= 0 || remark.Find(']') >= 0) {
    Say("备注里不能带有[]特殊字符!");
    return;
  }
  std::vector<CString> result;
  Request(WM_FRIEND_REMARK,
          Doubled(remark) + kFieldSeparator + IdText(row->personId) + kFieldSeparator + IdText(row->groupId) + kFieldSeparator,
          result);
  if (result.empty()) {
    Say("修改备注失败");
    return;
  }
  if (result.front() == "-1") return;
  // A re-login's loader writes the friend's name on the receive thread.
  CString name;
  {
    SectionGuard hold(g_ContactListsLock);
    FriendInfo* f = ListedFriend(row->enterpriseNumber, row->personId);
    if (f == nullptr) return;
    f->remark = remark;
    name = f->name;
  }
  row->caption = define_by_wmk::ContactCaption(name, remark, row->state == define_by_wmk::kStateStopped);
  m_UserList.RedrawRow(row);
}

void CUserFriendWnd::DeleteFriend() {
  ItemInfo* row = SelectedRow();
  if (row == nullptr || row->parent == nullptr) return;
  const CString enterprise = row->enterpriseNumber;
  const CString id = IdText(row->personId);
  std::vector<CString> result;
  Request(WM_FRIEND_DELETE,
          enterprise + kFieldSeparator + id + kFieldSeparator + IdText(row->groupId) + kFieldSeparator, result);
  if (Refused(result)) {
    Say("删除好友失败");
    return;
  }
  std::vector<CString> args = {id, enterprise};
  {
    ManageDb db(g_UserDb);
    db.ExeOrders(SO_DeleteFriend, &args);
  }
  {
    SectionGuard hold(g_ContactListsLock);
    for (auto it = g_Friends.begin(); it != g_Friends.end(); ++it) {
      if ((*it)->enterpriseNumber == enterprise && (*it)->personId == row->personId) {
        delete *it;
        g_Friends.erase(it);
        break;
      }
    }
  }
  m_UserList.DeleteFriend(row);
  CString key = enterprise + "?" + id;
  if (CWnd* chat = g_ChatWindowMap.FindWnd(key)) chat->SendMessage(WM_CLOSE, 0, 0);
  CString zero = "0";
  if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd())) {
    m_pMainWnd->SendMessage(WM_RECENT_REMOVE, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&zero));
  }
}

void CUserFriendWnd::MoveFriend() {
  ItemInfo* row = SelectedRow();
  if (row == nullptr || row->parent == nullptr) return;
  CTessalWnd dialog(this);
  dialog.SetAllGroupInfo(m_UserList.GetGroupInfo());
  Ostrel::Instance()->IncModalNum();
  dialog.DoModal();
  Ostrel::Instance()->DecModalNum();
  const ULONG_PTR key = dialog.GetNewKey();
  if (key == CTessalWnd::kNoKey || key == 0) return;
  const auto* target = reinterpret_cast<const ItemInfo*>(key);
  std::vector<CString> result;
  Request(WM_FRIEND_MOVE, IdText(row->personId) + kFieldSeparator + IdText(target->groupId) + kFieldSeparator,
          result);
  if (result.empty()) {
    Say("移动分组失败");
    return;
  }
  if (result.front() == "-1") return;
  {
    SectionGuard hold(g_ContactListsLock);
    if (FriendInfo* f = ListedFriend(row->enterpriseNumber, row->personId)) f->friendGroupId = target->groupId;
  }
  m_UserList.MoveFriend(static_cast<unsigned long>(key), row);
}
