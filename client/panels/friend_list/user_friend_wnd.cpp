/*
 * Shows the friends as a grouped list and turns clicks, keys, menus and hovering into commands on
 * the selected row. OnInitDialog makes the list, the group-name edit, the hover card and the
 * scroll frame, then LoadFriends builds the rows from g_FriendGroups and g_Friends; later calls
 * change single rows in place. A row without a parent is a group and one with a parent is a
 * friend, which the code tests before it treats a row as a person. A right click stores the menu's
 * screen position and picks the menu, whose choices OnCommand carries out. g_Friends is read and
 * changed under g_ContactListsLock.
 */
#include "client/panels/friend_list/user_friend_wnd.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "client/panels/child_panel.h"
#include "client/panels/hover_cards.h"
#include "client/panels/person_commands.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Brimsol/brimsol_wnd.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Vindrel/skin_scroll.h"
#include "platform/text/gbk.h"

using define_by_wmk::ItemInfo;

namespace {

constexpr char kStoppedSuffix[] = "-此账号已停用";

// What the friend menu takes out of the person menu 157.
constexpr UINT kFriendMenuRemoved[] = {32795, 32796, 32797, 32799, 32780, 32831,
                                       32804, 32882, 32883, 32885, 32832, 32833};

// Raises the modal counter while a modal dialog of the panel runs.
class ModalScope {
 public:
  ModalScope() { Ostrel::Instance()->IncModalNum(); }
  ~ModalScope() { Ostrel::Instance()->DecModalNum(); }
  // A copy would lower the counter a second time for a single raise.
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

}  // namespace

// The static string owns the characters behind the returned pointer, so callers may keep the
// pointer; a local string would leave it dangling.
const char* CUserFriendWnd::DefaultGroupName() {
  static const CString name = GBK("常用联系人");
  return name.GetString();
}

const char* CUserFriendWnd::StoppedMark() {
  static const CString mark = GBK(kStoppedSuffix);
  return mark.GetString();
}

CUserFriendWnd::CUserFriendWnd() : ZqBaseDlg(kTemplateId, nullptr) {
  m_bNoCaption = TRUE;
  m_bNoFrame = TRUE;
  m_crBk = skin::kWhite;
  m_crFrameInner = skin::kWhite;
  OnMessage(WM_FRIEND_INSERT, &CUserFriendWnd::OnFriendInsert);
  OnMessage(WM_LIST_HOVER_RESET, &CUserFriendWnd::OnHoverReset);
  OnMessage(WM_FRIEND_MENU, &CUserFriendWnd::OnFriendMenu);
  OnMessage(WM_RBUTTONUP, &CUserFriendWnd::OnRButtonUp);
}

CUserFriendWnd::~CUserFriendWnd() {
  // Everybody in the local store is shown offline until the next sign-in
  // tells otherwise. (The main window's window, and with it this panel's,
  // is gone by now.)
  std::vector<CString> args = {IdText(g_SelfInfo.userId)};
  ManageDb db(g_UserDb);
  db.ExeOrders(SO_UpdateUserState, &args);
}

BOOL CUserFriendWnd::Create(UINT templateId, CWnd* parent) {
  return panels::CreateChildPanel(*this, templateId, parent);
}

BOOL CUserFriendWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  // The template's two controls: the list and the hidden group-name edit.
  if (m_UserList.m_hWnd == nullptr) {
    m_UserList.Create(LBS_NOTIFY | WS_VISIBLE | WS_CHILD | WS_TABSTOP, CRect(0, 0, 200, 300), this, kListId);
  }
  if (m_GroupEdit.m_hWnd == nullptr) {
    m_GroupEdit.CreateEx(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, CRect(0, 0, 200, 22), this,
                         kGroupEditId);
    m_GroupEdit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  }
  m_GroupEdit.ShowWindow(SW_HIDE);
  m_UserList.SetParentWnd(this);
  auto card = std::make_unique<ShowFloatWnd>();
  if (!card->CreateFloatWnd(this)) {
    OnCancel();
    return FALSE;
  }
  // The member takes the card only once its window exists. Until then it is null, and the hover
  // code tests for that before using it.
  m_pFloatWnd = std::move(card);
  // Without a frame the pointer stays null, and PlaceList then moves the list itself.
  m_pScrollFrame = panels::WrapInScrollFrame(*this, m_UserList);
  LoadFriends();
  return TRUE;
}

