/*
 * Paints a native list box's rows itself: white ground, selection colour, text and a line under
 * each row. The control keeps the rows, heights and selection, and OnPaint reads them back on each
 * paint. The other methods therefore change the control first and then invalidate it.
 */
#include "outside/Yellan/n_list_box.h"

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

using skin::list_box::kText;
using skin::list_box::kRowLine;

}  // namespace

// A negative index from AddString is handed back at once, before a height or item data is set for
// it.
int NListBox::AddRow(const CString& text, int height, DWORD_PTR data) {
  const int index = AddString(text);
  if (index < 0) return index;
  SetItemHeight(index, static_cast<UINT>(height));
  SetItemData(index, data);
  Invalidate();
  return index;
}

// The base class handles the message first, so the selection has already moved when the repaint is
// asked for.
LRESULT NListBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CListBox::DefWindowProc(message, wParam, lParam);
  // A click or a selection changes what the rows show.
  if (message == WM_LBUTTONDOWN || message == LB_SETCURSEL) Invalidate();
  return result;
}

void NListBox::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CBrush white(skin::kWhite);
  dc.FillRect(&client, &white);
  CFont font;
  font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  ScopedSelect use_font(dc, font);
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  const COLORREF oldColour = dc.SetTextColor(kText);
  CBrush selected(m_clrSelected);
  CBrush line(kRowLine);
  const int selection = GetCurSel();
  for (int i = GetTopIndex(); i < GetCount(); ++i) {
    CRect row;
    if (GetItemRect(i, &row) == LB_ERR) break;
    if (row.top >= client.bottom) break;
    if (i == selection) dc.FillRect(&row, &selected);
    // Drawn after the selection fill, so it shows on the selected row too: a row from 0 to 20 has
    // its line at 19.
    CRect under(row.left, row.bottom - 1, row.right, row.bottom);
    dc.FillRect(&under, &line);
    CString text;
    GetText(i, text);
    CRect textRect(row.left + 8, row.top, row.right - 4, row.bottom);
    dc.DrawText(text, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
  dc.SetTextColor(oldColour);
  dc.SetBkMode(oldMode);
}
