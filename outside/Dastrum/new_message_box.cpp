#include "outside/Dastrum/new_message_box.h"

#include <algorithm>
#include <memory>

#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/chat_view.h"
#include "platform/gdi/scoped_select.h"
#include "outside/Corbelin/palette/skin_palette.h"

using define_by_wmk::ChatMsg;
using define_by_wmk::MsgItemInfo;

namespace {

using skin::message_box::kCaptionColour;
using skin::message_box::kFrameColour;
using skin::message_box::kBackColour;
using skin::message_box::kHoverColour;
using skin::message_box::kNameColour;
using skin::message_box::kGreyColour;
using skin::message_box::kLineColour;
using skin::message_box::kBadgeColour;
using skin::message_box::kFooterColour;
using skin::message_box::kChatBadge;
using skin::message_box::kGroupBadge;
using skin::message_box::kInviteBadge;
using skin::message_box::kFileBadge;
using skin::message_box::kSystemBadge;

const int kMargin = 10;
const int kIconSize = 32;
const int kTextLeft = kMargin + kIconSize + 10;
const int kEmptyHeight = 44;

// The glyph and colour of an item's sort, by its kind.
struct Sort {
  const char* glyph;
  COLORREF colour;
};
Sort SortOf(int kind) {
  switch (kind) {
    case 2:
    case 68:
      return {GBK("聊"), kChatBadge};
    case 52:
      return {GBK("群"), kGroupBadge};
    case 61:
    case 62:
    case 63:
    case 64:
      return {GBK("邀"), kInviteBadge};
    case 65:
    case 67:
      return {GBK("文"), kFileBadge};
    default:
      return {GBK("系"), kSystemBadge};
  }
}

// "2024-05-01 09:30:15" -> "09:30"; a text without a date stays as it is.
CString ClockPart(const CString& time) {
  const int space = time.Find(' ');
  CString clock = space < 0 ? time : time.Mid(space + 1);
  if (clock.GetLength() == 8 && clock[2] == ':' && clock[5] == ':') clock = clock.Left(5);
  return clock;
}

// Up to the first line break (GBK never uses CR or LF inside a character).
CString FirstLine(const CString& text) {
  const int end = text.FindOneOf("\r\n");
  return end < 0 ? text : text.Left(end);
}

// A chat text as its chat window's history shows it: each picture it
// refers to as "[图片]".
CString ShownChatText(const CString& text) {
  CString shown;
  for (const estrivel::TextPart& part : estrivel::SplitChatText(text)) {
    shown += part.picture ? CString(GBK("[图片]")) : part.text;
  }
  return shown;
}

// Kinds whose messages are chat texts: a person's, a group's, a trade's.
bool IsChatText(int kind) { return kind == 2 || kind == 52 || kind == 68; }

const UINT kOneLine = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

}  // namespace

NoticeRow NoticeRowOf(const MsgItemInfo& item) {
  NoticeRow row;
  row.symbol = item.symbol;
  row.kind = item.kind;
  row.count = static_cast<int>(item.messages.size());
  const ChatMsg* newest = item.messages.empty() ? nullptr : item.messages.back().get();
  row.name = item.text1;
  if (row.name.IsEmpty() && newest != nullptr) row.name = newest->senderAccount;
  if (row.name.IsEmpty()) row.name = item.symbol;
  if (newest != nullptr) {
    if (newest->senderAccount != row.name) row.sender = newest->senderAccount;
    row.time = ClockPart(newest->time);
    row.text = FirstLine(IsChatText(item.kind) ? ShownChatText(newest->message) : newest->message);
  }
  return row;
}

CNewMessageBox::CNewMessageBox(MsgBoxManage* queue, CWnd* owner)
    : m_pQueue(queue), m_pOwner(owner) {
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  m_BoldFont.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  m_GlyphFont.CreateFont(16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  OnMessage(kRefreshMessage, &CNewMessageBox::OnRefreshMessage);
  OnMessage(WM_MOUSEMOVE, &CNewMessageBox::OnMouseMove);
  OnMessage(WM_MOUSELEAVE, &CNewMessageBox::OnMouseLeave);
  OnMessage(WM_LBUTTONDOWN, &CNewMessageBox::OnLButtonDown);
  OnMessage(WM_LBUTTONUP, &CNewMessageBox::OnLButtonUp);
  OnMessage(WM_ERASEBKGND, &CNewMessageBox::OnEraseBkgnd);
}

CNewMessageBox::~CNewMessageBox() = default;

BOOL CNewMessageBox::CreatePopup() {
  const CSize size = WantedSize();
  HWND owner = m_pOwner != nullptr ? m_pOwner->GetSafeHwnd() : nullptr;
  return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "", GBK("新消息"), WS_POPUP, 0, 0, size.cx,
                  size.cy, owner, 0);
}

