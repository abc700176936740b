// The local organisation tree's commands: the person menu, opening a chat,
// the history and the details, adding a friend, stopping and re-enabling
// accounts, and the hover cards of departments and persons.
#include <cstdlib>

#include "client/panels/hover_cards.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/person_commands.h"
#include "protocol/user_id.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Crestwan/zq_mnu.h"
#include "platform/text/gbk.h"

using define_by_wmk::CMemberInfo;

namespace {

constexpr int kPersonCardWidth = 261;
constexpr int kPersonCardHeight = 174;
constexpr int kDeptCardWidth = 200;
constexpr int kDeptCardHeight = 100;

// Always taken out: file, voice, video, shake, remark, delete, move, black
// list, group, address book.
constexpr UINT kAlwaysRemoved[] = {32795, 32796, 32797, 32799, 32801, 32802, 32803, 32804, 32831, 32832, 32833};

bool IsAdministrator() { return g_SelfInfo.rightsText.Find("100") >= 0; }

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

}  // namespace

// Looks the tree's selection up in the person map and gives end() for a department or no
// selection, so callers must compare before they dereference. On a hit it also writes the own
// account into the record's group field, from which SetAccount builds its key.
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
  // Only the tree's clicks matter here. Returning 1 marks a click as handled, while 0 leaves it to
  // the tree's own behaviour.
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
  // With the item forgotten, the next mouse move over the same row counts as a change and can
  // bring its card up again.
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
  // A menu asked for by key takes its point from the tree; otherwise the cursor position serves.
  // The point is in screen coordinates, so the hit test needs it converted, while TrackPopupMenu
  // gets it as it is.
  if (!m_Tree.KeyboardMenuPoint(&cursor)) ::GetCursorPos(&cursor);
  CPoint inTree = cursor;
  m_Tree.ScreenToClient(&inTree);
  HTREEITEM item = m_Tree.HitTest(inTree);
  if (item == nullptr) return;
  // The menu's commands carry only an id, and their handlers read the tree's selection again.
  // Without this line a right click on one row would act on the row selected before.
  m_Tree.SelectItem(item);
  const auto selected = GetSelectedPerson();
  if (selected == m_PersonMap.end()) return;  // departments have no menu
  const CMemberInfo& person = *selected->second;
  const bool self = user_id::FromText(person.slot[CMemberInfo::kPersonId]) == g_SelfInfo.userId;
  ZqMnu menu;
  menu.LoadMenu(panels::PersonMenuItems());
  for (UINT id : kAlwaysRemoved) menu.DeleteMenu(id, MF_BYCOMMAND);
  // One of the two account entries is left in each case. On oneself, and for a user who is no
  // administrator, it is a greyed stop; an administrator gets enable on a stopped account and stop
  // on any other.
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
  if (m_pHost->HasFriend(g_SelfInfo.account, person.slot[CMemberInfo::kPersonId])) {
    menu.EnableMenuItem(kCmdAddFriend, MF_GRAYED);
  }
  // The panel's menu mode 2: no address book, no rights.
  menu.DeleteMenu(kCmdSetRights, MF_BYCOMMAND);
  menu.TrackPopupMenu(0, cursor.x, cursor.y, this);
}

void CLocalFrameWnd::OpenChat() {
  const auto selected = GetSelectedPerson();
  if (selected != m_PersonMap.end()) panels::OpenPersonChat(*selected->second, *m_pHost);
}

void CLocalFrameWnd::OpenHistory() {
  const auto selected = GetSelectedPerson();
  if (selected != m_PersonMap.end()) panels::OpenPersonHistory(*selected->second, *m_pHost, m_hWnd);
}

void CLocalFrameWnd::OpenDetails() {
  const auto selected = GetSelectedPerson();
  if (selected != m_PersonMap.end()) panels::OpenPersonDetails(*selected->second, *m_pHost);
}

void CLocalFrameWnd::AddFriend() {
  const auto selected = GetSelectedPerson();
  if (selected != m_PersonMap.end()) panels::AddPersonAsFriend(*selected->second, *m_pHost, this);
}

void CLocalFrameWnd::SetAccount(int value) {
  const auto selected = GetSelectedPerson();
  if (selected == m_PersonMap.end() || m_pMainWnd == nullptr) return;
  const CMemberInfo& person = *selected->second;
  // Account 8001 and person 107 give the key "8001?107". The key is a local whose address travels
  // in the message, which works because SendMessage returns only after the handler has run; a
  // posted message would find it gone.
  CString key = person.slot[CMemberInfo::kGroupField] + "?" + person.slot[CMemberInfo::kPersonId];
  m_pMainWnd->SendMessage(WM_SET_ACCOUNT_STATE, static_cast<WPARAM>(value), reinterpret_cast<LPARAM>(&key));
}

void CLocalFrameWnd::Say(const char* utf8) { g_YarrickMgr.ShowMessageBox(platform::text::GbkText(utf8), 0, this, true); }

// ---- hover cards ------------------------------------------------------------------

void CLocalFrameWnd::OnMouseMove(UINT flags, CPoint point) {
  // The point arrives in the panel's client coordinates and goes through the screen into the
  // tree's, which the hit test expects.
  CPoint inTree = point;
  ClientToScreen(&inTree);
  m_Tree.ScreenToClient(&inTree);
  HTREEITEM item = m_Tree.HitTest(inTree);
  // Only a change of item restarts the wait: sweeping over rows keeps putting the card off, while
  // small moves inside one row do not.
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
  // The timer stops itself once enough ticks have passed, so one stay on a row asks for the card
  // once.
  if (id == kHoverTimer && ++m_nHoverTicks >= kHoverTicks) {
    KillTimer(kHoverTimer);
    m_nHoverTicks = 0;
    ShowCard();
  }
  ZqBaseDlg::OnTimer(id);
}

void CLocalFrameWnd::ShowCard() {
  // The node may have been deleted while the timer ran, so the handle is checked before use. The
  // mouse point is the one OnMouseMove stored on reaching the item; if the tree has scrolled
  // since, the point misses the rectangle and no card appears.
  if (m_pFloatWnd == nullptr || !m_Tree.IsItem(m_hHoverItem)) return;
  CRect row;
  if (!m_Tree.GetItemRect(m_hHoverItem, &row, TRUE)) return;
  CPoint mouse(m_nMouseX, m_nMouseY);
  ClientToScreen(&mouse);
  m_Tree.ScreenToClient(&mouse);
  if (!row.PtInRect(mouse)) return;
  m_Tree.ClientToScreen(&row);
  // A root inserted without a department record is in neither map, so it falls through both
  // lookups and gets no card.
  if (const auto department = GetDepartmentMap().find(m_hHoverItem); department != GetDepartmentMap().end()) {
    const DepartmentInfo& info = *department->second;
    panels::ShowDepartmentCard(*m_pFloatWnd, panels::CardLeftOf(m_pMainWnd, row.top, kDeptCardWidth, kDeptCardHeight),
                               info.slot[DepartmentInfo::kDepartmentId], IdText(g_SelfInfo.companyId),
                               info.slot[DepartmentInfo::kParentId]);
    return;
  }
  const auto person = m_PersonMap.find(m_hHoverItem);
  if (person == m_PersonMap.end()) return;
  panels::ShowPersonCard(*m_pFloatWnd, panels::CardLeftOf(m_pMainWnd, row.top, kPersonCardWidth, kPersonCardHeight),
                         user_id::FromText(person->second->slot[CMemberInfo::kPersonId]), g_SelfInfo.account);
}
