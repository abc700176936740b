#include "outside/Ossander/manage_main_form.h"

#include <algorithm>
#include <functional>
#include <set>

#include "protocol/window_messages.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

constexpr int kMargin = 12;
constexpr int kTop = 36;
constexpr int kTreeWidth = 190;
constexpr int kRowHeight = 22;
constexpr int kHeaderHeight = 24;
constexpr int kFooter = 44;
using skin::org_form::kFrame;
using skin::org_form::kHeaderBk;
using skin::org_form::kSelected;
using skin::org_form::kText;
using skin::org_form::kDetail;
using skin::org_form::kStopped;
using skin::org_form::kFolder;
using skin::org_form::kAlternateRow;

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

void SetLogUserInfo(const define_by_wmk::UserSelfInfo& self, Dorvane* userDb, CWnd* mainWnd, int mode) {
  std::lock_guard<std::mutex> hold(g_logLock);
  g_log.self = self;
  g_log.self.ClearSignInPassword();
  g_log.userDb = userDb;
  g_log.mainWnd = mainWnd;
  g_log.mode = mode;
}

ossander::LogUserInfo ossander::GetLogUserInfo() {
  std::lock_guard<std::mutex> hold(g_logLock);
  return g_log;
}

ManageMainForm::ManageMainForm(CWnd* parent) : ZqBaseDlg(0, parent) {
  for (HANDLE& event : data_events_) event = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  m_bMinBox = FALSE;
  m_bMaxBox = FALSE;
  OnCommandId(kCloseButton, [this] { CloseWnd(); });
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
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
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

void ManageMainForm::SetAllMembers(const ReplyTable& table) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_Members = Rows(table);
  }
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

void ManageMainForm::SetPurviews(const ReplyTable& table) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_Purviews = Rows(table);
}

void ManageMainForm::SetMemberState(const ReplyTable& table) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_States.clear();
    for (int i = 0; i < table.GetSize(); ++i) m_States[table.FieldAt(i, 0)] = table.FieldAt(i, 1);
  }
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

void ManageMainForm::ManageformWdn_ReFlash(const CString& id, int value) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    CString state;
    state.Format("%d", value);
    m_States[id] = state;
  }
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

