// CDispHtmlWnd: the HTML dialog meant to be embedded as a child window that
// shows a page while something loads. The client has it (and it can be
// created by its run-time class) but creates it nowhere.
//
// The page is the dialog's own HTML resource (kPage): a white body with the
// id "CDispHtmlWnd" holding a full-width table of one row, 75 pixels high,
// whose cell reads "正在加载...请稍后". The browser behind the page runs
// silent (no script error boxes) with the host flags kHostFlags; here the
// page is shown as plain text: each table row's text centred in its
// 75-pixel row on the white page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/afx.h"
#include "platform/gdi/afxgdi.h"
#include "platform/ui/afxdlgext.h"

class CDispHtmlWnd : public CDialog {
 public:
  static constexpr UINT kTemplateId = 108;
  static constexpr UINT kHtmlResourceId = 109;
  // DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_NO3DBORDER.
  static constexpr DWORD kHostFlags = 5;
  // The HTML resource, in GBK.
  static const char* Page();

  explicit CDispHtmlWnd(CWnd* parent = nullptr);
  ~CDispHtmlWnd() override;

  // Dynamic creation by run-time class: a new object with no parent.
  static const CRuntimeClass classCDispHtmlWnd;
  virtual const CRuntimeClass* GetRuntimeClass() const { return &classCDispHtmlWnd; }
  static std::unique_ptr<CDispHtmlWnd> CreateObject();

  // Turns the popup window into a child window (called as the window is made).
  virtual void PreSubclassWindow();
  BOOL OnInitDialog() override;

  // What the page shows: the text of each table row, tags removed and
  // entities left as written.
  std::vector<CString> GetShownRows() const { return m_Rows; }
  bool IsSilent() const { return m_bSilent; }
  DWORD GetHostFlags() const { return m_dwHostFlags; }

  // The text of each table row of a page, tags removed.
  static std::vector<CString> PageRows(const std::string& html);

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnPaint() override;

 private:
  CFont m_Font;  // "宋体", 12 pixels, weight 500
  std::vector<CString> m_Rows;
  bool m_bSilent = false;
  DWORD m_dwHostFlags = 0;
};
