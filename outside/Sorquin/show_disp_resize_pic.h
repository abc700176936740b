// ShowDispResizePic: the picture viewer. The main window keeps one factory
// and asks it for a window per picture a chat window wants to show
// (CreateDispWnd); each window is a skinned, resizable pop-up that shows a
// copy of the picture scaled to fit (never above its own size), centred on
// a dark background, with the picture's size in the caption. The user
// closes it with its close button; the factory frees the windows that were
// closed, and every window with itself.
#pragma once

#include <memory>
#include <vector>

#include "outside/Corbelin/zq_base_dlg.h"

class CDispResizePicWnd : public ZqBaseDlg {
 public:
  static constexpr int kMinSide = 160;
  static constexpr int kMaxWidth = 900;
  static constexpr int kMaxHeight = 700;

  CDispResizePicWnd();
  ~CDispResizePicWnd() override;

  // Copies the picture and makes the hidden window, sized to the picture
  // (within kMinSide .. kMaxWidth x kMaxHeight) and centred on the screen.
  BOOL CreateFor(CWnd* owner, CBitmap& picture);
  CSize GetPictureSize() const { return m_size; }
  // Where the picture is drawn in the client area.
  CRect PictureRect() const;

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  CBitmap m_Picture;
  CSize m_size;
};

class ShowDispResizePic {
 public:
  ShowDispResizePic();
  ~ShowDispResizePic();
  ShowDispResizePic(const ShowDispResizePic&) = delete;
  ShowDispResizePic& operator=(const ShowDispResizePic&) = delete;

  // A new hidden viewer of a copy of `picture` owned by `owner`; null when
  // there is no picture or the window cannot be made. The factory owns it.
  CWnd* CreateDispWnd(CWnd* owner, CBitmap* picture);
  // The viewers still open.
  std::vector<CDispResizePicWnd*> OpenWindows() const;

 private:
  void FreeClosed();
  std::vector<std::unique_ptr<CDispResizePicWnd>> m_Windows;
};
