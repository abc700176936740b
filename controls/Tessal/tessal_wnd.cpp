/*
 * Builds the group-picking dialog from a fixed layout in dialog units and turns the list selection
 * into a key. The rows are handed over and sorted first, OnCreate makes the child windows, and
 * OnInitDialog then skins the buttons, fills the list, wraps it in a skinned scroll frame if there
 * is a skin, and forces one layout pass. Rows are inserted in the order of m_Groups and the OK
 * handler uses the selected index directly on that vector, so the two must stay in step.
 */
#include "controls/Tessal/tessal_wnd.h"

#include <algorithm>

#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Vindrel/skin_scroll.h"
#include "platform/gdi/scoped_select.h"

using define_by_wmk::ItemInfo;
using skin::change_group::kListFrame;

const CRuntimeClass CTessalWnd::classCTessalWnd = {"CTessalWnd", &ZqBaseDlg::classZqBaseDlg};

namespace {

// The dialog template: "宋体" 9 points, whose dialog units are 6 / 4 pixels
// across and 12 / 8 pixels down.
constexpr int kDialogWidth = 178;
constexpr int kDialogHeight = 255;

struct TemplateItem {
  int id;
  int x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
};
constexpr TemplateItem kLabel{CTessalWnd::kLabelId, 20, 25, 41, 8, 0x50020000, 0};
constexpr TemplateItem kOk{CTessalWnd::kOkId, 76, 233, 44, 15, 0x5001008B, 0};
constexpr TemplateItem kCancel{CTessalWnd::kCancelId, 123, 233, 44, 15, 0x5001008B, 0};
constexpr TemplateItem kGroups{CTessalWnd::kGroupListId, 79, 79, 48, 40, 0x50210161, 0x1000};

int UnitsToX(int units) { return (units * 6 + 2) / 4; }
// Adding half the divisor rounds to the nearest pixel: 255 units down give (3060 + 4) / 8 = 383,
// where plain division gives 382.
int UnitsToY(int units) { return (units * 12 + 4) / 8; }
// Converts both edges and takes the size from their difference, which can be a pixel off the
// converted size: the buttons run from 350 to 372, 22 high, though 15 units alone convert to 23.
CRect ItemRect(const TemplateItem& item) {
  return CRect(UnitsToX(item.x), UnitsToY(item.y), UnitsToX(item.x + item.cx),
               UnitsToY(item.y + item.cy));
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

CTessalWnd::CTessalWnd(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  OnCommandId(kOkId, &CTessalWnd::OnBnClickedOkBtn);
  OnCommandId(kCancelId, &CTessalWnd::OnBnClickedCancelBtn);
}

CTessalWnd::~CTessalWnd() {
  m_Groups.clear();  // the rows are the caller's
}

bool CTessalWnd::CompareForSort(const ItemInfo* a, const ItemInfo* b) {
  return a->sortKey < b->sortKey;
}

// Copies the pointers, not the rows; the sort and InitGroupList read through them, so none may be
// null. Rows with equal sort keys come out in no fixed order. Call it before the dialog runs,
// because OnInitDialog fills the list from this vector.
void CTessalWnd::SetAllGroupInfo(const std::vector<ItemInfo*>& groups) {
  if (groups.empty()) return;
  m_Groups = groups;
  std::sort(m_Groups.begin(), m_Groups.end(), &CTessalWnd::CompareForSort);
}

int CTessalWnd::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  if (result == -1) return result;
  CreateTemplateControls();
  return result;
}

void CTessalWnd::CreateTemplateControls() {
  SetWindowPos(nullptr, 0, 0, UnitsToX(kDialogWidth), UnitsToY(kDialogHeight),
               SWP_NOMOVE | SWP_NOZORDER);
  const CRect label = ItemRect(kLabel);
  platform::ui::CreateWindowWithProc(&StaticProc, kLabel.exStyle, GBK("选择分组："), kLabel.style,
                                     label.left, label.top, label.Width(), label.Height(), m_hWnd,
                                     static_cast<UINT>(kLabel.id), nullptr);
  m_OkBtn.CreateEx(kOk.exStyle, "BUTTON", GBK("确定"), kOk.style, ItemRect(kOk), this, kOk.id);
  m_CancelBtn.CreateEx(kCancel.exStyle, "BUTTON", GBK("取消"), kCancel.style, ItemRect(kCancel),
                       this, kCancel.id);
  m_GroupList.CreateEx(kGroups.exStyle, "LISTBOX", "", kGroups.style, ItemRect(kGroups), this,
                       kGroups.id);
}

void CTessalWnd::DoDataExchange(CDataExchange* dx) { ZqBaseDlg::DoDataExchange(dx); }

BOOL CTessalWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("选择分组"));
  m_GroupList.SetParentWnd(this);
  m_GroupList.SetListType(true);
  InitBtn();
  InitGroupList();
  LoadScrollForCtrl();
  // Runs OnSize now that the scroll frame may exist; the layout there reads the client rectangle,
  // not these zero sizes.
  SendMessage(WM_SIZE, 0, 0);
  return TRUE;
}

