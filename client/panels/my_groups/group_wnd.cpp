/*
 * Shows the user's groups as a list under a title row and runs what can be done with them: chat,
 * management, history, creating, finding, dissolving and quitting. Row 0 is the title; each later
 * row carries a pointer to an entry of the shared group list, so a row must go before its entry
 * does. Mouse moves feed a timer that shows a group's card once the pointer rests on its logo. A
 * right click stores the row in m_nMenuRow before the menu opens, and the command that follows
 * acts on that row. Dissolving and quitting first ask the parent window to send the request, and
 * only then change the store and the list.
 */
#include "client/panels/my_groups/group_wnd.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "client/panels/child_panel.h"
#include "client/panels/hover_cards.h"
#include "client/panels/search_choice.h"
#include "protocol/reply_table.h"
#include "protocol/user_id.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Cravin/call_cravin_ui.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Wendrix/search_all_wnd.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"

namespace {

constexpr COLORREF kBandColour = skin::kGroupBand;
constexpr COLORREF kBandLine = skin::kGroupBandLine;
constexpr UINT kCreateBitmapHover = 32887;
constexpr UINT kCreateBitmap = 32888;
constexpr int kCreateButtonWidth = 72;
constexpr int kCreateButtonHeight = 22;

// Copies the set out before `db` ends. A failed query and one without rows both give an empty set,
// so callers need only test for emptiness.
RecordSet Rows(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  RecordSet rows;
  if (db.ExeOrders(order, args.empty() ? nullptr : &args)) {
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) rows = *set;
  }
  return rows;
}

bool Run(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  return db.ExeOrders(order, &args);
}

CString KindText(int kind) {
  CString text;
  text.Format("%d", kind);
  return text;
}

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%lld", id);
  return text;
}

// A group named Sales with number 1234 reads "Sales(1234)".
CString RowText(const GroupItemInfo& group) { return group.name + "(" + group.groupNumber + ")"; }

}  // namespace

CGroupWnd::CGroupWnd(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  m_bNoCaption = TRUE;
  m_bNoFrame = TRUE;
  m_crBk = skin::kWhite;
  m_crFrameInner = skin::kWhite;
  OnMessage(WM_GROUP_DATA_CHANGED, &CGroupWnd::OnGroupDataChanged);
  OnMessage(WM_LIST_HOVER_RESET, &CGroupWnd::OnListHoverReset);
  OnMessage(WM_RBUTTONUP, &CGroupWnd::OnRButtonUp);
}

CGroupWnd::~CGroupWnd() = default;

BOOL CGroupWnd::Create(UINT templateId, CWnd* parent) { return panels::CreateChildPanel(*this, templateId, parent); }

BOOL CGroupWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  auto card = std::make_unique<ShowFloatWnd>();
  // On failure m_pFloatWnd stays null and the list is never created, which is why other methods
  // test both before use.
  if (!card->CreateFloatWnd(this)) {
    OnCancel();
    return FALSE;
  }
  m_pFloatWnd = std::move(card);
  // With variable owner-drawn rows each row has its own height, so every insertion in this class
  // is followed by SetItemHeight.
  m_GroupList.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_NOINTEGRALHEIGHT,
                     CRect(0, kTopBand, 10, 10 + kTopBand), this, kListId);
  m_GroupList.SetParentWnd(this);
  const int root = m_GroupList.AddString(GBK("我的群"));
  m_GroupList.SetItemHeight(root, kRootHeight);
  FillGroupList();
  // Comes last because it wraps the finished list; from then on OnSize moves the frame instead of
  // the list.
  m_pScrollFrame = panels::WrapInScrollFrame(*this, m_GroupList);  // SetupScrollBars
  return TRUE;
}