// Empties the list and builds it again from the shared lists, which it does not clear or fetch
// anew.
void CUserFriendWnd::ReloadFriends() {
  // The friends first: a group row goes once it is empty.
  for (int i = m_UserList.GetCount() - 1; i >= 0; --i) {
    ItemInfo* row = m_UserList.GetRow(i);
    if (row != nullptr && row->parent != nullptr) m_UserList.DeleteFriend(row);
  }
  while (m_UserList.GetCount() > 0) {
    const int before = m_UserList.GetCount();
    m_UserList.DeleteGroup(m_UserList.GetRow(0));
    // If the list did not remove the group, the count is unchanged and the loop would never end.
    if (m_UserList.GetCount() == before) break;
  }
  LoadFriends();
}

void CUserFriendWnd::LoadFriends() {
  // The friends in state order (g_Friends takes that order too), as rows.
  std::vector<ItemInfo> persons;
  {
    // The lock covers only the sort and the copying into persons; the rows are inserted from those
    // copies after it is released.
    SectionGuard hold(g_ContactListsLock);
    std::vector<FriendInfo*> friends(g_Friends.begin(), g_Friends.end());
    // The sort is not stable, so friends of equal state may change places among themselves from
    // one load to the next.
    std::sort(friends.begin(), friends.end(),
              [](const FriendInfo* a, const FriendInfo* b) { return a->state < b->state; });
    g_Friends.assign(friends.begin(), friends.end());
    for (const FriendInfo* f : friends) {
      ItemInfo person;
      person.kind = 1;
      person.caption = f->Caption();
      person.enterpriseNumber = f->enterpriseNumber;
      person.personId = f->personId;
      person.state = f->state;
      person.groupId = f->friendGroupId;
      persons.push_back(person);
    }
  }
  const unsigned long root = 0;
  for (const define_by_wmk::UserGroupInfo* group : ListedCopy(g_FriendGroups)) {
    ItemInfo row;
    row.kind = 0;
    row.caption = group->name;
    row.groupId = group->groupId;
    const int index = m_UserList.InsertNode(row, root);
    // A group that got no row has no key to hang friends on, so its friends are left out too.
    if (index < 0) continue;
    const unsigned long key = m_UserList.GetRowKey(index);
    for (const ItemInfo& person : persons) {
      // A friend whose group id matches none of the groups gets no row at all.
      if (person.groupId == group->groupId) m_UserList.InsertNode(person, key);
    }
  }
}

// ---- the main window's calls ----------------------------------------------

void CUserFriendWnd::ChgAllItemGray() { m_UserList.ChgAllItemGray(); }

void CUserFriendWnd::UpdateItem(const CString& enterprise, LONGLONG personId, const CString& name,
                                const CString& signature, const CString& logo) {
  // An update that comes before the list has a window is dropped.
  if (m_UserList.m_hWnd != nullptr) m_UserList.UpdateItem(enterprise, personId, name, signature, logo);
}

bool CUserFriendWnd::SelectItemById(const CString& idText, const CString& enterprise) {
  const LONGLONG id = std::strtoll(idText.GetString(), nullptr, 10);
  for (int i = 0; i < m_UserList.GetCount(); ++i) {
    const ItemInfo* row = m_UserList.GetRow(i);
    // The person's number and the enterprise must both match, and group rows are passed over.
    if (row != nullptr && row->parent != nullptr && row->personId == id && row->enterpriseNumber == enterprise) {
      // Selecting from code sends no LBN_SELCHANGE, so the list's own index has to be set here as
      // OnCommand does it for a click.
      m_UserList.SetCurSel(i);
      m_UserList.SetSelIndex(i);
      m_UserList.Invalidate();
      return true;
    }
  }
  return false;
}

void CUserFriendWnd::SetAccountStopped(const CString& enterprise, LONGLONG personId, int flag) {
  ItemInfo* row = m_UserList.GetItem(enterprise, personId);
  if (row == nullptr) return;
  const CString suffix = GBK(kStoppedSuffix);
  if (flag == 1) {
    m_UserList.ItemStateChg(enterprise, personId, define_by_wmk::kStateStopped);
    // The test keeps the mark single when the same account is reported stopped more than once.
    if (row->caption.Find(suffix) < 0) row->caption += suffix;
    m_UserList.RedrawRow(row->parent);
  } else {
    row->caption.Replace(suffix, "");
  }
  m_UserList.RedrawRow(row);
}

