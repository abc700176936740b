// CUserFriendWnd: the main window's page of personal friends, grouped under
// the user's friend groups, in the friend list control (UserList). From it
// the user opens a chat, the chat history and the person details, changes
// a friend's remark, moves or deletes a friend, and adds, renames and
// deletes friend groups. Resting the mouse on a friend's picture shows the
// contact card.
//
// The changes go to the server as synchronous requests: the panel sends
// the main window a request message (wParam the request text, lParam its
// result list) and reads the answer's first record from the list once
// SendMessage returns (friend_commands.cpp). Only after an answer that is
// not a refusal do the list, g_Friends and g_FriendGroups change.
//
// Rows. The list keeps its own copy of every row; the item data of list
// box row i points to that copy. A group row: kind 0, no parent, caption
// the group name, group id. A friend row: kind 1, parent its group row,
// caption (FriendInfo::Caption), signature, enterprise number, person id,
// logo, state, group id.
//
// Everything runs on the user-interface thread.
#pragma once

#include <memory>
#include <vector>

#include "client/panels/panel_host.h"
#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Orvella/show_float_wnd.h"
#include "outside/Pemberra/user_list.h"
#include "platform/afx.h"

class CUserFriendWnd : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 132;
  static constexpr UINT kListId = 1013;
  static constexpr UINT kGroupEditId = 1015;
  // Menus: the empty area, a group row, a friend row.
  static constexpr UINT kEmptyMenu = 155;
  static constexpr UINT kGroupMenu = 156;
  static constexpr UINT kFriendMenu = 157;
  // Commands.
  enum : UINT {
    kCmdAddGroup = 32773,
    kCmdLargeIcons = 32774,
    kCmdAddGroupOnGroup = 32775,
    kCmdSmallIcons = 32776,
    kCmdGroupSmallIcons = 32777,
    kCmdDeleteGroup = 32781,
    kCmdGroupLargeIcons = 32782,
    kCmdRenameGroup = 32783,
    kCmdOpenChat = 32794,
    kCmdHistory = 32800,
    kCmdRemark = 32801,
    kCmdDeleteFriend = 32802,
    kCmdMoveFriend = 32803,
    kCmdDetails = 32830,
  };
  static constexpr UINT_PTR kHoverTimer = 2;
  static constexpr int kHoverTicks = 30;
  // The name of the group that every user has and nobody may change.
  static const char* DefaultGroupName();
  // What a stopped account's caption carries after its name: "-此账号已停用".
  static const char* StoppedMark();

  CUserFriendWnd();
  ~CUserFriendWnd() override;

  // Creates the panel as a hidden child of the main window.
  BOOL Create(UINT templateId, CWnd* parent) override;
  void SetMainWnd(PanelHost* host) {
    m_pHost = &PanelHost::Or(host);
    m_pMainWnd = m_pHost->HostWnd();
  }
  CWnd* GetMainWnd() const { return m_pMainWnd; }

  // ---- the main window's calls ----
  void ChgAllItemGray();
  void UpdateItem(const CString& enterprise, LONGLONG personId, const CString& name, const CString& signature,
                  const CString& logo);
  bool SelectItemById(const CString& idText, const CString& enterprise);
  void SetAccountStopped(const CString& enterprise, LONGLONG personId, int flag);
  void ItemStateChg(const CString& enterprise, LONGLONG personId, int state);
  void DeleteFriendById(const CString& account, const CString& idText);

  // ---- for tests and the benchmark ----
  UserList& GetList() { return m_UserList; }
  CEdit& GetGroupEdit() { return m_GroupEdit; }
  ShowFloatWnd* GetFloatWnd() const { return m_pFloatWnd.get(); }
  bool IsLargeIcons() const { return m_bLargeIcons; }
  int GetHoverIndex() const { return m_nHoverIndex; }
  // Fills the list from g_FriendGroups and g_Friends (OnInitDialog does).
  void LoadFriends();
  // Every row away, then the friend groups and friends again from the lists
  // as they are now (a re-login filled them afresh).
  void ReloadFriends();

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT_PTR id) override;

 protected:
  // Frames the group-name edit while it shows, as the dialogs frame theirs.
  void DrawWnd(CDC& dc, const CRect& rect) override;

 private:
  // ---- user_friend_wnd.cpp ----
  LRESULT OnFriendInsert(WPARAM wParam, LPARAM lParam);
  LRESULT OnHoverReset(WPARAM, LPARAM);
  LRESULT OnFriendMenu(WPARAM, LPARAM);
  LRESULT OnRButtonUp(WPARAM wParam, LPARAM lParam);
  void ShowEmptyAreaMenu();
  void ShowMenu(UINT menuId, UINT hiddenId);
  void TogglePictureSize();
  void OpenChat();
  void OpenHistory();
  void OpenDetails();
  void ShowCard();
  void HideCard();
  // The selected row, null for none.
  define_by_wmk::ItemInfo* SelectedRow() const;
  // The grown client rectangle the scroll frame (or the list) fills.
  void PlaceList(const CRect& rect);
  // A message box owned by the panel.
  void Say(const char* utf8);

  // ---- friend_commands.cpp ----
  void BeginGroupEdit();
  void CommitGroupName();
  void RenameGroup();
  void ChangeRemark();
  void DeleteGroup();
  void DeleteFriend();
  void MoveFriend();
  // Sends a request to the main window; the answer's first record lands in
  // `result` (empty: time-out, no link or no answer).
  void Request(UINT message, CString text, std::vector<CString>& result);
  // Runs the name dialog with `text`; true on IDOK, with the new text.
  bool AskName(CString& text);

  UserList m_UserList;
  CEdit m_GroupEdit;
  CWnd* m_pScrollFrame = nullptr;
  std::unique_ptr<ShowFloatWnd> m_pFloatWnd;
  CString m_strCurCaption;
  CRect m_rcList;
  bool m_bSkipNextCommit = true;
  bool m_bEditCancelled = false;
  PanelHost* m_pHost = &PanelHost::None();
  CWnd* m_pMainWnd = nullptr;  // the host's window
  int m_nHoverIndex = -1;
  CPoint m_ptHover;
  CPoint m_ptMenu;  // where the menu opens (screen): the right click's point
  int m_nHoverTicks = 0;
  bool m_bLargeIcons = true;
};
