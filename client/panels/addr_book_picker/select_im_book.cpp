/*
 * Builds a small modeless picker, lets the user choose a row and reports the result to its host
 * exactly once. OnCreate makes the controls in dialog units, OnInitDialog skins them and moves the
 * buttons, and AddGroupItem stores each group's id with its row. OK, Cancel, Enter and the close
 * button all lead to Finish, which reports first and destroys the window afterwards.
 */
#include "client/panels/addr_book_picker/select_im_book.h"

#include "protocol/reply_table.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

using startup_ui::DluX;
using startup_ui::DluY;

const CRuntimeClass SelectImBook::classSelectImBook = {"SelectImBook", &ZqBaseDlg::classZqBaseDlg};

namespace {

// Converts the far edges rather than the sizes: Units(7, 33, 239, 152) ends at DluX(246) and
// DluY(185), so controls sharing an edge in units share it in pixels.
CRect Units(int x, int y, int cx, int cy) { return CRect(DluX(x), DluY(y), DluX(x + cx), DluY(y + cy)); }

using skin::address_book_picker::kSelectedRow;
using skin::address_book_picker::kListFrame;
// OK's left edge from the client area's left, Cancel's right edge from its right.
constexpr int kButtonInset = 100;

}  // namespace

SelectImBook::SelectImBook(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  m_bMaxBox = FALSE;
  m_bMinBox = FALSE;
  OnCommandId(kOkButton, &SelectImBook::OnOkButton);
  OnCommandId(kCancelButton, &SelectImBook::OnCancelButton);
}

SelectImBook::~SelectImBook() = default;

int SelectImBook::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  if (result == -1) return result;
  SetWindowPos(nullptr, 0, 0, DluX(253), DluY(216), SWP_NOMOVE | SWP_NOZORDER);
  m_GroupList.Create(
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
      Units(7, 33, 239, 152), this, kGroupList);
  m_OkBtn.CreateEx(0, "BUTTON", GBK("确定"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, Units(48, 196, 50, 14),
                   this, kOkButton);
  m_CancelBtn.CreateEx(0, "BUTTON", GBK("取消"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                       Units(154, 196, 50, 14), this, kCancelButton);
  return result;
}

BOOL SelectImBook::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("选择通讯录"));
  m_GroupList.SetSeledColor(kSelectedRow);
  m_OkBtn.SetBtnBmp(696, 697, 697, 0);
  m_CancelBtn.SetBtnBmp(698, 699, 699, 0);
  const CSize size = m_OkBtn.GetBmpSize();
  // Without a bitmap size the buttons keep the places OnCreate gave them.
  if (size.cx > 0 && size.cy > 0) {
    CRect client;
    GetClientRect(&client);
    CRect ok;
    m_OkBtn.GetWindowRect(&ok);
    ScreenToClient(&ok);
    m_OkBtn.MoveWindow(client.left + kButtonInset, ok.top, size.cx, size.cy);
    // Cancel takes OK's size and top. In a client area 400 wide with 70-wide bitmaps, OK covers
    // 100 to 170 and Cancel 230 to 300.
    m_CancelBtn.MoveWindow(client.right - kButtonInset - size.cx, ok.top, size.cx, size.cy);
  }
  CenterWindow();
  return TRUE;
}

void SelectImBook::AddGroupItem(const CString& name, int id) {
  if (!::IsWindow(m_GroupList.GetSafeHwnd())) return;
  // Going through unsigned keeps a negative id from being sign-extended to 64 bits; OnOkButton
  // reverses the casts, so -1 comes back as -1.
  m_GroupList.AddRow(name, kRowHeight, static_cast<DWORD_PTR>(static_cast<unsigned int>(id)));
}

void SelectImBook::DrawWnd(CDC& dc, const CRect&) {
  if (!::IsWindow(m_GroupList.GetSafeHwnd())) return;
  CRect list;
  m_GroupList.GetWindowRect(&list);
  ScreenToClient(&list);
  // One pixel larger on each side, so the frame lies around the list window and not beneath it.
  list.InflateRect(1, 1);
  DrawEditRectangle(dc, list, kListFrame);
}

void SelectImBook::OnOkButton() {
  const int row = m_GroupList.GetCurSel();
  // With no row selected the index is negative; returning before Finish leaves the picker open for
  // another try.
  if (row < 0) {
    CYarrickManage helper;
    helper.ShowMessageBox(GBK("未选择通讯录分组！"), 0, this, true);
    return;
  }
  const int id = static_cast<int>(static_cast<unsigned int>(m_GroupList.GetItemData(row)));
  CString choice;
  // Source type 1 and group id 2 give "1", separator, "2", separator.
  choice.Format("%d%s%d%s", m_nSourceType, kFieldSeparator, id, kFieldSeparator);
  Finish(choice);
}

void SelectImBook::OnCancelButton() { Finish("-1"); }

void SelectImBook::CloseWnd() { Finish("-1"); }

void SelectImBook::OnOK() { OnOkButton(); }

void SelectImBook::Finish(const CString& choice) {
  if (m_bFinished) return;
  // Set before the host is called, so a second OK or close arriving during that call reports
  // nothing more.
  m_bFinished = true;
  m_pHost->SendAddressBookChoice(choice);
  // No member may be touched after this, here or in the callers of Finish.
  DestroyWindow();  // deletes the picker (PostNcDestroy)
}

void SelectImBook::PostNcDestroy() { delete this; }
