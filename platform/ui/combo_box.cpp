/*
 * Draws a box with the chosen entry and a drop button, opens a pop-up list under it on demand, and
 * reports to the parent through WM_COMMAND. Mouse and key handlers end in ShowDropDown, which
 * opens or closes the list, or in Choose, which sets the selection, closes the list and then
 * notifies. SetCurSel called directly changes the selection without a notification. The pop-up
 * object is held in m_pDropList only while the list is open; it reads the entries, font and
 * selection from the box, so it must not outlive it.
 */
#include "platform/ui/combo_box.h"

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"
#include "platform/gdi/system_colours.h"

namespace {

using system_colours::combo_box::kFrame;
using system_colours::combo_box::kButtonFace;
using system_colours::combo_box::kArrow;
using system_colours::combo_box::kChosenBack;
constexpr UINT kVkF4 = 0x73;

}  // namespace

// The open list: a pop-up under the box with one row per entry.
class CComboBox::DropList : public CWnd {
 public:
  explicit DropList(CComboBox& box) : box_(box) {
    OnMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM point) {
      const int row = CPoint(point).y / kItemHeight;
      // A click below the last row passes the current selection, which only closes the list.
      // Choose deletes this object along with the list, so no member may be used after it.
      box_.Choose(row >= 0 && row < box_.GetCount() ? row : box_.GetCurSel());
      return LRESULT{0};
    });
    OnMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM point) {
      const int row = CPoint(point).y / kItemHeight;
      if (row != hot_) {
        hot_ = row;
        Invalidate();
      }
      return LRESULT{0};
    });
    OnMessage(WM_ACTIVATE, [this](WPARAM how, LPARAM) {
      // Posted, not sent, so the list is not destroyed in the middle of its own activation
      // message. The box's WM_CANCELMODE handler does the closing.
      if (LOWORD(how) == WA_INACTIVE) ::PostMessage(box_.GetSafeHwnd(), WM_CANCELMODE, 0, 0);
      return LRESULT{0};
    });
  }
  int Hot() const { return hot_; }

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, system_colours::kWindow);
    CBrush frame(kFrame);
    dc.FrameRect(&client, &frame);
    ScopedSelect use_font(dc, box_.m_pFont != nullptr ? box_.m_pFont : &box_.m_OwnFont);
    dc.SetBkMode(TRANSPARENT);
    // Until the mouse is over a valid row, the current selection is marked. The range check is
    // needed because hot_ can lie past the last entry.
    const int marked = hot_ >= 0 && hot_ < box_.GetCount() ? hot_ : box_.GetCurSel();
    for (int i = 0; i < box_.GetCount(); ++i) {
      CRect row(client.left + 1, i * kItemHeight, client.right - 1, (i + 1) * kItemHeight);
      if (i == marked) dc.FillSolidRect(&row, kChosenBack);
      dc.SetTextColor(i == marked ? system_colours::kHighlightText : system_colours::kWindowText);
      row.left += 4;
      dc.DrawText(box_.m_Items[static_cast<size_t>(i)], &row, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
  }

 private:
  CComboBox& box_;
  int hot_ = -1;
};

CComboBox::CComboBox() {
  m_OwnFont.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  OnMessage(WM_LBUTTONDOWN, &CComboBox::OnLButtonDown);
  OnMessage(WM_KEYDOWN, &CComboBox::OnKeyDown);
  OnMessage(WM_SYSKEYDOWN, &CComboBox::OnSysKeyDown);
  OnMessage(WM_CANCELMODE, [this](WPARAM, LPARAM) {
    ShowDropDown(FALSE);
    return LRESULT{0};
  });
}

// Drops the list while the box it refers to is still whole, without sending CBN_CLOSEUP.
CComboBox::~CComboBox() { m_pDropList.reset(); }

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "COMBOBOX", "", style | WS_CHILD, rect, parent, id);
}

int CComboBox::AddString(LPCSTR text) {
  m_Items.emplace_back(text);
  // Entries may be added before the window exists; there is then nothing to repaint.
  if (::IsWindow(GetSafeHwnd())) Invalidate();
  return GetCount() - 1;
}

int CComboBox::SetCurSel(int index) {
  // -1 is valid and clears the selection: with 3 entries, -1 to 2 are accepted.
  if (index < -1 || index >= GetCount()) return CB_ERR;
  m_nSelected = index;
  if (::IsWindow(GetSafeHwnd())) Invalidate();
  return index;
}

void CComboBox::GetLBText(int index, CString& text) const { text = GetLBText(index); }

CString CComboBox::GetLBText(int index) const {
  return index >= 0 && index < GetCount() ? m_Items[static_cast<size_t>(index)] : CString();
}

