/*
 * Covers the login dialog with a two-band gradient, a picture, a text line and a Flash animation
 * while a sign-in runs. The constructor loads the icons and binds the handlers, OnCreate makes the
 * two child controls, and OnInitDialog, which needs them, loads the movie and fits the button to
 * its bitmap. Cancel, WM_CLOSE and CloseWnd each stop the movie before the window goes; DrawWnd
 * starts it again at the next paint.
 */
#include "client/session/login_waiting.h"

#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/gdi/scoped_select.h"

using startup_ui::DluX;
using startup_ui::DluY;

const CRuntimeClass CLoginWaiting::classCLoginWaiting = {"CLoginWaiting", &ZqBaseDlg::classZqBaseDlg};

namespace {
// Template 104: as large as the login dialog it covers.
constexpr int kDialogWidth = 210;
constexpr int kDialogHeight = 423;
constexpr int kPictureWidth = 105;
constexpr int kPictureHeight = 99;
}  // namespace

CLoginWaiting::CLoginWaiting(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  SetCaptionHeight(29);
  m_crFrameOuter = skin::kLoginFrameOuter;
  m_crFrameInner = skin::kLoginFrameInner;
  m_crBk = skin::kWhite;
  m_crTitle = skin::kWhite;  // the caption's glyphs on its dark blue
  SetIcon(startup_ui::LoadProgramIcon("\\Image\\VantreLogo2.ico", 40, 40));
  m_hPicture = startup_ui::LoadProgramIcon("\\Image\\default.ico", kPictureWidth, kPictureHeight);
  m_hLogo = startup_ui::LoadProgramIcon("\\Image\\mivo2013.ico", 80, 19);
  OnCommandId(kCancelId, &CLoginWaiting::OnCancelBtn);
  OnMessage(WM_CTLCOLORSTATIC, &CLoginWaiting::OnCtlColorStatic);
}

CLoginWaiting::~CLoginWaiting() {
  if (m_hPicture != nullptr) ::DestroyIcon(m_hPicture);
  if (m_hLogo != nullptr) ::DestroyIcon(m_hLogo);
}

BOOL CLoginWaiting::Create(CWnd* parent) { return ZqBaseDlg::Create(kTemplateId, parent); }

void CLoginWaiting::PreSubclassWindow() {
  ZqBaseDlg::PreSubclassWindow();
  // An owned window gets no taskbar button by itself; this style forces one, so the window can be
  // found again once minimised.
  ModifyStyleEx(0, WS_EX_APPWINDOW);
  ModifyStyle(0, WS_POPUP | startup_ui::WS_MINIMIZEBOX);
}

int CLoginWaiting::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  if (result == -1) return result;
  SetWindowPos(nullptr, 0, 0, DluX(kDialogWidth), DluY(kDialogHeight), SWP_NOMOVE | SWP_NOZORDER);
  m_CancelBtn.CreateEx(0, "BUTTON", GBK("取消"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                       CRect(DluX(70), DluY(380), DluX(140), DluY(395)), this, kCancelId);
  m_Flash.Create(CRect(140, 182, 210, 187), this, kFlashId);
  return result;
}

void CLoginWaiting::DoDataExchange(CDataExchange* dx) { ZqBaseDlg::DoDataExchange(dx); }

BOOL CLoginWaiting::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  m_CancelBtn.SetBtnBmp(kCancelBitmap, kCancelHoverBitmap, kCancelHoverBitmap, 0);
  m_Flash.MoveWindow(140, 182, 210 - 140, 187 - 182);
  m_Flash.LoadMovie(0, startup_ui::ProgramFile("\\Image\\Logining.swf"));
  m_Flash.Zoom(200);
  m_Flash.Play();
  SetWindowText(m_strTitle);
  // The cancel button: bitmap 240's size (124 x 34), centred, top 387.
  CSize size = m_CancelBtn.GetBmpSize();
  // Without a bitmap size the button would shrink to nothing and the sign-in could not be
  // cancelled. In a client area 324 wide, the fallback puts its left edge at (324 - 124) / 2 =
  // 100.
  if (size.cx == 0 || size.cy == 0) size = CSize(124, 34);
  CRect client;
  GetClientRect(&client);
  m_CancelBtn.MoveWindow((client.Width() - size.cx) / 2, 387, size.cx, size.cy);
  return TRUE;
}

void CLoginWaiting::DrawSelfCaption(CDC& dc, CRect& rect, HICON icon, int iconWidth, int iconHeight, const CString&,
                                    int textGap) {
  // The empty text replaces the caller's, so the title set by SetWindowText is not drawn in the
  // caption.
  ZqBaseDlg::DrawSelfCaption(dc, rect, icon, iconWidth, iconHeight, CString(), textGap);
}

void CLoginWaiting::DrawWnd(CDC& dc, const CRect& rect) {
  // Both bands must use the same split, 215, and the same colour there, or a seam shows.
  CRect band(rect.left, rect.top, rect.right, rect.top + 215);
  DrawGraduallyChangeBk(dc, band, skin::kLoginWaitingBandTop, skin::kLoginBandBottom, true);
  CRect rest(rect.left, rect.top + 215, rect.right, rect.bottom);
  DrawGraduallyChangeBk(dc, rest, skin::kLoginBandBottom, skin::kLoginLowerBottom, true);
  if (m_hLogo != nullptr) ::DrawIconEx(dc.GetSafeHdc(), 12, 5, m_hLogo, 80, 19, 0, nullptr, 0);
  const int picture_left = (rect.Width() - kPictureWidth) / 2;
  // With the caption height of 29 the picture starts at 109 and the text line below runs from 254
  // to 272.
  const int picture_top = GetCaptionHeight() + 80;
  if (m_hPicture != nullptr) {
    ::DrawIconEx(dc.GetSafeHdc(), picture_left, picture_top, m_hPicture, kPictureWidth, kPictureHeight, 0,
                 nullptr, 0);
  }
  CRect text(rect.left, picture_top + 105 + 40, rect.right, picture_top + 105 + 58);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(skin::kLoginWaitingText);
  ScopedSelect use_font(dc, GetFont());
  DrawMidVcenter(dc, text, CString(GBK("正在为您登录...")));
  // A paint can come before OnCreate has made the control, hence the handle check.
  if (m_Flash.GetSafeHwnd() != nullptr) {
    m_Flash.Zoom(200);
    m_Flash.Play();
  }
}

LRESULT CLoginWaiting::OnCtlColorStatic(WPARAM wParam, LPARAM) {
  ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
  return 0;
}

void CLoginWaiting::OnCancelBtn() {
  m_Flash.Stop();
  ShowWindow(SW_HIDE);
  CWnd* parent = GetParent();
  // SendMessage returns only after the parent has handled the cancel, by which time this window is
  // already hidden.
  if (parent != nullptr) parent->SendMessage(WM_LOGIN_CANCELLED, 0, 0);
}

void CLoginWaiting::OnClose() {
  // A minimised window reports a parked off-screen position, which would overwrite the rectangle
  // worth keeping.
  if (!IsIconic()) GetWindowRect(&m_rcWnd);
  m_Flash.Stop();
  ZqBaseDlg::OnOK();
}

void CLoginWaiting::CloseWnd() {
  m_Flash.Stop();
  ShowWindow(SW_HIDE);
  ZqBaseDlg::CloseWnd();
}
