// CLocalFrameWnd: the main window's page with the user's own enterprise as
// a tree (ZqAchTree): the company at the root, its departments nested below
// it, and in each department its employees with a picture for gender and
// presence and a state suffix. Built once from the login-time lists
// g_Departments and g_OrgMembers, then kept current by presence changes,
// organisation pushes and account changes; never rebuilt.
//
// Records. The department map and the person map point at the records of
// g_Departments and g_OrgMembers, which those lists own, or at records the
// panel made for pushed departments and employees, which the panel owns and
// frees when their node goes (or with the panel). Two indexes find nodes by
// department id text and by person id (64 bits, never narrowed); each id
// has at most one node, so a push that repeats a known id is refused.
//
// Building walks the departments from the root department down with an
// explicit stack and places each department record once, so a parent cycle
// or a department that names itself as its parent in the login lists can
// neither loop nor duplicate nodes; departments outside the root's tree are
// not shown.
//
// Threads: every operation runs on the user-interface thread (the main
// window hands pushes over with RunOnUiThread); the maps are not locked.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/panels/panel_host.h"
#include "protocol/login_records.h"
#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Morvant/zq_ach_tree.h"
#include "outside/Orvella/show_float_wnd.h"
#include "platform/afx.h"

class CLocalFrameWnd : public ZqBaseDlg {
 public:
  using PersonMap = std::map<HTREEITEM, define_by_wmk::CMemberInfo*>;
  using DepartmentMap = std::map<HTREEITEM, DepartmentInfo*>;

  static constexpr UINT kTemplateId = 135;
  static constexpr UINT kTreeId = 1012;
  static constexpr UINT kPersonMenu = 157;
  enum : UINT {
    kCmdAddFriend = 32780,
    kCmdOpenChat = 32794,
    kCmdHistory = 32800,
    kCmdDetails = 32830,
    kCmdCreateGroup = 32831,
    kCmdAddToBook = 32832,
    kCmdImportToBook = 32833,
    kCmdSetRights = 32882,
    kCmdStopAccount = 32883,
    kCmdEnableAccount = 32885,
  };
  // Pictures of the tree's image list.
  enum : int {
    kManOnline = 0,
    kManOffline = 1,
    kWomanOnline = 2,
    kWomanOffline = 3,
    kDeptSelected = 4,
    kDept = 5,
    kManStopped = 9,
    kWomanStopped = 11,
  };
  static constexpr UINT_PTR kHoverTimer = 0;
  static constexpr int kHoverTicks = 30;

  CLocalFrameWnd();
  ~CLocalFrameWnd() override;

  // Creates the panel as a hidden child of the main window.
  BOOL Create(UINT templateId, CWnd* parent) override;
  void SetMainWnd(PanelHost* host) {
    m_pHost = &PanelHost::Or(host);
    m_pMainWnd = m_pHost->HostWnd();
  }

  // ---- the main window's calls ----
  void UpdateLineState(LONGLONG personId, int state);
  void SetAllOffline();
  // value 0: enabled; any other: stopped.
  void SetAccountState(LONGLONG personId, int value);
  // Field lists of the pushes (field n at index n - 1).
  void AddPerson(const std::vector<CString>& fields);         // 2136
  void UpdatePersonInfo(const std::vector<CString>& fields);  // 2137
  void MovePerson(const std::vector<CString>& fields);        // 2142
  void AddDepartment(const std::vector<CString>& fields);     // 2139
  void UpdateDepartment(const std::vector<CString>& fields);  // 2140
  void DeleteDepartment(const std::vector<CString>& fields);  // 2141
  void DeletePersonById(const CString& idText);
  PersonMap& GetTreeItemMap() { return m_PersonMap; }
  ZqAchTree& GetTreeCtrl() { return m_Tree; }
  // The person map's entry of the selected node (end for none); a person's
  // enterprise account becomes the own BOSS account.
  PersonMap::iterator GetSelectedPerson();
  // The node of a person by id text (null for none).
  HTREEITEM FindPersonItem(const CString& idText) const;

  // ---- for tests and the benchmark ----
  const DepartmentMap& GetDepartmentMap() const { return m_DeptMap; }
  HTREEITEM FindDepartmentItem(const CString& idText) const;
  ShowFloatWnd* GetFloatWnd() const { return m_pFloatWnd.get(); }
  // Builds the tree from g_Departments and g_OrgMembers (OnInitDialog does).
  void BuildTree();
  // Every node away, then the tree again from the lists as they are now (a
  // re-login filled them afresh).
  void RebuildTree();

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT_PTR id) override;

 private:
  // ---- building and changing (local_frame_wnd.cpp) ----
  using Members = std::vector<define_by_wmk::CMemberInfo*>;
  void AddPersons(HTREEITEM node, const Members& members);
  HTREEITEM InsertPerson(define_by_wmk::CMemberInfo* person, int image, const CString& caption, HTREEITEM parent,
                         HTREEITEM after);
  HTREEITEM InsertDepartment(DepartmentInfo* department, HTREEITEM parent, HTREEITEM after);
  // Removes a node with everything below it, its map and index entries, and
  // frees the records the panel made.
  void RemoveNode(HTREEITEM node);
  // The image of a person by gender and state (stopped accounts keep theirs).
  static int PersonImage(const define_by_wmk::CMemberInfo& person);

  // ---- commands, menus and cards (local_frame_commands.cpp) ----
  LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnHoverReset(WPARAM, LPARAM);
  LRESULT OnMouseLeave(WPARAM, LPARAM) { return 0; }
  void ShowPersonMenu();
  void OpenChat();
  void OpenHistory();
  void OpenDetails();
  void AddFriend();
  void SetAccount(int value);
  void ShowCard();
  void Say(const char* utf8);

  ZqAchTree m_Tree;
  DepartmentMap m_DeptMap;
  PersonMap m_PersonMap;
  std::unordered_map<std::string, HTREEITEM> m_DeptById;
  std::unordered_map<LONGLONG, HTREEITEM> m_PersonById;
  std::map<const DepartmentInfo*, std::unique_ptr<DepartmentInfo>> m_OwnDepartments;
  std::map<const define_by_wmk::CMemberInfo*, std::unique_ptr<define_by_wmk::CMemberInfo>> m_OwnPersons;
  CWnd* m_pScrollFrame = nullptr;
  std::unique_ptr<ShowFloatWnd> m_pFloatWnd;
  HTREEITEM m_hHoverItem = nullptr;
  PanelHost* m_pHost = &PanelHost::None();
  CWnd* m_pMainWnd = nullptr;  // the host's window
  CString m_strBusy;
  CString m_strAway;
  int m_nHoverTicks = 0;
  int m_nMouseX = 0;
  int m_nMouseY = 0;
};