void CTessalWnd::InitBtn() {
  m_OkBtn.SetBtnBmp(kOkBitmap, kOkHoverBitmap, kOkHoverBitmap, 0);
  m_CancelBtn.SetBtnBmp(kCancelBitmap, kCancelHoverBitmap, kCancelHoverBitmap, 0);
  CBitmap bitmap;
  BITMAP info{};
  // Both buttons take the size of the OK bitmap; if it cannot be loaded they keep their template
  // size.
  if (!bitmap.LoadBitmap(kOkBitmap) || bitmap.GetBitmap(&info) == 0) return;
  for (ZqBtimapBtn* button : {&m_OkBtn, &m_CancelBtn}) {
    CRect place;
    button->GetWindowRect(&place);
    ScreenToClient(&place);
    button->MoveWindow(place.left, place.top, info.bmWidth, info.bmHeight);
  }
}

void CTessalWnd::InitGroupList() {
  const unsigned long root = 0;
  for (ItemInfo* row : m_Groups) m_GroupList.InsertNode(*row, root);
}

void CTessalWnd::LoadScrollForCtrl() {
  HANDLE skin = GetScrollSkin();
  if (skin == nullptr || m_GroupList.GetSafeHwnd() == nullptr) return;
  // The place is read before the list shrinks to 1 by 1, because the frame takes it over
  // afterwards.
  CRect place;
  m_GroupList.GetWindowRect(&place);
  ScreenToClient(&place);
  m_GroupList.MoveWindow(place.left, place.top, 1, 1);
  m_pScrollFrame = SkinWndScroll(&m_GroupList, skin);
  if (m_pScrollFrame != nullptr) m_pScrollFrame->MoveWindow(&place);
}

void CTessalWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  // CreateTemplateControls resizes the dialog before it makes the list, so a size message can come
  // while there is no list yet.
  if (m_GroupList.GetSafeHwnd() == nullptr) return;
  CRect place;
  GetClientRect(&place);
  // A 267 x 383 client area puts the frame at (25, 60) to (242, 343).
  place.DeflateRect(25, 60, 25, 40);
  if (m_pScrollFrame != nullptr && ::IsWindow(m_pScrollFrame->GetSafeHwnd())) {
    m_pScrollFrame->MoveWindow(&place, TRUE);
  }
  m_GroupList.DrawBorderLine(kListFrame);
}

void CTessalWnd::DrawWnd(CDC& dc, const CRect&) {
  if (m_GroupList.GetSafeHwnd() == nullptr) return;
  CRect frame;
  m_GroupList.GetWindowRect(&frame);
  frame.InflateRect(1, 1);
  ScreenToClient(&frame);
  CPen pen(PS_SOLID, 1, kListFrame);
  ScopedSelect use_pen(dc, pen);
  // Rectangle fills its inside with the current brush; the hollow one leaves only the outline.
  ScopedSelect hollow(dc, ::GetStockObject(NULL_BRUSH));
  dc.Rectangle(&frame);
}

void CTessalWnd::OnBnClickedOkBtn() {
  const int selected = m_GroupList.GetCurSel();
  // A negative index means no row is selected. OK still closes the dialog then, with kNoKey as the
  // answer.
  if (selected < 0 || selected >= static_cast<int>(m_Groups.size())) {
    m_nNewKey = kNoKey;
  } else {
    m_nNewKey = reinterpret_cast<ULONG_PTR>(m_Groups[static_cast<size_t>(selected)]);
  }
  OnOK();
}

void CTessalWnd::OnBnClickedCancelBtn() { OnCancel(); }