void CComboBox::ResetContent() {
  // Closed first, since an open list paints from m_Items; the parent gets CBN_CLOSEUP while the
  // entries are still there.
  ShowDropDown(FALSE);
  m_Items.clear();
  m_nSelected = -1;
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

CWnd* CComboBox::GetDropList() const { return m_pDropList.get(); }

void CComboBox::ShowDropDown(BOOL show) {
  if (!show) {
    if (m_pDropList == nullptr) return;
    // Emptying the member first makes the list count as closed for messages that arrive during
    // DestroyWindow and for the parent's CBN_CLOSEUP handler; a nested close then returns at the
    // check above.
    std::unique_ptr<DropList> list = std::move(m_pDropList);
    if (::IsWindow(list->GetSafeHwnd())) list->DestroyWindow();
    Notify(CBN_CLOSEUP);
    return;
  }
  if (m_pDropList != nullptr || GetCount() == 0) return;
  // Sent before the height is worked out, so entries the parent adds in its handler get rows. An
  // empty box has already returned and sends nothing.
  Notify(CBN_DROPDOWN);
  CRect box;
  GetWindowRect(&box);
  auto list = std::make_unique<DropList>(*this);
  const int height = GetCount() * kItemHeight + 2;
  if (!list->CreateEx(WS_EX_TOPMOST, "COMBOLBOX", "", WS_POPUP | WS_VISIBLE, box.left, box.bottom, box.Width(),
                      height, GetSafeHwnd(), 0)) {
    return;
  }
  m_pDropList = std::move(list);
}

void CComboBox::Choose(int index) {
  // Choosing the current entry again, or an index SetCurSel rejects, closes the list without
  // CBN_SELCHANGE.
  const bool changed = index != m_nSelected && SetCurSel(index) != CB_ERR;
  ShowDropDown(FALSE);
  if (changed) Notify(CBN_SELCHANGE);
}

void CComboBox::Notify(WORD code) {
  if (CWnd* parent = GetParent()) {
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(GetSafeHwnd()));
  }
}

LRESULT CComboBox::OnLButtonDown(WPARAM, LPARAM) {
  SetFocus();
  ShowDropDown(!GetDroppedState());
  return 0;
}

LRESULT CComboBox::OnKeyDown(WPARAM key, LPARAM) {
  switch (key) {
    case kVkF4: ShowDropDown(!GetDroppedState()); break;
    case VK_ESCAPE: ShowDropDown(FALSE); break;
    case VK_RETURN:
      // The row under the mouse goes before the selection. With the list closed, Enter does
      // nothing here.
      if (GetDroppedState()) Choose(m_pDropList->Hot() >= 0 ? m_pDropList->Hot() : m_nSelected);
      break;
    case VK_UP:
      if (m_nSelected > 0) Choose(m_nSelected - 1);
      break;
    case VK_DOWN:
      // With no selection (-1), Down picks entry 0. Choose also closes an open list.
      if (m_nSelected + 1 < GetCount()) Choose(m_nSelected + 1);
      break;
    default: return Default();
  }
  return 0;
}

LRESULT CComboBox::OnSysKeyDown(WPARAM key, LPARAM) {
  // Alt+Up and Alt+Down arrive as WM_SYSKEYDOWN; other Alt keys must reach Default to keep their
  // system meaning.
  if (key == VK_DOWN || key == VK_UP) {
    ShowDropDown(!GetDroppedState());
    return 0;
  }
  return Default();
}

void CComboBox::OnPaint() {
  CPaintDC dc(this);
  CRect rect;
  GetClientRect(&rect);
  dc.FillSolidRect(&rect, system_colours::kWindow);
  CBrush frame(kFrame);
  dc.FrameRect(&rect, &frame);
  // The drop button on the right: a light face with a small arrow.
  const int button = rect.Height() - 2;
  // A square inside the one-pixel frame: a 100 by 20 box has an 18-pixel button from x 81 to 99.
  CRect face(rect.right - 1 - button, rect.top + 1, rect.right - 1, rect.bottom - 1);
  dc.FillSolidRect(&face, kButtonFace);
  const int cx = face.left + face.Width() / 2;
  const int cy = face.top + face.Height() / 2 - 1;
  // Four one-pixel rows, 7, 5, 3 and 1 wide, each starting a pixel further right, form a triangle
  // pointing down at cx.
  for (int i = 0; i < 4; ++i) dc.FillSolidRect(cx - 3 + i, cy + i, 7 - 2 * i, 1, kArrow);
  if (m_nSelected >= 0) {
    ScopedSelect use_font(dc, m_pFont != nullptr ? m_pFont : &m_OwnFont);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(system_colours::kWindowText);
    CRect text(rect.left + 5, rect.top, face.left - 2, rect.bottom);
    dc.DrawText(m_Items[static_cast<size_t>(m_nSelected)], &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}
