// PageItem: one tab page of the main window, and the record the main window
// keeps for the slide bar's resting place, the home button and each of the
// eight function buttons.
#pragma once

#include "platform/afx.h"

struct PageItem {
  CRect rect;               // the tab's or button's rectangle in the main window
  int firstBitmap = 0;      // bitmap resource ids (685, 679, 32875 for pages)
  int secondBitmap = 0;
  int thirdBitmap = 0;
  CWnd* window = nullptr;   // the page's panel (owned by the main window); the
                            // home button's: the home page
  int icon = 0;             // icon resource id
  int secondIcon = 0;       // the home button's other state (695)
  bool pressed = false;     // function buttons: the cursor is over the button
  bool hover = false;       // pages and home button: the cursor is over the tab
  CRect iconRect;           // function buttons: the clickable 16 x 16 icon grown by 4
  CString caption;          // tab or button caption
  int state = 0;            // home button: 1 while the home page is shown
};
