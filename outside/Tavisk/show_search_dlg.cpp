#include "outside/Tavisk/show_search_dlg.h"

#include <algorithm>
#include <map>
#include <memory>

#include "protocol/window_messages.h"
#include "local_store/dorvane.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

using skin::search_results::kName;
using skin::search_results::kDetail;
using skin::search_results::kPersonColour;
using skin::search_results::kGroupColour;
using skin::search_results::kCompanyColour;
constexpr int kIconSize = 24;
constexpr int kMargin = 6;
// The desktop's double-click time: how long the pointer is kept after a
// click took a row.
constexpr UINT_PTR kHoldTimer = 1;
constexpr UINT kDoubleClickMs = 500;

RecordSet Query(Dorvane* db, SqlOrder order, std::vector<CString> args) {
  RecordSet rows;
  if (db == nullptr) return rows;
  ManageDb front(*db);
  if (front.ExeOrders(order, &args)) {
    if (const auto* set = static_cast<const RecordSet*>(front.GetRecordSet())) rows = *set;
  }
  return rows;
}

const CString& Field(const RecordRow& row, size_t index) {
  static const CString kEmpty;
  return index < row.size() ? row[index] : kEmpty;
}

// A double click on a row opens the chat of what it chose, as a double click
// on its row in a panel does: a person's (WM_OPEN_CHAT), a group's or a
// company's (WM_CHAT_WINDOW_REQUEST), with what waits for that chat
// (WM_OPEN_MSG_BY_KEY). The first click hides the drop-down, so the
// drop-down keeps the pointer for the double-click time after it: the
// second click comes to it and never to what lay under the list. A press in
// that time that makes no double click only ends the hold.
//
// The holds, per drop-down window: its own thread's only.
std::map<HWND, PersonLocateInfo>& Holds() {
  static std::map<HWND, PersonLocateInfo> holds;
  return holds;
}

void HoldPointer(HWND dlg, const PersonLocateInfo& taken) {
  Holds()[dlg] = taken;
  ::SetCapture(dlg);
  ::SetTimer(dlg, kHoldTimer, kDoubleClickMs, nullptr);
}

bool TakenRow(HWND dlg, PersonLocateInfo* taken) {
  const auto it = Holds().find(dlg);
  if (it == Holds().end()) return false;
  *taken = it->second;
  return true;
}

// Gives the pointer back; false when the drop-down held nothing.
bool EndHold(HWND dlg) {
  if (Holds().erase(dlg) == 0) return false;
  ::KillTimer(dlg, kHoldTimer);
  if (::GetCapture() == dlg) ::ReleaseCapture();
  return true;
}

// The chat of a row taken, as a double click on its row opens it.
void OpenChat(HWND owner, const PersonLocateInfo& target) {
  if (!::IsWindow(owner)) return;
  CString waiting;  // the key of what waits for that chat
  if (target.kind == 1) {
    CString account = target.second;
    CString id = target.key;
    ::SendMessage(owner, WM_OPEN_CHAT, reinterpret_cast<WPARAM>(&account), reinterpret_cast<LPARAM>(&id));
    waiting = account + "?" + id;
  } else if (target.kind == 2 || target.kind == 3) {
    ChatWindowRequest request;
    request.first = target.key;
    request.second = target.second;
    request.third = target.third;
    request.type = static_cast<WORD>(target.kind);
    CString name = target.third;
    ::SendMessage(owner, WM_CHAT_WINDOW_REQUEST, reinterpret_cast<WPARAM>(&request), reinterpret_cast<LPARAM>(&name));
    if (target.kind == 2) waiting = target.key + "?" + target.second;
  }
  if (!waiting.IsEmpty()) platform::ui::PostOwnedMessage(owner, WM_OPEN_MSG_BY_KEY, std::make_unique<CString>(waiting));
}

CString Number(int value) {
  CString text;
  text.Format("%d", value);
  return text;
}

}  // namespace

