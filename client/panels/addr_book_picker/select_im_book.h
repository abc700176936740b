// SelectImBook: the address-book group picker, "选择通讯录". When the user
// adds a colleague to the address book, the main window makes the picker
// (hidden), asks the server for the user's address-book groups and fills
// the picker with them (AddGroupItem) before it shows it. The user picks a
// group: OK hands the main window the choice (source type, field separator,
// group id, field separator) through its host's SendAddressBookChoice; Cancel,
// or the caption's close button, hands it "-1". Either way the picker then
// closes and deletes itself: it is always made with new, and the main window
// has dropped its pointer by then (inside SendAddressBookChoice).
//
// Controls (dialog 111, 253 x 216 dialog units): the group list 1013, OK
// 1000 "确定" and Cancel 1005 "取消", skinned from bitmaps 696-699.
//
// UI thread only.
#pragma once

#include "client/panels/panel_host.h"
#include "client/session/dialog_controls.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Yellan/n_list_box.h"

class SelectImBook : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 111;
  static constexpr int kOkButton = 1000;
  static constexpr int kCancelButton = 1005;
  static constexpr int kGroupList = 1013;
  static constexpr int kRowHeight = 24;

  explicit SelectImBook(CWnd* parent = nullptr);
  ~SelectImBook() override;

  static const CRuntimeClass classSelectImBook;
  const CRuntimeClass* GetRuntimeClass() const override { return &classSelectImBook; }

  void SetMainWnd(PanelHost* host) { m_pHost = &PanelHost::Or(host); }
  // 0 friend list, 1 local organisation tree.
  void SetSourceType(int type) { m_nSourceType = type; }
  int GetSourceType() const { return m_nSourceType; }
  // Appends a row (name, group id) once the list window exists.
  void AddGroupItem(const CString& name, int id);

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  // The caption's close button: as Cancel.
  void CloseWnd() override;
  // Enter: as OK.
  void OnOK() override;

  NListBox& GetGroupList() { return m_GroupList; }
  ZqBtimapBtn& GetOkButton() { return m_OkBtn; }
  ZqBtimapBtn& GetCancelButton() { return m_CancelBtn; }

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void PostNcDestroy() override;

 private:
  void OnOkButton();
  void OnCancelButton();
  // Hands the main window the choice ("-1": none), then closes; the object
  // is deleted once its window is gone.
  void Finish(const CString& choice);

  ZqBtimapBtn m_OkBtn;      // 1000
  ZqBtimapBtn m_CancelBtn;  // 1005
  NListBox m_GroupList;     // 1013
  PanelHost* m_pHost = &PanelHost::None();
  int m_nSourceType = 0;
  bool m_bFinished = false;
};
