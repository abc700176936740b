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

// The name field a panel opens under its rows (the group-name edit of
// "添加分组") takes a strip `height` pixels high along the bottom of `area`:
// the field inside a one-pixel frame that the panel draws (an edit's client
// edge draws nothing here), within the part of the panel its parent leaves
// in view. Places the field and answers the part of `area` above the strip,
// where the rows go meanwhile.
CRect PlaceFramedField(CWnd& field, const CRect& area, int height);

// Draws the one-pixel frame around `field` while it shows, in the edits'
// frame colour (`dc` draws on `panel`, the field's parent).
void DrawFieldFrame(CDC& dc, CWnd& panel, CWnd& field);

}  // namespace panels

// A page's panel area with nothing in it: a child dialog that paints the
// panels' white background.
class CPagePanel : public ZqBaseDlg {
 public:
  CPagePanel();
  BOOL Create(UINT templateId, CWnd* parent) override;
};
