// The local organisation tree's commands: the person menu, opening a chat,
// the history and the details, adding a friend, stopping and re-enabling
// accounts, and the hover cards of departments and persons.
#include <cstdlib>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/protocol/user_id.h"
#include "client/protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Brimsol/brimsol_wnd.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/text/gbk.h"

using define_by_wmk::CMemberInfo;

namespace {

constexpr int kPersonCardWidth = 261;
constexpr int kPersonCardHeight = 174;
constexpr int kDeptCardWidth = 200;
constexpr int kDeptCardHeight = 100;

// Menu 157 as loaded, before the panel takes out what it does not offer.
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
// Always taken out: file, voice, video, shake, remark, delete, move, black
// list, group, address book.
constexpr UINT kAlwaysRemoved[] = {32795, 32796, 32797, 32799, 32801, 32802, 32803, 32804, 32831, 32832, 32833};

class ModalScope {
 public:
  ModalScope() { Ostrel::Instance()->IncModalNum(); }
  ~ModalScope() { Ostrel::Instance()->DecModalNum(); }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

bool IsAdministrator() { return g_SelfInfo.rightsText.Find("100") >= 0; }

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

RecordSet Query(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  RecordSet rows;
  if (db.ExeOrders(order, &args)) {
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) rows = *set;
  }
  return rows;
}

}  // namespace

CLocalFrameWnd::PersonMap::iterator CLocalFrameWnd::GetSelectedPerson() {
  const auto it = m_PersonMap.find(m_Tree.GetSelectedItem());
  if (it != m_PersonMap.end()) {
    SectionGuard hold(g_OrgMembersLock);
    it->second->slot[CMemberInfo::kGroupField] = g_SelfInfo.account;
  }
  return it;
}

// ---- notifications and commands ----------------------------------------------

LRESULT CLocalFrameWnd::OnNotify(WPARAM, LPARAM lParam) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header == nullptr || header->idFrom != kTreeId) return 0;
  if (header->code == NM_RCLICK) {
    ShowPersonMenu();
    return 1;
  }
  if (header->code == NM_DBLCLK) {
    if (GetSelectedPerson() == m_PersonMap.end()) return 0;  // a department opens or closes
    OpenChat();
    return 1;
  }
  return 0;
}

LRESULT CLocalFrameWnd::OnHoverReset(WPARAM, LPARAM) {
  m_hHoverItem = nullptr;
  return 0;
}

BOOL CLocalFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kCmdOpenChat:
      OpenChat();
      return TRUE;
    case kCmdHistory:
      OpenHistory();
      return TRUE;
    case kCmdDetails:
      OpenDetails();
      return TRUE;
    case kCmdAddFriend:
      AddFriend();
      return TRUE;
    case kCmdStopAccount:
      SetAccount(define_by_wmk::kAccountStopped);
      return TRUE;
    case kCmdEnableAccount:
      SetAccount(0);
      return TRUE;
    default:
      return ZqBaseDlg::OnCommand(wParam, lParam);
  }
}

void CLocalFrameWnd::ShowPersonMenu() {
  if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(CRect(), this);
  CPoint cursor;
  ::GetCursorPos(&cursor);
  CPoint inTree = cursor;
  m_Tree.ScreenToClient(&inTree);
  HTREEITEM item = m_Tree.HitTest(inTree);
  if (item == nullptr) return;
  m_Tree.SelectItem(item);
  const auto selected = GetSelectedPerson();
  if (selected == m_PersonMap.end()) return;  // departments have no menu
  const CMemberInfo& person = *selected->second;
  const bool self = user_id::FromText(person.slot[CMemberInfo::kPersonId]) == g_SelfInfo.userId;
  ZqMnu menu;
  menu.LoadMenu(PersonMenuItems());
  for (UINT id : kAlwaysRemoved) menu.DeleteMenu(id, MF_BYCOMMAND);
  if (self) {
    menu.DeleteMenu(kCmdEnableAccount, MF_BYCOMMAND);
    menu.EnableMenuItem(kCmdAddFriend, MF_GRAYED);
    menu.EnableMenuItem(kCmdStopAccount, MF_GRAYED);
  } else if (!IsAdministrator()) {
    menu.DeleteMenu(kCmdEnableAccount, MF_BYCOMMAND);
    menu.EnableMenuItem(kCmdStopAccount, MF_GRAYED);
  } else if (person.accountMarker == define_by_wmk::kAccountStopped) {
    menu.DeleteMenu(kCmdStopAccount, MF_BYCOMMAND);
  } else {
    menu.DeleteMenu(kCmdEnableAccount, MF_BYCOMMAND);
  }
  if (CMainWnd::IsFriend(g_SelfInfo.account, person.slot[CMemberInfo::kPersonId])) {
    menu.EnableMenuItem(kCmdAddFriend, MF_GRAYED);
  }
  // The panel's menu mode 2: no address book, no rights.
  menu.DeleteMenu(kCmdSetRights, MF_BYCOMMAND);
  menu.TrackPopupMenu(0, cursor.x, cursor.y, this);
}

