// What the main window keeps of the dialogs it opens from its buttons, its
// tray menu and its close box, and of the hover over its own logo.
// User-interface thread only.
#pragma once

#include <memory>

#include "client/panels/close_prompt/close_prompt_wnd.h"
#include "client/session/about_tarnex.h"
#include "outside/Sorquin/show_disp_resize_pic.h"
#include "platform/afx.h"

struct ShellDialogs {
  // The own-details dialog while it runs (modal; null otherwise).
  CWnd* ownDetails = nullptr;
  // Made on first use, then kept.
  std::unique_ptr<ShowDispResizePic> pictureViewer;
  std::unique_ptr<CAboutTarnex> about;
};

// Closing: the close prompt (made on first use) and whether the question
// about a busy chat window is open.
struct ExitPrompt {
  std::unique_ptr<CClosePromptWnd> closePrompt;
  bool questionOpen = false;
};

// The cursor resting on the own logo: the ticks of the hover timer so far
// and where it rests.
struct OwnLogoHover {
  // The window's timer of the hover delay, and its ticks before the own
  // hover card shows.
  static constexpr UINT_PTR kTimer = 1005;
  static constexpr int kTicks = 30;

  int ticks = 0;
  CPoint point;
};
