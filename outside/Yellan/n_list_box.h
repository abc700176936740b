// NListBox: a plain list box that draws itself: each row its text on one
// line, vertically centred in the row's height, on white; the selected row
// on the selection colour (SetSeledColor); a light line under each row.
// Everything else (rows, item data, heights, selection by click) is the
// native list box's.
#pragma once

#include "platform/afx.h"
#include "platform/ui/afxcmn.h"
#include "outside/Corbelin/palette/skin_palette.h"

class NListBox : public CListBox {
 public:
  NListBox() = default;

  void SetSeledColor(COLORREF colour) { m_clrSelected = colour; }
  COLORREF GetSeledColor() const { return m_clrSelected; }
  // Appends a row with its height and item data; its index.
  int AddRow(const CString& text, int height, DWORD_PTR data);

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  COLORREF m_clrSelected = skin::list_box::kSelected;
};