void CNewMessageBox::Refresh() {
  m_pQueue->RefreshTaken();
  // Taken before the rows: a notice that asks later posts another refresh,
  // and one that asked already is among the rows read now.
  const bool wanted = m_pQueue->TakeShowWanted();
  m_Rows = m_pQueue->GetNoticeRows();
  m_nUnreadMessages = 0;
  for (const NoticeRow& row : m_Rows) m_nUnreadMessages += row.count;
  if (m_nHoverRow >= ShownRows()) m_nHoverRow = -1;
  m_nPressedRow = -1;

  const CSize size = WantedSize();
  CRect work(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
  ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);  // clear of the desktop's panels
  MoveWindow(work.right - size.cx, work.bottom - size.cy, size.cx, size.cy);
  if (m_Rows.empty()) {
    if (IsWindowVisible()) ShowWindow(SW_HIDE);
  } else if (wanted && !IsWindowVisible()) {
    SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  Invalidate();
}

int CNewMessageBox::ShownRows() const {
  return std::min(static_cast<int>(m_Rows.size()), kMaxRows);
}

CSize CNewMessageBox::WantedSize() const {
  int height = kCaptionHeight;
  if (m_Rows.empty()) {
    height += kEmptyHeight;
  } else {
    height += ShownRows() * kRowHeight;
    if (static_cast<int>(m_Rows.size()) > kMaxRows) height += kFooterHeight;
  }
  return CSize(kWidth, height);
}

CRect CNewMessageBox::RowRect(int row) const {
  const int top = kCaptionHeight + row * kRowHeight;
  return CRect(0, top, kWidth, top + kRowHeight);
}

int CNewMessageBox::RowAt(POINT client) const {
  for (int i = 0; i < ShownRows(); ++i) {
    if (RowRect(i).PtInRect(client)) return i;
  }
  return -1;
}

LRESULT CNewMessageBox::OnRefreshMessage(WPARAM, LPARAM) {
  Refresh();
  return 0;
}

LRESULT CNewMessageBox::OnMouseMove(WPARAM, LPARAM point) {
  if (m_nHoverRow < 0) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&track);
  }
  const int row = RowAt(CPoint(point));
  if (row != m_nHoverRow) {
    m_nHoverRow = row;
    Invalidate();
  }
  return 0;
}

LRESULT CNewMessageBox::OnMouseLeave(WPARAM, LPARAM) {
  m_nHoverRow = -1;
  m_nPressedRow = -1;
  Invalidate();
  return 0;
}

LRESULT CNewMessageBox::OnLButtonDown(WPARAM, LPARAM point) {
  m_nPressedRow = RowAt(CPoint(point));
  return 0;
}

LRESULT CNewMessageBox::OnLButtonUp(WPARAM, LPARAM point) {
  const int row = RowAt(CPoint(point));
  if (row >= 0 && row == m_nPressedRow) OpenRow(row);
  m_nPressedRow = -1;
  return 0;
}

void CNewMessageBox::OpenRow(int row) {
  HWND owner = m_pOwner != nullptr ? m_pOwner->GetSafeHwnd() : nullptr;
  if (owner == nullptr) return;
  // The owner's handler frees the key; the queue frees it when the owner
  // goes first.
  platform::ui::PostOwnedMessage(owner, WM_OPEN_MSG_BY_KEY,
                                 std::make_unique<CString>(m_Rows[static_cast<size_t>(row)].symbol));
}

