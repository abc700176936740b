/*
 * Lets a person pick one of his groups and hands the pick to the main window through synchronous
 * messages. The factory functions keep each window object in one static vector, create the native
 * window and send it WM_INITDIALOG, which builds the list and the buttons. The groups are copied
 * into m_Groups, and a row number in the list is also an index into that vector, so both have to
 * be filled in the same order. Confirm and Cancel share m_bAnswered, which keeps a window that has
 * given its answer from reporting a cancel as well.
 */
#include "outside/Brantle/show_group_info_wnd.h"

#include <algorithm>
#include <optional>

#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/scrolled_list.h"

using skin::group_info::kText;

using define_by_wmk::CMemberInfo;
using define_by_wmk::UserGroupInfo;

namespace {

constexpr int kAccountSlot = 16;
constexpr char kNoGroupHint[] = "没有可选的分组, 请先添加分组";
constexpr char kRequestSent[] = "已发送好友请求, 请等待对方验证";
constexpr char kRequestFailed[] = "发送好友请求失败";
constexpr char kAcceptFailed[] = "添加好友失败";

// Owns the window objects. Closing a window destroys only its handle; the object stays here until
// the next CreateGroupInfoWnd or FreeAll, so code still running in a method after DestroyWindow
// keeps a valid object.
std::vector<std::unique_ptr<DispGroupInfoWnd>>& Windows() {
  static std::vector<std::unique_ptr<DispGroupInfoWnd>> windows;
  return windows;
}

}  // namespace

DispGroupInfoWnd::DispGroupInfoWnd(const std::list<UserGroupInfo*>& groups, const CMemberInfo& person, CWnd* mainWnd,
                                   const CString& text, int mode)
    : ZqBaseDlg(0, nullptr), m_strText(text), m_pMainWnd(mainWnd), m_nMode(mode) {
  m_bMaxBox = FALSE;
  // The list has no handle yet, so this call only fills m_Groups; OnInitDialog shows the rows
  // later.
  SetGroups(groups);
  m_strName = person.slot[CMemberInfo::kName];
  m_strId = person.slot[CMemberInfo::kPersonId];
  m_strAccount = person.slot[kAccountSlot];
  m_strKey = m_strAccount + "?" + m_strId;
  OnCommandId(IDOK, [this] { Confirm(); });
  OnCommandId(IDCANCEL, [this] { Cancel(); });
}

DispGroupInfoWnd::~DispGroupInfoWnd() = default;

BOOL DispGroupInfoWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("选择好友分组"));
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  // With kHeight 300 the buttons start at 260 and the list runs from 56 to 252. That is 196
  // pixels, room for eight whole rows of 22.
  const int top = kHeight - 40;
  CreateScrolledList(m_GroupList, *this, CRect(12, kListTop, kWidth - 12, top - 8), kGroupListId);
  ShowGroups(-1, 0);
  m_OkButton.Create(GBK("确定"), WS_VISIBLE | BS_PUSHBUTTON, CRect(kWidth - 164, top, kWidth - 92, top + 26), this, IDOK);
  m_CancelButton.Create(GBK("取消"), WS_VISIBLE | BS_PUSHBUTTON, CRect(kWidth - 84, top, kWidth - 12, top + 26), this,
                        IDCANCEL);
  return TRUE;
}

void DispGroupInfoWnd::SetGroups(const std::list<UserGroupInfo*>& groups) {
  // Turns a row into a group id, or into nothing when the row is out of range. It reads the old
  // m_Groups, so both lookups must come before the clear below.
  auto idAt = [this](int row) {
    return row >= 0 && row < static_cast<int>(m_Groups.size())
               ? std::optional<LONGLONG>(m_Groups[static_cast<size_t>(row)].groupId)
               : std::nullopt;
  };
  // Ids are remembered because rows shift: with groups 1, 2, 3 and group 2 chosen, a new list 9,
  // 1, 2, 3 moves the choice from row 1 to row 2.
  const std::optional<LONGLONG> chosen = idAt(Chosen());
  // The group at the top of the list stays there: the person keeps his place.
  const std::optional<LONGLONG> topId = idAt(m_GroupList.GetSafeHwnd() != nullptr ? m_GroupList.GetTopIndex() : -1);
  m_Groups.clear();
  int row = -1;
  int top = 0;
  for (const UserGroupInfo* group : groups) {
    if (group == nullptr) continue;
    // An empty optional equals no id. If nothing was chosen, or the chosen group is gone, row
    // stays -1 and nothing is selected.
    if (chosen == group->groupId) row = static_cast<int>(m_Groups.size());
    if (topId == group->groupId) top = static_cast<int>(m_Groups.size());
    // The record is copied, so the caller's pointers need to live only for this call.
    // CreatePartnerGroupWnd relies on that.
    m_Groups.push_back(*group);
  }
  ShowGroups(row, top);
}

