#include "outside/Palvorn/show_disp_sys_msg.h"

#include <algorithm>

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

constexpr int kMargin = 10;
constexpr int kCountHeight = 22;
constexpr int kCardGap = 8;
constexpr int kLine = 18;
using skin::system_message::kCardBack;
using skin::system_message::kCardFrame;
using skin::system_message::kTitleBand;
using skin::system_message::kTitleText;
using skin::system_message::kBodyText;
using skin::system_message::kGreyText;

}  // namespace

CSysMsgListWnd::CSysMsgListWnd() : ZqBaseDlg(0, nullptr) { m_bMaxBox = FALSE; }

CSysMsgListWnd::~CSysMsgListWnd() {
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CSysMsgListWnd::CreateFor(CWnd* owner) { return Create(0, owner); }

BOOL CSysMsgListWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("系统消息"));
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  return TRUE;
}

void CSysMsgListWnd::CloseWnd() { ShowWindow(SW_HIDE); }

void CSysMsgListWnd::AddMessage(const Message& message) {
  m_Messages.push_back(message);
  if (m_hWnd != nullptr) Invalidate();
}

void CSysMsgListWnd::DrawWnd(CDC& dc, const CRect& rect) {
  ScopedSelect use_font(dc, GetFont());
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  const COLORREF oldColour = dc.SetTextColor(kGreyText);
  CString count;
  count.Format(GBK("共 %d 条系统消息"), static_cast<int>(m_Messages.size()));
  CRect countRect(kMargin, m_nCaptionHeight + 2, rect.right - kMargin, m_nCaptionHeight + 2 + kCountHeight);
  dc.DrawText(count, &countRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);

  int top = countRect.bottom;
  const int bottom = rect.bottom - kMargin;
  CBrush back(kCardBack);
  CBrush band(kTitleBand);
  CBrush frame(kCardFrame);
  // Newest first, as far as the window reaches.
  for (auto it = m_Messages.rbegin(); it != m_Messages.rend() && top < bottom; ++it) {
    const int width = rect.Width() - 2 * kMargin - 12;
    CRect measure(0, 0, width, 0);
    dc.DrawText(it->text, &measure, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    const int textHeight = std::max(kLine, static_cast<int>(measure.Height()));
    CRect card(kMargin, top, rect.right - kMargin, top + kLine + 6 + textHeight + 6 + kLine + 4);
    dc.FillRect(&card, &back);
    CRect title(card.left + 1, card.top + 1, card.right - 1, card.top + kLine + 4);
    dc.FillRect(&title, &band);
    dc.FrameRect(&card, &frame);

    CRect timeRect(title.left + 6, title.top, title.right - 6, title.bottom);
    dc.SetTextColor(kGreyText);
    dc.DrawText(it->time, &timeRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    CSize timeSize = dc.GetTextExtent(it->time);
    CRect titleText(title.left + 6, title.top, title.right - 12 - timeSize.cx, title.bottom);
    dc.SetTextColor(kTitleText);
    dc.DrawText(it->title, &titleText, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);

    CRect body(card.left + 6, title.bottom + 6, card.left + 6 + width, title.bottom + 6 + textHeight);
    dc.SetTextColor(kBodyText);
    dc.DrawText(it->text, &body, DT_LEFT | DT_WORDBREAK);

    CRect signer(card.left + 6, body.bottom + 4, card.right - 6, body.bottom + 4 + kLine);
    dc.SetTextColor(kGreyText);
    dc.DrawText(it->signer, &signer, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    top = card.bottom + kCardGap;
  }
  dc.SetTextColor(oldColour);
  dc.SetBkMode(oldMode);
}

ShowDispSysMsg::ShowDispSysMsg() = default;
ShowDispSysMsg::~ShowDispSysMsg() = default;

bool ShowDispSysMsg::ShowSysMsgWnd(const std::vector<CString>& message, CWnd* mainWnd) {
  if (m_pWnd == nullptr || m_pWnd->m_hWnd == nullptr || !::IsWindow(m_pWnd->m_hWnd)) {
    auto wnd = std::make_unique<CSysMsgListWnd>();
    if (!wnd->CreateFor(mainWnd)) return false;
    if (m_pWnd != nullptr) {
      for (const CSysMsgListWnd::Message& kept : m_pWnd->GetMessages()) wnd->AddMessage(kept);
    }
    m_pWnd = std::move(wnd);
  }
  auto at = [&message](size_t i) { return i < message.size() ? message[i] : CString(); };
  m_pWnd->AddMessage({at(0), at(1), at(2), at(3)});
  m_pWnd->ShowWindow(SW_SHOW);
  m_pWnd->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  return true;
}
