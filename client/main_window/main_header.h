// The main window's header and function bar as the last paint left them:
// the fonts they are written in, the home button and the function buttons,
// the hot areas of the own logo, the status and the signature line with
// their hover flags, the signature's edit, and the own logo's colour and
// grey pictures.
// User-interface thread only.
#pragma once

#include "client/main_window/page_item.h"
#include "platform/afx.h"
#include "platform/ui/afxdlgext.h"

struct MainHeader {
  // The function buttons of the bar under the pages.
  static constexpr int kFunctionButtonCount = 8;
  // The own-signature edit's control id.
  static constexpr int kSignatureEdit = 1023;

  CFont normalFont;  // 12-pixel "宋体", weight 500
  CFont boldFont;    // 14-pixel "Tahoma", weight 700 (OnInitDialog)
  PageItem homeButton;
  PageItem functionButtons[kFunctionButtonCount];
  // The hot areas, and whether the cursor is over the status area and the
  // signature line.
  CRect ownLogo;
  CRect status;
  CRect signature;
  bool statusHover = false;
  bool signatureHover = false;
  // Whether the window has asked to hear when the cursor leaves it.
  bool leaveTracked = false;
  // The own-signature edit, shown over the signature line while the user
  // edits it (the main window makes it as its control kSignatureEdit).
  CEdit signatureEdit;
  // The own logo in colour and in grey, and the logo text they show.
  CBitmap ownLogoBmp;
  CBitmap ownLogoGrayBmp;
  CString logoOfBitmaps;

  // The function button whose clickable icon area holds `point` (-1 for
  // none).
  int FunctionButtonAt(CPoint point) const {
    for (int j = 0; j < kFunctionButtonCount; ++j) {
      if (functionButtons[j].iconRect.PtInRect(point)) return j;
    }
    return -1;
  }
  bool IsOnHomeButton(CPoint point) const { return homeButton.rect.PtInRect(point) != FALSE; }
};