void DispGroupInfoWnd::ShowGroups(int chosen, int top) {
  if (m_GroupList.GetSafeHwnd() == nullptr) return;
  m_GroupList.ResetContent();
  // AddString returns the index of the new row, which SetItemHeight needs.
  for (const UserGroupInfo& group : m_Groups) m_GroupList.SetItemHeight(m_GroupList.AddString(group.name), kRowHeight);
  m_GroupList.SetCurSel(chosen);
  // Selecting a row can scroll the list, so the top row is set last.
  m_GroupList.SetTopIndex(top);
}

int DispGroupInfoWnd::Chosen() const {
  const int row = m_GroupList.GetSafeHwnd() != nullptr ? m_GroupList.GetCurSel() : -1;
  return row >= 0 && row < static_cast<int>(m_Groups.size()) ? row : -1;
}

CRect DispGroupInfoWnd::RowRect(int row) const { return ListRowRect(m_GroupList, row); }

// True only when the list really took the selection. While the list has no handle, Chosen gives -1
// and the result is false even for a known id.
bool DispGroupInfoWnd::SelectGroup(LONGLONG groupId) {
  for (size_t i = 0; i < m_Groups.size(); ++i) {
    if (m_Groups[i].groupId == groupId) {
      if (m_GroupList.GetSafeHwnd() != nullptr) m_GroupList.SetCurSel(static_cast<int>(i));
      return Chosen() == static_cast<int>(i);
    }
  }
  return false;
}

void DispGroupInfoWnd::Confirm() {
  if (m_bAnswered) return;
  const int chosen = Chosen();
  if (chosen < 0) {
    // Nothing to hand back yet: the person hears why.
    Say(m_Groups.empty() ? kNoGroupHint : "请选择一个分组");
    return;
  }
  // Set before anything is sent: SendMessage and the message boxes can let other input in, and a
  // second Confirm must then return at once.
  m_bAnswered = true;
  CString group;
  group.Format("%I64d", m_Groups[static_cast<size_t>(chosen)].groupId);
  const CString sep = kFieldSeparator;
  // If the main window is gone, nothing is sent and the window just closes.
  CWnd* main = m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd()) ? m_pMainWnd : nullptr;
  if (main != nullptr) {
    if (m_bPartner) {
      // The messages carry pointers to local strings. That works because SendMessage returns only
      // after the handler has finished; a handler must copy what it wants to keep.
      CString text = m_strText + sep + group + sep;
      CString key = m_strKey;
      main->SendMessage(WM_ADD_UNIT_FRIEND, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&key));
    } else if (m_nMode == 0) {
      CString key = m_strKey;
      main->SendMessage(WM_ADD_FRIEND, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&group));
    } else if (m_nMode == 1 || m_nMode == 2) {
      // With "|" standing for the separator, name Li, id 7, group 3 and account a1 give
      // "0|Li|7|3|a1||" in mode 1. Mode 2 with the text "hi" gives "1|Li|7|3|a1||hi|".
      CString request = CString(m_nMode == 2 ? "1" : "0") + sep + m_strName + sep + m_strId + sep + group + sep +
                        m_strAccount + sep + sep;
      if (m_nMode == 2) request += m_strText + sep;
      std::vector<CString> result;
      const LRESULT sent =
          main->SendMessage(WM_ADD_FRIEND_REQ, reinterpret_cast<WPARAM>(&request), reinterpret_cast<LPARAM>(&result));
      // The person hears whether the request went. A list left empty: the
      // main window sent nothing and has said why.
      if (sent != 0) {
        Say(kRequestFailed);
      } else if (!result.empty()) {
        Say(kRequestSent);
      }
    } else if (m_nMode == 3) {
      // No separator is put between the text and the group here, unlike in the partner form, so
      // the text has to bring its own: "9|" and group 3 give "9|3|".
      CString accepted = m_strText + group + sep;
      std::vector<CString> requester = {m_strAccount + sep + m_strId};
      const LRESULT agreed =
          main->SendMessage(WM_ACCEPT_FRIEND, reinterpret_cast<WPARAM>(&accepted), reinterpret_cast<LPARAM>(&requester));
      // Agreed, the friend shows in the group chosen; a failure is said.
      if (agreed != 0) Say(kAcceptFailed);
    }
  }
  // The handle may already be gone if the window was closed while a message was being handled.
  if (::IsWindow(GetSafeHwnd())) DestroyWindow();
}

void DispGroupInfoWnd::Say(const char* utf8) {
  MessageBox(platform::text::GbkText(utf8), GBK("提示"), MB_OK | MB_ICONINFORMATION);
}

// Tells the main window only if no answer was given before, then closes in either case.
void DispGroupInfoWnd::Cancel() {
  if (!m_bAnswered && m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd())) {
    CString key = m_strKey;
    m_pMainWnd->SendMessage(WM_CATEGORY_WND_CLOSED, reinterpret_cast<WPARAM>(&key), 0);
  }
  m_bAnswered = true;
  if (::IsWindow(GetSafeHwnd())) DestroyWindow();
}

