/*
 * Builds and paints a small window whose width follows its picture. OnCreate makes the button at a
 * provisional place; OnInitDialog then loads version and picture, fits the window and centres the
 * button, so the button must exist by then. DrawWnd paints from the sizes and text stored there.
 * The OK button and both closing methods only hide the window.
 */
#include "client/session/about_tarnex.h"

#include "client/session/version_reader.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/gdi/scoped_select.h"

using startup_ui::DluX;
using startup_ui::DluY;

const CRuntimeClass CAboutTarnex::classCAboutTarnex = {"CAboutTarnex", &ZqBaseDlg::classZqBaseDlg};

CAboutTarnex::CAboutTarnex(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  OnCommandId(kOkId, [this] { ShowWindow(SW_HIDE); });
}

CString CAboutTarnex::RightsNotice() { return CString(GBK("版权所有 (C) Vantre 保留所有权利")); }

int CAboutTarnex::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  if (result == -1) return result;
  SetWindowPos(nullptr, 0, 0, DluX(256), DluY(120), SWP_NOMOVE | SWP_NOZORDER);
  m_OkBtn.CreateEx(0, "BUTTON", GBK("确定"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                   CRect(DluX(100), DluY(98), DluX(150), DluY(112)), this, kOkId);
  return result;
}

void CAboutTarnex::DoDataExchange(CDataExchange* dx) { ZqBaseDlg::DoDataExchange(dx); }

BOOL CAboutTarnex::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  m_TextFont.CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  SetWindowText(GBK("关于VantreMivo"));
  m_strVersion = ReadFileVersion();
  // If the bitmap doesn't load, the default 378 by 65 stays and the layout below still has sizes
  // to work with.
  if (m_Picture.LoadBitmap(kPictureBitmap)) {
    BITMAP info{};
    m_Picture.GetBitmap(&info);
    m_nPictureWidth = info.bmWidth;
    m_nPictureHeight = info.bmHeight;
  }
  CRect window;
  GetWindowRect(&window);
  // Two pixels are left on each side of the picture, which DrawWnd paints from x = 2.
  SetWindowPos(nullptr, 0, 0, m_nPictureWidth + 4, window.Height(), SWP_NOMOVE | SWP_NOZORDER);
  m_OkBtn.SetBtnBmp(696, 697, 697, 0);
  CSize size = m_OkBtn.GetBmpSize();
  // With the fallback size and a window 382 wide, the button's left edge is (382 - 69) / 2 = 156.
  if (size.cx == 0 || size.cy == 0) size = CSize(69, 23);
  CRect place;
  m_OkBtn.GetWindowRect(&place);
  ScreenToClient(&place);
  m_OkBtn.MoveWindow((m_nPictureWidth + 4 - size.cx) / 2, place.top, size.cx, size.cy);
  return TRUE;
}

void CAboutTarnex::DrawWnd(CDC& dc, const CRect&) {
  ScopedSelect use_text_font(dc, m_TextFont);
  dc.SetTextColor(skin::kBlack);
  dc.SetBkMode(TRANSPARENT);
  const int top = GetCaptionHeight();
  if (m_Picture.GetSafeHandle() != nullptr) {
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    // Declared after `memory`, so it is destroyed first, while the DC it selected into still
    // exists.
    ScopedSelect use_picture(memory, m_Picture);
    dc.BitBlt(2, top, m_nPictureWidth, m_nPictureHeight, &memory, 0, 0, SRCCOPY);
  }
  CString line;
  line.Format("VantreMivo2013(%s)", m_strVersion.GetString());
  dc.TextOut(20, top + m_nPictureHeight + 10, line);
  dc.TextOut(20, top + m_nPictureHeight + 30, RightsNotice());
}

void CAboutTarnex::OnOK() { ShowWindow(SW_HIDE); }
void CAboutTarnex::CloseWnd() { ShowWindow(SW_HIDE); }
