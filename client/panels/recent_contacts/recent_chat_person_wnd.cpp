/*
 * Shows the recent chats as an owner-drawn list in which each row carries a RecentChatInfo: kind 0
 * holds a person, 1 a group and 2 the loading text. ReloadRecentChat replaces the rows from the
 * local store, while mouse, menu and key handlers find a row and open a card, chat, history or
 * details for it. OpenMenuAt stores the clicked row in m_nChosenRow, which the menu commands read
 * afterwards, so it has to be set before they run. Removals are announced to the main window
 * through SendSync.
 */
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"

#include <cstdlib>
#include <memory>

#include "client/panels/child_panel.h"
#include "client/panels/hover_cards.h"
#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Brantle/show_group_info_wnd.h"
#include "outside/Brimsol/brimsol_wnd.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Cravin/call_cravin_ui.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"

using define_by_wmk::ItemInfo;
using define_by_wmk::RecentChatInfo;

namespace {

// A null args suits orders that take no parameters. The rows are copied while db is still in
// scope, and a failed order gives an empty set. Delete orders also run through here, with the
// result dropped.
RecordSet Rows(SqlOrder order, std::vector<CString>* args) {
  ManageDb db(g_UserDb);
  RecordSet rows;
  if (db.ExeOrders(order, args)) {
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) rows = *set;
  }
  return rows;
}

// The LONGLONG parameter matches %lld, so the int group kinds passed in are widened before they
// reach the variadic Format.
CString Decimal(LONGLONG value) {
  CString text;
  text.Format("%lld", value);
  return text;
}

// Empty or non-numeric text gives 0, and parsing stops at the first character that is no digit:
// "42x" gives 42.
LONGLONG ToId(const CString& text) { return std::strtoll(text, nullptr, 10); }

// Whether g_Friends holds a person of that id.
bool IsFriend(LONGLONG personId) {
  // The lock is held over the whole walk and released on either return, so the list cannot change
  // under the iterator as long as writers take it too.
  SectionGuard hold(g_ContactListsLock);
  for (const FriendInfo* user : g_Friends) {
    if (user != nullptr && user->personId == personId) return true;
  }
  return false;
}

}  // namespace

CRecentChatPersonWnd::CRecentChatPersonWnd() : ZqBaseDlg(kTemplateId, nullptr) {
  m_bNoCaption = TRUE;
  m_bNoFrame = TRUE;
  m_crBk = skin::kWhite;
  m_crFrameInner = skin::kWhite;
  OnMessage(WM_RECENT_ITEM_INFO, &CRecentChatPersonWnd::OnRecentItemInfo);
  OnMessage(WM_RBUTTONUP, &CRecentChatPersonWnd::OnRButtonUp);
}

CRecentChatPersonWnd::~CRecentChatPersonWnd() = default;

BOOL CRecentChatPersonWnd::Create(UINT templateId, CWnd* parent) {
  return panels::CreateChildPanel(*this, templateId, parent);
}

BOOL CRecentChatPersonWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  auto card = std::make_unique<ShowFloatWnd>();
  // On failure the local unique_ptr destroys the card and the list is never created. Methods that
  // can run in that state therefore test m_pFloatWnd or m_RecentList.m_hWnd first.
  if (!card->CreateFloatWnd(this)) {
    OnCancel();
    return FALSE;
  }
  m_pFloatWnd = std::move(card);
  // The 10 x 10 size is provisional; OnSize gives the list its real place. LBS_OWNERDRAWVARIABLE
  // allows a height per row, and LBS_NOINTEGRALHEIGHT stops the list box from shrinking itself to
  // whole rows.
  m_RecentList.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_NOINTEGRALHEIGHT,
                      CRect(0, 0, 10, 10), this, kListId);
  m_RecentList.SetParentWnd(this);
  // A placeholder row of kind 2 whose data is a CString, neither person nor group. It stays until
  // ReloadRecentChat empties the list, and the row handlers turn it away by its kind or by a null
  // Person() and Group().
  auto* loading = new RecentChatInfo;
  loading->kind = 2;
  loading->data = new CString(GBK("数据正在加载..."));
  const int row = m_RecentList.AddString("");
  m_RecentList.SetItemHeight(row, RecentChatPerson::kRowHeight);
  // The row's item data and InsertRecentChatInfo receive the same pointer, so both refer to one
  // record.
  m_RecentList.SetItemData(row, reinterpret_cast<DWORD_PTR>(loading));
  m_RecentList.InsertRecentChatInfo(loading);
  m_pScrollFrame = panels::WrapInScrollFrame(*this, m_RecentList);
  return TRUE;
}

void CRecentChatPersonWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  // WM_SIZE can arrive while the dialog is being created, before OnInitDialog has made the list.
  if (m_RecentList.m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  // One pixel more on each side: a client area of 200 x 300 becomes (-1, -1) to (201, 301), which
  // puts the outermost pixels beyond the visible panel.
  client.InflateRect(1, 1);
  // Once the list is wrapped, the frame is what gets moved; the list is placed directly only while
  // there is no frame.
  if (m_pScrollFrame != nullptr) {
    m_pScrollFrame->MoveWindow(&client);
  } else {
    m_RecentList.MoveWindow(&client);
  }
}

void CRecentChatPersonWnd::ReloadRecentChat() {
  // Forgetting the announced removals lets DeleteRecentChat announce the same chat again if it
  // comes back with this reload and is removed once more.
  m_SyncedRemovals.clear();
  m_RecentList.DeleteAllChatPerson();
  RecordSet rows = Rows(SO_GetRecentChatPerson, nullptr);
  for (const auto& row : rows) {
    if (row.size() < 8) continue;
    auto* info = new RecentChatInfo;
    // Column 0 decides how the rest is read. For "0", column 2 is the person's id and column 3 the
    // enterprise number; for anything else they are the group's number and kind. Column 4 is the
    // displayed name in both cases.
    if (row[0] == "0") {
      auto* person = new ItemInfo;
      person->kind = 1;
      person->personId = ToId(row[2]);
      person->enterpriseNumber = row[3];
      person->caption = row[4];
      person->state = std::atoi(row[5]);
      person->signature = row[6];
      person->logo = row[7];
      info->kind = 0;
      info->data = person;
    } else {
      auto* group = new GroupItemInfo;
      group->groupNumber = row[2];
      group->name = row[4];
      group->kind = std::atoi(row[3]);
      info->kind = 1;
      info->data = group;
    }
    // Inserting at index 0 reverses the query's order: rows A, B, C end up as C, B, A, with the
    // last one read on top. Height and item data are set at index 0 for the same reason.
    m_RecentList.InsertString(0, "");
    m_RecentList.SetItemHeight(0, m_bSmallPictures ? RecentChatPerson::kSmallRowHeight : RecentChatPerson::kRowHeight);
    m_RecentList.SetItemData(0, reinterpret_cast<DWORD_PTR>(info));
    m_RecentList.InsertRecentChatInfo(info);
  }
  m_RecentList.Invalidate();
}

// Fills in the sender's record: wParam points to the query arguments, whose first element also
// selects person or group, and lParam to the RecentChatInfo. The result is 0 in every case, so
// success shows only in the record, which stays untouched when the lookup finds nothing. Neither
// pointer is freed here.
LRESULT CRecentChatPersonWnd::OnRecentItemInfo(WPARAM wParam, LPARAM lParam) {
  auto* request = reinterpret_cast<std::vector<CString>*>(wParam);
  auto* info = reinterpret_cast<RecentChatInfo*>(lParam);
  if (request == nullptr || info == nullptr || request->empty()) return 0;
  if ((*request)[0] == "0") {
    RecordSet rows = Rows(SO_GetChatUserInfo, request);
    if (rows.empty() || rows[0].size() < 6) return 0;
    auto* person = new ItemInfo;
    person->kind = 1;
    // The column order differs from that of ReloadRecentChat: here the id comes first and the
    // enterprise number last.
    person->personId = ToId(rows[0][0]);
    person->state = std::atoi(rows[0][1]);
    person->caption = rows[0][2];
    person->signature = rows[0][3];
    person->logo = rows[0][4];
    person->enterpriseNumber = rows[0][5];
    info->kind = 0;
    info->data = person;
  } else {
    RecordSet rows = Rows(SO_GetChatGroupInfo, request);
    if (rows.empty() || rows[0].size() < 3) return 0;
    auto* group = new GroupItemInfo;
    group->groupNumber = rows[0][0];
    group->name = rows[0][1];
    group->kind = std::atoi(rows[0][2]);
    info->kind = 1;
    info->data = group;
  }
  return 0;
}

