/*
 * Keeps an organisation's departments, members and account states in tables and shows them in a
 * modal dialog as a tree beside a member list. Data handed over or pushed is stored under m_lock,
 * and a change to what is shown posts kRefill. Refill then runs on the window's thread, turns the
 * tables into display lines and loads both list boxes. Painting reads those lines without the
 * lock, so they must stay with that thread. Requests travel the other way, through the main window
 * that SetLogUserInfo recorded, so that call has to come before SendRequest.
 */
#include "outside/Ossander/manage_main_form.h"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "protocol/window_messages.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/scrolled_list.h"

namespace {

constexpr int kMargin = 12;
constexpr int kTop = 36;
constexpr int kTreeWidth = 190;
// A list is 335 pixels high (60 to 395), so fifteen whole rows fit before scrolling starts.
constexpr int kRowHeight = 22;
constexpr int kHeaderHeight = 24;
constexpr int kFooter = 44;
// The form's own: the tables changed, the lists are made anew.
constexpr UINT kRefill = WM_USER + 0x7000;
constexpr UINT kOneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
struct Column {
  const char* caption;  // UTF-8
  int width;            // 0: the rest
};
// PaintMember fills its cells by position, so its texts must keep this order and count. The zero
// width works for the last column alone, because the next x is found by adding the widths.
constexpr Column kColumns[] = {{"姓名", 110}, {"工号", 70}, {"部门", 140}, {"状态", 0}};
using skin::org_form::kFrame;
using skin::org_form::kHeaderBk;
using skin::org_form::kSelected;
using skin::org_form::kText;
using skin::org_form::kDetail;
using skin::org_form::kStopped;
using skin::org_form::kFolder;
using skin::org_form::kAlternateRow;

// Rows may be shorter than the documented columns; a missing field reads as empty. The empty
// string is static so that the returned reference stays valid.
const CString& Field(const ReplyRow& row, size_t index) {
  static const CString kEmpty;
  return index < row.size() ? row[index] : kEmpty;
}

std::vector<ReplyRow> Rows(const ReplyTable& table) {
  std::vector<ReplyRow> rows;
  for (int i = 0; i < table.GetSize(); ++i) rows.push_back(table.GetRow(i));
  return rows;
}

std::mutex g_logLock;
ossander::LogUserInfo g_log;  // GUARDED_BY(g_logLock)

}  // namespace

// The password is cleared from the stored copy, so no caller of GetLogUserInfo receives it. The
// two pointers are borrowed: call again with nulls before their objects go away.
void SetLogUserInfo(const define_by_wmk::UserSelfInfo& self, Dorvane* userDb, CWnd* mainWnd, int mode) {
  std::lock_guard<std::mutex> hold(g_logLock);
  g_log.self = self;
  g_log.self.ClearSignInPassword();
  g_log.userDb = userDb;
  g_log.mainWnd = mainWnd;
  g_log.mode = mode;
}

// Returns a copy, so the caller works on it with the lock already released.
ossander::LogUserInfo ossander::GetLogUserInfo() {
  std::lock_guard<std::mutex> hold(g_logLock);
  return g_log;
}

ManageMainForm::ManageMainForm(CWnd* parent) : ZqBaseDlg(0, parent) {
  for (HANDLE& event : data_events_) event = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  m_bMinBox = FALSE;
  m_bMaxBox = FALSE;
  OnCommandId(kCloseButton, [this] { CloseWnd(); });
  // Esc reaches a dialog as IDCANCEL, so it closes the form just as the button does.
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
  OnMessage(kRefill, [this](WPARAM, LPARAM) -> LRESULT {
    Refill();
    return 0;
  });
  OnControl(LBN_SELCHANGE, kDepartmentList, [this] {
    // With no current selection this is LB_ERR (-1), which is treated like row 0 and shows all
    // members. Department rows sit one below their index in m_TreeLines: row 3 is m_TreeLines[2].
    const int row = m_DepartmentList.GetCurSel();
    // Row 0 is "全部成员".
    SelectDepartment(row <= 0 || row > static_cast<int>(m_TreeLines.size()) ? CString()
                                                                             : m_TreeLines[row - 1].id);
  });
  // wParam is a borrowed pointer to the sender's field list, so these messages must be sent, not
  // posted: the list has to outlive the handler. A null pointer is ignored.
  for (UINT push : {WM_ORG_EMPLOYEE_ADDED, WM_ORG_EMPLOYEE_CHANGED, WM_ORG_DEPT_ADDED_PUSH, WM_ORG_DEPT_CHANGED_PUSH,
                    WM_ORG_DEPT_DELETED_PUSH, WM_ORG_EMPLOYEE_MOVED}) {
    OnMessage(push, [this, push](WPARAM wParam, LPARAM) -> LRESULT {
      if (const auto* fields = reinterpret_cast<const std::vector<CString>*>(wParam)) ApplyOrgPush(push, *fields);
      return 0;
    });
  }
}

