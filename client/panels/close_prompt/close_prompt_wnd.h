// CClosePromptWnd: the small modeless dialog "关闭提示" the main window shows
// when the user clicks its close button and has not asked to be spared the
// question. It asks whether to minimise to the tray or to exit, with a
// "不再提醒" check box. OK sends the parent WM_CLOSE_CHOICE (wParam 1 when
// "不再提醒" is ticked, else 0; lParam 1 when "退出程序" is chosen, else 0)
// and stays open until the parent closes it; Cancel only closes it.
//
// The main window creates it once and keeps it: closing hides the dialog,
// and before each later prompt the main window fills it again
// (SetCloseInfo, InitChecks) and shows it.
#pragma once

#include "client/session/dialog_controls.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"

class CClosePromptWnd : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 110;
  static constexpr int kOkButton = 1000;
  static constexpr int kCancelButton = 1005;
  static constexpr int kNoRemindCheck = 1003;
  static constexpr int kMinimiseRadio = 1009;
  static constexpr int kExitRadio = 1010;
  static constexpr int kQuestionText = 1046;
  static constexpr UINT kQuestionIcon = 180;

  explicit CClosePromptWnd(CWnd* parent = nullptr);
  ~CClosePromptWnd() override;

  static const CRuntimeClass classCClosePromptWnd;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCClosePromptWnd; }

  // mode: 0 minimise to the tray, any other value exit; flag 1: "不再提醒".
  void SetCloseInfo(int mode, int flag);
  // Selects the radio button of the stored mode and ticks the check box by
  // the stored flag.
  void InitChecks();
  // Closes (hides) the prompt; the parent calls it after saving the choice.
  void CloseWnd() override;

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

  int GetCloseMode() const { return m_nCloseMode; }
  int GetNoRemind() const { return m_nNoRemind; }

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;

 private:
  void OnOkButton();
  void OnCancelButton();
  void CreateTemplateControls();

  ZqBtimapBtn m_OkBtn;      // 1000
  ZqBtimapBtn m_CancelBtn;  // 1005
  int m_nCloseMode = 0;
  int m_nNoRemind = 0;
  CCheckButton m_MinimiseRadio;  // 1009
  CCheckButton m_ExitRadio;      // 1010
  CCheckButton m_NoRemindCheck;  // 1003
  CStaticText m_QuestionText;    // 1046
};
