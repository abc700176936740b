// The friend-category window (DispGroupInfoWnd) and its factory
// (ShowGroupInfoWnd). The main window opens one per person that is to
// become a friend; the user picks one of his friend groups there, and the
// window hands the choice back to the main window by the mode it was
// opened in (SendMessage; the texts stay the window's):
//
//   mode 0  WM_ADD_FRIEND       wParam CString* key (account "?" id),
//                               lParam CString* chosen group id
//   mode 1  WM_ADD_FRIEND_REQ   wParam CString* request window text:
//   mode 2                      "0" (mode 1) or "1" (mode 2), the person's
//                               name, id, the chosen group id, account, an
//                               empty field, and in mode 2 the verification
//                               message; each followed by the field separator
//   mode 3  WM_ACCEPT_FRIEND    wParam CString* the text it was opened with
//                               and the chosen group id, each followed by
//                               the field separator; lParam
//                               std::vector<CString>* {account sep id}
//
// It tells the person how a request went: "已发送好友请求, 请等待对方验证"
// when the main window's answer is 0 with a list that says it went,
// "发送好友请求失败" for any other answer; nothing more when the list stays
// empty (the main window said why it sent nothing). An acceptance that
// fails says "添加好友失败"; one that succeeds shows as the new friend.
//
// The partner-group form (CreatePartnerGroupWnd, kind 2) lists the
// business-partner groups and sends, in mode 3, WM_ADD_UNIT_FRIEND with
// wParam CString* the text it was opened with, the chosen group id, each
// followed by the field separator, and lParam CString* the first key.
//
// The groups it lists follow the user's: the main window hands it his
// groups again whenever one is added, renamed or deleted while it is open
// (SetGroups), the chosen one staying chosen while it is there.
//
// Closing it without a choice sends WM_CATEGORY_WND_CLOSED (CString* key).
// After a choice the window closes too. The library owns its windows; a
// closed window is freed when the next one is made or at the end.
//
// Look: a small pop-up with the caption "选择好友分组", the person's name,
// the groups one per line (the chosen one highlighted; without groups, a
// line saying to add one first), and the buttons "确定" and "取消". "确定"
// with no group chosen says why in a message box and keeps the window.
// The groups are the platform's list beside the dialog's scroll bar, so
// every group can be reached however many there are: the wheel (three rows
// a notch), the bar, and, once a click on a row gave it the keyboard, Up,
// Down, PageUp, PageDown, Home and End choose a group and scroll it into
// view.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "platform/ui/afxcmn.h"

class DispGroupInfoWnd : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 260;
  static constexpr int kHeight = 300;
  static constexpr int kRowHeight = 22;
  static constexpr int kListTop = 56;
  static constexpr UINT kGroupListId = 100;

  DispGroupInfoWnd(const std::list<define_by_wmk::UserGroupInfo*>& groups, const define_by_wmk::CMemberInfo& person,
                   CWnd* mainWnd, const CString& text, int mode);
  ~DispGroupInfoWnd() override;

  // What a person does: pick a group by its id (false when there is no
  // such group), confirm the pick, or close without choosing.
  bool SelectGroup(LONGLONG groupId);
  void Confirm();
  void Cancel();
  // The groups to list now (the user's changed while it was open).
  void SetGroups(const std::list<define_by_wmk::UserGroupInfo*>& groups);

  int GetMode() const { return m_nMode; }
  bool IsPartnerForm() const { return m_bPartner; }
  const CString& GetKey() const { return m_strKey; }
  const CString& GetText() const { return m_strText; }
  const std::vector<define_by_wmk::UserGroupInfo>& GetGroups() const { return m_Groups; }
  // Where group row `row` is now (client coordinates; outside the list
  // while scrolled out of sight, empty for no such row).
  CRect RowRect(int row) const;
  CListBox& GetGroupList() { return m_GroupList; }
  // Makes it the partner-group form for the key (kind 2).
  void SetPartnerForm(const CString& key) {
    m_strKey = key;
    m_bPartner = true;
  }

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  void CloseWnd() override;

 private:
  // The row of the chosen group; -1 for none.
  int Chosen() const;
  // Lists m_Groups anew with row `chosen` chosen and row `top` at the top
  // (as far as the rows go).
  void ShowGroups(int chosen, int top);
  // A message box with the text (UTF-8) and the caption "提示".
  void Say(const char* utf8);

  std::vector<define_by_wmk::UserGroupInfo> m_Groups;
  CString m_strName;
  CString m_strId;
  CString m_strAccount;
  CString m_strKey;
  CString m_strText;
  CWnd* m_pMainWnd;
  int m_nMode;
  bool m_bAnswered = false;
  bool m_bPartner = false;
  ZqBtn m_OkButton;
  ZqBtn m_CancelButton;

  // The group rows; the list's selection is the chosen group.
  class GroupRows : public CListBox {
   public:
    explicit GroupRows(DispGroupInfoWnd& owner) : m_owner(owner) {}

   protected:
    void OnPaint() override;

   private:
    DispGroupInfoWnd& m_owner;
  };

  GroupRows m_GroupList{*this};
};

class ShowGroupInfoWnd {
 public:
  // Makes and creates the window (hidden); null when it cannot be made.
  // The person's name, id and account are read (slots 1, 2 and 16).
  DispGroupInfoWnd* CreateGroupInfoWnd(const std::list<define_by_wmk::UserGroupInfo*>& groups,
                                       define_by_wmk::CMemberInfo person, CWnd* mainWnd, const CString& text, int mode,
                                       bool flag);
  // The partner-group form: the business-partner groups, the keys of the
  // persons concerned (the first is handed back), kind 2.
  DispGroupInfoWnd* CreatePartnerGroupWnd(const std::list<define_by_wmk::BusinessGroupInfo*>& groups,
                                          const std::vector<CString>& keys, CWnd* mainWnd, const CString& text,
                                          int mode, bool flag, int kind);
  // Frees every window (the program's end; tests).
  static void FreeAll();
};