ManageMainForm::~ManageMainForm() {
  for (HANDLE event : data_events_) ::CloseHandle(event);
}

void ManageMainForm::SetAllDepartments(const ReplyTable& table) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_Departments = Rows(table);
  }
  AskRefill();
}

void ManageMainForm::SetAllMembers(const ReplyTable& table) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_Members = Rows(table);
  }
  AskRefill();
}

// Purviews appear nowhere in the window, so no refill is asked for.
void ManageMainForm::SetPurviews(const ReplyTable& table) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_Purviews = Rows(table);
}

void ManageMainForm::SetMemberState(const ReplyTable& table) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // The new table replaces all earlier states, including those set by ManageformWdn_ReFlash. If
    // a person occurs twice, the later row wins.
    m_States.clear();
    for (int i = 0; i < table.GetSize(); ++i) m_States[table.FieldAt(i, 0)] = table.FieldAt(i, 1);
  }
  AskRefill();
}

void ManageMainForm::ManageformWdn_ReFlash(const CString& id, int value) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    CString state;
    state.Format("%d", value);
    m_States[id] = state;
  }
  AskRefill();
}

void ManageMainForm::ApplyOrgPush(UINT message, const std::vector<CString>& fields) {
  // Field n of the push (counted from 1).
  auto f = [&fields](size_t n) { return n - 1 < fields.size() ? fields[n - 1] : CString(); };
  // This lookup and the next read the tables, so they may be called only while m_lock is held.
  // Their iterators must not be used after a push_back or erase on the same table.
  auto department = [this](const CString& id) {
    return std::find_if(m_Departments.begin(), m_Departments.end(),
                        [&](const ReplyRow& d) { return Field(d, 1) == id; });
  };
  auto member = [this](const CString& id) {
    return std::find_if(m_Members.begin(), m_Members.end(), [&](const ReplyRow& m) { return Field(m, 2) == id; });
  };
  auto set = [](ReplyRow& row, size_t index, const CString& value) {
    // A short row is widened with empty fields first, so writing column 6 of a five-field row is
    // valid.
    if (row.size() <= index) row.resize(index + 1);
    row[index] = value;
  };
  {
    std::lock_guard<std::mutex> hold(m_lock);
    switch (message) {
      case WM_ORG_EMPLOYEE_ADDED: {  // 1 id, 3 name, 4 gender, 13 number, 15 department
        // Dropped when the id is empty or already listed, or the department is unknown: person 600
        // sent for department 99 adds nothing if 99 is not held.
        if (f(1).IsEmpty() || member(f(1)) != m_Members.end() || department(f(15)) == m_Departments.end()) break;
        // The push handling takes no enterprise from the fields; it is copied from the first
        // member, or left empty when there is none yet.
        const CString enterprise = m_Members.empty() ? CString() : Field(m_Members.front(), 4);
        m_Members.push_back({f(3), f(13), f(1), f(15), enterprise, "0", f(4)});
        break;
      }
      case WM_ORG_EMPLOYEE_CHANGED: {  // 1 id, 2 name, 3 gender, 13 number
        // Name, number and gender are overwritten even when the push carries them empty.
        // Department, enterprise and state stay as they were.
        auto m = member(f(1));
        if (m == m_Members.end()) break;
        set(*m, 0, f(2));
        set(*m, 1, f(13));
        set(*m, 6, f(3));
        break;
      }
      case WM_ORG_DEPT_ADDED_PUSH: {  // 1 id, 3 parent, 4 name
        // A department that is its own parent is refused because DepartmentLines could never place
        // it: its parent is listed, so it is not a top one, and nothing else leads to it.
        if (f(1).IsEmpty() || f(1) == f(3) || department(f(1)) != m_Departments.end()) break;
        const CString company = m_Departments.empty() ? CString() : Field(m_Departments.front(), 3);
        m_Departments.push_back({f(4), f(1), f(3), company});
        break;
      }
      case WM_ORG_DEPT_CHANGED_PUSH: {  // 2 id, 3 name
        auto d = department(f(2));
        if (d != m_Departments.end()) set(*d, 0, f(3));
        break;
      }
      case WM_ORG_DEPT_DELETED_PUSH: {  // 2 id
        auto d = department(f(2));
        // Just this row goes. Its children turn into top departments at the next refill, and its
        // members stay in the table with an empty department name.
        if (d != m_Departments.end()) m_Departments.erase(d);
        break;
      }
      case WM_ORG_EMPLOYEE_MOVED: {  // 2 new department, 3 id
        auto m = member(f(3));
        if (m != m_Members.end() && department(f(2)) != m_Departments.end()) set(*m, 3, f(2));
        break;
      }
      default:
        break;
    }
  }
  AskRefill();
}

