/*
 * Shows one two-party call inside a chat window: title, peer picture or glyph, name, state line
 * and buttons. The call itself belongs to the owner; Refresh copies it into m_Call, and Layout,
 * StateText and OnPaint work from that copy. Button clicks leave m_Call alone and go to the chat
 * window through Tell; a later kRefreshMessage brings the new state in. Once the owner has no live
 * call for this window, it destroys itself and with that deletes the object.
 */
#include "outside/Lumbeth/call_window.h"

#include "protocol/media_surface.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

using lumbeth::MediaKind;
using lumbeth::SessionState;

constexpr int kTitleHeight = 24;
constexpr int kButtonHeight = 26;
constexpr int kPictureSize = 64;

using skin::call::kBack;
using skin::call::kTitleBack;
using skin::call::kFrame;
using skin::call::kVideoBack;
using skin::call::kGreyText;
using skin::call::kRunning;
using skin::call::kVoiceBack;
using skin::call::kCalling;
using skin::call::kVideoText;
using skin::call::kVoiceText;

const UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

// Whole seconds, rounded down, with an hour field from 3600 on: 65,000 ms gives "01:05" and
// 3,725,000 ms gives "1:02:05".
CString Clock(DWORD ms) {
  const DWORD seconds = ms / 1000;
  CString text;
  if (seconds >= 3600) {
    text.Format("%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    text.Format("%02u:%02u", seconds / 60, seconds % 60);
  }
  return text;
}

// The first character of a GBK text (one or two bytes).
CString FirstChar(const CString& text) {
  if (text.IsEmpty()) return CString();
  // A byte from 0x81 up leads a two-byte character; the cast keeps it from comparing as negative
  // where char is signed. A lone lead byte at the end counts as one.
  const int width = static_cast<unsigned char>(text[0]) >= 0x81 && text.GetLength() > 1 ? 2 : 1;
  return text.Left(width);
}

}  // namespace

// The owner must outlive the window, since OnDestroy still calls it.
CMediaCallWnd::CMediaCallWnd(CShowMediaUI* owner, CWnd* chatWnd) : m_pOwner(owner), m_pChatWnd(chatWnd) {
  m_TitleFont.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  m_TextFont.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  m_GlyphFont.CreateFont(26, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  OnCommandId(kAcceptId, [this] { Tell(media_surface::kAccept); });
  OnCommandId(kRefuseId, [this] { Tell(media_surface::kRefuse); });
  OnCommandId(kHangUpId, [this] { Tell(media_surface::kHangUp); });
  OnMessage(kRefreshMessage, [this](WPARAM, LPARAM) {
    if (Refresh()) {
      Layout();
      Invalidate(FALSE);
    } else {
      // This ends in PostNcDestroy and deletes the object, so the handler touches no member
      // afterwards.
      DestroyWindow();
    }
    return LRESULT{0};
  });
}

CMediaCallWnd::~CMediaCallWnd() = default;

BOOL CMediaCallWnd::CreateSurface(const CRect& rect) {
  if (m_pChatWnd == nullptr || !::IsWindow(m_pChatWnd->GetSafeHwnd())) return FALSE;
  if (!Create(nullptr, "CMediaCallWnd", WS_CHILD | WS_VISIBLE, rect, m_pChatWnd, media_surface::kSurfaceId)) {
    return FALSE;
  }
  const CRect none(0, 0, 10, 10);
  m_Accept.Create(GBK("接受"), BS_PUSHBUTTON, none, this, kAcceptId);
  m_Refuse.Create(GBK("拒绝"), BS_PUSHBUTTON, none, this, kRefuseId);
  m_HangUp.Create(GBK("挂断"), BS_PUSHBUTTON, none, this, kHangUpId);
  for (CButton* button : {&m_Accept, &m_Refuse, &m_HangUp}) {
    button->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_TextFont)), 0);
  }
  // In front of the chat window's own controls where they overlap.
  SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Attached before the first Refresh, which rejects a call whose surface is not this window's
  // handle.
  m_pOwner->AttachSurface(m_pChatWnd, m_hWnd);
  if (!Refresh()) {
    DestroyWindow();
    return TRUE;  // created, and gone again: the component forgot the call
  }
  Layout();
  SetTimer(kClockTimer, 1000);
  return TRUE;
}

// False means the window has no reason to stay: no call, an ended one, or one shown by another
// surface. m_Call then keeps its previous value, and both callers destroy the window.
bool CMediaCallWnd::Refresh() {
  const std::optional<lumbeth::TwoPartyCall> call = m_pOwner->CallOf(m_pChatWnd);
  if (!call.has_value() || call->state == SessionState::kEnded || call->surface != m_hWnd) return false;
  m_Call = *call;
  return true;
}

