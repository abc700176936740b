/*
 * Keeps the system messages in arrival order and paints them newest first, as cards that scroll by
 * pixels. ShowSysMsgWnd makes or reuses the window and passes the message to AddMessage, which
 * trims the oldest and asks for a repaint. DrawWnd then measures the cards, brings the position
 * into range, draws those that show and sets the scroll bar. The wheel, the keys and the bar end
 * in ScrollTo. m_Heights runs parallel to m_Messages, so the two must grow and shrink together.
 */
#include "outside/Palvorn/show_disp_sys_msg.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

constexpr int kMargin = 10;
constexpr int kCountHeight = 22;
constexpr int kCardGap = 8;
constexpr int kLine = 18;
constexpr int kWheelDelta = 120;
constexpr int kWheelLines = 3;
using skin::system_message::kCardBack;
using skin::system_message::kCardFrame;
using skin::system_message::kTitleBand;
using skin::system_message::kTitleText;
using skin::system_message::kBodyText;
using skin::system_message::kGreyText;

}  // namespace

CSysMsgListWnd::CSysMsgListWnd()
    : ZqBaseDlg(0, nullptr), m_Bar(*this, [this](int position) { ScrollTo(position); }) {
  m_bMaxBox = FALSE;
  OnMessage(WM_MOUSEWHEEL, &CSysMsgListWnd::OnMouseWheel);
  OnMessage(WM_KEYDOWN, &CSysMsgListWnd::OnKeyDown);
}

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
  m_Bar.Create();
  return TRUE;
}

// The handle stays valid, so the next ShowSysMsgWnd reuses this window instead of making another.
void CSysMsgListWnd::CloseWnd() { ShowWindow(SW_HIDE); }

// Counts the struct as well as the characters, so empty messages use up the budget too. AddMessage
// adds and subtracts by this same sum, which keeps m_nBytes in step with the list.
size_t CSysMsgListWnd::BytesOf(const Message& message) {
  return sizeof message + static_cast<size_t>(message.title.GetLength() + message.text.GetLength() +
                                              message.time.GetLength() + message.signer.GetLength());
}

void CSysMsgListWnd::AddMessage(const Message& message) {
  m_Messages.push_back(message);
  m_nBytes += BytesOf(message);
  // The new entry's 0 marks it as not measured, which works because a measured card is never 0
  // high.
  m_Heights.resize(m_Messages.size(), 0);
  // The oldest go while more are kept than may be.
  size_t drop = 0;
  // The loop only counts, and the erases below remove the whole run at once. With 1001 short
  // messages the list is one over, so drop ends at 1. The test against 1 keeps the newest even
  // when it alone exceeds kMaxBytes.
  while (m_Messages.size() - drop > 1 &&
         (m_Messages.size() - drop > kMaxMessages || m_nBytes > kMaxBytes)) {
    m_nBytes -= BytesOf(m_Messages[drop]);
    ++drop;
  }
  m_Messages.erase(m_Messages.begin(), m_Messages.begin() + static_cast<std::ptrdiff_t>(drop));
  m_Heights.erase(m_Heights.begin(), m_Heights.begin() + static_cast<std::ptrdiff_t>(drop));
  // The newest stands at the top.
  m_nPosition = 0;
  if (m_hWnd != nullptr) Invalidate();
}

CRect CSysMsgListWnd::GetShownRect() const {
  CRect client;
  GetClientRect(&client);
  // The max calls below keep a very small client area from giving a rectangle of negative width or
  // height.
  const int top = m_nCaptionHeight + 2 + kCountHeight;
  return CRect(kMargin, top, std::max<int>(kMargin, client.right - kMargin),
               std::max<int>(top, client.bottom - kMargin));
}

