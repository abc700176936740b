// CAboutTarnex: the about box the main window opens from its tray menu. It
// is made once and hidden, never destroyed, when closed.
#pragma once

#include "client/session/dialog_controls.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"

class CAboutTarnex : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 176;
  static constexpr UINT kPictureBitmap = 177;  // 378 x 65
  static constexpr int kOkId = 1;

  explicit CAboutTarnex(CWnd* parent = nullptr);

  static const CRuntimeClass classCAboutTarnex;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCAboutTarnex; }

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  void CloseWnd() override;
  void OnOK() override;

  const CString& GetVersionText() const { return m_strVersion; }
  // The rights line drawn under the version.
  static CString RightsNotice();

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;

 private:
  ZqBtimapBtn m_OkBtn;
  ZqBtimapBtn m_SecondBtn;  // not used
  CFont m_TextFont;
  int m_nPictureWidth = 378;
  int m_nPictureHeight = 65;
  CString m_strVersion;
  CBitmap m_Picture;
};