// Run after each successful Refresh, because the state picks the buttons: an incoming offer shows
// accept and refuse, anything else the single middle button. In a 200 x 260 client the row starts
// at y 224, the pair covers x 10 to 95 and 105 to 190, and the single button 55 to 145.
void CMediaCallWnd::Layout() {
  if (m_Accept.m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  const int top = client.bottom - 10 - kButtonHeight;
  const bool offeredIn = m_Call.state == SessionState::kOffered && !m_Call.outgoing;
  const int half = (client.Width() - 30) / 2;
  m_Accept.MoveWindow(10, top, half, kButtonHeight);
  m_Refuse.MoveWindow(20 + half, top, half, kButtonHeight);
  m_HangUp.MoveWindow(client.Width() / 2 - 45, top, 90, kButtonHeight);
  m_Accept.ShowWindow(offeredIn ? SW_SHOW : SW_HIDE);
  m_Refuse.ShowWindow(offeredIn ? SW_SHOW : SW_HIDE);
  m_HangUp.SetWindowText(m_Call.state == SessionState::kRunning ? GBK("挂断") : GBK("取消"));
  m_HangUp.ShowWindow(offeredIn ? SW_HIDE : SW_SHOW);
}

CString CMediaCallWnd::StateText() const {
  const bool video = m_Call.kind == MediaKind::kVideo;
  switch (m_Call.state) {
    case SessionState::kOffered:
      if (m_Call.outgoing) return GBK("正在呼叫，等待对方接受…");
      return video ? GBK("邀请您进行视频通话") : GBK("邀请您进行语音通话");
    case SessionState::kRunning:
      // The unsigned difference survives the wrap of the tick count: a start at 0xFFFFFC18 and a
      // tick of 2000 give 3000 ms, shown as "00:03".
      return GBK("通话中 ") + Clock(::GetTickCount() - m_Call.runningSince);
    case SessionState::kEnded:
      return GBK("通话已结束");
  }
  return CString();
}

void CMediaCallWnd::OnTimer(UINT_PTR id) {
  // The timer ticks from creation on, but the clock text changes with time just while the call
  // runs, so other states skip the repaint.
  if (id == kClockTimer && m_Call.state == SessionState::kRunning) Invalidate(FALSE);
}

void CMediaCallWnd::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const bool video = m_Call.kind == MediaKind::kVideo;
  dc.FillSolidRect(&client, kBack);
  dc.SetBkMode(TRANSPARENT);

  CRect title(client.left, client.top, client.right, client.top + kTitleHeight);
  dc.FillSolidRect(&title, kTitleBack);
  ScopedSelect use_title_font(dc, m_TitleFont);
  dc.SetTextColor(skin::kWhite);
  CRect titleText = title;
  titleText.left += 8;
  dc.DrawText(video ? CString(GBK("视频通话")) : CString(GBK("语音通话")), &titleText,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

  // The picture area: dark for a video call (no picture comes here).
  CRect area(client.left + 8, title.bottom + 8, client.right - 8, title.bottom + 8 + kPictureSize + 34);
  dc.FillSolidRect(&area, video ? kVideoBack : kVoiceBack);
  // Centred across the area. With a client 200 wide the area is (8, 32) to (192, 130) and the
  // picture (68, 40) to (132, 104), which leaves y 106 to 128 for the name below it.
  CRect picture(area.CenterPoint().x - kPictureSize / 2, area.top + 8, area.CenterPoint().x + kPictureSize / 2,
                area.top + 8 + kPictureSize);
  const HBITMAP logo = m_Call.peerLogo;
  bool drawn = false;
  if (logo != nullptr) {
    BITMAP info{};
    CDC memory;
    // A handle that is not a usable bitmap fails here, and drawn stays false, so the glyph box
    // takes its place. A usable one is stretched to the square whatever its proportions.
    if (::GetObject(logo, sizeof info, &info) != 0 && info.bmWidth > 0 && memory.CreateCompatibleDC(&dc)) {
      {
        ScopedSelect use_logo(memory, logo);
        dc.StretchBlt(picture.left, picture.top, picture.Width(), picture.Height(), &memory, 0, 0, info.bmWidth,
                      info.bmHeight, SRCCOPY);
      }
      drawn = true;
    }
  }
  if (!drawn) {
    const COLORREF box = m_Call.state == SessionState::kRunning ? kRunning : kCalling;
    CBrush brush(box);
    CPen pen(PS_SOLID, 1, box);
    {
      ScopedSelect use_brush(dc, brush);
      ScopedSelect use_pen(dc, pen);
      dc.RoundRect(&picture, CPoint(12, 12));
    }
    dc.SelectObject(&m_GlyphFont);
    dc.SetTextColor(skin::kWhite);
    // Without a logo the peer's first character stands in for it, or a fixed one for the call kind
    // when the name is empty.
    CString glyph = FirstChar(m_Call.peerName);
    if (glyph.IsEmpty()) glyph = video ? GBK("视") : GBK("话");
    dc.DrawText(glyph, &picture, kCentred);
  }

  dc.SelectObject(&m_TitleFont);
  dc.SetTextColor(video ? kVideoText : kVoiceText);
  CRect name(area.left, picture.bottom + 2, area.right, area.bottom - 2);
  CString who = m_Call.peerName;
  if (who.IsEmpty()) who = m_Call.outgoing ? CString(GBK("对方")) : CString(GBK("对方来电"));
  dc.DrawText(who, &name, kCentred);

  dc.SelectObject(&m_TextFont);
  dc.SetTextColor(m_Call.state == SessionState::kRunning ? kRunning : kGreyText);
  CRect state(client.left + 4, area.bottom + 4, client.right - 4, area.bottom + 26);
  dc.DrawText(StateText(), &state, kCentred);

  CBrush frame(kFrame);
  dc.FrameRect(&client, &frame);
}

// Posted, not sent: the click handler returns before the chat window acts, so an answer that
// destroys this window cannot delete the object during its own click.
void CMediaCallWnd::Tell(WORD code) {
  if (m_pChatWnd == nullptr || !::IsWindow(m_pChatWnd->GetSafeHwnd())) return;
  ::PostMessage(m_pChatWnd->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(media_surface::kSurfaceId, code),
                reinterpret_cast<LPARAM>(m_hWnd));
}

void CMediaCallWnd::OnDestroy() {
  KillTimer(kClockTimer);
  // Told while m_hWnd is still set, so the owner can tell which surface went.
  m_pOwner->SurfaceGone(m_hWnd);
  CWnd::OnDestroy();
}

// The object owns itself: it must come from new, and no caller may use or delete it once the
// window is destroyed.
void CMediaCallWnd::PostNcDestroy() { delete this; }