void CUserFriendWnd::ItemStateChg(const CString& enterprise, LONGLONG personId, int state) {
  const ItemInfo* row = m_UserList.GetItem(enterprise, personId);
  // A row in the stopped state keeps it: ordinary state changes for that friend end here.
  if (row == nullptr || row->state == define_by_wmk::kStateStopped) return;
  m_UserList.ItemStateChg(enterprise, personId, state);
  m_UserList.RedrawRow(m_UserList.GetRootItem(row->groupId));
}

// Removes the friend from the list, the local store and g_Friends, then closes an open chat. The
// row is found by the person's number alone and the first match is taken; its enterprise number
// then narrows the other two searches.
void CUserFriendWnd::DeleteFriendById(const CString& account, const CString& idText) {
  const LONGLONG id = std::strtoll(idText.GetString(), nullptr, 10);
  ItemInfo* row = nullptr;
  int index = -1;
  for (int i = 0; i < m_UserList.GetCount() && row == nullptr; ++i) {
    ItemInfo* candidate = m_UserList.GetRow(i);
    if (candidate != nullptr && candidate->parent != nullptr && candidate->personId == id) {
      row = candidate;
      index = i;
    }
  }
  if (row == nullptr) return;
  // Copied now because the row is freed further down, while the store and g_Friends are searched
  // by this value.
  const CString enterprise = row->enterpriseNumber;
  m_UserList.DeleteString(static_cast<UINT>(index));
  std::vector<CString> args = {idText, enterprise};
  ManageDb db(g_UserDb);
  db.ExeOrders(SO_DeleteFriend, &args);
  {
    // The object is freed and its pointer erased under one hold of the lock, so no other holder
    // meets a dangling entry. The break is needed because erase invalidates the iterator.
    SectionGuard hold(g_ContactListsLock);
    for (auto it = g_Friends.begin(); it != g_Friends.end(); ++it) {
      if ((*it)->personId == id && (*it)->enterpriseNumber == enterprise) {
        delete *it;
        g_Friends.erase(it);
        break;
      }
    }
  }
  // The row has left the list box already; the list frees its copy once.
  m_UserList.DeleteFriend(row);
  if (CWnd* chat = g_ChatWindowMap.FindWnd(account + "?" + idText)) chat->SendMessage(WM_CLOSE, 0, 0);
}

// ---- messages ---------------------------------------------------------------

LRESULT CUserFriendWnd::OnFriendInsert(WPARAM wParam, LPARAM lParam) {
  const auto* texts = reinterpret_cast<const std::vector<CString>*>(wParam);
  const auto* groupText = reinterpret_cast<const CString*>(lParam);
  if (texts == nullptr || groupText == nullptr || texts->size() < 7) return 0;
  const unsigned long key = m_UserList.GetRootItemById(*groupText);
  if (key == 0) return 0;
  ItemInfo row;
  row.kind = 1;
  row.caption = (*texts)[0];
  row.enterpriseNumber = (*texts)[2];
  row.personId = std::strtoll((*texts)[3].GetString(), nullptr, 10);
  row.groupId = std::strtoll(groupText->GetString(), nullptr, 10);
  row.state = std::atoi((*texts)[4].GetString());
  row.signature = (*texts)[5];
  row.logo = (*texts)[6];
  m_UserList.InsertNode(row, key);
  return 0;
}

LRESULT CUserFriendWnd::OnHoverReset(WPARAM, LPARAM) {
  // With -1 a hover timer still running ends without opening a card.
  m_nHoverIndex = -1;
  return 0;
}

LRESULT CUserFriendWnd::OnFriendMenu(WPARAM, LPARAM) {
  ShowEmptyAreaMenu();
  return 0;
}

