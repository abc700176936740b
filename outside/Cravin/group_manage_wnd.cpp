/*
 * Shows one group's data (mode 0) or its members (mode 1) and sends the user's changes to the
 * request window. Load fills the name, introduction and members from the store; ApplyRole then
 * fits the fields and buttons to the user's role, and Reload repeats both when the group changes.
 * Row i of the list stands for m_Members[i], so the two have to change together. A static list
 * owns the window objects, which outlive their system windows until a later Open or FreeAll drops
 * them. A change is shown locally only after the request returned 0.
 */
#include "outside/Cravin/group_manage_wnd.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>

#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/typed_field.h"
#include "outside/Cravin/invite_members_wnd.h"
#include "outside/Corbelin/scrolled_list.h"

namespace {

// Owns the window objects. A pointer obtained from Open holds until a later Open sweeps out the
// closed window, or until FreeAll.
std::vector<std::unique_ptr<GroupManageWnd>>& Windows() {
  static std::vector<std::unique_ptr<GroupManageWnd>> windows;
  return windows;
}

// An index past the end reads as empty text, so a short argument list or row needs no check of its
// own.
CString At(const std::vector<CString>& texts, size_t i) { return i < texts.size() ? texts[i] : CString(); }

// Any type other than "0" or "1", empty text included, reads as a plain member.
CString RoleText(const CString& type) {
  if (type == "0") return GBK("群主");
  if (type == "1") return GBK("管理员");
  return GBK("成员");
}

using skin::group_dialogs::kBand;
using skin::group_dialogs::kLabel;
using skin::group_dialogs::kText;
using skin::group_dialogs::kInternalGroup;
using skin::group_dialogs::kExternalGroup;
using skin::group_dialogs::kOwnerMark;

}  // namespace

GroupManageWnd::GroupManageWnd(Dorvane* db, const std::vector<CString>& args, int mode, CWnd* requestWnd)
    : ZqBaseDlg(0, nullptr), m_pDb(db), m_pRequestWnd(requestWnd), m_nMode(mode) {
  m_bMaxBox = FALSE;
  m_strName = At(args, 0);
  // A starting value: Load replaces it when it finds the user's own row among the members.
  m_nOwnType = std::atoi(At(args, 1));
  m_strNumber = At(args, 2);
  m_strKind = At(args, 3);
  m_strOwnAccount = At(args, 4);
  m_strOwnId = At(args, 5);
  OnCommandId(kSaveButton, [this] { Save(); });
  OnCommandId(kRoleButton, [this] { ToggleRole(); });
  OnCommandId(kRemoveButton, [this] { RemoveChosen(); });
  OnCommandId(kInviteButton, [this] { Invite(); });
  OnCommandId(kCloseButton, [this] { CloseWnd(); });
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
  OnMessage(kGoneMessage, &GroupManageWnd::OnGone);
}

// The members are cleared first, so without a store the list is empty, while name and introduction
// keep their values. An empty stored name does not replace the known one; an empty stored
// introduction does.
void GroupManageWnd::Load() {
  m_Members.clear();
  if (m_pDb == nullptr) return;
  ManageDb db(*m_pDb);
  std::vector<CString> key = {m_strNumber, m_strKind};
  if (db.ExeOrders(SO_GetDispGroupInfo, &key)) {
    const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
    if (rows != nullptr && !rows->empty()) {
      const auto& row = rows->front();
      if (!At(row, 0).IsEmpty()) m_strName = At(row, 0);
      m_strIntro = At(row, 1);
    }
  }
  // Filled anew, so the second order does not depend on what the first left in the key.
  key = {m_strNumber, m_strKind};
  if (db.ExeOrders(SO_GetSureGroupPersonInfo, &key)) {
    if (const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet())) {
      for (const auto& row : *rows) {
        // Column 7 is read below, so a row needs at least eight columns; a shorter one is left
        // out.
        if (row.size() <= 7) continue;
        Member member{row[0], row[1], row[5], row[6]};
        const int state = std::atoi(row[7]);
        // On line, busy and away count as on line, as the group's count does.
        member.online = state >= 1 && state <= 3;
        // The user's own row holds his role as it is now.
        if (member.id == m_strOwnId && member.account == m_strOwnAccount) m_nOwnType = std::atoi(member.type);
        m_Members.push_back(member);
      }
    }
  }
}

