/*
 * Gives the panels a way to become child windows of a host and to lay out what they hold.
 * CreateChildPanel makes the window and then starts its initialisation by hand, so a panel's
 * controls exist when it returns TRUE. PlaceFramedField and DrawFieldFrame work as a pair: the
 * first leaves a one-pixel margin around the field, the second paints in that margin.
 */
#include "client/panels/child_panel.h"

#include <algorithm>

#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Vindrel/skin_scroll.h"

namespace panels {

BOOL CreateChildPanel(CDialog& panel, UINT templateId, CWnd* parent) {
  if (parent == nullptr || !::IsWindow(parent->GetSafeHwnd())) return FALSE;
  panel.m_nIDHelp = templateId;
  panel.m_pParentWnd = parent;
  if (!panel.CreateEx(0, "#32770", "", WS_CHILD, 0, 0, 0, 0, parent->GetSafeHwnd(), templateId)) return FALSE;
  // CreateEx makes a bare window, without the dialog manager that would send this message; without
  // it OnInitDialog would not run.
  panel.SendMessage(WM_INITDIALOG, 0, 0);
  return TRUE;
}

CWnd* WrapInScrollFrame(ZqBaseDlg& panel, CWnd& list) {
  if (panel.GetScrollSkin() == nullptr || list.GetSafeHwnd() == nullptr) return nullptr;
  CRect rect;
  list.GetWindowRect(&rect);
  panel.ScreenToClient(&rect);
  list.MoveWindow(rect.left, rect.top, 1, 1);
  CWnd* frame = SkinWndScroll(&list, panel.GetScrollSkin());
  if (frame != nullptr) frame->MoveWindow(&rect);
  return frame;
}

namespace {

// The part of `panel`'s client area that its parent leaves in view (a page
// panel reaches one pixel past each side of the main window's client area).
CRect ShownPart(CWnd& panel) {
  CRect client;
  panel.GetClientRect(&client);
  CWnd* parent = panel.GetParent();
  if (parent == nullptr || !::IsWindow(parent->GetSafeHwnd())) return client;
  CRect view;
  parent->GetClientRect(&view);
  parent->ClientToScreen(&view);
  panel.ScreenToClient(&view);
  CRect shown;
  // With no overlap the whole client area stands in, so a caller does not clamp its strip to an
  // empty rectangle.
  if (!shown.IntersectRect(&client, &view)) return client;
  return shown;
}

}  // namespace

CRect PlaceFramedField(CWnd& field, const CRect& area, int height) {
  CRect strip = area;
  strip.top = strip.bottom - height;
  // The frame's sides stay where the panel shows.
  if (CWnd* panel = field.GetParent(); panel != nullptr && ::IsWindow(panel->GetSafeHwnd())) {
    const CRect shown = ShownPart(*panel);
    strip.left = std::max(strip.left, shown.left);
    strip.right = std::min(strip.right, shown.right);
  }
  // With an area ending at 300 and a height of 24, the frame spans 276 to 300, the field 277 to
  // 299, and the rows end at 276.
  CRect inside = strip;
  inside.DeflateRect(1, 1);
  field.MoveWindow(&inside);
  CRect rows = area;
  rows.bottom = strip.top;
  return rows;
}

void DrawFieldFrame(CDC& dc, CWnd& panel, CWnd& field) {
  if (field.GetSafeHwnd() == nullptr || !field.IsWindowVisible()) return;
  CRect box;
  field.GetWindowRect(&box);
  panel.ScreenToClient(&box);
  box.InflateRect(1, 1);
  CBrush frame(skin::kEditFrame);
  dc.FrameRect(&box, &frame);
}

}  // namespace panels

CPagePanel::CPagePanel() {
  m_crBk = skin::kWhite;
  m_bNoCaption = TRUE;
  m_bNoFrame = TRUE;
}

BOOL CPagePanel::Create(UINT templateId, CWnd* parent) { return panels::CreateChildPanel(*this, templateId, parent); }
