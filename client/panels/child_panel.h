// What the main window's panels share: making a panel dialog as a child
// window of its host (a panel's dialog template has the child style), and
// the panel of a page that shows no content of its own.
#pragma once

#include "outside/Corbelin/zq_base_dlg.h"

namespace panels {

// Creates `panel` from its template as a hidden child window of `parent`
// and runs its OnInitDialog; FALSE when the window cannot be made.
BOOL CreateChildPanel(CDialog& panel, UINT templateId, CWnd* parent);

// Wraps a panel's list in the skinned scroll frame when the panel's base
// dialog has a scroll-bar skin: the list goes to a 1-by-1 rectangle at its
// own top-left corner and the frame takes the list's former rectangle (the
// frame lays the list out inside itself). Null without a skin.
CWnd* WrapInScrollFrame(ZqBaseDlg& panel, CWnd& list);

}  // namespace panels

// A page's panel area with nothing in it: a child dialog that paints the
// panels' white background.
class CPagePanel : public ZqBaseDlg {
 public:
  CPagePanel();
  BOOL Create(UINT templateId, CWnd* parent) override;
};