void ManageMainForm::ApplyOrgPush(UINT message, const std::vector<CString>& fields) {
  // Field n of the push (counted from 1).
  auto f = [&fields](size_t n) { return n - 1 < fields.size() ? fields[n - 1] : CString(); };
  auto department = [this](const CString& id) {
    return std::find_if(m_Departments.begin(), m_Departments.end(),
                        [&](const ReplyRow& d) { return Field(d, 1) == id; });
  };
  auto member = [this](const CString& id) {
    return std::find_if(m_Members.begin(), m_Members.end(), [&](const ReplyRow& m) { return Field(m, 2) == id; });
  };
  auto set = [](ReplyRow& row, size_t index, const CString& value) {
    if (row.size() <= index) row.resize(index + 1);
    row[index] = value;
  };
  {
    std::lock_guard<std::mutex> hold(m_lock);
    switch (message) {
      case WM_ORG_EMPLOYEE_ADDED: {  // 1 id, 3 name, 4 gender, 13 number, 15 department
        if (f(1).IsEmpty() || member(f(1)) != m_Members.end() || department(f(15)) == m_Departments.end()) break;
        const CString enterprise = m_Members.empty() ? CString() : Field(m_Members.front(), 4);
        m_Members.push_back({f(3), f(13), f(1), f(15), enterprise, "0", f(4)});
        break;
      }
      case WM_ORG_EMPLOYEE_CHANGED: {  // 1 id, 2 name, 3 gender, 13 number
        auto m = member(f(1));
        if (m == m_Members.end()) break;
        set(*m, 0, f(2));
        set(*m, 1, f(13));
        set(*m, 6, f(3));
        break;
      }
      case WM_ORG_DEPT_ADDED_PUSH: {  // 1 id, 3 parent, 4 name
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
  if (::IsWindow(GetSafeHwnd())) Invalidate();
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

CString ManageMainForm::GetMemberState(const CString& id) const {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_States.find(id);
  if (found != m_States.end()) return found->second;
  for (const ReplyRow& member : m_Members)
    if (Field(member, 2) == id) return Field(member, 5);
  return CString();
}

void ManageMainForm::SelectDepartment(const CString& id) {
  m_strSelectedDepartment = id;
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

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
  std::set<CString> placed;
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
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  return TRUE;
}

void ManageMainForm::OnLButtonDown(UINT flags, CPoint point) {
  const CRect tree = TreeRect();
  if (tree.PtInRect(point)) {
    std::vector<Line> lines;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      lines = DepartmentLines();
    }
    // Row 0 is "全部成员".
    const size_t row = static_cast<size_t>((point.y - tree.top) / kRowHeight);
    SelectDepartment(row == 0 || row > lines.size() ? CString() : lines[row - 1].id);
    return;
  }
  ZqBaseDlg::OnLButtonDown(flags, point);
}

void ManageMainForm::DrawWnd(CDC& dc, const CRect&) {
  std::lock_guard<std::mutex> hold(m_lock);
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_font(dc, GetFont());
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  CBrush frame(kFrame);

  // The department tree.
  const CRect tree = TreeRect();
  CRect treeHeader(tree.left, kTop, tree.right, tree.top);
  dc.FillSolidRect(&treeHeader, kHeaderBk);
  dc.SetTextColor(kText);
  CRect headerText = treeHeader;
  headerText.left += 8;
  dc.DrawText(CString(GBK("组织架构")), &headerText, oneLine);
  dc.FillSolidRect(&tree, skin::kWhite);
  std::map<CString, CString> departmentNames;
  for (const ReplyRow& d : m_Departments) departmentNames[Field(d, 1)] = Field(d, 0);
  const std::vector<Line> lines = DepartmentLines();
  auto treeRow = [&](int index, const CString& text, int depth, bool selected) {
    const int top = tree.top + index * kRowHeight;
    if (top + kRowHeight > tree.bottom) return;
    if (selected) dc.FillSolidRect(tree.left + 1, top, tree.Width() - 2, kRowHeight, kSelected);
    // A small folder mark before the name.
    const int x = tree.left + 8 + depth * 16;
    dc.FillSolidRect(x, top + 7, 12, 9, kFolder);
    dc.FillSolidRect(x, top + 5, 5, 2, kFolder);
    CRect text_rect(x + 18, top, tree.right - 4, top + kRowHeight);
    dc.SetTextColor(kText);
    dc.DrawText(text, &text_rect, oneLine);
  };
  treeRow(0, CString(GBK("全部成员")), 0, m_strSelectedDepartment.IsEmpty());
  for (size_t i = 0; i < lines.size(); ++i)
    treeRow(static_cast<int>(i) + 1, lines[i].name, lines[i].depth + 1, lines[i].id == m_strSelectedDepartment);
  CRect treeFrame(tree.left, kTop, tree.right, tree.bottom);
  dc.FrameRect(&treeFrame, &frame);

  // The member list.
  const CRect list = ListRect();
  CRect listHeader(list.left, kTop, list.right, list.top);
  dc.FillSolidRect(&listHeader, kHeaderBk);
  struct Column {
    const char* caption;
    int width;
  };
  static const Column kColumns[] = {{"姓名", 110}, {"工号", 70}, {"部门", 140}, {"状态", 0}};
  int x = list.left + 8;
  for (const Column& c : kColumns) {
    CRect cell(x, kTop, c.width > 0 ? x + c.width : list.right - 4, list.top);
    dc.SetTextColor(kText);
    dc.DrawText(CString(platform::text::GbkText(c.caption)), &cell, oneLine);
    x += c.width;
  }
  dc.FillSolidRect(&list, skin::kWhite);
  int shown = 0;
  int stopped = 0;
  for (const ReplyRow& member : m_Members) {
    if (!m_strSelectedDepartment.IsEmpty() && Field(member, 3) != m_strSelectedDepartment) continue;
    auto state = m_States.find(Field(member, 2));
    const CString stateText = state != m_States.end() ? state->second : Field(member, 5);
    const bool isStopped = atoi(stateText.GetString()) == kStoppedState;
    if (isStopped) ++stopped;
    const int top = list.top + shown * kRowHeight;
    ++shown;
    if (top + kRowHeight > list.bottom) continue;
    if (shown % 2 == 0) dc.FillSolidRect(list.left + 1, top, list.Width() - 2, kRowHeight, kAlternateRow);
    const CString texts[] = {Field(member, 0), Field(member, 1), departmentNames[Field(member, 3)],
                             isStopped ? GBK("已停用") : GBK("正常")};
    int cx = list.left + 8;
    for (size_t c = 0; c < 4; ++c) {
      CRect cell(cx, top, kColumns[c].width > 0 ? cx + kColumns[c].width - 6 : list.right - 4, top + kRowHeight);
      dc.SetTextColor(c == 3 ? (isStopped ? kStopped : kDetail) : kText);
      dc.DrawText(texts[c], &cell, oneLine);
      cx += kColumns[c].width;
    }
  }
  CRect listFrame(list.left, kTop, list.right, list.bottom);
  dc.FrameRect(&listFrame, &frame);

  // The status line.
  CString status;
  status.Format(GBK("部门 %d 个，成员 %d 人，已停用 %d 人"), static_cast<int>(m_Departments.size()), shown,
                stopped);
  CRect statusRect(kMargin, kHeight - 36, kWidth - kMargin - 90, kHeight - 10);
  dc.SetTextColor(kDetail);
  dc.DrawText(status, &statusRect, oneLine);
}
