// CMediaCallWnd: the call surface of a two-party call, a child of the
// call's chat window at the place the component was given (or, for an
// invitation, the place protocol/media_surface.h names).
//
// Look (all drawn here): a title band "语音通话" / "视频通话"; the picture
// area (the peer's logo when the call has one, else a square with the
// call's glyph; a video call's area is dark, since no picture comes); the
// peer's name; the state line ("正在呼叫…", "邀请您进行语音通话",
// "通话中 01:05"); and the buttons of the state:
//   an outgoing call ringing   "取消"
//   an incoming invitation     "接受" "拒绝"
//   a running call             "挂断"
// A running call's duration is redrawn every second.
//
// A click on a button posts the chat window WM_COMMAND with the surface's id
// and the code of the button (media_surface.h); the chat window answers it.
//
// The surface reads its call from the component on every refresh
// (kRefreshMessage, posted by the component whenever the call changes);
// once the call has ended it destroys itself. It deletes itself once
// destroyed, and tells the component it went.
#pragma once

#include "outside/Haddrin/zq_btn.h"
#include "outside/Lumbeth/show_media_ui.h"
#include "platform/afx.h"

class CMediaCallWnd : public CWnd {
 public:
  static constexpr UINT kRefreshMessage = WM_USER + 1;
  static constexpr UINT_PTR kClockTimer = 1;
  static constexpr UINT kAcceptId = 101;
  static constexpr UINT kRefuseId = 102;
  static constexpr UINT kHangUpId = 103;

  // Use CShowMediaUI.
  CMediaCallWnd(CShowMediaUI* owner, CWnd* chatWnd);
  ~CMediaCallWnd() override;

  // Creates the surface in the chat window at rect; false when it cannot.
  BOOL CreateSurface(const CRect& rect);

  // What the surface shows now (its last refresh).
  const lumbeth::TwoPartyCall& Shown() const { return m_Call; }
  CString StateText() const;
  CButton& GetAcceptButton() { return m_Accept; }
  CButton& GetRefuseButton() { return m_Refuse; }
  CButton& GetHangUpButton() { return m_HangUp; }

 protected:
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void PostNcDestroy() override;

 private:
  // Reads the call again; false when it has ended (the surface goes).
  bool Refresh();
  void Layout();
  void Tell(WORD code);

  CShowMediaUI* const m_pOwner;
  CWnd* const m_pChatWnd;
  lumbeth::TwoPartyCall m_Call;
  ZqBtn m_Accept;
  ZqBtn m_Refuse;
  ZqBtn m_HangUp;
  CFont m_TitleFont;
  CFont m_TextFont;
  CFont m_GlyphFont;
};