void ManageMainForm::SetOpRet(std::vector<CString>* result, const ReplyRow& row) {
  if (result != nullptr) result->insert(result->end(), row.begin(), row.end());
}

std::vector<ReplyRow> ManageMainForm::GetDepartments() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_Departments;
}

std::vector<ReplyRow> ManageMainForm::GetMembers() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_Members;
}

std::vector<ReplyRow> ManageMainForm::GetPurviews() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_Purviews;
}

// A state from the table or from ManageformWdn_ReFlash takes precedence over column 5 of the
// member row. Refill applies the same order, so keep the two in step.
CString ManageMainForm::GetMemberState(const CString& id) const {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_States.find(id);
  if (found != m_States.end()) return found->second;
  for (const ReplyRow& member : m_Members)
    if (Field(member, 2) == id) return Field(member, 5);
  return CString();
}

void ManageMainForm::SelectDepartment(const CString& id) {
  // Compared before the assignment below, since `id` may differ only from the old value. Without a
  // window the choice is just remembered, and the Refill in OnInitDialog applies it.
  const bool changed = id != m_strSelectedDepartment;
  m_strSelectedDepartment = id;
  if (m_MemberList.GetSafeHwnd() == nullptr) return;
  // Refill restores the top row it finds; emptying the list first makes that row 0.
  if (changed) m_MemberList.ResetContent();  // the new department's members from the top
  Refill();
}

CRect ManageMainForm::RowRect(const CListBox& list, int row) const { return ListRowRect(list, row); }

// Posting lets other threads ask without touching the list boxes themselves. Before the window
// exists nothing is posted, and OnInitDialog fills the lists from whatever has been stored by
// then.
void ManageMainForm::AskRefill() {
  if (::IsWindow(GetSafeHwnd())) ::PostMessage(GetSafeHwnd(), kRefill, 0, 0);
}

void ManageMainForm::Refill() {
  if (m_DepartmentList.GetSafeHwnd() == nullptr || m_MemberList.GetSafeHwnd() == nullptr) return;
  {
    // The lock covers just the building of the display lines; the list boxes are filled afterwards
    // from those copies.
    std::lock_guard<std::mutex> hold(m_lock);
    m_TreeLines = DepartmentLines();
    m_nDepartmentCount = static_cast<int>(m_Departments.size());
    std::map<CString, CString> departmentNames;
    for (const ReplyRow& d : m_Departments) departmentNames[Field(d, 1)] = Field(d, 0);
    m_MemberLines.clear();
    m_nStoppedCount = 0;
    for (const ReplyRow& member : m_Members) {
      // Matches the department itself, not those below it: with 12 under 11, selecting 11 leaves
      // out the members of 12.
      if (!m_strSelectedDepartment.IsEmpty() && Field(member, 3) != m_strSelectedDepartment) continue;
      // Looked up here instead of through GetMemberState, which would lock the non-recursive
      // m_lock a second time.
      auto state = m_States.find(Field(member, 2));
      const CString stateText = state != m_States.end() ? state->second : Field(member, 5);
      // An empty state converts to 0 and so counts as not stopped.
      const bool stopped = atoi(stateText.GetString()) == kStoppedState;
      if (stopped) ++m_nStoppedCount;
      // operator[] yields an empty name for a department id that is not listed.
      m_MemberLines.push_back({Field(member, 0), Field(member, 1), departmentNames[Field(member, 3)], stopped});
    }
  }
  // Each list keeps where it was scrolled to.
  auto fill = [](CListBox& list, const std::vector<CString>& texts, int selected) {
    // Must be read before ResetContent, which sends the list back to its top.
    const int top = list.GetTopIndex();
    list.ResetContent();
    for (const CString& text : texts) list.SetItemHeight(list.AddString(text), kRowHeight);
    list.SetTopIndex(top);
    if (selected >= 0) list.SetCurSel(selected);
    list.Invalidate();
  };
  std::vector<CString> texts = {GBK("全部成员")};
  int selected = 0;
  for (size_t i = 0; i < m_TreeLines.size(); ++i) {
    texts.push_back(m_TreeLines[i].name);
    // Shifted by one for the "全部成员" row, which also stays selected when no department matches.
    if (m_TreeLines[i].id == m_strSelectedDepartment) selected = static_cast<int>(i) + 1;
  }
  // SetCurSel inside fill scrolls the selected row into view. Putting the position back afterwards
  // keeps a refill from moving a tree the user has scrolled elsewhere.
  const int treeTop = m_DepartmentList.GetTopIndex();
  fill(m_DepartmentList, texts, selected);
  m_DepartmentList.SetTopIndex(treeTop);
  texts.clear();
  for (const MemberLine& m : m_MemberLines) texts.push_back(m.name);
  fill(m_MemberList, texts, -1);
  // The status line is drawn by the form, not by the lists, so the form needs repainting too.
  Invalidate();
}