// Changes the caption of the first row with that person and then stops. Only state -2 leaves the
// suffix on; any other value takes it off.
void CRecentChatPersonWnd::SetAccountStopped(LONGLONG personId, int state) {
  const CString suffix(kStoppedSuffix);
  for (int i = 0; m_RecentList.m_hWnd != nullptr && i < m_RecentList.GetCount(); ++i) {
    RecentChatInfo* info = m_RecentList.GetInfo(i);
    ItemInfo* person = info != nullptr ? info->Person() : nullptr;
    if (person == nullptr || person->personId != personId) continue;
    // The mark is kept once: every earlier one goes before a new one is added.
    person->caption.Replace(suffix, "");
    if (state == -2) person->caption += suffix;
    m_RecentList.Invalidate();
    return;
  }
}

void CRecentChatPersonWnd::SendSync(const CString& text) {
  if (m_pMainWnd == nullptr) return;
  // SendMessage returns after the receiver has handled the message, so the address of a local copy
  // stays valid throughout. The copy also gives the receiver a non-const string.
  CString copy = text;
  m_pMainWnd->SendMessage(WM_RECENT_SYNC, reinterpret_cast<WPARAM>(&copy), 0);
}

void CRecentChatPersonWnd::DeleteRecentChat(const CString& key1, const CString& key2, const CString& kind) {
  const CString sep = kFieldSeparator;
  const CString sync = kind == "0" ? "1" + sep + key2 + sep + key1 + sep : "1" + sep + key1 + sep + key2 + sep;
  // insert reports true only for a text not yet in the set, so repeated calls for one chat
  // announce it once until the next reload. The list removal below runs each time.
  if (m_SyncedRemovals.insert(sync).second) SendSync(sync);
  m_RecentList.DeleteRecentChatFromList(key1, key2, kind);
}

void CRecentChatPersonWnd::ShowGroupName(const CString& number, const CString& kind, const CString& name) {
  const int kindValue = std::atoi(kind);
  for (int row = 0; m_RecentList.m_hWnd != nullptr && row < m_RecentList.GetCount(); ++row) {
    const RecentChatInfo* info = m_RecentList.GetInfo(row);
    GroupItemInfo* group = info != nullptr ? info->Group() : nullptr;
    // Number and kind must both match, because a number alone does not identify a group here. The
    // loop goes on after a hit, so every matching row is renamed.
    if (group != nullptr && group->groupNumber == number && group->kind == kindValue) group->name = name;
  }
  m_RecentList.Invalidate();
}

// ---- mouse and menus -----------------------------------------------------------

void CRecentChatPersonWnd::OnMouseMove(UINT flags, CPoint point) {
  if (m_pFloatWnd != nullptr && m_RecentList.m_hWnd != nullptr && m_RecentList.GetCount() > 0) ShowCardAt(point);
  ZqBaseDlg::OnMouseMove(flags, point);
}

void CRecentChatPersonWnd::ShowCardAt(CPoint point) {
  // The point in the list's coordinates; the nearest row there.
  CPoint listPoint = point;
  ClientToScreen(&listPoint);
  m_RecentList.ScreenToClient(&listPoint);
  BOOL outside = FALSE;
  const int row = static_cast<int>(m_RecentList.ItemFromPoint(listPoint, outside));
  // ItemFromPoint names a nearest row even for a point outside the list's client area, so the flag
  // has to be checked before the row is used.
  if (outside) {
    m_pFloatWnd->SetFloatWndState(0);
    return;
  }
  CRect rowRect;
  m_RecentList.GetItemRect(row, &rowRect);
  CRect logo = rowRect;
  // The card belongs to the picture, not to the whole row. In a row starting at x 0 the area
  // covers x 9 to 59, since PtInRect leaves out the right edge at 60.
  logo.left += 9;
  logo.right = logo.left + 51;
  m_pFloatWnd->SetFloatWndLogoRect(logo, &m_RecentList);
  const RecentChatInfo* info = m_RecentList.GetInfo(row);
  if (!logo.PtInRect(listPoint) || info == nullptr || info->kind == 2) return;  // the loading row has none
  // Only the row's top matters for the card's height on the screen; CardPlace works out the rest
  // from the panel.
  CPoint top(0, rowRect.top);
  m_RecentList.ClientToScreen(&top);
  const CRect place = panels::CardPlace(this, top.y);
  if (const GroupItemInfo* group = info->Group()) {
    CString kind;
    kind.Format("%d", group->kind);
    panels::ShowGroupCard(*m_pFloatWnd, place, group->groupNumber, kind);
  } else if (const ItemInfo* person = info->Person()) {
    panels::ShowPersonCard(*m_pFloatWnd, place, person->personId, person->enterpriseNumber);
  }
}

