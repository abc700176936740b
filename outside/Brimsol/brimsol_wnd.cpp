/*
 * Shows the details of one person from the local database and, when the person is the user
 * himself, lets him change his signature and picture. SetUserInfo has to come before the dialog is
 * initialised, because OnInitDialog reads the card at once and places the edit fields by the
 * number of lines found. DrawWnd paints the labels with the same vertical sums, so a change to the
 * layout has to be made in both. OnOK passes changes to the main window by message and does not
 * write to the database here.
 */
#include "outside/Brimsol/brimsol_wnd.h"

#include <algorithm>

#include "protocol/window_messages.h"
#include "local_store/dorvane.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

constexpr int kMargin = 14;
constexpr int kHeaderTop = 40;
constexpr int kLogoSize = 64;
constexpr int kLineHeight = 24;
constexpr int kLabelWidth = 70;
using skin::person_details::kLabel;
using skin::person_details::kValue;
using skin::person_details::kLine;

// A row may hold fewer fields than expected; a missing one reads as empty. The empty string is
// static because a reference to it is returned.
const CString& Field(const RecordRow& row, size_t index) {
  static const CString kEmpty;
  return index < row.size() ? row[index] : kEmpty;
}

}  // namespace

CBrimsolWnd::CBrimsolWnd(CWnd* parent) : ZqBaseDlg(0, parent) {
  m_bMaxBox = FALSE;
  m_NameFont.CreateFont(16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
}

CBrimsolWnd::~CBrimsolWnd() = default;

void CBrimsolWnd::SetUserInfo(const define_by_wmk::UserSelfInfo& person, Dorvane* db, CWnd* mainWnd, int own) {
  m_nPersonId = person.userId;
  m_strAccount = person.account;
  // Only the pointer is kept, so the database must still exist when OnInitDialog calls ReadCard.
  m_pDb = db;
  m_pMainWnd = mainWnd;
  m_bOwn = own != 0;
  // A parent given to the constructor wins; the main window only fills the gap.
  if (m_pParentWnd == nullptr) m_pParentWnd = mainWnd;
}

// Clears the lines and the flag first, so each early return leaves a dialog without detail rows,
// and DrawWnd then shows the "没有该人员的资料" text in place of the name.
void CBrimsolWnd::ReadCard() {
  m_Lines.clear();
  m_bHasCard = false;
  if (m_pDb == nullptr) return;
  CString id;
  id.Format("%I64d", m_nPersonId);
  std::vector<CString> args = {id, m_strAccount};
  ManageDb front(*m_pDb);
  if (!front.ExeOrders(SO_GetPersonFloatInfo, &args)) return;
  // The record set is reached through front, so the fields are copied into members before front
  // goes out of scope.
  const auto* rows = static_cast<const RecordSet*>(front.GetRecordSet());
  if (rows == nullptr || rows->empty()) return;
  const RecordRow& row = rows->front();
  m_bHasCard = true;
  m_strName = Field(row, 5);
  m_strSubtitle = Field(row, 16);
  // With "Sales" in field 16 and "East" in field 9 the subtitle is "Sales - East"; with field 9
  // empty it stays "Sales".
  if (!Field(row, 9).IsEmpty()) m_strSubtitle += " - " + Field(row, 9);
  m_strSignature = Field(row, 6);
  m_strLogo = Field(row, 17);
  // The order here is the order on screen, and the number of entries sets where the edit fields
  // go. The last value comes from SetUserInfo, not from the record.
  m_Lines = {{GBK("姓名"), Field(row, 0)},       {GBK("职务"), Field(row, 10)}, {GBK("办公电话"), Field(row, 1)},
             {GBK("传真"), Field(row, 2)},       {GBK("手机"), Field(row, 3)},  {GBK("邮箱"), Field(row, 4)},
             {GBK("企业号"), m_strAccount}};
}

BOOL CBrimsolWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(m_bOwn ? GBK("个人信息设置") : GBK("查看详细信息"));
  // Must run before the controls are made: the logo, the signature text and the line count all
  // come from it.
  ReadCard();
  CYarrickManage helper;
  helper.LoadLogoBmpFromStr(m_Logo, m_strLogo, true);
  // The lines start at 40 + 64 + 16 = 120. Seven lines of 24 and a gap of 8 put the signature
  // field at 296; without a card it moves up to 128.
  const int linesTop = kHeaderTop + kLogoSize + 16;
  const int editTop = linesTop + static_cast<int>(m_Lines.size()) * kLineHeight + 8;
  const int editLeft = kMargin + kLabelWidth;
  const int editWidth = kWidth - editLeft - kMargin;
  const DWORD editStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
  // For another person the field is disabled, so his signature can be seen but not edited.
  m_SignatureEdit.CreateEx(0, "EDIT", m_strSignature, editStyle | (m_bOwn ? 0 : WS_DISABLED),
                           CRect(editLeft, editTop, editLeft + editWidth, editTop + 22), this, kSignatureEdit);
  m_SignatureEdit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  if (m_bOwn) {
    const int pictureTop = editTop + 30;
    // Starts empty, which OnOK takes as no new picture.
    m_PictureEdit.CreateEx(0, "EDIT", "", editStyle,
                           CRect(editLeft, pictureTop, editLeft + editWidth, pictureTop + 22), this, kPictureEdit);
    m_PictureEdit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  }
  const int buttonsTop = kHeight - kMargin - 26;
  if (m_bOwn) {
    // Both buttons are 70 wide: this one ends 96 from the right edge and the close button starts
    // at 84, leaving 12 between them.
    m_OkButton.Create(GBK("确定"), WS_VISIBLE | BS_PUSHBUTTON,
                      CRect(kWidth - kMargin - 2 * 76, buttonsTop, kWidth - kMargin - 76 - 6, buttonsTop + 26), this,
                      IDOK);
  }
  m_CloseButton.Create(GBK("关闭"), WS_VISIBLE | BS_PUSHBUTTON,
                       CRect(kWidth - kMargin - 70, buttonsTop, kWidth - kMargin, buttonsTop + 26), this, IDCANCEL);
  // The lower limit of 0 keeps the top left corner on the screen when the dialog is larger than
  // the screen.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  return TRUE;
}