void CLocalFrameWnd::OpenChat() {
  const auto selected = GetSelectedPerson();
  if (selected == m_PersonMap.end()) return;
  const CMemberInfo& person = *selected->second;
  const CString id = person.slot[CMemberInfo::kPersonId];
  if (user_id::FromText(id) == g_SelfInfo.userId) return;
  CString account = person.slot[CMemberInfo::kGroupField];
  if (account.IsEmpty()) account = g_SelfInfo.account;
  OpenChatByKey(account, id, m_pMainWnd, 1);
  if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd())) {
    m_pMainWnd->PostMessage(WM_OPEN_MSG_BY_KEY, reinterpret_cast<WPARAM>(new CString(account + "?" + id)), 0);
  }
}

void CLocalFrameWnd::OpenHistory() {
  const auto selected = GetSelectedPerson();
  if (selected == m_PersonMap.end()) return;
  const CMemberInfo& person = *selected->second;
  if (user_id::FromText(person.slot[CMemberInfo::kPersonId]) == g_SelfInfo.userId) return;
  CHollisk viewer(nullptr);
  viewer.setLocatDb(&g_UserDb);
  viewer.setSelfInfo(g_SelfInfo, g_BusinessLevel.load() != 0);
  viewer.setParentDlg(m_pMainWnd);
  viewer.m_nChatKind = 1;
  viewer.m_strId = person.slot[CMemberInfo::kPersonId];
  viewer.m_strAccount = person.slot[CMemberInfo::kGroupField];
  viewer.m_nFlag = 1;
  viewer.m_hOwner = m_hWnd;
  viewer.ReClickRightKey();
  ModalScope modal;
  viewer.DoModal();
}

void CLocalFrameWnd::OpenDetails() {
  const auto selected = GetSelectedPerson();
  if (selected == m_PersonMap.end()) return;
  const CMemberInfo& person = *selected->second;
  define_by_wmk::UserSelfInfo details;
  details.userId = user_id::FromText(person.slot[CMemberInfo::kPersonId]);
  details.account = person.slot[CMemberInfo::kGroupField];
  CBrimsolWnd dialog(nullptr);
  dialog.SetUserInfo(details, &g_UserDb, m_pMainWnd, details.userId == g_SelfInfo.userId ? 1 : 0);
  ModalScope modal;
  dialog.DoModal();
}

void CLocalFrameWnd::AddFriend() {
  const auto selected = GetSelectedPerson();
  if (selected == m_PersonMap.end()) return;
  const CMemberInfo& person = *selected->second;
  const CString id = person.slot[CMemberInfo::kPersonId];
  const CString account = person.slot[CMemberInfo::kGroupField];
  if (user_id::FromText(id) == g_SelfInfo.userId) {
    Say("不能添加自己");
    return;
  }
  if (CMainWnd::IsFriend(account, id)) {
    Say("该好友已经存在");
    return;
  }
  const auto limit = g_ParamLimits.find(g_PS_FN);
  if (limit != g_ParamLimits.end() && static_cast<int>(g_Friends.size()) >= limit->second) {
    Say("好友数已达到上限!");
    return;
  }
  if (auto* main = dynamic_cast<CMainWnd*>(m_pMainWnd)) main->OpenCategoryWnd(person, account + "?" + id, CString(), 0);
}

void CLocalFrameWnd::SetAccount(int value) {
  const auto selected = GetSelectedPerson();
  if (selected == m_PersonMap.end() || m_pMainWnd == nullptr) return;
  const CMemberInfo& person = *selected->second;
  CString key = person.slot[CMemberInfo::kGroupField] + "?" + person.slot[CMemberInfo::kPersonId];
  m_pMainWnd->SendMessage(WM_SET_ACCOUNT_STATE, static_cast<WPARAM>(value), reinterpret_cast<LPARAM>(&key));
}