void GroupManageWnd::Reload() {
  // Chosen points into m_Members, which Load clears, so the id is copied out first and the pointer
  // is not used after Load.
  const Member* chosen = Chosen();
  const CString chosenId = chosen != nullptr ? chosen->id : CString();
  const CString oldName = m_strName;
  const CString oldIntro = m_strIntro;
  Load();
  // A field the user has not typed into shows the group's data as it is
  // now; what he typed stays his.
  for (auto [field, before, now] : {std::tuple{&m_NameEdit, oldName, m_strName},
                                    std::tuple{&m_IntroEdit, oldIntro, m_strIntro}}) {
    CString shown;
    field->GetWindowText(shown);
    // With "A" stored before and "B" now, a field showing "A" turns to "B", while one showing "Ax"
    // is kept. An unchanged value is not written again, which would reset the cursor in the field.
    if (shown == before && before != now) field->SetWindowText(now);
  }
  SetWindowText((m_nMode == 0 ? GBK("群资料 - ") : GBK("成员管理 - ")) + m_strName);
  ResetMemberRows(chosenId);
  ApplyRole();
  Invalidate();
}

// Rebuilds the rows in the order of m_Members, which painting and Chosen rely on. The old scroll
// position comes back only if that row still exists. The choice is restored by id, since the
// member may now sit in another row; if he has left, no row is chosen.
void GroupManageWnd::ResetMemberRows(const CString& chosenId) {
  const int top = m_Rows.GetTopIndex();
  m_Rows.ResetContent();
  for (const Member& member : m_Members) m_Rows.SetItemHeight(m_Rows.AddString(member.name), kRowHeight);
  if (top > 0 && top < m_Rows.GetCount()) m_Rows.SetTopIndex(top);
  if (!chosenId.IsEmpty()) ChooseMember(chosenId);
  m_Rows.Invalidate();
}

// Needs the two edits to exist already. It may run again at any change of role: buttons that are
// still wanted stay as they are.
void GroupManageWnd::ApplyRole() {
  // The name and the introduction are saved from the group's data only, by
  // an owner or a manager; wherever they cannot be saved they are shown
  // read-only (still read and selected, not typed into).
  const bool saved = m_nMode == 0 && CanEdit();
  m_NameEdit.SetReadOnly(!saved);
  m_IntroEdit.SetReadOnly(!saved);
  const int top = kHeight - 40;
  // Creates a button only if it is wanted and absent, and destroys it only if it is unwanted and
  // present. Creating without the test would attach a second window to the same object.
  auto want = [this](ZqBtn& button, bool shown, const CString& text, const CRect& place, UINT id) {
    const bool made = button.GetSafeHwnd() != nullptr && ::IsWindow(button.GetSafeHwnd());
    if (shown && !made) button.Create(text, WS_VISIBLE | BS_PUSHBUTTON, place, this, id);
    if (!shown && made) button.DestroyWindow();
  };
  want(m_SaveButton, saved, GBK("保存"), CRect(kWidth - 164, top, kWidth - 92, top + 26), kSaveButton);
  // In mode 1 an owner (type 0) gets all three buttons below, a manager the first two, and a plain
  // member none.
  const bool manages = m_nMode == 1 && CanEdit();
  want(m_RemoveButton, manages, GBK("移出本群"), CRect(kWidth - 176, top, kWidth - 92, top + 26), kRemoveButton);
  want(m_InviteButton, manages, GBK("邀请成员"), CRect(148, top, 236, top + 26), kInviteButton);
  want(m_RoleButton, manages && m_nOwnType == 0, GBK("设为/取消管理员"), CRect(12, top, 140, top + 26), kRoleButton);
}

