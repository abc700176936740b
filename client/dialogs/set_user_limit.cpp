/*
 * Turns one person's rights text into ticks and, on OK, the ticks back into a rights text.
 * SetUserInfo stores the text and LoadTicks derives both the ticks and the initial state from it;
 * OnConfirm compares against that state, stores a rebuilt text if it differs and notifies the
 * owner, who fetches it with GetUserInfo. The dialog is reused for one person after another, so
 * SetUserInfo has to run before each showing. One index links kRightBoxes, m_Boxes and
 * m_InitialTicks.
 */
#include "client/dialogs/set_user_limit.h"

#include <initializer_list>

#include "protocol/shared_records.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"

const CRuntimeClass SetUserLimit::classSetUserLimit = {"SetUserLimit", &ZqBaseDlg::classZqBaseDlg};

namespace {

// Dialog units of the template's font: 6 / 4 pixels across, 12 / 8 down.
int DluX(int units) { return (units * 6 + 2) / 4; }
int DluY(int units) { return (units * 12 + 4) / 8; }
CRect Units(int x, int y, int cx, int cy) { return CRect(DluX(x), DluY(y), DluX(x + cx), DluY(y + cy)); }

// A box may write several codes but its tick depends on one. With "904," alone the voice box is
// ticked, and a changed text then carries "904,905,"; with "905," alone it is unticked, and a
// changed text drops 905 unless the box gets ticked.
struct RightBox {
  int id;
  const char* caption;
  // A view, not a copy: the codes live as long as the namespace-scope table that holds them.
  std::initializer_list<const char*> written;
  const char* read;
  int x, y;  // place in the template, dialog units
};

// In tick-index order.
const RightBox kRightBoxes[SetUserLimit::kRightBoxCount] = {
    {SetUserLimit::kSystemMessageBox, "发送系统消息", {"901"}, "901", 30, 40},
    {SetUserLimit::kVoiceBox, "语音", {"904", "905"}, "904", 30, 60},
    {SetUserLimit::kMultiVoiceBox, "多人语音", {"906"}, "906", 150, 60},
    {SetUserLimit::kVideoBox, "视频", {"907", "908"}, "907", 30, 80},
    {SetUserLimit::kVideoMeetingBox, "视频会议", {"909"}, "909", 150, 80},
    {SetUserLimit::kFileTransferBox, "文件传输", {"902", "903"}, "902", 150, 40},
};

// Checks the written codes, not just the read ones, so 903, 905 and 908 count as offered.
// Otherwise OnConfirm would carry them over, doubling them for a ticked box and keeping them for a
// cleared one.
bool IsOfferedCode(const CString& code) {
  for (const RightBox& box : kRightBoxes)
    for (const char* written : box.written)
      if (code == written) return true;
  return false;
}

constexpr int kButtonInset = 80;
const COLORREF kGroupFrame = skin::kGroupBoxFrame;

}  // namespace

SetUserLimit::SetUserLimit(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  m_bMinBox = FALSE;
  OnCommandId(IDOK, [this] { OnConfirm(); });
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
  // The six right boxes need no handler: they toggle themselves and are read when OK is pressed.
  OnCommandId(kSelectAllBox, [this] { OnSelectAll(); });
}

SetUserLimit::~SetUserLimit() = default;

CCheckButton* SetUserLimit::Box(int index) { return &m_Boxes[index]; }

// May run before the window exists, since OnCreate applies m_InitialTicks to the new boxes. The
// rights must be stored before LoadTicks reads them.
void SetUserLimit::SetUserInfo(const CString& rights, const CString& account, LONGLONG id) {
  m_strRights = rights;
  m_strAccount = account;
  m_nPersonId = id;
  LoadTicks();
}

void SetUserLimit::GetUserInfo(CString& rights, CString& account, LONGLONG& id) const {
  rights = m_strRights;
  account = m_strAccount;
  id = m_nPersonId;
}

void SetUserLimit::LoadTicks() {
  m_InitialTicks.clear();
  for (int i = 0; i < kRightBoxCount; ++i) {
    const bool ticked = define_by_wmk::HasRightCode(m_strRights, kRightBoxes[i].read);
    m_InitialTicks.push_back(ticked);
    m_Boxes[i].SetCheck(ticked ? BST_CHECKED : BST_UNCHECKED);
  }
}

// Reads the live state of the box, not the initial tick; an id that belongs to no box gives false.
bool SetUserLimit::IsTicked(int box) const {
  for (int i = 0; i < kRightBoxCount; ++i)
    if (kRightBoxes[i].id == box) return m_Boxes[i].GetCheck() == BST_CHECKED;
  return box == kSelectAllBox && m_SelectAllBox.GetCheck() == BST_CHECKED;
}

// Cancel resets nothing: changed ticks stay in the hidden boxes until SetUserInfo loads them
// again.
void SetUserLimit::CloseWnd() {
  if (::IsWindow(GetSafeHwnd())) ShowWindow(SW_HIDE);
}