// Rebuilds everything below the title row. Deleting index 1 repeatedly works because the remaining
// rows move up each time.
void CGroupWnd::FillGroupList() {
  while (m_GroupList.GetCount() > 1) m_GroupList.DeleteString(1);
  // Walks a copy of the list, but the pointers stored in the rows are those of the shared entries.
  for (GroupItemInfo* group : ListedCopy(g_Groups)) {
    const int row = m_GroupList.AddString(RowText(*group));
    m_GroupList.SetItemHeight(row, kRowHeight);
    m_GroupList.SetItemData(row, reinterpret_cast<DWORD_PTR>(group));
  }
  m_GroupList.Invalidate();
}

void CGroupWnd::Refill() {
  // A collapsed list is left alone; it is filled from g_Groups when the title row is next
  // expanded.
  if (m_GroupList.m_hWnd == nullptr || !m_GroupList.RootIsExpand()) return;
  // Both indices refer to the old rows and could name another group after the refill.
  m_nMenuRow = -1;
  m_nHoverRow = -1;
  FillGroupList();
}

// Returns the group's row, or 0 when nothing was done; 0 is the title's index, so it can't be
// mistaken for a group. A group is recognised by number and kind together, as the same number with
// another kind is a different group.
int CGroupWnd::AddGroupItem(GroupItemInfo* group) {
  if (group == nullptr || m_GroupList.m_hWnd == nullptr || !m_GroupList.RootIsExpand()) return 0;
  for (int row = 1; row < m_GroupList.GetCount(); ++row) {
    const GroupItemInfo* shown = m_GroupList.GetGroup(row);
    if (shown == nullptr || shown->groupNumber != group->groupNumber || shown->kind != group->kind) continue;
    // The row now refers to the object passed in, so it no longer depends on the one it showed
    // before.
    m_GroupList.SetItemData(row, reinterpret_cast<DWORD_PTR>(group));
    m_GroupList.Invalidate();
    return row;
  }
  const int row = m_GroupList.AddString(RowText(*group));
  m_GroupList.SetItemHeight(row, kRowHeight);
  m_GroupList.SetItemData(row, reinterpret_cast<DWORD_PTR>(group));
  m_GroupList.Invalidate();
  return row;
}

// Takes the group out of the list, the shared groups and the parent's recent entries. The last
// step runs even when the group isn't listed here, so a leftover recent entry still goes.
void CGroupWnd::DeleteGroup(const CString& number, const CString& kind) {
  if (GroupItemInfo* group = FindListedGroup(number, std::atoi(kind))) {
    for (int row = 1; m_GroupList.m_hWnd != nullptr && row < m_GroupList.GetCount(); ++row) {
      if (m_GroupList.GetGroup(row) == group) {
        m_GroupList.DeleteString(static_cast<UINT>(row));
        if (m_nMenuRow == row) m_nMenuRow = -1;
        break;
      }
    }
    // Comes after the row's deletion: while the row exists, its item data still points to this
    // entry.
    RemoveListedGroup(group);
    m_GroupList.Invalidate();
  }
  // The recent list's key has the kind first, as in "2?1234", while the chat window's key has the
  // number first, "1234?2". Passing the addresses of locals works because SendMessage waits for
  // the handler.
  CString key = kind + "?" + number;
  CString recentKind = "1";
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_RECENT_REMOVE, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&recentKind));
}

// Writes the group's current name into its row; the shared entry must already hold the new name. A
// list box can't change a string in place, so the row is deleted and inserted again at the same
// index.
void CGroupWnd::ShowGroupName(const CString& number, const CString& kind) {
  const int kindValue = std::atoi(kind);
  for (int row = 1; m_GroupList.m_hWnd != nullptr && row < m_GroupList.GetCount(); ++row) {
    GroupItemInfo* group = m_GroupList.GetGroup(row);
    if (group == nullptr || group->groupNumber != number || group->kind != kindValue) continue;
    // Read before the deletion, since deleting the selected row clears the selection.
    const bool chosen = m_GroupList.GetCurSel() == row;
    m_GroupList.DeleteString(static_cast<UINT>(row));
    m_GroupList.InsertString(row, RowText(*group));
    m_GroupList.SetItemHeight(row, kRowHeight);
    m_GroupList.SetItemData(row, reinterpret_cast<DWORD_PTR>(group));
    if (chosen) m_GroupList.SetCurSel(row);
  }
  m_GroupList.Invalidate();
}

