// CShockwaveflash1: the Flash movie control of the login waiting window.
//
// There is no Flash player here: the control shows the program's own
// animation frames instead. LoadMovie(layer, path) takes the movie's path
// without its extension and looks for numbered frames beside it
// ("<name>.0.bmp", "<name>.1.bmp", ..., or .png); with none, it draws its
// own frames (a row of dots with one lit dot walking along). Play advances
// one frame every kFrameMs while the control has a window; Stop holds the
// current frame. Zoom only records the factor (the frames are drawn
// stretched to the control).
#pragma once

#include <memory>
#include <vector>

#include "platform/afx.h"
#include "platform/gdi/afxgdi.h"

class CShockwaveflash1 : public CWnd {
 public:
  static constexpr UINT kFrameMs = 100;
  static constexpr int kOwnFrames = 8;

  CShockwaveflash1() = default;
  ~CShockwaveflash1() override = default;

  BOOL Create(const RECT& rect, CWnd* parent, UINT id);

  void LoadMovie(long layer, const CString& url);
  void Play();
  void Stop();
  void Zoom(long factor);

  bool IsPlaying() const { return m_bPlaying; }
  int GetFrame() const { return m_nFrame; }
  int GetFrameCount() const;
  long GetZoom() const { return m_nZoom; }
  const CString& GetMovie() const { return m_strMovie; }

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnPaint() override;

 private:
  static constexpr UINT_PTR kFrameTimer = 1;
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

  CString m_strMovie;
  std::vector<std::unique_ptr<CBitmap>> m_frames;
  bool m_bPlaying = false;
  int m_nFrame = 0;
  long m_nZoom = 100;
};