int GroupManageWnd::GetOnlineCount() const {
  return static_cast<int>(std::count_if(m_Members.begin(), m_Members.end(), [](const Member& m) { return m.online; }));
}

CString GroupManageWnd::SummaryText() const {
  CString line;
  // RoleText takes the type as the store writes it, so the number is turned back into decimal
  // text.
  const CString role = RoleText(CString(std::to_string(m_nOwnType).c_str()));
  line.Format(GBK("%s  成员 %d 人, 在线 %d 人  我是%s"), m_strKind == "1" ? GBK("内部群") : GBK("外部群"),
              static_cast<int>(m_Members.size()), GetOnlineCount(), role.GetString());
  return line;
}

// Runs through the WM_INITDIALOG that Open sends. Load comes before the controls, which are filled
// from its result, and ApplyRole comes last because it works on the edits.
BOOL GroupManageWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  Load();
  SetWindowText((m_nMode == 0 ? GBK("群资料 - ") : GBK("成员管理 - ")) + m_strName);
  // Centres the window; max keeps its top left corner on the screen when the screen is smaller
  // than the window.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  const DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  m_NameEdit.CreateEx(0, "EDIT", "", edit, CRect(84, 104, kWidth - 16, 128), this, kNameEdit);
  m_IntroEdit.CreateEx(0, "EDIT", "", edit, CRect(84, 136, kWidth - 16, 160), this, kIntroEdit);
  for (ZqEdt* field : {&m_NameEdit, &m_IntroEdit})
    field->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  m_NameEdit.SetWindowText(m_strName);
  m_IntroEdit.SetWindowText(m_strIntro);
  const int top = kHeight - 40;
  CreateScrolledList(m_Rows, *this, CRect(16, kMemberTop, kWidth - 16, top - 12), kMemberList);
  // Rows are added in the order of m_Members, so a row number can be used as an index into it.
  for (const Member& member : m_Members) m_Rows.SetItemHeight(m_Rows.AddString(member.name), kRowHeight);
  m_CloseButton.Create(GBK("关闭"), WS_VISIBLE | BS_PUSHBUTTON, CRect(kWidth - 84, top, kWidth - 12, top + 26), this,
                       kCloseButton);
  ApplyRole();
  return TRUE;
}

