// The media component's call surface inside a chat window, as the chat
// window library (outside/Estrivel) and the media library (outside/Lumbeth)
// agree on it: where the surface sits in its chat window, and what it tells
// the chat window when the person clicks one of its buttons.
//
// The chat window alone speaks to the main window about a call (the start,
// accept and clear messages of the client's table), so the surface leaves
// every answer of its buttons to the chat window: a click posts the chat
// window WM_COMMAND with MAKEWPARAM(kSurfaceId, code) and the surface's
// window as lParam. Posted, never sent: what the chat window does about it
// may end the call and with it the surface.
#pragma once

#include "platform/afx.h"

namespace media_surface {

// The surface's control id in its chat window.
constexpr UINT kSurfaceId = 0x4D53;

// Notification codes.
constexpr WORD kAccept = 1;  // the invitation shown is accepted
constexpr WORD kRefuse = 2;  // the invitation shown is refused
constexpr WORD kHangUp = 3;  // the call is cancelled while it rings, or ended

// The place of the surface: the top of the chat window's right-hand column
// (its person card), kWidth x kHeight, kRight pixels from the right edge of
// the chat window's client area and kTop from its top.
constexpr int kWidth = 176;
constexpr int kHeight = 200;
constexpr int kRight = 8;
constexpr int kTop = 78;

inline CRect PlaceIn(const CRect& client) {
  return CRect(client.right - kRight - kWidth, client.top + kTop, client.right - kRight,
               client.top + kTop + kHeight);
}

}  // namespace media_surface