LRESULT CRecentChatPersonWnd::OnRButtonUp(WPARAM, LPARAM lParam) {
  CPoint point(lParam);
  ClientToScreen(&point);
  m_RecentList.ScreenToClient(&point);
  OpenMenuAt(point);
  return 0;
}

void CRecentChatPersonWnd::OpenMenuAt(CPoint listPoint) {
  // An empty rectangle withdraws the hover area before the menu opens.
  if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(CRect(), this);
  const int row = m_RecentList.IsClickedItem(listPoint);
  ZqMnu menu;
  if (row < 0) {
    menu.LoadMenu({{kSmallPictures, CString(GBK("显示小头像"))},
                   {kClearContacts, CString(GBK("清除联系人"))},
                   {kLargePictures, CString(GBK("显示大头像"))}});
    // Both picture sizes are loaded and the one already in effect is taken out, so the menu offers
    // only the switch to the other.
    menu.DeleteMenu(m_bSmallPictures ? kSmallPictures : kLargePictures, MF_BYCOMMAND);
  } else {
    // Kept as a member because the chosen command arrives separately in OnCommand, which no longer
    // knows the clicked point.
    m_nChosenRow = row;
    const RecentChatInfo* info = m_RecentList.GetInfo(row);
    if (info == nullptr || info->kind == 2) return;
    menu.LoadMenu({{kDetails, CString(GBK("查看详细消息"))},
                   {kHistory, CString(GBK("消息记录"))},
                   {kSendMessage, CString(GBK("发送即时消息"))},
                   {kAddFriend, CString(GBK("加为好友"))},
                   {kDelete, CString(GBK("删除"))}});
    if (info->Group() != nullptr) {
      menu.DeleteMenu(kAddFriend, MF_BYCOMMAND);
    } else if (IsFriend(info->Person()->personId)) {
      menu.EnableMenuItem(kAddFriend, MF_GRAYED);
    }
  }
  CPoint at = listPoint;
  m_RecentList.ClientToScreen(&at);
  menu.TrackPopupMenu(TPM_LEFTBUTTON, at.x, at.y, this);
}

// The list's notifications and the menu's commands both arrive here. The low word holds the
// control or command id, the high word the notification code. Everything from the list counts as
// handled, whatever its code.
BOOL CRecentChatPersonWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  if (id == kListId) {
    if (code == LBN_SELCHANGE) m_RecentList.SetSeledSel(m_RecentList.GetCurSel());
    if (code == LBN_DBLCLK) {
      CPoint cursor;
      ::GetCursorPos(&cursor);
      m_RecentList.ScreenToClient(&cursor);
      // The row is taken from the cursor position, not from the selection, so a double click on
      // blank space does not open the selected chat.
      OpenChatOfRow(m_RecentList.IsClickedItem(cursor));
    }
    return TRUE;
  }
  switch (id) {
    // Both commands flip the same flag, which works because the menu holds only the size not in
    // effect. The flag must change before the list is told to change its row heights.
    case kSmallPictures:
    case kLargePictures:
      m_bSmallPictures = !m_bSmallPictures;
      m_RecentList.ChangeItemHeight();
      return TRUE;
    case kClearContacts: {
      SendSync(CString("2") + kFieldSeparator);
      Rows(SO_DeleteAllRecentChatPerson, nullptr);
      m_RecentList.DeleteAllChatPerson();
      return TRUE;
    }
    case kDelete: DeleteChosenRow(); return TRUE;
    case kSendMessage: OpenChatOfRow(m_nChosenRow); return TRUE;
    case kDetails: ShowDetails(); return TRUE;
    case kHistory: ShowHistory(); return TRUE;
    case kAddFriend: AddFriend(); return TRUE;
    default: return ZqBaseDlg::OnCommand(wParam, lParam);
  }
}