// `payload` is this call's own copy, and SendMessage returns after the handler has finished, so
// both addresses stay valid throughout. The login record's lock is not held meanwhile, so the
// handler may call GetLogUserInfo.
LRESULT ManageMainForm::SendRequest(UINT message, CString payload, std::vector<CString>& result) {
  CWnd* main = ossander::GetLogUserInfo().mainWnd;
  if (main == nullptr || !::IsWindow(main->GetSafeHwnd())) return -1;
  return main->SendMessage(message, reinterpret_cast<WPARAM>(&payload), reinterpret_cast<LPARAM>(&result));
}

std::vector<ManageMainForm::Line> ManageMainForm::DepartmentLines() const {
  // Children under their parent, in the order they came; a department whose
  // parent is not listed is a top one.
  std::set<CString> ids;
  for (const ReplyRow& d : m_Departments) ids.insert(Field(d, 1));
  std::vector<Line> lines;
  // Each id is placed once, so repeated rows give one line and the recursion ends.
  std::set<CString> placed;
  // Walks depth first; an empty `parent` asks for the top departments. For 10 and 11 with parent
  // -1 and 12 with parent 11, the lines are 10 at depth 0, 11 at depth 0, then 12 at depth 1.
  std::function<void(const CString&, int)> add = [&](const CString& parent, int depth) {
    for (const ReplyRow& d : m_Departments) {
      const CString& id = Field(d, 1);
      const bool top = ids.count(Field(d, 2)) == 0;
      if ((parent.IsEmpty() ? top : Field(d, 2) == parent) && placed.insert(id).second) {
        lines.push_back({id, Field(d, 0), depth});
        add(id, depth + 1);
      }
    }
  };
  add(CString(), 0);
  return lines;
}

// Gives (12, 60, 202, 396); the header band occupies the 24 pixels above it.
CRect ManageMainForm::TreeRect() const {
  return CRect(kMargin, kTop + kHeaderHeight, kMargin + kTreeWidth, kHeight - kFooter);
}

CRect ManageMainForm::ListRect() const {
  return CRect(kMargin + kTreeWidth + 10, kTop + kHeaderHeight, kWidth - kMargin, kHeight - kFooter);
}

BOOL ManageMainForm::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("组织架构管理"));
  m_CloseButton.Create(GBK("关闭"), WS_VISIBLE | BS_PUSHBUTTON,
                       CRect(kWidth - kMargin - 76, kHeight - 36, kWidth - kMargin, kHeight - 10), this,
                       kCloseButton);
  m_CloseButton.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  // The lists inside their frames.
  for (auto [list, place, id, style] :
       {std::make_tuple(&m_DepartmentList, TreeRect(), kDepartmentList, static_cast<DWORD>(LBS_NOTIFY)),
        std::make_tuple(&m_MemberList, ListRect(), kMemberList, static_cast<DWORD>(0))}) {
    // Inset by a pixel so the frame drawn by DrawWnd stays visible; the top needs none, as the
    // header lies above. LBS_NOTIFY is what makes the tree report LBN_SELCHANGE; the member list's
    // selection has no effect, so it goes without.
    CreateScrolledList(*list, *this, CRect(place.left + 1, place.top, place.right - 1, place.bottom - 1), id, style);
  }
  // Needs both lists created, and brings in data that arrived before there was a window.
  Refill();
  // The lower bound of 0 keeps the top left corner visible on a screen smaller than the form.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  return TRUE;
}

void ManageMainForm::PaintedRows::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, skin::kWhite);
  ScopedSelect use_font(dc, m_form.GetFont());
  dc.SetBkMode(TRANSPARENT);
  // Paints from the first visible row and stops at the first one below the client area, so the
  // cost does not grow with the list's length.
  for (int i = GetTopIndex(); i < GetCount(); ++i) {
    CRect row;
    if (GetItemRect(i, &row) == LB_ERR || row.top >= client.bottom) break;
    (m_form.*m_paint)(dc, i, row);
  }
}

