// CJqAndOztWnd: the platform-links panel. One icon with its caption for
// each module of the trading platform and of the second platform the user
// may use; a click opens the module: "JqBUY", "JqSALE", "OztJGSZ" and
// "OztJJJD" in the deal window (the parent gets WM_OPEN_DEAL_WND with the
// module's entry, lParam 0), any other as a web page in the desktop's
// browser.
//
// Modules come from the local store (SO_GetPicInfo on g_LogInfoDb: name,
// address template, change time, icon as Base64, module code), where the
// login wrote them; their icons arrive later from the server
// (UpdateModuleIcons). An icon is written to the program folder's "\Image\"
// folder under the module's name reduced to a safe base name, plus ".ico",
// and loaded from there at 50 x 50; a name that has no safe form, or an
// icon that cannot be decoded, written or loaded, leaves the cell without a
// picture (the caption is still drawn and the module can be clicked).
//
// A web module's address is its template with "{$0}" the user id, "{$1}"
// the user token (made once per run by the deal window's DriectEncode from
// the employee number, the text after the edition suffix and the company
// id) and "{$2}" the employee number, each value percent-encoded; only an
// http or https address is opened.
//
// Layout as the home page's: cells 55 x 55 from (30, 20), 40 apart, wrapping
// before the parent's width - 25 to the bottom of the caption above;
// captions 18 high under their cells, 10 wider on each side.
//
// UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "protocol/reply_table.h"
#include "outside/Corbelin/zq_base_dlg.h"

class CJqAndOztWnd : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 106;
  static constexpr int kIconSize = 50;

  struct ModuleEntry {
    CString name;
    CRect cell;
    CRect caption;
    HICON icon = nullptr;
    bool hover = false;
    CString urlTemplate;
    CString code;
  };

  CJqAndOztWnd();
  ~CJqAndOztWnd() override;

  static const CRuntimeClass classCJqAndOztWnd;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCJqAndOztWnd; }

  // Creates the panel as a hidden child of the main window.
  BOOL Create(UINT templateId, CWnd* parent) override;
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

  // The first module of that code; null when none.
  const ModuleEntry* FindModuleByCode(const CString& code) const;
  // New icons (module code, icon as Base64) stored for the modules of those
  // codes, then every module loaded again.
  void UpdateModuleIcons(const std::vector<ReplyRow>& rows);

  int GetModuleCount() const { return static_cast<int>(m_Modules.size()); }
  const ModuleEntry& GetModule(int index) const { return *m_Modules[index]; }
  const CString& GetToken() const { return m_strToken; }
  // Whether the module code opens in the deal window.
  static bool IsDealModule(const CString& code);
  // The icon file of a module name (empty when the name has no safe form).
  static CString IconPath(const CString& name);

 private:
  void LoadModules();
  void RenewIcon(ModuleEntry& module, const CString& iconText);
  void Layout();
  void OpenWebModule(ModuleEntry& module);

  std::vector<std::unique_ptr<ModuleEntry>> m_Modules;
  int m_nPanelWidth = 0;
  CString m_strToken;  // made by the first web module's click
};