int CSysMsgListWnd::CardHeight(CDC& dc, size_t index) {
  const int width = GetShownRect().Width();
  // The wrapping depends on the width, so a new width makes every stored height stale.
  if (width != m_nLayoutWidth) {
    m_Heights.assign(m_Messages.size(), 0);
    m_nLayoutWidth = width;
  }
  m_Heights.resize(m_Messages.size(), 0);
  if (m_Heights[index] != 0) return m_Heights[index];
  ScopedSelect use_font(dc, GetFont());
  // The 12 is the 6-pixel inset that DrawCard leaves on each side of the text. Measuring at
  // another width would wrap the lines differently and the body would no longer fit its card.
  CRect measure(0, 0, width - 12, 0);
  dc.DrawText(m_Messages[index].text, &measure, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
  const int textHeight = std::max(kLine, static_cast<int>(measure.Height()));
  // DrawCard takes the same fixed 52 pixels off again to find the text height, so both sums must
  // change together. One line of text gives 18 + 6 + 18 + 6 + 18 + 4 = 70.
  m_Heights[index] = kLine + 6 + textHeight + 6 + kLine + 4;
  return m_Heights[index];
}

int CSysMsgListWnd::MeasureAll(CDC& dc) {
  long long total = 0;
  // The gap is counted after the last card too, so a single 70-pixel card gives 78. Summing in 64
  // bits and capping afterwards keeps the int result from wrapping.
  for (size_t i = 0; i < m_Messages.size(); ++i) total += CardHeight(dc, i) + kCardGap;
  return static_cast<int>(std::min<long long>(total, INT_MAX));
}

int CSysMsgListWnd::GetContentHeight() {
  if (m_hWnd == nullptr) return 0;
  CClientDC dc(this);
  return MeasureAll(dc);
}

int CSysMsgListWnd::GetScrollPosition() {
  // Clamps what it returns and leaves m_nPosition alone, which a change of size can leave past the
  // end until the next paint.
  return std::clamp(m_nPosition, 0, std::max(0, GetContentHeight() - GetShownRect().Height()));
}

void CSysMsgListWnd::ScrollTo(int position) {
  if (m_hWnd == nullptr) return;
  const int total = GetContentHeight();
  position = std::clamp(position, 0, std::max(0, total - GetShownRect().Height()));
  if (position != m_nPosition) {
    m_nPosition = position;
    const CRect shown = GetShownRect();
    // Only the cards move, so the caption and the count are left out of the repaint.
    InvalidateRect(&shown, FALSE);
  }
  UpdateBar(total);
}

void CSysMsgListWnd::ScrollBy(int pixels) {
  // Adds in 64 bits so that a large step cannot overflow; ScrollTo then applies the real upper
  // limit.
  const long long to = static_cast<long long>(GetScrollPosition()) + pixels;
  ScrollTo(static_cast<int>(std::clamp<long long>(to, 0, INT_MAX)));
}

void CSysMsgListWnd::UpdateBar(int total) {
  const CRect shown = GetShownRect();
  const CRect place(shown.right + 1, shown.top, shown.right + 1 + ChatScrollBar::kWidth, shown.bottom);
  const int position = std::clamp(m_nPosition, 0, std::max(0, total - shown.Height()));
  m_Bar.SetSpan(place, total, shown.Height(), position);
}

LRESULT CSysMsgListWnd::OnMouseWheel(WPARAM wParam, LPARAM) {
  // The high word is signed: without the cast to short, a turn of -120 would read as 65416. A
  // delta of 240 gives 2 notches, which scroll six lines up.
  const int notches = static_cast<short>(HIWORD(wParam)) / kWheelDelta;
  // Away from the user: up, towards the newest.
  ScrollBy(-notches * kWheelLines * ChatScrollBar::kLine);
  return 0;
}

LRESULT CSysMsgListWnd::OnKeyDown(WPARAM key, LPARAM) {
  // A page is one line less than the place, so a line of the old view stays in sight, and it is at
  // least one line.
  const int page = std::max(ChatScrollBar::kLine, static_cast<int>(GetShownRect().Height()) - ChatScrollBar::kLine);
  const int to = ChatScrollBar::PositionForKey(key, GetScrollPosition(), page);
  // A negative result means that there is nothing to scroll to for this key.
  if (to >= 0) ScrollTo(to);
  return 0;
}

void CSysMsgListWnd::DrawWnd(CDC& dc, const CRect& rect) {
  ScopedSelect use_font(dc, GetFont());
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  const COLORREF oldColour = dc.SetTextColor(kGreyText);
  CString count;
  count.Format(GBK("共 %d 条系统消息"), static_cast<int>(m_Messages.size()));
  CRect countRect(kMargin, m_nCaptionHeight + 2, rect.right - kMargin, m_nCaptionHeight + 2 + kCountHeight);
  dc.DrawText(count, &countRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);

  // Newest first, from the position on, drawn on a picture of their place
  // so that nothing reaches above or below it.
  const CRect shown = GetShownRect();
  // Must come before the drawing loop, which reads m_Heights directly and needs each entry
  // measured at the present width.
  const int total = MeasureAll(dc);
  m_nPosition = std::clamp(m_nPosition, 0, std::max(0, total - shown.Height()));
  if (shown.Width() > 0 && shown.Height() > 0) {
    CDC place;
    place.CreateCompatibleDC(&dc);
    CBitmap picture;
    picture.CreateCompatibleBitmap(&dc, shown.Width(), shown.Height());
    // Declared after the bitmap so that it is destroyed first: the bitmap has to be out of the DC
    // before it is deleted.
    ScopedSelect use_picture(place, picture);
    // Starts from the background already painted, so the gaps between the cards show it once the
    // picture is copied back.
    place.BitBlt(0, 0, shown.Width(), shown.Height(), &dc, shown.left, shown.top, SRCCOPY);
    ScopedSelect use_place_font(place, GetFont());
    place.SetBkMode(TRANSPARENT);
    // Tops are relative to the picture. At position 100 with 70-pixel cards, the newest spans -100
    // to -30 and is skipped, and the next spans -22 to 48 and is drawn cut off at the top.
    long long top = -static_cast<long long>(m_nPosition);
    for (size_t i = m_Messages.size(); i-- > 0 && top < shown.Height();) {
      const int height = m_Heights[i];
      if (top + height > 0) DrawCard(place, m_Messages[i], 0, static_cast<int>(top), shown.Width(), height);
      top += height + kCardGap;
    }
    dc.BitBlt(shown.left, shown.top, shown.Width(), shown.Height(), &place, 0, 0, SRCCOPY);
  }
  UpdateBar(total);
  dc.SetTextColor(oldColour);
  dc.SetBkMode(oldMode);
}

void CSysMsgListWnd::DrawCard(CDC& dc, const Message& message, int left, int top, int width, int height) {
  CBrush back(kCardBack);
  CBrush band(kTitleBand);
  CBrush frame(kCardFrame);
  const int textHeight = height - (kLine + 6 + 6 + kLine + 4);
  CRect card(left, top, left + width, top + height);
  dc.FillRect(&card, &back);
  CRect title(card.left + 1, card.top + 1, card.right - 1, card.top + kLine + 4);
  dc.FillRect(&title, &band);
  dc.FrameRect(&card, &frame);

  CRect timeRect(title.left + 6, title.top, title.right - 6, title.bottom);
  dc.SetTextColor(kGreyText);
  dc.DrawText(message.time, &timeRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  // The time's width is taken off the title's room, so a long title ends in an ellipsis 6 pixels
  // before the time.
  CSize timeSize = dc.GetTextExtent(message.time);
  CRect titleText(title.left + 6, title.top, title.right - 12 - timeSize.cx, title.bottom);
  dc.SetTextColor(kTitleText);
  dc.DrawText(message.title, &titleText, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);

  CRect body(card.left + 6, title.bottom + 6, card.right - 6, title.bottom + 6 + textHeight);
  dc.SetTextColor(kBodyText);
  dc.DrawText(message.text, &body, DT_LEFT | DT_WORDBREAK);

  CRect signer(card.left + 6, body.bottom + 4, card.right - 6, body.bottom + 4 + kLine);
  dc.SetTextColor(kGreyText);
  dc.DrawText(message.signer, &signer, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

ShowDispSysMsg::ShowDispSysMsg() = default;
ShowDispSysMsg::~ShowDispSysMsg() = default;

bool ShowDispSysMsg::ShowSysMsgWnd(const std::vector<CString>& message, CWnd* mainWnd) {
  // The window can be gone while its object remains, so the handle is checked as well as the
  // pointer. mainWnd matters only when a window is made here.
  if (m_pWnd == nullptr || m_pWnd->m_hWnd == nullptr || !::IsWindow(m_pWnd->m_hWnd)) {
    auto wnd = std::make_unique<CSysMsgListWnd>();
    if (!wnd->CreateFor(mainWnd)) return false;
    if (m_pWnd != nullptr) {
      // Copied oldest first to keep the order, and before the assignment below frees the old
      // object. If the new window could not be made, the old object and its messages stay.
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
