/*
 * Animates a child window from numbered bitmap files or, without them, a drawn row of dots.
 * LoadMovie fills m_frames and rewinds m_nFrame; the timer set by Play makes OnTimer step that
 * index and invalidate, and OnPaint draws whatever it points at. Play sets a timer only when the
 * window exists, so Create has to come before it for the animation to run.
 */
#include "outside/Pirrow/shockwave_flash.h"

#include <algorithm>

#include "platform/fs/fs.h"
#include "platform/gdi/scoped_select.h"
#include "outside/Corbelin/palette/skin_palette.h"

using skin::waiting_animation::kDot;

BOOL CShockwaveflash1::Create(const RECT& rect, CWnd* parent, UINT id) {
  // OnPaint covers the whole client area, so erasing first would only add flicker.
  OnMessage(WM_ERASEBKGND, &CShockwaveflash1::OnEraseBkgnd);
  return CreateEx(0, "ShockwaveFlash", "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top,
                  parent != nullptr ? parent->GetSafeHwnd() : nullptr, id);
}

void CShockwaveflash1::LoadMovie(long, const CString& url) {
  m_strMovie = url;
  m_frames.clear();
  m_nFrame = 0;
  CString base = url;
  const int dot = base.ReverseFind('.');
  // A dot counts as an extension only after the last separator: "skins/wait.swf" becomes
  // "skins/wait", while "skins.v2/wait" stays whole.
  const int slash = std::max(base.ReverseFind('\\'), base.ReverseFind('/'));
  if (dot > slash) base = base.Left(dot);
  // Numbers must run from 0 without a gap: with 0 and 2 present, only 0 is loaded. For the same
  // number .bmp wins over .png.
  for (int i = 0;; ++i) {
    CString name;
    name.Format("%s.%d.bmp", base.GetString(), i);
    if (!PathFileExists(name)) {
      name.Format("%s.%d.png", base.GetString(), i);
      if (!PathFileExists(name)) break;
    }
    HANDLE image = ::LoadImage(nullptr, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (image == nullptr) break;
    auto frame = std::make_unique<CBitmap>();
    frame->Attach(reinterpret_cast<HBITMAP>(image));
    m_frames.push_back(std::move(frame));
  }
  Invalidate();
}

int CShockwaveflash1::GetFrameCount() const {
  return m_frames.empty() ? kOwnFrames : static_cast<int>(m_frames.size());
}

void CShockwaveflash1::Play() {
  m_bPlaying = true;
  if (m_hWnd != nullptr) SetTimer(kFrameTimer, kFrameMs);
}

void CShockwaveflash1::Stop() {
  m_bPlaying = false;
  if (m_hWnd != nullptr) KillTimer(kFrameTimer);
}

void CShockwaveflash1::Zoom(long factor) { m_nZoom = factor; }

void CShockwaveflash1::OnTimer(UINT_PTR id) {
  // A WM_TIMER already queued when Stop kills the timer can still arrive; m_bPlaying keeps it from
  // moving the frame.
  if (id != kFrameTimer || !m_bPlaying) return;
  m_nFrame = (m_nFrame + 1) % GetFrameCount();
  Invalidate();
}

void CShockwaveflash1::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  if (!m_frames.empty()) {
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap& frame = *m_frames[static_cast<size_t>(m_nFrame) % m_frames.size()];
    BITMAP info{};
    frame.GetBitmap(&info);
    ScopedSelect use_frame(memory, frame);
    dc.StretchBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, info.bmWidth,
                  info.bmHeight, SRCCOPY);
    return;
  }
  // Own frames: kOwnFrames dots, the current one lit.
  dc.FillSolidRect(&client, skin::kLoginBandBottom);
  // In a 200 x 30 client, step is 25 and size is min(21, 28) = 21, so the first dot starts at x =
  // 2.
  const int step = client.Width() / kOwnFrames;
  const int size = std::max(2, std::min(step - 4, client.Height() - 2));
  for (int i = 0; i < kOwnFrames; ++i) {
    const int x = i * step + (step - size) / 2;
    const int y = (client.Height() - size) / 2;
    dc.FillSolidRect(x, y, size, size, i == m_nFrame ? skin::kLoginWaitingBandTop : kDot);
  }
}