void DispGroupInfoWnd::CloseWnd() { Cancel(); }

void DispGroupInfoWnd::DrawWnd(CDC& dc, const CRect& rect) {
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_font(dc, GetFont());
  dc.SetTextColor(kText);
  CRect title(12, 30, rect.right - 12, 50);
  const CString prompt = m_strName.IsEmpty() ? CString(GBK("选择好友分组：")) : GBK("把") + m_strName + GBK("添加到分组：");
  dc.DrawText(prompt, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

// Paints the names from the owner's m_Groups, not from the list's own strings. The whole area is
// filled first, so no old rows remain below the last one.
void DispGroupInfoWnd::GroupRows::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, skin::kWhite);
  ScopedSelect use_font(dc, m_owner.GetFont());
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(kText);
  const std::vector<UserGroupInfo>& groups = m_owner.m_Groups;
  if (groups.empty()) {
    CRect hint(client.left, client.top, client.right, client.top + kRowHeight);
    dc.DrawText(GBK(kNoGroupHint), &hint, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  const int chosen = GetCurSel();
  // Both bounds are needed: SetGroups changes m_Groups before ShowGroups refills the list, so the
  // two can differ in length for a while.
  for (int i = GetTopIndex(); i < GetCount() && i < static_cast<int>(groups.size()); ++i) {
    CRect line;
    // Stops at the first row that starts below the visible area; a row cut off by the lower edge
    // is still drawn.
    if (GetItemRect(i, &line) == LB_ERR || line.top >= client.bottom) break;
    dc.FillSolidRect(&line, i == chosen ? skin::kChosenRow : skin::kWhite);
    line.left += 6;
    dc.DrawText(groups[static_cast<size_t>(i)].name, &line, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
}

DispGroupInfoWnd* ShowGroupInfoWnd::CreateGroupInfoWnd(const std::list<UserGroupInfo*>& groups, CMemberInfo person,
                                                       CWnd* mainWnd, const CString& text, int mode, bool /*flag*/) {
  auto& windows = Windows();
  // Frees the objects of closed windows. A pointer returned earlier for such a window is invalid
  // from here on.
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [](const std::unique_ptr<DispGroupInfoWnd>& w) { return !::IsWindow(w->GetSafeHwnd()); }),
                windows.end());
  auto window = std::make_unique<DispGroupInfoWnd>(groups, person, mainWnd, text, mode);
  // Owned by the main window: it stays in front of it while the person
  // works there (adds the group he wants, say) and goes with it.
  const HWND owner = mainWnd != nullptr && ::IsWindow(mainWnd->GetSafeHwnd()) ? mainWnd->GetSafeHwnd() : nullptr;
  if (!window->CreateEx(0, "#32770", "", WS_POPUP | WS_CAPTION, 0, 0, DispGroupInfoWnd::kWidth,
                        DispGroupInfoWnd::kHeight, owner, 0)) {
    return nullptr;
  }
  // CreateEx does not start a dialog by itself, so the message that leads to OnInitDialog is sent
  // by hand.
  window->SendMessage(WM_INITDIALOG, 0, 0);
  // Only the unique_ptr moves, so the returned address stays good when the vector grows.
  windows.push_back(std::move(window));
  return windows.back().get();
}

DispGroupInfoWnd* ShowGroupInfoWnd::CreatePartnerGroupWnd(const std::list<define_by_wmk::BusinessGroupInfo*>& groups,
                                                          const std::vector<CString>& keys, CWnd* mainWnd,
                                                          const CString& text, int mode, bool flag, int /*kind*/) {
  // A std::list keeps its elements in place, so the pointers taken from rows.back() survive later
  // insertions.
  std::list<UserGroupInfo> rows;
  std::list<UserGroupInfo*> pointers;
  for (const define_by_wmk::BusinessGroupInfo* group : groups) {
    if (group == nullptr) continue;
    rows.push_back(UserGroupInfo{group->groupId, group->name});
    pointers.push_back(&rows.back());
  }
  DispGroupInfoWnd* window = CreateGroupInfoWnd(pointers, CMemberInfo(), mainWnd, text, mode, flag);
  // Replaces the key the constructor built from the blank person; with no keys it becomes empty.
  if (window != nullptr) window->SetPartnerForm(keys.empty() ? CString() : keys.front());
  return window;
}

// Destroys the windows directly instead of calling Cancel, so Cancel's notice to the main window
// is not sent.
void ShowGroupInfoWnd::FreeAll() {
  for (auto& window : Windows()) {
    if (::IsWindow(window->GetSafeHwnd())) window->DestroyWindow();
  }
  Windows().clear();
}
