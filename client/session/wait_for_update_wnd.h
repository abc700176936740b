// CWaitForUpdateWnd: the splash window shown while a worker thread runs the
// update check. The check's result ends the window's modal loop and tells
// the start-up what to do: kGoOn (sign in), kServerUnusable (offer the
// server settings) or kEnd (the updater was started, or the start-up ends).
#pragma once

#include <atomic>

#include "client/session/dialog_controls.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "platform/kernel/kernel.h"

constexpr UINT WM_UPDATE_STEP = WM_USER + 732;  // lParam: the splash result

class CWaitForUpdateWnd : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 107;
  static constexpr UINT kPictureBitmap = 179;  // 348 x 194
  static constexpr int kEnd = 0;
  static constexpr int kGoOn = 1;
  static constexpr int kServerUnusable = 2;

  explicit CWaitForUpdateWnd(CWnd* parent = nullptr);
  ~CWaitForUpdateWnd() override;

  static const CRuntimeClass classCWaitForUpdateWnd;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCWaitForUpdateWnd; }

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  LRESULT OnUpdateStep(WPARAM, LPARAM result);

  // The splash result for a result of UpdateChecker::Run.
  static int SplashResult(int runResult);
  // The two lines of the owner's name and rights notice.
  static CString OwnerLine();
  static CString RightsLine();
  const CString& GetVersionText() const { return m_strVersion; }

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;

 private:
  void CheckForUpdate();

  platform::kernel::Thread m_Worker;
  CString m_strVersion;
  CFont m_Font;
  CBitmap m_Picture;
};