void ManageMainForm::PaintDepartment(CDC& dc, int row, const CRect& place) const {
  const bool all = row == 0;
  // Refill replaces the lines before it reloads the list, so the list can briefly hold more rows
  // than there are lines.
  if (!all && row > static_cast<int>(m_TreeLines.size())) return;
  const Line* line = all ? nullptr : &m_TreeLines[static_cast<size_t>(row - 1)];
  // The highlight follows the form's selected id, not the list box's own selection.
  const bool selected = all ? m_strSelectedDepartment.IsEmpty() : line->id == m_strSelectedDepartment;
  if (selected) dc.FillSolidRect(&place, kSelected);
  // A small folder mark before the name.
  const int x = place.left + 7 + (all ? 0 : line->depth + 1) * 16;
  // x steps 16 pixels per level: row 0 starts at 7, a top department at 23, its child at 39. The
  // second, smaller rectangle is the folder's tab.
  dc.FillSolidRect(x, place.top + 7, 12, 9, kFolder);
  dc.FillSolidRect(x, place.top + 5, 5, 2, kFolder);
  CRect text(x + 18, place.top, place.right - 4, place.bottom);
  dc.SetTextColor(kText);
  dc.DrawText(all ? CString(GBK("全部成员")) : line->name, &text, kOneLine);
}

void ManageMainForm::PaintMember(CDC& dc, int row, const CRect& place) const {
  if (row >= static_cast<int>(m_MemberLines.size())) return;
  const MemberLine& m = m_MemberLines[static_cast<size_t>(row)];
  if (row % 2 == 1) dc.FillSolidRect(&place, kAlternateRow);
  const CString texts[] = {m.name, m.number, m.department, m.stopped ? GBK("已停用") : GBK("正常")};
  // The list lies one pixel inside its frame, so 7 here lines up with the header's 8.
  int x = place.left + 7;
  for (size_t c = 0; c < 4; ++c) {
    // Ends six pixels short of the next column, so a shortened text does not touch its neighbour;
    // the last cell runs to the row's edge.
    CRect cell(x, place.top, kColumns[c].width > 0 ? x + kColumns[c].width - 6 : place.right - 4, place.bottom);
    dc.SetTextColor(c == 3 ? (m.stopped ? kStopped : kDetail) : kText);
    dc.DrawText(texts[c], &cell, kOneLine);
    x += kColumns[c].width;
  }
}

void ManageMainForm::DrawWnd(CDC& dc, const CRect&) {
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_font(dc, GetFont());
  CBrush frame(kFrame);
  // The headers and frames; the lists draw their rows.
  const CRect tree = TreeRect();
  CRect treeHeader(tree.left, kTop, tree.right, tree.top);
  dc.FillSolidRect(&treeHeader, kHeaderBk);
  dc.SetTextColor(kText);
  CRect headerText = treeHeader;
  headerText.left += 8;
  dc.DrawText(CString(GBK("组织架构")), &headerText, kOneLine);
  CRect treeFrame(tree.left, kTop, tree.right, tree.bottom);
  dc.FrameRect(&treeFrame, &frame);

  const CRect list = ListRect();
  CRect listHeader(list.left, kTop, list.right, list.top);
  dc.FillSolidRect(&listHeader, kHeaderBk);
  int x = list.left + 8;
  for (const Column& c : kColumns) {
    CRect cell(x, kTop, c.width > 0 ? x + c.width : list.right - 4, list.top);
    dc.SetTextColor(kText);
    dc.DrawText(CString(platform::text::GbkText(c.caption)), &cell, kOneLine);
    x += c.width;
  }
  CRect listFrame(list.left, kTop, list.right, list.bottom);
  dc.FrameRect(&listFrame, &frame);

  // The status line.
  CString status;
  // Departments are counted in total, but members and stopped accounts just for the current
  // selection. The cast is needed because %d expects an int, not a size_t.
  status.Format(GBK("部门 %d 个，成员 %d 人，已停用 %d 人"), m_nDepartmentCount,
                static_cast<int>(m_MemberLines.size()), m_nStoppedCount);
  // Ends at x 538, leaving 14 pixels before the close button at 552.
  CRect statusRect(kMargin, kHeight - 36, kWidth - kMargin - 90, kHeight - 10);
  dc.SetTextColor(kDetail);
  dc.DrawText(status, &statusRect, kOneLine);
}
