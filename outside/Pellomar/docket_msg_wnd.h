// CDocketMsgWnd: the trading platform's deal window, and CreateWnd, the
// factory the main window makes it with. The window shows one page of the
// platform: a module's page (LoadSpecialWeb, from the module's address
// template) or the page of a server notice (LoadHttpAddress). The page
// itself opens in the desktop's browser (platform::process::OpenWithDesktop,
// an argument vector, never a shell), and only when its address is an http
// or https address; the window draws what it holds: the module, the
// selection box with its preselected text, the address and whether it was
// opened, and the user's unread server notices (the open state the main
// window lends it by address).
//
// Lifetime: a window made by CreateDealWnd deletes itself when its window
// is destroyed (WM_CLOSE, or its close button). A plain object (no window)
// serves DriectEncode only.
//
// Tests script the factory (SetFailCreate) and read what a window was told
// (GetCalls, in order). UI thread only.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"

class CDocketMsgWnd : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 520;
  static constexpr int kHeight = 260;
  // The size of DriectEncode's buffer, the last byte for the zero.
  static constexpr int kEncodeBuffer = 1024;

  explicit CDocketMsgWnd(CWnd* parent = nullptr);
  ~CDocketMsgWnd() override;

  // The user token of the platform's pages ({$1}): the URL-safe Base64 of
  // the text's bytes, without padding, left in `buffer` (kEncodeBuffer
  // bytes; cut to fit, always ended by a zero).
  void DriectEncode(const CString& text, char* buffer);

  // ---- the main window's calls, in the order it makes them ----
  void SetParentWnd(CWnd* mainWnd);
  // The selection box: its preselected text and the module code.
  void InitCbx(const CString& preselected, const CString& moduleCode);
  void SetSelfInfo(const define_by_wmk::UserSelfInfo& self, std::atomic<int>* openState, const CString& moduleName);
  // The module's page: the template with the user's values filled in; with
  // withSelection the selection box was set before (InitCbx). True when the
  // page was opened.
  bool LoadSpecialWeb(const CString& urlTemplate, bool withSelection);
  // A page by its address; true when it was opened.
  bool LoadHttpAddress(const CString& address);

  // ---- what the window holds ----
  const std::vector<std::string>& GetCalls() const { return m_Calls; }
  const CString& GetModuleCode() const { return m_strModuleCode; }
  const CString& GetModuleName() const { return m_strModuleName; }
  const CString& GetPreselected() const { return m_strPreselected; }
  const CString& GetAddress() const { return m_strAddress; }
  bool IsPageOpened() const { return m_bOpened; }
  CWnd* GetMainWnd() const { return m_pMainWnd; }
  int GetBusinessLevel() const { return m_nBusinessLevel; }
  // How many deal windows exist now.
  static int LiveCount();

  BOOL OnInitDialog() override;
  void CloseWnd() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

 protected:
  void PostNcDestroy() override;

 private:
  friend class CreateWnd;
  bool OpenPage(const CString& address);

  bool m_bOwnsItself = false;
  int m_nBusinessLevel = 0;
  CWnd* m_pMainWnd = nullptr;
  std::atomic<int>* m_pOpenState = nullptr;
  CString m_strUserId;
  CString m_strEmployeeNumber;
  CString m_strToken;
  CString m_strModuleCode;
  CString m_strModuleName;
  CString m_strPreselected;
  CString m_strAddress;
  bool m_bOpened = false;
  bool m_bWebAddress = false;
  bool m_bLoaded = false;
  std::vector<std::string> m_Calls;
};

class CreateWnd {
 public:
  CreateWnd();
  ~CreateWnd();
  CreateWnd(const CreateWnd&) = delete;
  CreateWnd& operator=(const CreateWnd&) = delete;

  // A new hidden deal window for the business level; null when it cannot
  // be made (or a test made the factory fail).
  CDocketMsgWnd* CreateDealWnd(int businessLevel);

  // For tests: every CreateDealWnd fails while set.
  static void SetFailCreate(bool fail);
};
