// GroupManageWnd: the group's data (mode 0) and member management (mode 1)
// window that CCallCravinUI::CallGroupManage opens. It reads the group and
// its members from the user's store and shows them: the group's picture,
// name and number, its kind, introduction and member count, and the
// members one per row with their role (群主, 管理员, 成员) in a list that
// scrolls, the chosen one highlighted.
//
// What the user may change depends on his own member type (the second of
// the six texts it was opened with): an owner or a manager edits the name
// and the introduction in the data window and saves them
// (WM_GROUP_MEMBERS_OP, flags 1; elsewhere the fields are read-only),
// invites colleagues and friends who are no members (邀请成员: the
// invitation window, invite_members_wnd.h, then flags 2) and removes
// members (flags 4, never the owner, a manager only members); the owner
// makes a member a manager or a manager a member again
// (WM_GROUP_OP_2339). A member only looks. The requests go to the window
// CCallCravinUI was given (SendMessage; the texts stay the window's).
//
// An open window follows its group: GroupChanged reads the group again
// from the store (its name, introduction, members, their roles and the
// user's own role, with the buttons that role allows), so the caller
// changes the store first; GroupGone closes the group's windows with a
// word (the group was dissolved, the user left or was removed). A request
// the user makes that cannot be done is not done silently: the window says
// why (no member chosen, a member his role cannot remove, a request that
// failed).
//
// The library owns these windows: a closed window is freed when the next
// one is made or at FreeAll.
#pragma once

#include <memory>
#include <vector>

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"

class Dorvane;

class GroupManageWnd : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 460;
  static constexpr int kMemberTop = 200;
  static constexpr int kRowHeight = 24;
  enum Control : UINT {
    kNameEdit = 1201,
    kIntroEdit = 1202,
    kSaveButton = 1203,
    kRoleButton = 1204,
    kRemoveButton = 1205,
    kCloseButton = 1206,
    kInviteButton = 1207,
    kMemberList = 1208,
  };

  struct Member {
    CString type;  // "0" owner, "1" manager, "2" member
    CString name;
    CString id;
    CString account;
    bool online = false;
  };

  // args: name, own member type, number, kind, own account, own id.
  GroupManageWnd(Dorvane* db, const std::vector<CString>& args, int mode, CWnd* requestWnd);

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  void CloseWnd() override;

  // What a person does: choose a member row (a click on it in the list, or
  // ChooseMember), save the edits, change the
  // chosen member's role, remove him, invite people (the invitation window,
  // modal; -1 when he closed it without inviting).
  bool ChooseMember(const CString& id);
  LRESULT Save();
  LRESULT ToggleRole();
  LRESULT RemoveChosen();
  LRESULT Invite();

  int GetMode() const { return m_nMode; }
  int GetOwnType() const { return m_nOwnType; }
  bool CanEdit() const { return m_nOwnType == 0 || m_nOwnType == 1; }
  const std::vector<Member>& GetMembers() const { return m_Members; }
  int GetOnlineCount() const;
  const CString& GetGroupNumber() const { return m_strNumber; }
  const CString& GetGroupKind() const { return m_strKind; }
  const CString& GetGroupName() const { return m_strName; }
  // The line under the group's name: its kind, members, members on line
  // and the user's own role.
  CString SummaryText() const;
  // A member's row in the window's client coordinates, where it is now.
  CRect RowRect(int row) const;
  CListBox& GetMemberList() { return m_Rows; }
  ZqEdt& GetNameEdit() { return m_NameEdit; }
  ZqEdt& GetIntroEdit() { return m_IntroEdit; }

  static GroupManageWnd* Open(Dorvane* db, const std::vector<CString>& args, int mode, CWnd* requestWnd);
  static void FreeAll();
  // The open windows of the group (number, kind) follow what the store
  // holds of it now / close, each after telling the user `word`.
  static void GroupChanged(const CString& number, const CString& kind);
  static void GroupGone(const CString& number, const CString& kind, const CString& word);
  // The open windows (tests and the people who drive them look at them).
  static std::vector<GroupManageWnd*> OpenWindows();

 private:
  // The member rows; the list's selection is the chosen member.
  class MemberRows : public CListBox {
   public:
    explicit MemberRows(GroupManageWnd& owner) : m_owner(owner) {}

   protected:
    void OnPaint() override;

   private:
    GroupManageWnd& m_owner;
  };

  static constexpr UINT kGoneMessage = WM_USER + 1;
  LRESULT OnGone(WPARAM, LPARAM);
  void Load();
  // Reads the group again and shows it; the user's typing is kept.
  void Reload();
  // The buttons and the fields' typing as the user's own role allows.
  void ApplyRole();
  void ResetMemberRows(const CString& chosenId);
  // Tells the user why what he asked cannot be done; -1.
  LRESULT Refuse(const CString& why);
  LRESULT Request(UINT message, CString text);
  // A members request (WM_GROUP_MEMBERS_OP) about this group.
  LRESULT MembersOp(int flags, const CString& name, const CString& intro, const CString& invitees,
                    const CString& removals);
  const Member* Chosen() const;

  Dorvane* m_pDb;
  CWnd* m_pRequestWnd;
  int m_nMode;
  int m_nOwnType = 2;
  CString m_strName, m_strNumber, m_strKind, m_strOwnAccount, m_strOwnId;
  CString m_strIntro;
  bool m_bGone = false;  // the group went: the window closes after its word
  CString m_strGoneWord;
  std::vector<Member> m_Members;
  MemberRows m_Rows{*this};
  ZqEdt m_NameEdit;
  ZqEdt m_IntroEdit;
  ZqBtn m_SaveButton;
  ZqBtn m_RoleButton;
  ZqBtn m_RemoveButton;
  ZqBtn m_InviteButton;
  ZqBtn m_CloseButton;
};
