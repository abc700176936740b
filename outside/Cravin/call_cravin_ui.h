// CCallCravinUI: the group creation and management windows. The caller
// sets it up (the user type, the company ids, the window that takes the
// requests) and calls CreateGroup or CallGroupManage; the windows hand each
// request the user makes to the request window as a window message, with
// the request text as a CString* in wParam (SendMessage):
//
//   WM_GROUP_CREATE      name SEP kind SEP introduction SEP note SEP
//   WM_GROUP_OP_2339     kind SEP number SEP member type SEP account SEP id SEP
//   WM_GROUP_MEMBERS_OP  flags SEP number SEP kind SEP name SEP
//                        introduction SEP note SEP END invitees END removals
//                        (invitees: account "?" id pairs joined by "?";
//                        removals: the count, then account and id, all
//                        joined by "?")
//
// The creation window (new_group_wnd.h) takes the group's name, kind and
// introduction and the colleagues and friends the user invites (from the
// user's store, SetUserDb; his own person id, SetOwnId, names his company
// and keeps him off the list). A script may stand for the person: CravinScript holds what
// the user does in the next creation (the group's name, kind and
// introduction) and the window is then not shown. The management window (group_manage_wnd.h) shows the
// group and takes the user's changes; a script may act on it too (a
// function run once it opened, through GetManageWnd or the Send* calls).
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "platform/afx.h"

class Dorvane;
class CCallCravinUI;

// What the user does in the group windows (tests set it; any thread).
class CravinScript {
 public:
  struct NewGroup {
    CString name;
    int kind = 1;
    CString introduction;
    CString note;
  };
  using ManageAction = std::function<void(CCallCravinUI& ui, const std::vector<CString>& args, int mode)>;

  static void SetNextGroup(const NewGroup& group);
  static bool TakeNextGroup(NewGroup* group);
  static void SetManageAction(ManageAction action);
  static ManageAction GetManageAction();
  static void Reset();
  // How many windows opened so far (creation and management).
  static int OpenedCount();
  static void CountOpened();
};

class CCallCravinUI {
 public:
  CCallCravinUI() = default;

  void SetUserType(int type) { m_nUserType = type; }
  int GetUserType() const { return m_nUserType; }
  void SetBossId(const std::list<CString>& ids) { m_BossIds = ids; }
  void SetRectMsgWnd(CWnd* wnd) { m_pMsgWnd = wnd; }
  // The user's store, where the creation window finds his friends.
  void SetUserDb(Dorvane* db) { m_pUserDb = db; }
  // The user's own person id (decimal).
  void SetOwnId(const CString& id) { m_strOwnId = id; }
  CWnd* GetRectMsgWnd() const { return m_pMsgWnd; }

  // The creation window, modal: sends the group the user entered
  // (WM_GROUP_CREATE) and invites the people he ticked; 0 sent, -1 not.
  int CreateGroup(bool department, const CString& text, bool business);
  // The data (mode 0) or member management (mode 1) window of the group the
  // arguments name: name, own member type, number, kind, own account, own id
  // (GroupManageWnd, shown; the scripted action runs after it opened).
  int CallGroupManage(Dorvane* db, const std::vector<CString>& args, int mode);
  // The open data and member windows of the group (number, kind) show what
  // the store now holds of it / close, each after telling the user `word`
  // (the user-interface thread).
  static void GroupChanged(const CString& number, const CString& kind);
  static void GroupGone(const CString& number, const CString& kind, const CString& word);
  // The window the last CallGroupManage opened (null when none).
  class GroupManageWnd* GetManageWnd() const { return m_pManageWnd; }

  // The requests the management window makes.
  LRESULT SendRoleChange(const CString& kind, const CString& number, int type, const CString& account,
                         const CString& id);
  LRESULT SendMembersOp(int flags, const CString& number, const CString& kind, const CString& name,
                        const CString& introduction, const CString& invitees, const CString& removals);

 private:
  LRESULT SendRequest(UINT message, CString text);

  int m_nUserType = 1;
  std::list<CString> m_BossIds;
  CWnd* m_pMsgWnd = nullptr;
  Dorvane* m_pUserDb = nullptr;
  CString m_strOwnId;
  class GroupManageWnd* m_pManageWnd = nullptr;
};
