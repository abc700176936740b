// CLoginWaiting: the window that takes the login dialog's place while a
// sign-in runs: a picture, "正在为您登录...", an animation and a cancel
// button. Created modeless by the login dialog at the first attempt and
// kept between attempts.
//
// Cancel stops the animation, hides the window and sends the login dialog
// WM_LOGIN_CANCELLED (0, 0). WM_CLOSE stores the window's rectangle (unless
// it is minimised), stops the animation and closes it as OK does.
#pragma once

#include "client/session/dialog_controls.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Pirrow/shockwave_flash.h"

constexpr UINT WM_LOGIN_CANCELLED = WM_USER + 658;

class CLoginWaiting : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 104;
  static constexpr int kCancelId = 2;
  static constexpr int kFlashId = 1381;
  static constexpr UINT kCancelBitmap = 240;
  static constexpr UINT kCancelHoverBitmap = 241;

  explicit CLoginWaiting(CWnd* parent = nullptr);
  ~CLoginWaiting() override;

  static const CRuntimeClass classCLoginWaiting;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCLoginWaiting; }

  BOOL Create(CWnd* parent);  // from template 104
  void SetTitle(const CString& title) { m_strTitle = title; }
  void SetWndRect(const CRect& rect) { m_rcWnd = rect; }
  CRect GetWndRect() const { return m_rcWnd; }

  void PreSubclassWindow() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  // As the login dialog's: the caption band shows the icon, and the product
  // logo DrawWnd puts beside it names the program (the title is the
  // desktop's).
  void DrawSelfCaption(CDC& dc, CRect& rect, HICON icon, int iconWidth, int iconHeight, const CString& text,
                       int textGap) override;
  void CloseWnd() override;

  CShockwaveflash1& GetFlash() { return m_Flash; }
  ZqBtimapBtn& GetCancelButton() { return m_CancelBtn; }

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnClose() override;

 private:
  void OnCancelBtn();
  LRESULT OnCtlColorStatic(WPARAM, LPARAM);

  ZqBtimapBtn m_CancelBtn;
  HICON m_hPicture = nullptr;  // "\Image\default.ico", 105 x 99
  HICON m_hLogo = nullptr;     // "\Image\mivo2013.ico", 80 x 19
  CString m_strTitle;
  CRect m_rcWnd;
  CShockwaveflash1 m_Flash;
  bool m_bBtnBmp = true;
};