void CNewMessageBox::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBackColour);
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_bold_font(dc, m_BoldFont);

  // Caption band.
  CRect caption(0, 0, client.right, kCaptionHeight);
  dc.FillSolidRect(&caption, kCaptionColour);
  dc.SetTextColor(skin::kWhite);
  CRect captionText = caption;
  captionText.DeflateRect(kMargin + 2, 0);
  dc.DrawText(CString(GBK("新消息")), &captionText, DT_LEFT | kOneLine);
  if (m_nUnreadMessages > 0) {
    dc.SelectObject(&m_Font);
    CString unread;
    unread.Format(GBK("%d 条未读"), m_nUnreadMessages);
    dc.DrawText(unread, &captionText, DT_RIGHT | kOneLine);
  }

  if (m_Rows.empty()) {
    dc.SelectObject(&m_Font);
    dc.SetTextColor(kGreyColour);
    CRect empty(0, kCaptionHeight, client.right, kCaptionHeight + kEmptyHeight);
    dc.DrawText(CString(GBK("没有未读消息")), &empty, DT_CENTER | kOneLine);
  }
  for (int i = 0; i < ShownRows(); ++i) DrawRow(dc, i);

  const int hidden = static_cast<int>(m_Rows.size()) - ShownRows();
  if (hidden > 0) {
    CRect footer(0, client.bottom - kFooterHeight, client.right, client.bottom);
    dc.FillSolidRect(&footer, kFooterColour);
    dc.SelectObject(&m_Font);
    dc.SetTextColor(kGreyColour);
    CString more;
    more.Format(GBK("还有 %d 项未读通知"), hidden);
    dc.DrawText(more, &footer, DT_CENTER | kOneLine);
  }

  CBrush frame(kFrameColour);
  dc.FrameRect(&client, &frame);
}

void CNewMessageBox::DrawRow(CDC& dc, int index) {
  const NoticeRow& row = m_Rows[static_cast<size_t>(index)];
  const CRect rect = RowRect(index);
  if (index == m_nHoverRow) dc.FillSolidRect(&rect, kHoverColour);
  if (index + 1 < ShownRows()) {
    dc.FillSolidRect(kTextLeft, rect.bottom - 1, rect.right - kTextLeft - kMargin, 1, kLineColour);
  }

  // The sort's square with its glyph.
  const Sort sort = SortOf(row.kind);
  CRect icon(kMargin, rect.top + (kRowHeight - kIconSize) / 2, kMargin + kIconSize,
             rect.top + (kRowHeight - kIconSize) / 2 + kIconSize);
  {
    CPen pen(PS_SOLID, 1, sort.colour);
    CBrush brush(sort.colour);
    ScopedSelect use_pen(dc, pen);
    ScopedSelect use_brush(dc, brush);
    dc.RoundRect(&icon, CPoint(8, 8));
  }
  dc.SelectObject(&m_GlyphFont);
  dc.SetTextColor(skin::kWhite);
  dc.DrawText(CString(sort.glyph), &icon, DT_CENTER | kOneLine);

  // First line: name, and the time at the right.
  const int right = rect.right - kMargin;
  dc.SelectObject(&m_Font);
  const int timeWidth = row.time.IsEmpty() ? 0 : dc.GetTextExtent(row.time).cx;
  CRect time(right - timeWidth, rect.top + 8, right, rect.top + 24);
  dc.SetTextColor(kGreyColour);
  dc.DrawText(row.time, &time, DT_RIGHT | kOneLine);
  dc.SelectObject(&m_BoldFont);
  dc.SetTextColor(kNameColour);
  CRect name(kTextLeft, rect.top + 8, right - timeWidth - (timeWidth > 0 ? 8 : 0), rect.top + 24);
  dc.DrawText(row.name, &name, DT_LEFT | kOneLine);

  // Second line: the badge at the right, sender and text before it.
  dc.SelectObject(&m_Font);
  CString count;
  if (row.count > 99) {
    count = "99+";
  } else {
    count.Format("%d", row.count);
  }
  const int badgeWidth = std::max(18, dc.GetTextExtent(count).cx + 10);
  CRect badge(right - badgeWidth, rect.top + 28, right, rect.top + 44);
  {
    CPen pen(PS_SOLID, 1, kBadgeColour);
    CBrush brush(kBadgeColour);
    ScopedSelect use_pen_2(dc, pen);
    ScopedSelect use_brush_2(dc, brush);
    dc.RoundRect(&badge, CPoint(16, 16));
  }
  dc.SetTextColor(skin::kWhite);
  dc.DrawText(count, &badge, DT_CENTER | kOneLine);

  CString line = row.text;
  if (!row.sender.IsEmpty()) line = row.sender + GBK("：") + row.text;
  CRect text(kTextLeft, rect.top + 28, badge.left - 8, rect.top + 44);
  dc.SetTextColor(kGreyColour);
  dc.DrawText(line, &text, DT_LEFT | kOneLine);
}