// Returns false, with the selection unchanged, when the group has no row, which is also the case
// while the list is collapsed.
bool CGroupWnd::SelectGroupById(const CString& number, const CString& kind) {
  const int kindValue = std::atoi(kind);
  for (int row = 1; m_GroupList.m_hWnd != nullptr && row < m_GroupList.GetCount(); ++row) {
    const GroupItemInfo* group = m_GroupList.GetGroup(row);
    if (group != nullptr && group->groupNumber == number && group->kind == kindValue) {
      m_GroupList.SetSelIndex(row);
      return true;
    }
  }
  return false;
}

void CGroupWnd::BuildGroupManageArgs(const GroupItemInfo& group, std::vector<CString>& args) {
  const CString kind = KindText(group.kind);
  const CString ownId = IdText(g_SelfInfo.userId);
  RecordSet type = Rows(SO_GetMemberTypeInGroup, {g_SelfInfo.account, ownId, group.groupNumber, kind});
  args.push_back(group.name);
  // Without a stored member type "2" is used, the same fallback as in OpenMenuAt.
  args.push_back(!type.empty() && !type[0].empty() ? type[0][0] : CString("2"));
  args.push_back(group.groupNumber);
  args.push_back(kind);
  args.push_back(g_SelfInfo.account);
  // The receiver reads these by position, so the order is fixed: name, member type, number, kind,
  // account, own id.
  args.push_back(ownId);
}

// ---- painting and layout -----------------------------------------------------------