namespace {

// Raises the modal counter while a modal dialog of the panel runs.
class ModalScope {
 public:
  // Raising in the constructor and lowering in the destructor keeps the counter balanced on every
  // way out of the scope.
  ModalScope() { Ostrel::Instance()->IncModalNum(); }
  ~ModalScope() { Ostrel::Instance()->DecModalNum(); }
  // A copy would lower the counter a second time for a single raise.
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

}  // namespace

void CRecentChatPersonWnd::ShowDetails() {
  const RecentChatInfo* info = m_RecentList.GetInfo(m_nChosenRow);
  if (info == nullptr) return;
  if (const ItemInfo* person = info->Person()) {
    define_by_wmk::UserSelfInfo who;
    who.userId = person->personId;
    who.account = person->enterpriseNumber;
    CBrimsolWnd details(nullptr);
    details.SetUserInfo(who, &g_UserDb, GetParent(), 0);
    ModalScope modal;
    details.DoModal();
    return;
  }
  const GroupItemInfo* group = info->Group();
  if (group == nullptr) return;
  CCallCravinUI ui;
  // Edition suffix "#9000" gives user type 0, any other gives 1.
  ui.SetUserType(g_SelfInfo.editionSuffix == "#9000" ? 0 : 1);
  ui.SetBossId(ListedCopy(g_CompanyIdTexts));
  ui.SetRectMsgWnd(GetParent());
  const CString kind = Decimal(group->kind);
  std::vector<CString> typeArgs = {g_SelfInfo.account, Decimal(g_SelfInfo.userId), group->groupNumber, kind};
  RecordSet type = Rows(SO_GetMemberTypeInGroup, &typeArgs);
  // The user's member type in the group is looked up first; without a row or column "2" is passed
  // instead. The order of the arguments is group name, member type, group number, kind, own
  // account, own id.
  std::vector<CString> args = {group->name, !type.empty() && !type[0].empty() ? type[0][0] : CString("2"),
                               group->groupNumber, kind, g_SelfInfo.account, Decimal(g_SelfInfo.userId)};
  ui.CallGroupManage(&g_UserDb, args, 0);
}

void CRecentChatPersonWnd::ShowHistory() {
  const RecentChatInfo* info = m_RecentList.GetInfo(m_nChosenRow);
  if (info == nullptr || info->kind == 2) return;
  CHollisk viewer(nullptr);
  viewer.setLocatDb(&g_UserDb);
  viewer.setSelfInfo(g_SelfInfo, g_BusinessLevel.load() != 0);
  viewer.setParentDlg(GetParent());
  if (const GroupItemInfo* group = info->Group()) {
    viewer.m_nChatKind = 2;
    viewer.m_strId = group->groupNumber;
    // A group has no enterprise account, so its kind travels in that field: number 900 of kind 3
    // gives id "900" and account "3". m_nChatKind is 2 for groups and 1 for persons.
    viewer.m_strAccount = Decimal(group->kind);
  } else if (const ItemInfo* person = info->Person()) {
    viewer.m_nChatKind = 1;
    viewer.m_strId = Decimal(person->personId);
    viewer.m_strAccount = person->enterpriseNumber;
  } else {
    return;
  }
  viewer.m_nFlag = 1;
  viewer.m_hOwner = m_hWnd;
  // Called after all fields are filled, so the viewer already knows the chat and its owner window.
  viewer.ReClickRightKey();
  ModalScope modal;
  viewer.DoModal();
}

void CRecentChatPersonWnd::AddFriend() {
  const RecentChatInfo* info = m_RecentList.GetInfo(m_nChosenRow);
  const ItemInfo* person = info != nullptr ? info->Person() : nullptr;
  if (person == nullptr) return;
  // The menu greys this command for a friend, but g_Friends may have changed since the menu was
  // built, so the test is repeated.
  if (IsFriend(person->personId)) {
    g_YarrickMgr.ShowMessageBox(GBK("该好友已经存在"), 0, this, true);
    return;
  }
  const CString id = Decimal(person->personId);
  const CString key = person->enterpriseNumber + "?" + id;
  // There is at most one such window for each account and id. A live one is restored; a null entry
  // or one without a window is overwritten further down.
  auto open = g_GroupInfoWnds.find(key);
  if (open != g_GroupInfoWnds.end() && open->second != nullptr && ::IsWindow(open->second->GetSafeHwnd())) {
    open->second->ShowWindow(SW_RESTORE);
    return;
  }
  define_by_wmk::CMemberInfo member;
  member.slot[define_by_wmk::CMemberInfo::kName] = person->caption;
  member.slot[define_by_wmk::CMemberInfo::kPersonId] = id;
  member.slot[define_by_wmk::CMemberInfo::kGroupField] = person->enterpriseNumber;
  ShowGroupInfoWnd factory;
  // Mode 1: a friend request with the chosen category, which the server
  // keeps once he agrees.
  DispGroupInfoWnd* window = factory.CreateGroupInfoWnd(ListedCopy(g_FriendGroups), member, m_pMainWnd, "", 1, true);
  if (window == nullptr) return;
  // Registered only after creation succeeded, so that the next request for this person finds the
  // window.
  g_GroupInfoWnds[key] = window;
  window->ShowWindow(SW_SHOW);
}

// Return is swallowed for the whole panel, because the dialog's default handling would treat it as
// OK. Only when the list has the focus does it open a chat, that of the row under the mouse
// cursor.
BOOL CRecentChatPersonWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    if (msg->hwnd == m_RecentList.m_hWnd) {
      CPoint cursor;
      ::GetCursorPos(&cursor);
      m_RecentList.ScreenToClient(&cursor);
      OpenChatOfRow(m_RecentList.IsClickedItem(cursor));
    }
    return TRUE;
  }
  return ZqBaseDlg::PreTranslateMessage(msg);
}

