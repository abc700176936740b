/*
 * Paints a small captionless splash and keeps it up while a worker thread runs the update check.
 * OnInitDialog sizes the window to its picture, reads the version text and only then starts the
 * worker, which turns the checker's result into a splash result and posts it to the window. The
 * handler of that message ends the modal loop on the window's own thread, so the worker does not
 * call EndDialog itself.
 */
#include "client/session/wait_for_update_wnd.h"

#include "client/session/update_checker.h"
#include "client/session/version_reader.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/gdi/scoped_select.h"

const CRuntimeClass CWaitForUpdateWnd::classCWaitForUpdateWnd = {"CWaitForUpdateWnd",
                                                                 &ZqBaseDlg::classZqBaseDlg};

namespace {
constexpr int kPictureWidth = 348;
constexpr int kPictureHeight = 194;
}  // namespace

CWaitForUpdateWnd::CWaitForUpdateWnd(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  m_nCaptionHeight = 0;
  m_crFrameOuter = skin::kUpdateFrame;
  m_crBk = skin::kWhite;
  m_bNoCaption = TRUE;
  OnMessage(WM_UPDATE_STEP, &CWaitForUpdateWnd::OnUpdateStep);
}

// The worker uses this object and its window handle, so it must finish before the members are
// destroyed.
CWaitForUpdateWnd::~CWaitForUpdateWnd() { m_Worker.Join(); }

CString CWaitForUpdateWnd::OwnerLine() { return CString(GBK("Vantre 软件有限公司")); }
CString CWaitForUpdateWnd::RightsLine() { return CString(GBK("版权所有 保留所有权利")); }

int CWaitForUpdateWnd::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  if (result == -1) return result;
  SetWindowPos(nullptr, 0, 0, kPictureWidth + 2, kPictureHeight + 2, SWP_NOMOVE | SWP_NOZORDER);
  return result;
}

BOOL CWaitForUpdateWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  // Drops the taskbar style and adds the tool-window one, so the splash gets no taskbar button.
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  int width = kPictureWidth;
  int height = kPictureHeight;
  if (m_Picture.LoadBitmap(kPictureBitmap)) {
    BITMAP info{};
    m_Picture.GetBitmap(&info);
    width = info.bmWidth;
    height = info.bmHeight;
  }
  // The 2 extra pixels leave a one-pixel border on each side, which is why DrawWnd puts the
  // picture at (1, 1).
  SetWindowPos(nullptr, 0, 0, width + 2, height + 2, SWP_NOMOVE | SWP_NOZORDER);
  CenterWindow();
  SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ShowWindow(SW_SHOW);
  m_strVersion = ReadFileVersion();
  m_Worker.Start([this] { CheckForUpdate(); });
  return TRUE;
}

// Anything outside 0 to 3, negatives included, lets the start-up continue: 2 gives
// kServerUnusable, 4 gives kGoOn.
int CWaitForUpdateWnd::SplashResult(int runResult) {
  if (runResult == 0) return kEnd;
  if (runResult >= 1 && runResult <= 3) return kServerUnusable;
  return kGoOn;
}

void CWaitForUpdateWnd::CheckForUpdate() {
  int run = UpdateChecker::kGoOn;
  {
    // The inner block destroys the checker, which was given this window, before the post that lets
    // the window end.
    UpdateChecker checker;
    checker.SetSplashWnd(this);
    run = checker.Run();
  }
  ::PostMessage(m_hWnd, WM_UPDATE_STEP, 0, SplashResult(run));
}

LRESULT CWaitForUpdateWnd::OnUpdateStep(WPARAM, LPARAM result) {
  EndDialog(static_cast<int>(result));
  return 0;
}

void CWaitForUpdateWnd::DrawWnd(CDC& dc, const CRect&) {
  if (m_Picture.GetSafeHandle() != nullptr) {
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    ScopedSelect use_picture(memory, m_Picture);
    dc.BitBlt(1, 1, kPictureWidth, kPictureHeight, &memory, 0, 0, SRCCOPY);
  }
  ScopedSelect use_font(dc, m_Font);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(skin::kBlack);
  const CString lines[] = {CString(GBK("程序正在初始化......")), CString(GBK("产品名称 VantreMivo2013")),
                           CString(GBK("版本 ")) + m_strVersion, OwnerLine(), RightsLine()};
  int y = 80;
  for (const CString& line : lines) {
    dc.TextOut(20, y, line);
    y += 20;
  }
}