void CBrimsolWnd::OnOK() {
  if (m_bOwn && m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd())) {
    CString signature;
    m_SignatureEdit.GetWindowText(signature);
    // An unchanged signature is not sent at all, as the second test is then skipped. A nonzero
    // answer is a refusal, and the return leaves the dialog open with the picture unsent.
    if (signature != m_strSignature &&
        m_pMainWnd->SendMessage(WM_SET_OWN_NAME, reinterpret_cast<WPARAM>(&signature), 0) != 0) {
      // Refused (the main window said why): the field stays to be corrected.
      m_SignatureEdit.SetFocus();
      return;
    }
    // Remembered as the current value, so a later comparison does not take it for a change.
    m_strSignature = signature;
    CString picture;
    // The picture field is created only in the user's own form.
    if (m_PictureEdit.m_hWnd != nullptr) m_PictureEdit.GetWindowText(picture);
    // Input of blanks alone counts as no picture.
    picture.Trim();
    if (!picture.IsEmpty()) m_pMainWnd->SendMessage(WM_SET_OWN_LOGO, reinterpret_cast<WPARAM>(&picture), 0);
  }
  ZqBaseDlg::OnOK();
}

void CBrimsolWnd::DrawWnd(CDC& dc, const CRect& rect) {
  dc.SetBkMode(TRANSPARENT);
  // The picture.
  BITMAP info{};
  // The bitmap's own size is needed to scale it into the 64 pixel square. Without a usable bitmap
  // only the frame is drawn.
  if (m_Logo.GetSafeHandle() != nullptr && m_Logo.GetBitmap(&info) != 0 && info.bmWidth > 0) {
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    // Declared after the memory DC, so it is destroyed first, while that DC still exists.
    ScopedSelect use_logo(memory, m_Logo);
    dc.SetStretchBltMode(HALFTONE);
    dc.StretchBlt(kMargin, kHeaderTop, kLogoSize, kLogoSize, &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  }
  CBrush frame(kLine);
  CRect logoFrame(kMargin - 1, kHeaderTop - 1, kMargin + kLogoSize + 1, kHeaderTop + kLogoSize + 1);
  dc.FrameRect(&logoFrame, &frame);
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  const int textLeft = kMargin + kLogoSize + 12;
  ScopedSelect use_name_font(dc, m_NameFont);
  dc.SetTextColor(m_crTitle);
  CRect name(textLeft, kHeaderTop + 6, rect.right - kMargin, kHeaderTop + 30);
  dc.DrawText(m_bHasCard ? m_strName : CString(GBK("没有该人员的资料")), &name, oneLine);
  // The bold font is for the name only; the dialog's font serves all text below.
  dc.SelectObject(&GetFont());
  dc.SetTextColor(kLabel);
  CRect subtitle(textLeft, kHeaderTop + 34, rect.right - kMargin, kHeaderTop + 54);
  dc.DrawText(m_strSubtitle, &subtitle, oneLine);

  // Same sum as linesTop in OnInitDialog.
  int top = kHeaderTop + kLogoSize + 16;
  dc.FillSolidRect(kMargin, top - 6, rect.Width() - 2 * kMargin, 1, kLine);
  for (const auto& [label, value] : m_Lines) {
    CRect labelRect(kMargin, top, kMargin + kLabelWidth, top + kLineHeight);
    dc.SetTextColor(kLabel);
    dc.DrawText(label + GBK("："), &labelRect, oneLine);
    CRect valueRect(kMargin + kLabelWidth, top, rect.right - kMargin, top + kLineHeight);
    dc.SetTextColor(kValue);
    dc.DrawText(value, &valueRect, oneLine);
    top += kLineHeight;
  }
  // The gap of 8 brings top level with the signature field, and the 30 added below matches
  // pictureTop.
  top += 8;
  CRect signatureLabel(kMargin, top, kMargin + kLabelWidth, top + 22);
  dc.SetTextColor(kLabel);
  dc.DrawText(CString(GBK("个性签名：")), &signatureLabel, oneLine);
  if (m_bOwn) {
    CRect pictureLabel(kMargin, top + 30, kMargin + kLabelWidth, top + 52);
    dc.DrawText(CString(GBK("更换头像：")), &pictureLabel, oneLine);
  }
  // The picture field has no handle in another person's form and is skipped.
  for (ZqEdt* edit : {&m_SignatureEdit, &m_PictureEdit}) {
    if (edit->m_hWnd == nullptr) continue;
    CRect box;
    edit->GetWindowRect(&box);
    ScreenToClient(&box);
    // The frame lies one pixel outside the control, so the control's own painting does not cover
    // it.
    box.InflateRect(1, 1);
    CBrush editFrame(skin::kEditFrame);
    dc.FrameRect(&box, &editFrame);
  }
}