BOOL CUserFriendWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  // A notification carries its control's handle in lParam, while a menu choice carries 0 and goes
  // on to the switch.
  if (id == kListId && lParam != 0) {
    if (code == LBN_SELCHANGE) {
      const int selected = m_UserList.GetCurSel();
      m_UserList.SetSelIndex(selected);
      m_UserList.RedrawRow(m_UserList.GetRow(selected));
      return TRUE;
    }
    if (code == LBN_DBLCLK) {
      HideCard();
      OpenChat();
      return TRUE;
    }
    return ZqBaseDlg::OnCommand(wParam, lParam);
  }
  if (id == kGroupEditId && lParam != 0) {
    // Enter and Escape in the edit both just move the focus away, so every way of leaving the
    // field ends in CommitGroupName.
    if (code == EN_KILLFOCUS) CommitGroupName();
    return TRUE;
  }
  switch (id) {
    case kCmdAddGroup:
    case kCmdAddGroupOnGroup:
      BeginGroupEdit();
      return TRUE;
    // All four commands simply switch the size, which works because the menus hide the entry for
    // the size already in use.
    case kCmdLargeIcons:
    case kCmdSmallIcons:
    case kCmdGroupSmallIcons:
    case kCmdGroupLargeIcons:
      TogglePictureSize();
      return TRUE;
    case kCmdDeleteGroup:
      DeleteGroup();
      return TRUE;
    case kCmdRenameGroup:
      RenameGroup();
      return TRUE;
    case kCmdOpenChat:
      OpenChat();
      return TRUE;
    case kCmdHistory:
      OpenHistory();
      return TRUE;
    case kCmdRemark:
      ChangeRemark();
      return TRUE;
    case kCmdDeleteFriend:
      DeleteFriend();
      return TRUE;
    case kCmdMoveFriend:
      MoveFriend();
      return TRUE;
    case kCmdDetails:
      OpenDetails();
      return TRUE;
    default:
      return ZqBaseDlg::OnCommand(wParam, lParam);
  }
}

// Takes Enter and Escape away from the whole panel, because a dialog normally answers them as OK
// and Cancel. Enter commits the name in the group edit or opens a chat from the list; Escape does
// something only in the edit.
BOOL CUserFriendWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    const bool inEdit = msg->hwnd == m_GroupEdit.m_hWnd;
    if (msg->wParam == VK_RETURN) {
      if (inEdit) {
        m_UserList.SetFocus();
      } else if (msg->hwnd == m_UserList.m_hWnd) {
        OpenChat();
      }
    } else if (inEdit) {
      // The flag must be set before the focus moves: the loss of focus runs CommitGroupName inside
      // SetFocus, and it reads the flag there.
      m_bEditCancelled = true;
      m_UserList.SetFocus();
    }
    return TRUE;
  }
  return ZqBaseDlg::PreTranslateMessage(msg);
}

void CUserFriendWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  if (m_UserList.m_hWnd == nullptr) return;
  // m_rcList keeps the full area, so CommitGroupName can give the list its room back after the
  // edit has taken a strip of it.
  GetClientRect(&m_rcList);
  PlaceList(m_rcList);
}

void CUserFriendWnd::PlaceList(const CRect& rect) {
  CRect grown = rect;
  // The frame is one pixel larger on each side: a rectangle of 0, 0, 200, 300 puts it at -1, -1,
  // 201, 301. A bare list takes the rectangle as it is.
  grown.InflateRect(1, 1);
  if (m_pScrollFrame != nullptr) {
    m_pScrollFrame->MoveWindow(&grown);
  } else {
    m_UserList.MoveWindow(&rect);
  }
}

void CUserFriendWnd::DrawWnd(CDC& dc, const CRect& rect) {
  ZqBaseDlg::DrawWnd(dc, rect);
  // Drawn after the base class so that the background does not cover the lines.
  panels::DrawFieldFrame(dc, *this, m_GroupEdit);
}

void CUserFriendWnd::TogglePictureSize() {
  m_bLargeIcons = !m_bLargeIcons;
  m_UserList.SetIconSize();
  CRect client;
  GetClientRect(&client);
  // Moving a window to the rectangle it already has brings no size message. Shrinking the frame
  // first makes PlaceList below a real change of size, so the frame lays out the list again.
  if (m_pScrollFrame != nullptr) m_pScrollFrame->MoveWindow(client.left, client.top, 1, 1);
  PlaceList(client);
}

// ---- menus ------------------------------------------------------------------