void CRecentChatPersonWnd::DeleteChosenRow() {
  const RecentChatInfo* info = m_RecentList.GetInfo(m_nChosenRow);
  if (info == nullptr || info->kind == 2) return;
  const CString sep = kFieldSeparator;
  std::vector<CString> args;
  if (const GroupItemInfo* group = info->Group()) {
    // The delete order takes kind and number for a group, account and id for a person. The sync
    // text starts with "1" for a group and keeps that order, but starts with "0" for a person and
    // puts the id before the account.
    args = {Decimal(group->kind), group->groupNumber};
    SendSync("1" + sep + args[0] + sep + args[1] + sep);
  } else {
    const ItemInfo* person = info->Person();
    args = {person->enterpriseNumber, Decimal(person->personId)};
    SendSync("0" + sep + args[1] + sep + args[0] + sep);
  }
  Rows(SO_DeleteOneRecentChatPerson, &args);
  // The args hold copies of the texts, so nothing reads the record after its row is gone.
  m_RecentList.DeleteRecentChatFromList(m_nChosenRow);
  // Rows below the deleted one move up: after row 2 goes, the old row 3 is row 2. A kept index
  // would point a later command at another chat.
  m_nChosenRow = -1;
}

// The common way into a chat for double click, Return and the menu. The host opens the chat first,
// then the parent is posted the key: number and kind for a group, such as "900?3", account and id
// for a person.
void CRecentChatPersonWnd::OpenChatOfRow(int row) {
  if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(CRect(), this);
  const RecentChatInfo* info = m_RecentList.GetInfo(row);
  if (info == nullptr || info->kind == 2) return;
  CWnd* parent = GetParent();
  CString key;
  if (const GroupItemInfo* group = info->Group()) {
    const CString kind = Decimal(group->kind);
    m_pHost->OpenChatWithGroup(group->groupNumber, kind, group->name);
    key = group->groupNumber + "?" + kind;
  } else {
    const ItemInfo* person = info->Person();
    m_pHost->OpenChatWithPerson(person->enterpriseNumber, Decimal(person->personId), 1);
    key = person->enterpriseNumber + "?" + Decimal(person->personId);
  }
  if (parent != nullptr) {
    platform::ui::PostOwnedMessage(parent->GetSafeHwnd(), WM_OPEN_MSG_BY_KEY, std::make_unique<CString>(key));
  }
}