void CLocalFrameWnd::Say(const char* utf8) { g_YarrickMgr.ShowMessageBox(platform::text::GbkText(utf8), 0, this, true); }

// ---- hover cards ------------------------------------------------------------------

void CLocalFrameWnd::OnMouseMove(UINT flags, CPoint point) {
  CPoint inTree = point;
  ClientToScreen(&inTree);
  m_Tree.ScreenToClient(&inTree);
  HTREEITEM item = m_Tree.HitTest(inTree);
  if (item != m_hHoverItem) {
    m_hHoverItem = item;
    CRect rect;
    if (item != nullptr && m_Tree.GetItemRect(item, &rect, TRUE)) {
      m_Tree.ClientToScreen(&rect);
      ScreenToClient(&rect);
    } else {
      rect.SetRectEmpty();
    }
    if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(rect, this);
    m_nMouseX = point.x;
    m_nMouseY = point.y;
    m_nHoverTicks = 0;
    SetTimer(kHoverTimer, 1, nullptr);
  }
  ZqBaseDlg::OnMouseMove(flags, point);
}

void CLocalFrameWnd::OnTimer(UINT_PTR id) {
  if (id == kHoverTimer && ++m_nHoverTicks >= kHoverTicks) {
    KillTimer(kHoverTimer);
    m_nHoverTicks = 0;
    ShowCard();
  }
  ZqBaseDlg::OnTimer(id);
}

void CLocalFrameWnd::ShowCard() {
  if (m_pFloatWnd == nullptr || !m_Tree.IsItem(m_hHoverItem)) return;
  CRect row;
  if (!m_Tree.GetItemRect(m_hHoverItem, &row, TRUE)) return;
  CPoint mouse(m_nMouseX, m_nMouseY);
  ClientToScreen(&mouse);
  m_Tree.ScreenToClient(&mouse);
  if (!row.PtInRect(mouse)) return;
  m_Tree.ClientToScreen(&row);
  CRect host;
  if (m_pMainWnd != nullptr) m_pMainWnd->GetWindowRect(&host);
  if (const auto department = GetDepartmentMap().find(m_hHoverItem); department != GetDepartmentMap().end()) {
    const DepartmentInfo& info = *department->second;
    CRect card(host.left - 2 - kDeptCardWidth, row.top, host.left - 2, row.top + kDeptCardHeight);
    const RecordSet rows = Query(SO_GetDepartFloatInfo, {info.slot[DepartmentInfo::kDepartmentId],
                                                         IdText(g_SelfInfo.companyId),
                                                         info.slot[DepartmentInfo::kParentId]});
    if (rows.empty() || rows.front().size() < 3) {
      m_pFloatWnd->ShowWndOnly(card);
      return;
    }
    DepartmentCardInfo details;
    details.name = rows.front()[0];
    details.employees = std::atoi(rows.front()[1].GetString());
    details.online = std::atoi(rows.front()[2].GetString());
    m_pFloatWnd->SetSelectFloatInfo(ShowFloatWnd::kDepartmentCard, card, &details);
    return;
  }
  const auto person = m_PersonMap.find(m_hHoverItem);
  if (person == m_PersonMap.end()) return;
  CRect card(host.left - 2 - kPersonCardWidth, row.top, host.left - 2, row.top + kPersonCardHeight);
  const RecordSet rows = Query(SO_GetPersonFloatInfo, {person->second->slot[CMemberInfo::kPersonId], g_SelfInfo.account});
  if (rows.empty()) {
    m_pFloatWnd->ShowWndOnly(card);
    return;
  }
  const RecordRow& first = rows.front();
  auto field = [&first](size_t i) { return i < first.size() ? first[i] : CString(); };
  PersonCardInfo details;
  details.company = field(16);
  details.department = field(9);
  details.name = field(0);
  details.logo = field(17);
  details.officePhone = field(1);
  details.mobile = field(3);
  details.email = field(4);
  details.flag = true;
  m_pFloatWnd->SetSelectFloatInfo(ShowFloatWnd::kPersonCard, card, &details);
}