void CUserFriendWnd::ShowMenu(UINT menuId, UINT hiddenId) {
  ZqMnu menu;
  if (menuId == kEmptyMenu) {
    menu.LoadMenu({{kCmdAddGroup, GBK("添加分组")}, {kCmdLargeIcons, GBK("显示大头像")}, {kCmdSmallIcons, GBK("显示小头像")}});
  } else if (menuId == kGroupMenu) {
    menu.LoadMenu({{kCmdAddGroupOnGroup, GBK("添加分组")},
                   {kCmdDeleteGroup, GBK("删除分组")},
                   {kCmdGroupLargeIcons, GBK("显示大头像")},
                   {kCmdGroupSmallIcons, GBK("显示小头像")},
                   {kCmdRenameGroup, GBK("修改分组名称")}});
  } else {
    menu.LoadMenu(panels::PersonMenuItems());
    // The friend menu is the shared person menu with the entries that do not apply here taken out
    // by command id.
    for (UINT id : kFriendMenuRemoved) menu.DeleteMenu(id, MF_BYCOMMAND);
  }
  if (hiddenId != 0) menu.DeleteMenu(hiddenId, MF_BYCOMMAND);
  menu.TrackPopupMenu(0, m_ptMenu.x, m_ptMenu.y, this);
}

// With large pictures in use the large entry is hidden, otherwise the small one, so the menu
// offers only the other size.
void CUserFriendWnd::ShowEmptyAreaMenu() { ShowMenu(kEmptyMenu, m_bLargeIcons ? kCmdLargeIcons : kCmdSmallIcons); }

LRESULT CUserFriendWnd::OnRButtonUp(WPARAM, LPARAM lParam) {
  HideCard();
  m_GroupEdit.ShowWindow(SW_HIDE);
  // The click's point: the pointer's, or the selected row's when the
  // keyboard asked for the menu.
  CPoint cursor(lParam);
  ClientToScreen(&cursor);
  // Kept in screen coordinates for ShowMenu, before the point is converted to the list's own.
  m_ptMenu = cursor;
  m_UserList.ScreenToClient(&cursor);
  BOOL outside = FALSE;
  const int index = static_cast<int>(m_UserList.ItemFromPoint(cursor, outside));
  const int count = m_UserList.GetCount();
  // An empty list has no row to select or to read a caption from, so this has to come before both.
  if (count == 0 || index >= count) {
    ShowEmptyAreaMenu();
    return 0;
  }
  m_UserList.SetCurSel(index);
  m_UserList.SetSelIndex(index);
  m_UserList.Invalidate();
  m_strCurCaption = m_UserList.GetRow(index)->caption;
  CRect client;
  m_UserList.GetClientRect(&client);
  if (!client.PtInRect(cursor)) return 0;
  CRect rowRect;
  m_UserList.GetItemRect(index, &rowRect);
  // ItemFromPoint answers the nearest row even for a point below the last one. In a list of three
  // rows, a click in the space under row 2 gives index 2, and only the row's rectangle tells the
  // two cases apart.
  if (index == count - 1 && !rowRect.PtInRect(cursor)) {
    ShowEmptyAreaMenu();
  } else if (m_UserList.IsRootNode(index)) {
    ShowMenu(kGroupMenu, m_bLargeIcons ? kCmdGroupLargeIcons : kCmdGroupSmallIcons);
  } else {
    ShowMenu(kFriendMenu, 0);
  }
  return 0;
}

// ---- chat, history, details -------------------------------------------------

ItemInfo* CUserFriendWnd::SelectedRow() const { return m_UserList.GetRow(m_UserList.GetCurSel()); }

void CUserFriendWnd::OpenChat() {
  const ItemInfo* row = SelectedRow();
  if (row == nullptr || row->parent == nullptr) return;
  const CString id = IdText(row->personId);
  m_pHost->OpenChatWithPerson(row->enterpriseNumber, id, 1);
  if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd())) {
    // Posted, so it is handled after this method has returned; the message therefore owns its key
    // text, such as "1001?42" for enterprise 1001 and person 42, and does not depend on the row.
    platform::ui::PostOwnedMessage(m_pMainWnd->GetSafeHwnd(), WM_OPEN_MSG_BY_KEY,
                                   std::make_unique<CString>(row->enterpriseNumber + "?" + id));
  }
}

