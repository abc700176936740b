/*
 * Carries out what a panel asks for about a person, department or company, working from the member
 * record or ids handed in. The person functions read the record's id and account slots, then call
 * the PanelHost or run a modal window. The two card functions read the local store through Query
 * and pass one row to the float card. The user's own id, account and limits come from session
 * globals.
 */
#include "client/panels/person_commands.h"

#include <cstdlib>
#include <memory>

#include "protocol/user_id.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Brimsol/brimsol_wnd.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/text/gbk.h"

using define_by_wmk::CMemberInfo;

namespace panels {

namespace {

// Returns the rows by value, copied while db is still in scope. A failed order and a null record
// set both give an empty result, so callers cannot tell them from an order that found nothing.
RecordSet Query(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  RecordSet rows;
  if (db.ExeOrders(order, &args)) {
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) rows = *set;
  }
  return rows;
}

bool IsSelf(const CMemberInfo& person) {
  return user_id::FromText(person.slot[CMemberInfo::kPersonId]) == g_SelfInfo.userId;
}

// An empty group field is replaced by the user's own account, so the chat key still has an account
// before its question mark.
CString AccountOf(const CMemberInfo& person) {
  const CString& account = person.slot[CMemberInfo::kGroupField];
  return account.IsEmpty() ? g_SelfInfo.account : account;
}

void Say(CWnd* owner, const char* utf8) { g_YarrickMgr.ShowMessageBox(platform::text::GbkText(utf8), 0, owner, true); }

}  // namespace

const std::vector<ZqMnuItem>& PersonMenuItems() {
  static const std::vector<ZqMnuItem> items = {
      {32794, GBK("发送即时消息")}, {32795, GBK("发送文件")},     {32796, GBK("发起语音会话")},
      {32797, GBK("发起视频会话")}, {32799, GBK("发送抖动窗口")}, {32800, GBK("查看消息记录")},
      {32780, GBK("加为好友")},     {32831, GBK("创建群")},       {32801, GBK("修改备注名称")},
      {32802, GBK("删除")},         {32803, GBK("移动")},         {32804, GBK("移动到黑名单")},
      {32830, GBK("查看详细信息")}, {32882, GBK("设置权限")},     {32883, GBK("停用账号")},
      {32885, GBK("启用账号")},     {32832, GBK("添加到通讯录")}, {32833, GBK("批量导入到通讯录")},
  };
  return items;
}

void OpenPersonChat(const CMemberInfo& person, PanelHost& host) {
  if (IsSelf(person)) return;
  const CString id = person.slot[CMemberInfo::kPersonId];
  const CString account = AccountOf(person);
  host.OpenChatWithPerson(account, id, 1);
  CWnd* mainWnd = host.HostWnd();
  if (mainWnd != nullptr && ::IsWindow(mainWnd->GetSafeHwnd())) {
    // Account 1001 and id 42 give the key "1001?42". The string is heap-owned because the message
    // is posted and so outlives this call's locals.
    platform::ui::PostOwnedMessage(mainWnd->GetSafeHwnd(), WM_OPEN_MSG_BY_KEY, std::make_unique<CString>(account + "?" + id));
  }
}

void OpenPersonHistory(const CMemberInfo& person, PanelHost& host, HWND owner) {
  if (IsSelf(person)) return;
  CHollisk viewer(nullptr);
  viewer.setLocatDb(&g_UserDb);
  viewer.setSelfInfo(g_SelfInfo, g_BusinessLevel.load() != 0);
  viewer.setParentDlg(host.HostWnd());
  viewer.m_nChatKind = 1;
  viewer.m_strId = person.slot[CMemberInfo::kPersonId];
  viewer.m_strAccount = person.slot[CMemberInfo::kGroupField];
  viewer.m_nFlag = 1;
  viewer.m_hOwner = owner;
  viewer.ReClickRightKey();
  // Declared just before DoModal so that its lifetime spans the modal run and ends on return.
  ManageOstrel modal;
  viewer.DoModal();
}

void OpenPersonDetails(const CMemberInfo& person, PanelHost& host) {
  define_by_wmk::UserSelfInfo details;
  details.userId = user_id::FromText(person.slot[CMemberInfo::kPersonId]);
  details.account = person.slot[CMemberInfo::kGroupField];
  CBrimsolWnd dialog(nullptr);
  dialog.SetUserInfo(details, &g_UserDb, host.HostWnd(), details.userId == g_SelfInfo.userId ? 1 : 0);
  ManageOstrel modal;
  dialog.DoModal();
}

void AddPersonAsFriend(const CMemberInfo& person, PanelHost& host, CWnd* owner) {
  const CString id = person.slot[CMemberInfo::kPersonId];
  const CString account = person.slot[CMemberInfo::kGroupField];
  // The refusals run in the order self, duplicate, limit; the first that applies shows its message
  // and ends the call.
  if (IsSelf(person)) {
    Say(owner, "不能添加自己");
    return;
  }
  if (host.HasFriend(account, id)) {
    Say(owner, "该好友已经存在");
    return;
  }
  const auto limit = g_ParamLimits.find(g_PS_FN);
  // Without an entry for g_PS_FN no limit applies. With a limit of 500, a user with 499 friends
  // passes and one with 500 is refused.
  if (limit != g_ParamLimits.end() && static_cast<int>(CountFriends()) >= limit->second) {
    Say(owner, "好友数已达到上限!");
    return;
  }
  // The category chosen travels in a friend request: the server files him
  // once he agrees, so he is still a friend at the next sign-in.
  host.OpenCategoryWnd(person, account + "?" + id, CString(), PanelHost::kAskFriendMode);
}

CRect CardLeftOf(CWnd* mainWnd, int rowTopScreen, int width, int height) {
  CRect host;
  if (mainWnd != nullptr) mainWnd->GetWindowRect(&host);
  // With the main window's left edge at 800 and a width of 200, the card runs from x 598 to 798.
  return CRect(host.left - 2 - width, rowTopScreen, host.left - 2, rowTopScreen + height);
}

void ShowDepartmentCard(ShowFloatWnd& card, const CRect& place, const CString& departmentId,
                        const CString& companyId, const CString& parentId) {
  const RecordSet rows = Query(SO_GetDepartFloatInfo, {departmentId, companyId, parentId});
  // The emptiness test must come first, since front() on an empty set is undefined.
  if (rows.empty() || rows.front().size() < 3) {
    card.ShowWndOnly(place);
    return;
  }
  DepartmentCardInfo details;
  details.name = rows.front()[0];
  details.employees = std::atoi(rows.front()[1].GetString());
  details.online = std::atoi(rows.front()[2].GetString());
  card.SetSelectFloatInfo(ShowFloatWnd::kDepartmentCard, place, &details);
}

void ShowCompanyCard(ShowFloatWnd& card, const CRect& place, const CString& companyId) {
  const RecordSet rows = Query(SO_GetBusinessFloatInfo, {companyId, "0"});
  if (rows.empty() || rows.front().size() < 7) {
    card.ShowWndOnly(place);
    return;
  }
  const std::vector<CString>& row = rows.front();
  // The initialisation is positional, so the seven columns must come in the order in which
  // CompanyCardInfo declares its fields.
  CompanyCardInfo details{row[0], row[1], row[2], row[3], row[4], row[5], row[6]};
  card.SetSelectFloatInfo(ShowFloatWnd::kCompanyCard, place, &details);
}

}  // namespace panels