int SetUserLimit::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  if (result == -1) return result;
  SetWindowPos(nullptr, 0, 0, DluX(280), DluY(158), SWP_NOMOVE | SWP_NOZORDER);
  for (int i = 0; i < kRightBoxCount; ++i) {
    const RightBox& box = kRightBoxes[i];
    m_Boxes[i].CreateEx(0, "BUTTON", platform::text::GbkText(box.caption),
                        WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP, Units(box.x, box.y, 90, 10), this,
                        box.id);
  }
  m_SelectAllBox.CreateEx(0, "BUTTON", GBK("全部选中"), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP,
                          Units(30, 106, 90, 10), this, kSelectAllBox);
  m_OkBtn.CreateEx(0, "BUTTON", GBK("确定"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                   Units(60, 132, 50, 14), this, IDOK);
  m_CancelBtn.CreateEx(0, "BUTTON", GBK("取消"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                       Units(170, 132, 50, 14), this, IDCANCEL);
  // Filled before the window was made: the boxes take the ticks now.
  for (int i = 0; i < kRightBoxCount && i < static_cast<int>(m_InitialTicks.size()); ++i)
    m_Boxes[i].SetCheck(m_InitialTicks[i] ? BST_CHECKED : BST_UNCHECKED);
  return result;
}

BOOL SetUserLimit::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("设置人员权限"));
  for (CCheckButton& box : m_Boxes)
    box.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), TRUE);
  m_SelectAllBox.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), TRUE);
  m_OkBtn.SetBtnBmp(696, 697, 697, 0);
  m_CancelBtn.SetBtnBmp(698, 699, 699, 0);
  // Both buttons take the size of bitmap 696 and keep the OK button's top:
  // OK 80 pixels right of the client area's left edge, Cancel 80 pixels
  // left of its right edge.
  const CSize size = m_OkBtn.GetBmpSize();
  // Without a bitmap size the buttons keep the places OnCreate gave them.
  if (size.cx > 0 && size.cy > 0) {
    CRect ok;
    m_OkBtn.GetWindowRect(&ok);
    ScreenToClient(&ok);
    CRect client;
    GetClientRect(&client);
    m_OkBtn.MoveWindow(client.left + kButtonInset, ok.top, size.cx, size.cy);
    m_CancelBtn.MoveWindow(client.right - kButtonInset - size.cx, ok.top, size.cx, size.cy);
  }
  return TRUE;
}

// An auto checkbox has already toggled when its click arrives, so GetCheck gives the new state.
// The caption names what the next click will do, and it changes only here, not when the six are
// ticked by hand.
void SetUserLimit::OnSelectAll() {
  const bool all = m_SelectAllBox.GetCheck() == BST_CHECKED;
  m_SelectAllBox.SetWindowText(all ? GBK("全部取消") : GBK("全部选中"));
  for (CCheckButton& box : m_Boxes) box.SetCheck(all ? BST_CHECKED : BST_UNCHECKED);
  m_SelectAllBox.Invalidate();
}

// From "100, 901,904,905,777,", clearing voice and ticking video meeting first carries over
// "100,777,", then adds "901,909,".
void SetUserLimit::OnConfirm() {
  // The codes the dialog does not offer go through as they stood.
  CString rights;
  for (const CString& code : define_by_wmk::RightCodes(m_strRights))
    if (!IsOfferedCode(code)) rights += code + ",";
  std::vector<bool> ticks;
  for (int i = 0; i < kRightBoxCount; ++i) {
    const bool ticked = m_Boxes[i].GetCheck() == BST_CHECKED;
    ticks.push_back(ticked);
    if (!ticked) continue;
    for (const char* code : kRightBoxes[i].written) rights += CString(code) + ",";
  }
  CloseWnd();
  // Ticks are compared, not texts, because the rebuilt text can differ in order or spacing with no
  // right changed. An unfilled dialog has an empty initial list, which never equals six ticks, so
  // OK would count as a change.
  if (ticks == m_InitialTicks) return;
  // Must precede the call below, in which the owner reads the new text through GetUserInfo.
  m_strRights = rights;
  if (m_pMainWnd != nullptr) m_pMainWnd->SendSetUserLimit();
}

// The order matters: the gradient covers the body, the frame goes on top, and the title band then
// interrupts the frame's upper line.
void SetUserLimit::DrawWnd(CDC& dc, const CRect& rect) {
  ScopedSelect use_font(dc, GetFont());
  dc.SetBkMode(TRANSPARENT);
  // The body under the caption: a soft gradient, then a group frame with its
  // title around the right boxes.
  CRect body(rect.left + 2, rect.top + GetCaptionHeight(), rect.right - 2, rect.bottom - 2);
  DrawGraduallyChangeBk(dc, body, skin::kDialogBack, skin::kWhite, true);
  CRect group(DluX(16), DluY(28), rect.right - DluX(16), DluY(122));
  CBrush frame(kGroupFrame);
  dc.FrameRect(&group, &frame);
  CString title(GBK(" 人员权限 "));
  const CSize extent = dc.GetTextExtent(title);
  // Centres the title on the frame's top line: a text 12 pixels high reaches from 6 above to 7
  // below. The font must already be selected when the extent is measured.
  CRect titleRect(group.left + 10, group.top - extent.cy / 2, group.left + 10 + extent.cx, group.top + extent.cy / 2 + 1);
  dc.FillSolidRect(&titleRect, skin::kTitleBand);
  dc.SetTextColor(skin::kTitleText);
  dc.DrawText(title, &titleRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  // A separator over the select-all box.
  dc.FillSolidRect(group.left + 10, DluY(100), group.Width() - 20, 1, kGroupFrame);
}