void CUserFriendWnd::OpenHistory() {
  const ItemInfo* row = SelectedRow();
  if (row == nullptr || row->parent == nullptr) return;
  CHollisk viewer(nullptr);
  viewer.setLocatDb(&g_UserDb);
  viewer.setSelfInfo(g_SelfInfo, g_BusinessLevel.load() != 0);
  viewer.setParentDlg(GetParent());
  viewer.m_nChatKind = 1;
  viewer.m_strId = IdText(row->personId);
  viewer.m_strAccount = row->enterpriseNumber;
  viewer.m_nFlag = 1;
  viewer.m_hOwner = m_hWnd;
  viewer.ReClickRightKey();
  // The counter stays raised until the method returns, and the destructor lowers it on every way
  // out.
  ModalScope modal;
  viewer.DoModal();
}

void CUserFriendWnd::OpenDetails() {
  const ItemInfo* row = SelectedRow();
  if (row == nullptr || row->parent == nullptr) return;
  define_by_wmk::UserSelfInfo person;
  // Only the id and the account are filled in; the other fields of person keep their initial
  // values.
  person.userId = row->personId;
  person.account = row->enterpriseNumber;
  CBrimsolWnd details(nullptr);
  details.SetUserInfo(person, &g_UserDb, GetParent(), 0);
  ModalScope modal;
  details.DoModal();
}

// ---- the hover card -----------------------------------------------------------

void CUserFriendWnd::HideCard() {
  if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(CRect(), this);
}

void CUserFriendWnd::OnMouseMove(UINT flags, CPoint point) {
  if (m_UserList.GetCount() == 0) return;
  CPoint cursor;
  ::GetCursorPos(&cursor);
  m_UserList.ScreenToClient(&cursor);
  m_nHoverIndex = m_UserList.IsClickedItem(cursor);
  m_ptHover = point;
  CRect logo;
  if (m_nHoverIndex >= 0 && !m_UserList.IsRootNode(m_nHoverIndex)) {
    m_UserList.GetItemRect(m_nHoverIndex, &logo);
    // The strip that counts as the picture starts 9 pixels into the row and is 11 wider than the
    // logo: a width of 40 gives 9 to 60. ShowCard uses the same sums, and the two must stay equal.
    logo.left += 9;
    logo.right = logo.left + m_UserList.GetLogoWidth() + 11;
  }
  if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(logo, this);
  // Each move starts the wait over, so the card appears only after the pointer has rested for
  // kHoverTicks ticks.
  KillTimer(kHoverTimer);
  m_nHoverTicks = 0;
  SetTimer(kHoverTimer, 1, nullptr);
  ZqBaseDlg::OnMouseMove(flags, point);
}

void CUserFriendWnd::OnTimer(UINT_PTR id) {
  if (id == kHoverTimer && ++m_nHoverTicks >= kHoverTicks) {
    // The timer is stopped before the card opens, so one rest of the pointer opens it once.
    KillTimer(kHoverTimer);
    m_nHoverTicks = 0;
    if (m_nHoverIndex >= 0) ShowCard();
  }
  ZqBaseDlg::OnTimer(id);
}

void CUserFriendWnd::ShowCard() {
  const ItemInfo* row = m_UserList.GetRow(m_nHoverIndex);
  // The row is looked up again because the list may have changed since the last mouse move; groups
  // have no card.
  if (row == nullptr || row->parent == nullptr || m_pFloatWnd == nullptr) return;
  CRect rowRect;
  m_UserList.GetItemRect(m_nHoverIndex, &rowRect);
  CRect logo = rowRect;
  logo.left += 9;
  logo.right = logo.left + m_UserList.GetLogoWidth() + 11;
  // The stored point is in the panel's coordinates, so it goes through screen coordinates to reach
  // the list's. Resting on the row outside the picture strip shows nothing.
  CPoint hover = m_ptHover;
  ClientToScreen(&hover);
  m_UserList.ScreenToClient(&hover);
  if (!logo.PtInRect(hover)) return;
  // Only the height matters: the row's top edge on the screen decides where the card is placed.
  CPoint top(0, rowRect.top);
  m_UserList.ClientToScreen(&top);
  panels::ShowPersonCard(*m_pFloatWnd, panels::CardPlace(this, top.y), row->personId, row->enterpriseNumber);
}

// The panel's messages are written as UTF-8 and turned into GBK here, so callers pass plain
// literals.
void CUserFriendWnd::Say(const char* utf8) { g_YarrickMgr.ShowMessageBox(platform::text::GbkText(utf8), 0, this, true); }