void CGroupWnd::DrawWnd(CDC& dc, const CRect& rect) {
  ZqBaseDlg::DrawWnd(dc, rect);
  CRect band(rect.left, rect.top, rect.right, rect.top + kTopBand);
  dc.FillSolidRect(&band, kBandColour);
  CPen line(PS_SOLID, 1, kBandLine);
  {
    ScopedSelect use_line(dc, line);
    // Drawn on the band's last pixel row, so the line lies inside the band.
    dc.MoveTo(rect.left, rect.top + kTopBand - 1);
    dc.LineTo(rect.right, rect.top + kTopBand - 1);
  }
  ScopedSelect use_font(dc, GetFont());
  dc.SetBkMode(TRANSPARENT);
  CBitmap bitmap;
  // m_rcCreateButton comes from OnSize; the picture is stretched into it, so a hover picture of
  // another size doesn't move the button's edges.
  if (bitmap.LoadBitmap(m_bCreateHover ? kCreateBitmapHover : kCreateBitmap)) {
    BITMAP info{};
    bitmap.GetBitmap(&info);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    ScopedSelect use_bitmap(memory, bitmap);
    dc.SetStretchBltMode(HALFTONE);
    dc.StretchBlt(m_rcCreateButton.left, m_rcCreateButton.top, m_rcCreateButton.Width(), m_rcCreateButton.Height(),
                  &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  } else {
    // Without the button's pictures: a framed button with its text.
    CRect button = m_rcCreateButton;
    dc.FillSolidRect(&button, m_bCreateHover ? skin::kCreateButtonHover : skin::kCreateButton);
    CBrush frame(skin::kCreateButtonFrame);
    dc.FrameRect(&button, &frame);
    dc.SetTextColor(skin::kCreateButtonText);
    dc.DrawText(GBK("+ 创建群"), &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

void CGroupWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  CRect client;
  GetClientRect(&client);
  if (m_GroupList.m_hWnd != nullptr) {
    CRect frame = client;
    // One pixel larger on each side, which puts the left, right and bottom edges just outside the
    // client area.
    frame.InflateRect(1, 1);
    frame.top += kTopBand;
    if (m_pScrollFrame != nullptr) {
      m_pScrollFrame->MoveWindow(&frame);
    } else {
      m_GroupList.MoveWindow(&frame);
    }
  }
  // The size without a picture; a loaded bitmap replaces it with its own. The rectangle built from
  // it is also the click and hover area, so it must be set before the mouse methods can find the
  // button.
  CSize size(kCreateButtonWidth, kCreateButtonHeight);
  CBitmap bitmap;
  if (bitmap.LoadBitmap(kCreateBitmap)) {
    BITMAP info{};
    if (bitmap.GetBitmap(&info) != 0) size = CSize(info.bmWidth, info.bmHeight);
  }
  m_rcCreateButton = CRect(client.left + 4, client.top + 4, client.left + 4 + size.cx, client.top + 4 + size.cy);
}

// ---- mouse -------------------------------------------------------------------

CRect CGroupWnd::LogoRectOfRow(int row) const {
  CRect rect;
  // The rectangle is in the list's client coordinates; a row the list doesn't know gives an empty
  // one, which contains no point.
  if (m_GroupList.GetItemRect(row, &rect) == LB_ERR) return CRect();
  rect.left += GroupList::kLogoLeft;
  rect.right = rect.left + 34;
  return rect;
}

// Notes which row the pointer is on and starts the wait for the card afresh. As each move resets
// the tick count, the card comes only after the pointer has been still for kHoverTicks ticks.
void CGroupWnd::OnMouseMove(UINT flags, CPoint point) {
  const bool onRows = m_GroupList.m_hWnd != nullptr && m_GroupList.GetCount() > 0;
  int row = -1;
  if (onRows) {
    // The point arrives in the panel's coordinates, while rows and m_HoverPoint are in the list's.
    CPoint listPoint = point;
    ClientToScreen(&listPoint);
    m_GroupList.ScreenToClient(&listPoint);
    row = m_GroupList.IsClickedItem(listPoint);
    m_nHoverRow = row;
    m_HoverPoint = listPoint;
    if (m_pFloatWnd != nullptr) {
      CRect logo = row >= 0 ? LogoRectOfRow(row) : CRect();
      if (row >= 0) m_GroupList.ClientToScreen(&logo);
      m_pFloatWnd->SetFloatWndLogoRect(logo, this);
    }
    KillTimer(kHoverTimer);
    m_nHoverTicks = 0;
    SetTimer(kHoverTimer, 1);
  }
  // The button can only be lit when no row is hit. Repainting on a change alone avoids redrawing
  // the button at each move.
  const bool hover = row < 0 && m_rcCreateButton.PtInRect(point);
  if (hover != m_bCreateHover) {
    m_bCreateHover = hover;
    InvalidateRect(&m_rcCreateButton);
  }
  ZqBaseDlg::OnMouseMove(flags, point);
}

void CGroupWnd::OnTimer(UINT_PTR id) {
  if (id != kHoverTimer) {
    ZqBaseDlg::OnTimer(id);
    return;
  }
  if (++m_nHoverTicks < kHoverTicks) return;
  m_nHoverTicks = 0;
  // One card for each rest of the pointer; the next move starts the timer again.
  KillTimer(kHoverTimer);
  if (m_nHoverRow != -1) ShowGroupCard();
}

// Shows the card only if the resting point lies on the logo, not elsewhere on the row. The point
// and the logo are both in the list's coordinates here; the row is turned into screen coordinates
// because CardPlace expects a screen y.
void CGroupWnd::ShowGroupCard() {
  const GroupItemInfo* group = m_GroupList.GetGroup(m_nHoverRow);
  if (group == nullptr || m_pFloatWnd == nullptr) return;
  CRect logo = LogoRectOfRow(m_nHoverRow);
  const bool onLogo = logo.PtInRect(m_HoverPoint) != FALSE;
  CRect row;
  m_GroupList.GetItemRect(m_nHoverRow, &row);
  m_GroupList.ClientToScreen(&row);
  m_pFloatWnd->SetFloatWndLogoRect(logo, &m_GroupList);
  if (!onLogo) return;
  panels::ShowGroupCard(*m_pFloatWnd, panels::CardPlace(this, row.top), group->groupNumber, KindText(group->kind));
}

void CGroupWnd::OnLButtonDown(UINT flags, CPoint point) {
  ZqBaseDlg::OnLButtonDown(flags, point);
  if (m_rcCreateButton.PtInRect(point)) OnMenuCommand(kCreateGroup);
}

LRESULT CGroupWnd::OnListHoverReset(WPARAM, LPARAM) {
  m_nHoverRow = 0;
  return 0;
}

LRESULT CGroupWnd::OnRButtonUp(WPARAM, LPARAM lParam) {
  CPoint point(lParam);
  ClientToScreen(&point);
  m_GroupList.ScreenToClient(&point);
  OpenMenuAt(point);
  return 0;
}

// Builds the menu for the row at a point in the list's coordinates. Outside the rows it offers
// creating and finding a group; on a group it offers what the user's member type allows.
void CGroupWnd::OpenMenuAt(CPoint listPoint) {
  if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(CRect(), this);
  const int row = m_GroupList.IsClickedItem(listPoint);
  ZqMnu menu;
  GroupItemInfo* group = m_GroupList.GetGroup(row);
  if (row < 0) {
    menu.LoadMenu({{kCreateGroup, CString(GBK("创建一个群"))}, {kFindGroup, CString(GBK("查找添加群"))}});
    // At business level 0 only creating is left.
    if (m_nBusinessLevel == 0) menu.DeleteMenu(kFindGroup, MF_BYCOMMAND);
  } else {
    // A row that carries no group gets no menu, and m_nMenuRow keeps its earlier value.
    if (group == nullptr) return;
    // 3 stands for a member type not yet looked up. The answer, or 2 when the store has none, is
    // kept in the shared entry, so later menus skip the query.
    if (group->last == 3) {
      RecordSet type = Rows(SO_GetGroupMemberType,
                            {g_SelfInfo.account, IdText(g_SelfInfo.userId), group->groupNumber, KindText(group->kind)});
      group->last = !type.empty() && !type[0].empty() ? std::atoi(type[0][0]) : 2;
    }
    menu.LoadMenu({{kSendGroupMessage, CString(GBK("发送群消息"))},
                   {kViewGroupData, CString(GBK("查看群资料"))},
                   {kManageMembers, CString(GBK("成员管理"))},
                   {kViewHistory, CString(GBK("查看消息记录"))},
                   {kRenameRemark, CString(GBK("修改备注名称"))},
                   {kDissolveGroup, CString(GBK("解散该群"))},
                   {kQuitGroup, CString(GBK("退出该群"))}});
    menu.DeleteMenu(kRenameRemark, MF_BYCOMMAND);
    // Type 0 can dissolve but not quit, type 1 can manage members and quit, and any other type can
    // only quit.
    if (group->last == 0) {
      menu.DeleteMenu(kQuitGroup, MF_BYCOMMAND);
    } else if (group->last == 1) {
      menu.DeleteMenu(kDissolveGroup, MF_BYCOMMAND);
    } else {
      menu.DeleteMenu(kManageMembers, MF_BYCOMMAND);
      menu.DeleteMenu(kDissolveGroup, MF_BYCOMMAND);
    }
  }
  // Must be set before the menu opens, because OnMenuCommand takes the group from this row.
  m_nMenuRow = row;
  CPoint at = listPoint;
  m_GroupList.ClientToScreen(&at);
  menu.TrackPopupMenu(TPM_LEFTBUTTON, at.x, at.y, this);
}

// ---- commands ----------------------------------------------------------------

BOOL CGroupWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  if (id == kListId) {
    if (code == LBN_SELCHANGE) OnListSelChange();
    if (code == LBN_DBLCLK) {
      // The row is taken from the cursor's position, not from the selection, so a double click
      // beside the rows opens no chat.
      CPoint cursor;
      ::GetCursorPos(&cursor);
      m_GroupList.ScreenToClient(&cursor);
      OpenGroupChatOfRow(m_GroupList.IsClickedItem(cursor));
    }
    return TRUE;
  }
  // Relies on kCreateGroup being the lowest and kQuitGroup the highest menu id; a command numbered
  // outside them would go to the base class.
  if (id >= kCreateGroup && id <= kQuitGroup) {
    OnMenuCommand(id);
    return TRUE;
  }
  return ZqBaseDlg::OnCommand(wParam, lParam);
}

BOOL CGroupWnd::PreTranslateMessage(MSG* msg) {
  // Return in the list opens the group under the mouse pointer, which need not be the selected
  // one.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && msg->hwnd == m_GroupList.m_hWnd) {
    CPoint cursor;
    ::GetCursorPos(&cursor);
    m_GroupList.ScreenToClient(&cursor);
    OpenGroupChatOfRow(m_GroupList.IsClickedItem(cursor));
    return TRUE;
  }
  // Swallowed here because a dialog otherwise turns these keys into OK or Cancel, which would
  // close the panel.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN)) return TRUE;
  return ZqBaseDlg::PreTranslateMessage(msg);
}

void CGroupWnd::OnListSelChange() {
  const int row = m_GroupList.GetCurSel();
  if (row < 0) return;
  // Only the title row changes the list's content: expanded, it is filled afresh; collapsed, all
  // rows below the title go. The shared groups aren't touched.
  if (row == 0) {
    if (m_GroupList.RootIsExpand()) {
      FillGroupList();
    } else {
      while (m_GroupList.GetCount() > 1) m_GroupList.DeleteString(1);
    }
  }
  m_GroupList.Invalidate();
}

void CGroupWnd::SetUpGroupUi(CCallCravinUI& ui) const {
  // Type 0 needs both the edition suffix "#9000" and a business level other than 0; at level 0 the
  // next line makes it 1 whatever the suffix.
  int type = g_SelfInfo.editionSuffix == "#9000" ? 0 : 1;
  if (m_nBusinessLevel == 0) type = 1;
  ui.SetUserType(type);
  ui.SetBossId(ListedCopy(g_CompanyIdTexts));
  ui.SetRectMsgWnd(m_pOwnerWnd);
  ui.SetUserDb(&g_UserDb);
  ui.SetOwnId(user_id::UserIdText(g_SelfInfo.userId));
}

// Creating and finding need no row and come first. All other commands act on the group of
// m_nMenuRow and do nothing if that row no longer has one.
void CGroupWnd::OnMenuCommand(UINT id) {
  if (id == kCreateGroup) {
    CCallCravinUI ui;
    SetUpGroupUi(ui);
    ui.CreateGroup(false, CString(), m_nBusinessLevel != 0);
    return;
  }
  if (id == kFindGroup) {
    FindGroup();
    return;
  }
  const GroupItemInfo* group = m_GroupList.GetGroup(m_nMenuRow);
  if (group == nullptr) return;
  switch (id) {
    case kSendGroupMessage: OpenGroupChatOfRow(m_nMenuRow); break;
    case kViewGroupData:
    case kManageMembers: {
      CCallCravinUI ui;
      SetUpGroupUi(ui);
      std::vector<CString> args;
      BuildGroupManageArgs(*group, args);
      // Both commands open the same window with the same arguments; the last value, 0 or 1, tells
      // group data from member management.
      ui.CallGroupManage(&g_UserDb, args, id == kViewGroupData ? 0 : 1);
      break;
    }
    case kViewHistory: ShowGroupHistory(*group); break;
    case kDissolveGroup: DissolveGroup(*group); break;
    case kQuitGroup: QuitGroup(*group); break;
    default: break;
  }
}

// Opens the chat through the host and then posts its key, such as "1234?2", to the parent. The
// posted text is on the heap because the message is handled after this method has returned.
void CGroupWnd::OpenGroupChatOfRow(int row) {
  if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(CRect(), this);
  const GroupItemInfo* group = m_GroupList.GetGroup(row);
  if (group == nullptr) return;
  const CString kind = KindText(group->kind);
  CWnd* parent = GetParent();
  m_pHost->OpenChatWithGroup(group->groupNumber, kind, group->name);
  if (parent != nullptr) {
    platform::ui::PostOwnedMessage(parent->GetSafeHwnd(), WM_OPEN_MSG_BY_KEY,
                                   std::make_unique<CString>(group->groupNumber + "?" + kind));
  }
}

void CGroupWnd::FindGroup() {
  // The owner window (the main window) runs the window's searches.
  CSearchAllWnd search(m_pOwnerWnd);
  search.SetSearchInfo(user_id::UserIdText(g_SelfInfo.userId), g_SelfInfo.account, g_SelfInfo.employeeNumber,
                       g_SelfInfo.loginText6, g_SelfInfo.loginText7, user_id::UserIdText(g_SelfInfo.companyId),
                       g_SelfInfo.loginText8, m_nBusinessLevel == 2, 1);
  INT_PTR answer = IDCANCEL;
  {
    // The guard covers DoModal alone; its block ends before the choice is acted on, so whatever
    // that opens isn't counted under this dialog.
    ManageOstrel modal;
    answer = search.DoModal();
  }
  // 加入 (or a double click) on a row: the application to join.
  if (answer == IDOK) panels::ActOnSearchChoice(search.GetKind(), search.GetChoice(), *m_pHost, m_pOwnerWnd);
}

void CGroupWnd::ShowGroupHistory(const GroupItemInfo& group) {
  CHollisk viewer(nullptr);
  viewer.setLocatDb(&g_UserDb);
  viewer.setSelfInfo(g_SelfInfo, m_nBusinessLevel != 0);
  viewer.setParentDlg(GetParent());
  viewer.m_nChatKind = 2;
  viewer.m_strId = group.groupNumber;
  // For a group this field carries the kind, not an account; together with the number in m_strId
  // it identifies the group.
  viewer.m_strAccount = KindText(group.kind);
  viewer.m_nFlag = 1;
  viewer.m_hOwner = m_hWnd;
  viewer.ReClickRightKey();
  ManageOstrel modal;
  viewer.DoModal();
}

// Runs in a fixed order: request, chat window, store, list. Nothing local changes unless the
// parent reports with 0 that the request went out.
void CGroupWnd::DissolveGroup(const GroupItemInfo& group) {
  // Number and kind are copied because DeleteGroup removes the entry that `group` refers to, while
  // both are still needed after that.
  const CString number = group.groupNumber;
  const CString kind = KindText(group.kind);
  CString text = number + kFieldSeparator + kind + kFieldSeparator;
  CWnd* parent = GetParent();
  // The main window sends and does not wait: the server tells the other
  // members, and the group goes from here at once. One that could not be
  // sent (the main window said so) stays.
  if (parent == nullptr || parent->SendMessage(WM_GROUP_DISSOLVE, reinterpret_cast<WPARAM>(&text), 0) != 0) return;
  if (CWnd* chat = g_ChatWindowMap.FindWnd(number + "?" + kind)) {
    // Sent, so the chat has handled it before the posted WM_CLOSE is taken from the queue.
    chat->SendMessage(WM_GROUP_CLOSING, 0, 0);
    chat->PostMessage(WM_CLOSE, 0, 0);
  }
  Run(SO_DeleteFromGroup, {number, kind});
  DeleteGroup(number, kind);
}

void CGroupWnd::QuitGroup(const GroupItemInfo& group) {
  const CString number = group.groupNumber;
  const CString kind = KindText(group.kind);
  CString text = number + kFieldSeparator + kind + kFieldSeparator;
  CWnd* parent = GetParent();
  // As in DissolveGroup, a missing parent or an answer other than 0 leaves the group in place.
  if (parent == nullptr || parent->SendMessage(WM_GROUP_QUIT, reinterpret_cast<WPARAM>(&text), 0) != 0) return;
  Run(SO_DeleteFromGroup, {number, kind});
  if (CWnd* chat = g_ChatWindowMap.FindWnd(number + "?" + kind)) chat->PostMessage(WM_CLOSE, 0, 0);
  DeleteGroup(number, kind);
}

// ---- the answer to a group creation ----------------------------------------------------

LRESULT CGroupWnd::OnGroupDataChanged(WPARAM wParam, LPARAM lParam) {
  // Takes ownership of the posted text, so it is freed on each return below; the sender must not
  // use it again. The result is 0 when the group was added and -1 otherwise.
  std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
  if (text == nullptr) return -1;
  ReplyTable table;
  table.Parse(*text);
  if (table.GetSize() == 0) return -1;
  const ReplyRow& row = table.GetRow(0);
  // A row with a single column is a refusal: "-10" means the limit of groups is reached, any other
  // value gets the general failure text.
  if (row.size() == 1) {
    CYarrickManage box;
    box.ShowMessageBox(row[0] == "-10" ? CString(GBK("已经达到创建群的最大数!")) : CString(GBK("创建失败!")), 0, this,
                       true);
    return -1;
  }
  const bool department = lParam == 1;
  // A department's answer is read up to column 6, so it needs seven columns; an ordinary one ends
  // with column 4.
  if (row.size() < (department ? 7u : 5u)) return -1;
  char* end = nullptr;
  const LONGLONG id = std::strtoll(row[0], &end, 10);
  // Accepts the id only if the whole text is a number: empty text leaves `end` at the start, and
  // "12a" leaves it at the "a".
  if (end == row[0].GetString() || *end != '\0') return -1;
  auto* group = new GroupItemInfo;
  group->groupId = id;
  group->groupNumber = row[1];
  group->name = row[2];
  group->kind = std::atoi(row[3]);
  const CString introduction = row[4];
  const CString creator = department ? row[6] : IdText(g_SelfInfo.userId);
  // Listed before the row is made, so the row's pointer refers to an entry the shared list already
  // holds.
  AddListedGroup(group);
  if (m_GroupList.m_hWnd != nullptr) {
    const int at = m_GroupList.AddString(group->name);
    m_GroupList.SetItemHeight(at, kRowHeight);
    m_GroupList.SetItemData(at, reinterpret_cast<DWORD_PTR>(group));
    m_GroupList.Invalidate();
  }
  Run(SO_AddAGroup, {IdText(group->groupId), group->groupNumber, group->name, KindText(group->kind),
                     g_SelfInfo.account, creator, introduction});
  if (department) {
    RecordSet people = Rows(SO_GetDepartBottomPersonInfo, {row[5], IdText(g_SelfInfo.companyId)});
    // Five fixed values about the group come first, then one id for each member.
    std::vector<CString> list = {IdText(group->groupId), group->groupNumber, group->name, KindText(group->kind),
                                 g_SelfInfo.account};
    for (const auto& person : people) {
      // Leaves out short rows, the creator and people whose column 7 isn't zero: "1" is skipped
      // and "0" kept, as is text without a number, since atoi gives 0 for it.
      if (person.size() < 8 || person[0] == creator || std::atoi(person[7]) != 0) continue;
      list.push_back(person[0]);
    }
    Run(SO_AddDepartGroup, list);
    // The other members receive the group without a message box.
    if (creator == IdText(g_SelfInfo.userId)) {
      CYarrickManage box;
      box.ShowMessageBox(CString(GBK("创建部门群成功")), 0, this, true);
    }
  }
  return 0;
}