ShowSearchDlg::ShowSearchDlg() {
  m_BoldFont.CreateFont(12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
  OnMessage(WM_KEYDOWN, &ShowSearchDlg::OnKeyDown);
  OnMessage(WM_LBUTTONDOWN, &ShowSearchDlg::OnLButtonDown);
  OnMessage(WM_MOUSEWHEEL, [this](WPARAM wParam, LPARAM) -> LRESULT {
    // Three rows a notch, as the desktop scrolls lists.
    m_nWheel += GET_WHEEL_DELTA_WPARAM(wParam);
    const int notches = m_nWheel / WHEEL_DELTA;
    m_nWheel -= notches * WHEEL_DELTA;
    if (notches != 0) ScrollTo(m_nTopRow - 3 * notches);
    return 0;
  });
  OnMessage(WM_SIZE, [this](WPARAM, LPARAM) -> LRESULT {
    ScrollTo(m_nTopRow);
    return 0;
  });
  OnMessage(WM_LBUTTONDBLCLK, [this](WPARAM, LPARAM) -> LRESULT {
    // The second click of a double click on a row taken by the first.
    PersonLocateInfo taken;
    if (TakenRow(m_hWnd, &taken)) {
      EndHold(m_hWnd);
      if (m_pOwner != nullptr) OpenChat(m_pOwner->GetSafeHwnd(), taken);
    }
    return 0;
  });
  for (UINT press : {WM_RBUTTONDOWN, WM_MBUTTONDOWN}) {
    OnMessage(press, [this](WPARAM, LPARAM) -> LRESULT {
      EndHold(m_hWnd);
      return 0;
    });
  }
  OnMessage(WM_TIMER, [this](WPARAM id, LPARAM) -> LRESULT {
    if (id == kHoldTimer) EndHold(m_hWnd);
    return 0;
  });
  OnMessage(WM_CAPTURECHANGED, [this](WPARAM, LPARAM) -> LRESULT {
    if (::GetCapture() != m_hWnd) EndHold(m_hWnd);  // another window took the pointer
    return 0;
  });
}

ShowSearchDlg::~ShowSearchDlg() {
  EndHold(m_hWnd);
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL ShowSearchDlg::creatSearchResultDlg(CWnd* owner) {
  if (!TakeOwner(owner)) return FALSE;
  return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "", GBK("搜索结果"), WS_POPUP, 0, 0, 200, 300,
                  owner->GetSafeHwnd(), 0);
}

void ShowSearchDlg::moveDlgWnd(const CRect& rect) {
  if (m_hWnd != nullptr) MoveWindow(&rect);
}

void ShowSearchDlg::setSearchKeyWord(const CString& keyword, int kind) {
  m_strKeyword = keyword;
  m_nSearchKind = kind;
}

void ShowSearchDlg::setUserInfo(const CString& ownId, const std::list<CString>& companyIds) {
  m_strOwnId = ownId;
  m_CompanyIds = companyIds;
}

void ShowSearchDlg::showResult() {
  m_Rows.clear();
  m_nSelected = -1;
  m_nTopRow = 0;
  m_nWheel = 0;
  if (!m_strKeyword.IsEmpty()) {
    const CString limit = Number(kMaxRows);
    for (const RecordRow& row : Query(m_pDb, SO_GetPersonInfoByKeyword, {m_strOwnId, m_strKeyword, limit, "0"})) {
      // ID, YGXM, YGZH, LOGO, ZXZT, DWMC, BMMC, FJDID, SSBOSSH, BOSSID
      ResultRow shown;
      shown.target = {Field(row, 0), Field(row, 8), Field(row, 1), 1};
      shown.name = Field(row, 1) + "(" + Field(row, 2) + ")";
      shown.detail = Field(row, 5);
      if (!Field(row, 6).IsEmpty()) shown.detail += " - " + Field(row, 6);
      m_Rows.push_back(std::move(shown));
    }
    for (const RecordRow& row : Query(m_pDb, SO_GetGroupInfoByKeyword, {m_strKeyword, limit, "0"})) {
      // LMID, LMMC, LMH, LWBBZ
      ResultRow shown;
      shown.target = {Field(row, 2), Field(row, 3), Field(row, 1), 2};
      shown.name = Field(row, 1);
      shown.detail = GBK("群号 ") + Field(row, 2);
      m_Rows.push_back(std::move(shown));
    }
    for (const RecordRow& row : Query(m_pDb, SO_GetCompanyInfoByKeyword, {m_strKeyword, limit, "0"})) {
      // BOSSID, DWMC, BOSSH, LOGO
      ResultRow shown;
      shown.target = {Field(row, 0), Field(row, 2), Field(row, 1), 3};
      shown.name = Field(row, 1);
      shown.detail = GBK("企业号 ") + Field(row, 2);
      m_Rows.push_back(std::move(shown));
    }
  }
  if (m_hWnd != nullptr) Invalidate();
}

void ShowSearchDlg::SetListColor(COLORREF selected, COLORREF back) {
  m_crSelected = selected;
  m_crBack = back;
  if (m_hWnd != nullptr) Invalidate();
}

void ShowSearchDlg::setDlgState(int state) {
  if (m_hWnd == nullptr) return;
  if (state == 0) {
    ShowWindow(SW_HIDE);
  } else {
    EndHold(m_hWnd);
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(SW_SHOWNOACTIVATE);
    Invalidate();
  }
}

void ShowSearchDlg::setDispState(int state) {
  m_nDispState = state;
  if (m_hWnd != nullptr) Invalidate();
}

void ShowSearchDlg::setListFocus() {
  if (m_hWnd == nullptr) return;
  if (m_nSelected < 0 && !m_Rows.empty()) m_nSelected = 0;
  SetFocus();
  Invalidate();
}

bool ShowSearchDlg::IsShown() const { return m_hWnd != nullptr && IsWindowVisible(); }

void ShowSearchDlg::SetSelection(int row) {
  m_nSelected = m_Rows.empty() ? -1 : std::clamp(row, 0, static_cast<int>(m_Rows.size()) - 1);
  // The selection is kept in sight.
  if (m_nSelected >= 0 && m_nSelected < m_nTopRow) {
    ScrollTo(m_nSelected);
  } else if (m_nSelected >= m_nTopRow + WholeRows()) {
    ScrollTo(m_nSelected - WholeRows() + 1);
  }
  if (m_hWnd != nullptr) Invalidate();
}

int ShowSearchDlg::WholeRows() const {
  if (m_hWnd == nullptr) return 1;
  CRect client;
  GetClientRect(&client);
  return std::max(1, (client.Height() - 2) / kRowHeight);
}

void ShowSearchDlg::ScrollTo(int top) {
  const int last = std::max(0, static_cast<int>(m_Rows.size()) - WholeRows());
  top = std::clamp(top, 0, last);
  if (top == m_nTopRow) return;
  m_nTopRow = top;
  if (m_hWnd != nullptr) Invalidate();
}

bool ShowSearchDlg::postMsg() { return Choose(m_nSelected < 0 ? 0 : m_nSelected); }

bool ShowSearchDlg::Choose(int row) {
  if (row < 0 || row >= static_cast<int>(m_Rows.size())) return false;
  const PersonLocateInfo target = m_Rows[static_cast<size_t>(row)].target;
  CString keyword = m_strKeyword;
  setDlgState(0);
  if (m_pOwner != nullptr && ::IsWindow(m_pOwner->GetSafeHwnd())) {
    m_pOwner->SendMessage(WM_LOCATE_PERSON, reinterpret_cast<WPARAM>(&target), reinterpret_cast<LPARAM>(&keyword));
  }
  return true;
}

int ShowSearchDlg::RowAt(CPoint client) const {
  if (client.y < 1) return -1;
  const int row = m_nTopRow + (client.y - 1) / kRowHeight;
  return row < static_cast<int>(m_Rows.size()) ? row : -1;
}

CRect ShowSearchDlg::RowRect(int row) const {
  if (row < 0 || row >= static_cast<int>(m_Rows.size()) || m_hWnd == nullptr) return CRect();
  CRect client;
  GetClientRect(&client);
  const int top = 1 + (row - m_nTopRow) * kRowHeight;
  return CRect(1, top, client.right - 1, top + kRowHeight);
}

LRESULT ShowSearchDlg::OnKeyDown(WPARAM key, LPARAM) {
  if (key == VK_DOWN) {
    SetSelection(m_nSelected + 1);
  } else if (key == VK_UP) {
    SetSelection(std::max(0, m_nSelected - 1));
  } else if (key == VK_RETURN) {
    postMsg();
  } else if (key == VK_ESCAPE) {
    setDlgState(0);
  }
  return 0;
}

LRESULT ShowSearchDlg::OnLButtonDown(WPARAM, LPARAM point) {
  if (EndHold(m_hWnd)) return 0;  // a press elsewhere or too late: no double click
  const int row = RowAt(CPoint(point));
  if (row < 0) return 0;
  // The pointer is kept before the list goes, so that the second click of a
  // double click finds it here.
  HoldPointer(m_hWnd, m_Rows[static_cast<size_t>(row)].target);
  Choose(row);
  return 0;
}

void ShowSearchDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, m_crBack);
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_font(dc, m_Font);
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  if (m_nDispState != 0) {
    if (m_Rows.empty()) {
      CRect none(0, 0, client.right, kRowHeight);
      dc.SetTextColor(kDetail);
      dc.DrawText(CString(GBK("没有找到相关结果")), &none, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    for (size_t i = static_cast<size_t>(m_nTopRow); i < m_Rows.size(); ++i) {
      const ResultRow& row = m_Rows[i];
      const int top = 1 + (static_cast<int>(i) - m_nTopRow) * kRowHeight;
      if (top >= client.bottom) break;
      if (static_cast<int>(i) == m_nSelected) dc.FillSolidRect(1, top, client.Width() - 2, kRowHeight, m_crSelected);
      const COLORREF colour = row.target.kind == 1 ? kPersonColour : row.target.kind == 2 ? kGroupColour : kCompanyColour;
      CRect icon(kMargin, top + (kRowHeight - kIconSize) / 2, kMargin + kIconSize,
                 top + (kRowHeight - kIconSize) / 2 + kIconSize);
      dc.FillSolidRect(&icon, colour);
      dc.SetTextColor(skin::kWhite);
      dc.SelectObject(&m_BoldFont);
      const char* glyph = row.target.kind == 1 ? "人" : row.target.kind == 2 ? "群" : "企";
      dc.DrawText(CString(platform::text::GbkText(glyph)), &icon, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      const int left = icon.right + kMargin;
      CRect name(left, top + 3, client.right - kMargin, top + 18);
      dc.SetTextColor(kName);
      dc.DrawText(row.name, &name, oneLine);
      dc.SelectObject(&m_Font);
      CRect detail(left, top + 18, client.right - kMargin, top + kRowHeight - 3);
      dc.SetTextColor(kDetail);
      dc.DrawText(row.detail, &detail, oneLine);
    }
  }
  CBrush frame(kFrame);
  dc.FrameRect(&client, &frame);
}
