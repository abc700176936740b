// CAverlinDlg: the dialog in which a user with the right sends a system
// message to the company. The caller gives it whether the "显示在办公桌面上方"
// choice is offered (SetShowAboveOfficeCek), the sender's name
// (SetSenderName) and the main window (SetSelfInfo), and runs it modally.
//
// "发送" with a text hands the text to the main window (SendMessage
// WM_SYSTEM_MESSAGE_SEND, CString* text; the text stays the dialog's),
// which sends it to the server, and ends the dialog with IDOK; "发送" with
// no text does nothing; "取消" ends it with IDCANCEL.
#pragma once

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"
#include "platform/ui/winuser_ext.h"

class CAverlinDlg : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 240;
  static constexpr UINT kTextEdit = 1401;
  static constexpr UINT kAboveOfficeCheck = 1402;

  explicit CAverlinDlg(CWnd* parent = nullptr);
  ~CAverlinDlg() override;

  void SetShowAboveOfficeCek(int show) { m_bShowAboveOffice = show != 0; }
  void SetSenderName(const CString& name) { m_strSender = name; }
  void SetSelfInfo(CWnd* mainWnd);

  bool IsAboveOfficeShown() const { return m_bShowAboveOffice; }
  const CString& GetSenderName() const { return m_strSender; }
  CWnd* GetMainWnd() const { return m_pMainWnd; }
  // The text sent by "发送" (empty until then).
  const CString& GetSentText() const { return m_strSent; }
  ZqEdt& GetTextEdit() { return m_TextEdit; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

 private:
  bool m_bShowAboveOffice = false;
  CString m_strSender;
  CWnd* m_pMainWnd = nullptr;
  CString m_strSent;
  ZqEdt m_TextEdit;
  CCheckButton m_AboveOffice;
  ZqBtn m_SendButton;
  ZqBtn m_CancelButton;
};