// The labels are painted, not controls: their top and bottom (104 to 128, 136 to 160) repeat those
// of the edits in OnInitDialog and have to move with them. The band starts at 28, below the
// default caption height of 25.
void GroupManageWnd::DrawWnd(CDC& dc, const CRect& rect) {
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_font(dc, GetFont());
  // The head: the group's picture, name, number and kind.
  dc.FillSolidRect(CRect(0, 28, rect.right, 92), kBand);
  const bool internal = m_strKind == "1";
  dc.FillSolidRect(CRect(16, 38, 60, 82), internal ? kInternalGroup : kExternalGroup);
  dc.SetTextColor(skin::kWhite);
  CRect logo(16, 38, 60, 82);
  dc.DrawText(GBK("群"), &logo, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  dc.SetTextColor(kText);
  CRect title(72, 40, rect.right - 12, 60);
  dc.DrawText(m_strName + "(" + m_strNumber + ")", &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  const CString line = SummaryText();
  dc.SetTextColor(kLabel);
  CRect sub(72, 62, rect.right - 12, 82);
  dc.DrawText(line, &sub, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  // The data's labels beside their fields.
  CRect nameLabel(16, 104, 80, 128);
  dc.DrawText(GBK("群名称"), &nameLabel, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  CRect introLabel(16, 136, 80, 160);
  dc.DrawText(GBK("群简介"), &introLabel, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  // The members.
  CRect head(16, kMemberTop - 28, rect.right - 16, kMemberTop - 4);
  dc.SetTextColor(kText);
  CString count;
  count.Format(GBK("群成员 (%d)"), static_cast<int>(m_Members.size()));
  dc.DrawText(count, &head, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

CRect GroupManageWnd::RowRect(int row) const { return ListRowRect(m_Rows, row); }

void GroupManageWnd::MemberRows::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, skin::kWhite);
  ScopedSelect use_font(dc, m_owner.GetFont());
  dc.SetBkMode(TRANSPARENT);
  const std::vector<Member>& members = m_owner.m_Members;
  const int chosen = GetCurSel();
  // Bounded by the list and by the vector, because their counts differ for a moment, for instance
  // between Load and the rebuilding of the rows.
  for (int i = GetTopIndex(); i < GetCount() && i < static_cast<int>(members.size()); ++i) {
    CRect row;
    // The rows run downwards, so the first one below the client area ends the loop.
    if (GetItemRect(i, &row) == LB_ERR || row.top >= client.bottom) break;
    const Member& member = members[static_cast<size_t>(i)];
    // The chosen colour wins over the stripes. The stripe follows the row's index, not its place
    // on the screen, so a member keeps his colour while the list scrolls.
    dc.FillSolidRect(&row, i == chosen ? skin::kChosenRow : (i % 2 == 0 ? skin::kWhite : skin::kAlternateRow));
    CRect name = row;
    name.left += 8;
    dc.SetTextColor(kText);
    dc.DrawText(member.name, &name, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    CRect role = row;
    role.right -= 8;
    dc.SetTextColor(member.type == "2" ? kLabel : kOwnerMark);
    dc.DrawText(RoleText(member.type), &role, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  }
}

// Destroys the system window only; the object stays in Windows() for the next Open or FreeAll to
// free. A second call does nothing.
void GroupManageWnd::CloseWnd() {
  if (::IsWindow(GetSafeHwnd())) DestroyWindow();
}

// Takes the first member with this id and reads the choice back, so true means that the list
// really holds it. False when the id is not among the members.
bool GroupManageWnd::ChooseMember(const CString& id) {
  for (size_t i = 0; i < m_Members.size(); ++i) {
    if (m_Members[i].id == id) {
      m_Rows.SetCurSel(static_cast<int>(i));
      return m_Rows.GetCurSel() == static_cast<int>(i);
    }
  }
  return false;
}

// Null before the list is created, when nothing is chosen, or when the row has no member. The
// pointer is good until m_Members next changes.
const GroupManageWnd::Member* GroupManageWnd::Chosen() const {
  const int chosen = m_Rows.GetSafeHwnd() != nullptr ? m_Rows.GetCurSel() : -1;
  return chosen >= 0 && chosen < static_cast<int>(m_Members.size()) ? &m_Members[static_cast<size_t>(chosen)]
                                                                    : nullptr;
}

// Returns -1 so that a caller can tell the user and fail in one statement.
LRESULT GroupManageWnd::Refuse(const CString& why) {
  ::MessageBox(GetSafeHwnd(), why, GBK("提示"), MB_OK | MB_ICONWARNING);
  return -1;
}

// Gives -1 when there is no request window. The callers take 0 as success and anything else as
// failure. The text is a local whose address is passed, so the message has to be sent, not posted.
LRESULT GroupManageWnd::Request(UINT message, CString text) {
  if (m_pRequestWnd == nullptr || !::IsWindow(m_pRequestWnd->GetSafeHwnd())) return -1;
  return m_pRequestWnd->SendMessage(message, reinterpret_cast<WPARAM>(&text), 0);
}

// The checks run before anything is sent. On failure the typed text stays in the fields and
// m_strName and m_strIntro keep the old values, so a later Reload still sees the text as typed by
// the user.
LRESULT GroupManageWnd::Save() {
  if (!CanEdit()) return Refuse(GBK("只有群主和管理员可以修改群资料。"));
  CString name;
  CString intro;
  m_NameEdit.GetWindowText(name);
  m_IntroEdit.GetWindowText(intro);
  if (name.IsEmpty()) return Refuse(GBK("群名称不能为空。"));
  if (typed_field::RefusedInQuestionForm(this, &m_NameEdit, name, GBK("群名称")) ||
      typed_field::Refused(this, &m_IntroEdit, intro, GBK("群简介")))
    return -1;
  const LRESULT result = MembersOp(1, name, intro, "", "");
  if (result != 0) return Refuse(GBK("保存群资料失败，请稍后再试。"));
  // Once these match the fields, the next Reload counts the fields as untouched and lets them
  // follow the store again.
  m_strName = name;
  m_strIntro = intro;
  SetWindowText(GBK("群资料 - ") + m_strName);
  Invalidate();
  return result;
}

LRESULT GroupManageWnd::ToggleRole() {
  if (m_nOwnType != 0) return Refuse(GBK("只有群主可以设置管理员。"));
  const Member* member = Chosen();
  if (member == nullptr) return Refuse(GBK("请先选择一个成员。"));
  if (member->type == "0") return Refuse(GBK("群主的身份不能更改。"));
  // A manager ("1") becomes a member ("2"); a member becomes a manager. The owner was refused
  // above.
  const CString type = member->type == "1" ? "2" : "1";
  const CString sep = kFieldSeparator;
  const LRESULT result =
      Request(WM_GROUP_OP_2339, m_strKind + sep + m_strNumber + sep + type + sep + member->account + sep + member->id + sep);
  if (result != 0) return Refuse(GBK("设置管理员失败，请稍后再试。"));
  // The new role is entered in m_Members directly, so the list shows it without another read of
  // the store.
  m_Members[static_cast<size_t>(m_Rows.GetCurSel())].type = type;
  m_Rows.Invalidate();
  return result;
}

LRESULT GroupManageWnd::RemoveChosen() {
  if (!CanEdit()) return Refuse(GBK("只有群主和管理员可以移出成员。"));
  const Member* member = Chosen();
  if (member == nullptr) return Refuse(GBK("请先选择一个成员。"));
  // The owner stays; a manager removes members only.
  if (member->id == m_strOwnId) return Refuse(GBK("不能移出自己。"));
  if (member->type == "0") return Refuse(GBK("不能移出群主。"));
  // A manager (1) may remove a "2" but not another "1"; an owner (0) passes this test.
  if (m_nOwnType == 1 && member->type != "2") return Refuse(GBK("管理员只能移出普通成员。"));
  // The removals are a count and then account and id: one person "a" with id "7" gives 1?a?7. The
  // name and introduction go along as last known, not as typed.
  const LRESULT result = MembersOp(4, m_strName, m_strIntro, "", "1?" + member->account + "?" + member->id);
  if (result != 0) return Refuse(GBK("移出成员失败，请稍后再试。"));
  const int chosen = m_Rows.GetCurSel();
  // Member and row go at the same index, so the rows after them still match. The pointer from
  // Chosen is invalid from here on.
  m_Members.erase(m_Members.begin() + chosen);
  m_Rows.DeleteString(static_cast<UINT>(chosen));
  Invalidate();
  return result;
}

LRESULT GroupManageWnd::Invite() {
  if (m_nMode != 1 || !CanEdit()) return Refuse(GBK("只有群主和管理员可以邀请成员。"));
  std::set<CString> members;
  // The ids of the present members are handed to the invitation window along with the group's
  // name.
  for (const Member& member : m_Members) members.insert(member.id);
  InviteMembersWnd window(m_pDb, m_strOwnId, m_strName, members);
  if (window.DoModal() != IDOK) return -1;
  // The group may have gone while the invitation window was open.
  if (!::IsWindow(GetSafeHwnd()) || m_bGone) return -1;
  // Success does not touch m_Members; the new people appear once a Reload reads them from the
  // store.
  if (MembersOp(2, m_strName, m_strIntro, window.GetInvitees(), "") != 0)
    return Refuse(GBK("邀请成员失败，请稍后再试。"));
  return 0;
}

// The callers pass flags 1 to save the data, 2 to invite and 4 to remove. Of the two separators
// after the introduction, the first ends it and the second ends the empty note. A removal thus
// reads 4 SEP number SEP kind SEP name SEP introduction SEP SEP END END removals.
LRESULT GroupManageWnd::MembersOp(int flags, const CString& name, const CString& intro, const CString& invitees,
                                  const CString& removals) {
  const CString sep = kFieldSeparator;
  CString flagText;
  flagText.Format("%d", flags);
  return Request(WM_GROUP_MEMBERS_OP, flagText + sep + m_strNumber + sep + m_strKind + sep + name + sep + intro + sep +
                                          sep + kRecordEnd + invitees + kRecordEnd + removals);
}

GroupManageWnd* GroupManageWnd::Open(Dorvane* db, const std::vector<CString>& args, int mode, CWnd* requestWnd) {
  auto& windows = Windows();
  // Frees the objects whose system window is gone. This is done here because a window cannot free
  // its own object while one of its handlers is running.
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [](const std::unique_ptr<GroupManageWnd>& w) { return !::IsWindow(w->GetSafeHwnd()); }),
                windows.end());
  auto window = std::make_unique<GroupManageWnd>(db, args, mode, requestWnd);
  // Owned by the top-level window that asked (the main window): it stays in
  // front of it and goes with it.
  HWND owner = requestWnd != nullptr && ::IsWindow(requestWnd->GetSafeHwnd()) ? requestWnd->GetSafeHwnd() : nullptr;
  while (owner != nullptr && (::GetWindowLongPtr(owner, GWL_STYLE) & WS_CHILD) != 0) owner = ::GetParent(owner);
  // "#32770" is the system's dialog class. On failure the unique_ptr frees the object and nothing
  // enters the list.
  if (!window->CreateEx(0, "#32770", "", WS_POPUP | WS_CAPTION, 0, 0, kWidth, kHeight, owner, 0)) return nullptr;
  // No dialog template is used, so the message that runs OnInitDialog is sent by hand, before the
  // window is shown, so that it appears with its controls in place.
  window->SendMessage(WM_INITDIALOG, 0, 0);
  window->ShowWindow(SW_SHOW);
  windows.push_back(std::move(window));
  // The move hands over ownership only; the object keeps its address, also when the vector grows
  // later.
  return windows.back().get();
}

// Gives a separate list of pointers, so the callers' loops do not walk Windows() itself while they
// act on the windows.
std::vector<GroupManageWnd*> GroupManageWnd::OpenWindows() {
  std::vector<GroupManageWnd*> open;
  for (auto& window : Windows()) {
    if (::IsWindow(window->GetSafeHwnd())) open.push_back(window.get());
  }
  return open;
}

void GroupManageWnd::GroupChanged(const CString& number, const CString& kind) {
  for (GroupManageWnd* window : OpenWindows()) {
    // A number alone does not name a group; the kind has to match as well. A window already marked
    // gone is only waiting to close and is not reloaded.
    if (window->m_strNumber == number && window->m_strKind == kind && !window->m_bGone) window->Reload();
  }
}

void GroupManageWnd::GroupGone(const CString& number, const CString& kind, const CString& word) {
  for (GroupManageWnd* window : OpenWindows()) {
    // The m_bGone test keeps a repeated event from posting a second message and showing the word
    // twice.
    if (window->m_strNumber != number || window->m_strKind != kind || window->m_bGone) continue;
    // Nothing more goes out from it; the word and the close follow on the
    // window's own turn, not inside the event that brought them.
    window->m_bGone = true;
    window->m_strGoneWord = word;
    // Disabled at once, so the user can start nothing in the time before the posted message is
    // handled.
    window->EnableWindow(FALSE);
    window->PostMessage(kGoneMessage, 0, 0);
  }
}

LRESULT GroupManageWnd::OnGone(WPARAM, LPARAM) {
  ::MessageBox(GetSafeHwnd(), m_strGoneWord, GBK("提示"), MB_OK | MB_ICONINFORMATION);
  // Comes after the message box, which returns when the user has dismissed it.
  CloseWnd();
  return 0;
}

void GroupManageWnd::FreeAll() {
  for (auto& window : Windows()) {
    // The system windows are destroyed while their objects still exist, since destruction sends
    // messages to them; clear then frees the objects.
    if (::IsWindow(window->GetSafeHwnd())) window->DestroyWindow();
  }
  Windows().clear();
}
