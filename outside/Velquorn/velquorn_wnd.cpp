#include "outside/Velquorn/velquorn_wnd.h"

#include <algorithm>

#include "protocol/window_messages.h"
#include "platform/text/gbk.h"

namespace {

constexpr int kMargin = 14;
constexpr int kSearchTop = 40;
constexpr int kListTop = kSearchTop + 36;
const COLORREF kName = RGB(30, 30, 30);
const COLORREF kDetail = RGB(120, 120, 120);
const COLORREF kSelected = RGB(204, 228, 247);
const COLORREF kFrame = RGB(127, 157, 185);

const CString& Field(const ReplyRow& row, size_t index) {
  static const CString kEmpty;
  return index < row.size() ? row[index] : kEmpty;
}

}  // namespace

VelquornWnd::VelquornWnd(CWnd* parent) : ZqBaseDlg(0, parent) {
  m_bMaxBox = FALSE;
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
  OnCommandId(kSearchButton, [this] {
    CString keyword;
    m_KeywordEdit.GetWindowText(keyword);
    Search(keyword);
  });
  OnMessage(kAnswerMessage, [this](WPARAM, LPARAM) -> LRESULT {
    Invalidate();
    return 0;
  });
  OnMessage(WM_LBUTTONDBLCLK, [this](WPARAM w, LPARAM l) -> LRESULT {
    OnClick(w, l);
    OnOK();
    return 0;
  });
}

VelquornWnd::~VelquornWnd() = default;

void VelquornWnd::SetParentDlg(CWnd* mainWnd) {
  m_pMainWnd = mainWnd;
  if (m_pParentWnd == nullptr) m_pParentWnd = mainWnd;
}

void VelquornWnd::SetUserInfo(const define_by_wmk::UserSelfInfo& self) {
  m_Self = self;
  m_Self.ClearSignInPassword();
}

void VelquornWnd::SetSearchInfo(const CString&, const std::vector<ReplyRow>& rows) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_Rows = rows;
    ++m_nAnswers;
  }
  if (m_hWnd != nullptr) ::PostMessage(m_hWnd, kAnswerMessage, 0, 0);
}

std::vector<ReplyRow> VelquornWnd::GetRows() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_Rows;
}

int VelquornWnd::GetAnswerCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_nAnswers;
}

void VelquornWnd::Search(const CString& keyword) {
  CString text = keyword;
  text.Trim();
  if (text.IsEmpty() || m_pMainWnd == nullptr || !::IsWindow(m_pMainWnd->GetSafeHwnd())) return;
  m_nSelected = -1;
  std::vector<CString> unused;
  m_pMainWnd->SendMessage(WM_GROUP_SEARCH, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&unused));
  if (m_hWnd != nullptr) Invalidate();
}

CRect VelquornWnd::ListRect() const { return CRect(kMargin, kListTop, kWidth - kMargin, kHeight - kMargin - 36); }

LRESULT VelquornWnd::OnClick(WPARAM, LPARAM point) {
  const CPoint at(point);
  const CRect list = ListRect();
  if (!list.PtInRect(at)) return 0;
  const int row = (at.y - list.top) / kRowHeight;
  if (row < static_cast<int>(GetRows().size())) m_nSelected = row;
  Invalidate();
  return 0;
}

BOOL VelquornWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("查找群"));
  m_KeywordEdit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                         CRect(kMargin, kSearchTop, kWidth - kMargin - 80, kSearchTop + 24), this, kKeywordEdit);
  m_KeywordEdit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  m_SearchButton.Create(GBK("查找"), WS_VISIBLE | BS_PUSHBUTTON,
                        CRect(kWidth - kMargin - 70, kSearchTop - 1, kWidth - kMargin, kSearchTop + 25), this,
                        kSearchButton);
  const int buttonsTop = kHeight - kMargin - 26;
  m_JoinButton.Create(GBK("加入"), WS_VISIBLE | BS_PUSHBUTTON,
                      CRect(kWidth - kMargin - 2 * 76, buttonsTop, kWidth - kMargin - 82, buttonsTop + 26), this, IDOK);
  m_CloseButton.Create(GBK("关闭"), WS_VISIBLE | BS_PUSHBUTTON,
                       CRect(kWidth - kMargin - 70, buttonsTop, kWidth - kMargin, buttonsTop + 26), this, IDCANCEL);
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  return TRUE;
}

void VelquornWnd::OnLButtonDown(UINT flags, CPoint point) {
  if (ListRect().PtInRect(point)) {
    OnClick(0, MAKELPARAM(point.x, point.y));
    return;
  }
  ZqBaseDlg::OnLButtonDown(flags, point);
}

void VelquornWnd::OnOK() {
  const std::vector<ReplyRow> rows = GetRows();
  if (m_nSelected < 0 || m_nSelected >= static_cast<int>(rows.size())) return;
  m_Choice = rows[static_cast<size_t>(m_nSelected)];
  ZqBaseDlg::OnOK();
}

void VelquornWnd::DrawWnd(CDC& dc, const CRect&) {
  dc.SetBkMode(TRANSPARENT);
  CFont* old = dc.SelectObject(&GetFont());
  const CRect list = ListRect();
  dc.FillSolidRect(&list, RGB(255, 255, 255));
  CBrush frame(kFrame);
  CRect listFrame = list;
  listFrame.InflateRect(1, 1);
  dc.FrameRect(&listFrame, &frame);
  CRect edit(kMargin - 1, kSearchTop - 1, kWidth - kMargin - 79, kSearchTop + 25);
  dc.FrameRect(&edit, &frame);
  const std::vector<ReplyRow> rows = GetRows();
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  if (rows.empty()) {
    dc.SetTextColor(kDetail);
    CRect none(list.left, list.top, list.right, list.top + kRowHeight);
    const char* text = GetAnswerCount() > 0 ? "没有找到相关的群" : "输入群名称或群号查找";
    dc.DrawText(CString(platform::text::GbkText(text)), &none, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const int top = list.top + static_cast<int>(i) * kRowHeight;
    if (top + kRowHeight > list.bottom) break;
    if (static_cast<int>(i) == m_nSelected) dc.FillSolidRect(list.left, top, list.Width(), kRowHeight, kSelected);
    CRect name(list.left + 8, top, list.right - 150, top + kRowHeight);
    dc.SetTextColor(kName);
    dc.DrawText(Field(rows[i], 1), &name, oneLine);
    CRect detail(list.right - 145, top, list.right - 6, top + kRowHeight);
    dc.SetTextColor(kDetail);
    dc.DrawText(GBK("群号 ") + Field(rows[i], 2) + (Field(rows[i], 3) == "1" ? GBK("  内部群") : GBK("  外部群")),
                &detail, oneLine);
  }
  dc.SelectObject(old);
}
