// CUserSysSetWnd: the system settings dialog. The caller gives it the two
// stores (SetLocalDb), the user, the hot-key sets and the main window
// (SetSelfInfo), the sounds and the settings record (SetSysVoiceInfo),
// SetType(1) when the client has no business-partner features, and runs it
// modally.
//
// It shows and lets the user change:
//   - the two global hot keys, Ctrl+Alt and a letter or digit each: "提取消息"
//     (hot key 0) and "截屏" (hot key 1);
//   - how a chat text is sent: Enter, or Ctrl+Enter (the send-key entry);
//   - what closing the main window does: hide to the tray or exit;
//   - whether the main window stays on top, and whether sounds play.
// "确定" applies the changes and ends the dialog with IDOK; "取消" ends it
// with IDCANCEL and changes nothing. Applying:
//   - a changed hot key: the old one is unregistered from the main window,
//     the new key is put in the hot-key set and registered (Ctrl+Alt); a
//     key the system refuses (another program holds it) stays unregistered
//     and the dialog remembers that (IsHotKeyRegistered); an unchanged key
//     that is not registered is asked for again;
//   - the hot-key set and the send key are saved by the main window
//     (WM_SAVE_HOTKEYS with the send key, lParam 1);
//   - the close action is stored (SO_CloseMainPlane) in the settings record;
//   - the always-on-top flag goes into the settings record and the main
//     window applies it (WM_TOPMOST_TOGGLE);
//   - the sounds flag goes into the settings record.
#pragma once

#include <map>

#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"
#include "platform/ui/winuser_ext.h"

class Dorvane;

class CUserSysSetWnd : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 360;
  // Controls.
  static constexpr UINT kFetchKeyEdit = 1301;
  static constexpr UINT kCaptureKeyEdit = 1302;
  static constexpr UINT kSendEnterRadio = 1303;
  static constexpr UINT kSendCtrlEnterRadio = 1304;
  static constexpr UINT kCloseHideRadio = 1305;
  static constexpr UINT kCloseExitRadio = 1306;
  static constexpr UINT kTopMostCheck = 1307;
  static constexpr UINT kSoundsCheck = 1308;

  explicit CUserSysSetWnd(CWnd* parent = nullptr);
  ~CUserSysSetWnd() override;

  void SetLocalDb(Dorvane* userDb, Dorvane* logInfoDb);
  // The user; the stored hot-key set and the defaults (id -> key value;
  // the dialog changes the stored set); the main window; the login
  // dialog's setting kept for the dialog.
  void SetSelfInfo(const define_by_wmk::UserSelfInfo* self, std::map<int, int>* hotKeys,
                   std::map<int, int>* defaultHotKeys, CWnd* mainWnd, int* setting);
  void SetSysVoiceInfo(define_by_wmk::VoiceInfo* voice, define_by_wmk::SysSetInfo* settings);
  // 1: the client has no business-partner features.
  void SetType(int type) { m_nType = type; }
  int GetType() const { return m_nType; }

  // The key value of a hot key as the set holds it (its default when the
  // set has none).
  int GetHotKey(int id) const;
  // Whether the hot key is registered on the main window: as the dialog
  // opened, and after "确定". A key that is not is marked "已被占用, 未注册".
  bool IsHotKeyRegistered(int id) const;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

 private:
  // The key of an edit: its first character, upper case; 0 for none.
  static int KeyOf(const ZqEdt& edit);
  // Whether the main window holds hot key `id` with the set's key.
  bool HoldsHotKey(int id) const;
  void ApplyHotKey(int id, int key);

  Dorvane* m_pUserDb = nullptr;
  Dorvane* m_pLogInfoDb = nullptr;
  const define_by_wmk::UserSelfInfo* m_pSelf = nullptr;
  std::map<int, int>* m_pHotKeys = nullptr;
  std::map<int, int>* m_pDefaultHotKeys = nullptr;
  CWnd* m_pMainWnd = nullptr;
  int* m_pSetting = nullptr;
  define_by_wmk::VoiceInfo* m_pVoice = nullptr;
  define_by_wmk::SysSetInfo* m_pSettings = nullptr;
  int m_nType = 0;
  bool m_bRegistered[2] = {true, true};

  ZqEdt m_FetchKeyEdit;
  ZqEdt m_CaptureKeyEdit;
  CCheckButton m_SendEnter;
  CCheckButton m_SendCtrlEnter;
  CCheckButton m_CloseHide;
  CCheckButton m_CloseExit;
  CCheckButton m_TopMost;
  CCheckButton m_Sounds;
  ZqBtn m_OkButton;
  ZqBtn m_CancelButton;
  CFont m_GroupFont;
};
