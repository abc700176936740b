// CTorvessaWnd: the small dialog in which the user types a name, used for
// remarks of friends and names of friend groups. The caller sets the text
// it starts with (SetText), runs it modally and reads the text back
// (GetText) when it ended with IDOK.
//
// Look: a caption, the label "名称：", one edit holding the text, and the
// buttons "确定" (IDOK: the edit's text becomes the dialog's text) and
// "取消" (IDCANCEL: the text stays as it was set).
#pragma once

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"

class CTorvessaWnd : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 140;
  static constexpr UINT kTextEdit = 1301;

  explicit CTorvessaWnd(CWnd* parent = nullptr);
  ~CTorvessaWnd() override;

  void SetText(const CString& text) { m_strText = text; }
  const CString& GetText() const { return m_strText; }
  // The caption (default "修改名称").
  void SetTitle(const CString& title) { m_strTitle = title; }

  ZqEdt& GetEdit() { return m_Edit; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

 private:
  CString m_strText;
  CString m_strTitle;
  ZqEdt m_Edit;
  ZqBtn m_OkButton;
  ZqBtn m_CancelButton;
};
