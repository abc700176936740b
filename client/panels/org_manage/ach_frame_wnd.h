// AchFrameWnd: the org-management tree panel. It shows the user's company
// with its sub-companies (a company hierarchy), each company's departments
// and persons, and loads every branch from the local store g_UserDb only
// when the user first selects it. The client keeps an empty slot for the
// panel and creates it nowhere; an owner that creates it calls ReloadTree
// once the login-time data is written.
//
// Nodes: companies (images 7 / 6), departments (5 / 4) and persons (0-3 by
// gender and presence, 9 for a stopped account). A company or department
// whose children are loaded carries the loaded mark as its item data.
// Persons under one parent are kept in state order: online, then busy, then
// away, then the rest, each group in the order its persons came (the store
// lists a department's persons in no particular order, so a new node goes
// after the last person of its group or of a group before it). A stopped person (socket id not 0) is listed only for a
// user whose own rights hold the code "100".
//
// The panel owns its records (companies, departments, persons); a reload
// or a removed node frees them. User-interface thread only: the main window
// hands the receive threads' changes over before it calls the panel.
//
// A person node offers menu 157 on a right click (chat, history, add as a
// friend, details; the rights entry is taken out in this panel's menu
// mode) and opens the chat on a double click; the mouse resting on a
// company, department or person shows its card (after kHoverTicks ticks
// of a 1 ms timer); Enter and Escape go nowhere.
#pragma once

#include <map>
#include <memory>

#include "client/panels/org_manage/org_manage_tree.h"
#include "client/panels/panel_host.h"
#include "protocol/login_records.h"
#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Orvella/show_float_wnd.h"

class AchFrameWnd : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 136;
  static constexpr int kTreeControl = 1012;
  static constexpr DWORD_PTR kLoadedMark = 1;
  // Images.
  static constexpr int kStoppedImage = 9;
  static constexpr int kCompanyImage = 7;
  static constexpr int kCompanySelectedImage = 6;
  static constexpr int kDepartmentImage = 5;
  static constexpr int kDepartmentSelectedImage = 4;
  static constexpr UINT kPersonMenu = 157;
  enum : UINT {
    kCmdAddFriend = 32780,
    kCmdOpenChat = 32794,
    kCmdHistory = 32800,
    kCmdDetails = 32830,
    kCmdSetRights = 32882,
  };
  static constexpr UINT_PTR kHoverTimer = 0;
  static constexpr int kHoverTicks = 30;

  AchFrameWnd();
  ~AchFrameWnd() override;

  // Made as a hidden child window of the page area.
  BOOL Create(UINT templateId, CWnd* parent) override;
  void SetMainWnd(PanelHost* host) {
    m_pHost = &PanelHost::Or(host);
    m_pMainWnd = m_pHost->HostWnd();
  }
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT_PTR id) override;

  // Deletes every node and builds the own company's node again, loaded and
  // expanded.
  void ReloadTree();
  // Loads a company's or department's children once, then expands it.
  void ExpandNode(TreeItem item);
  // Every person shown offline (the link was lost).
  void SetAllOffline();
  // A person's presence changed (only once the login-time data is loaded
  // and the store knows him as an active employee).
  void UpdateLineState(LONGLONG personId, int state);
  // A person's account stopped (-2) or enabled again (0).
  void SetAccountState(LONGLONG personId, int value);
  void DeletePersonById(LONGLONG personId);
  // The organisation pushes, each with the field list of its push (fields
  // as the main window reads them): an employee added (2136), changed
  // (2137) or moved (2142); a department added (2139), changed (2140) or
  // deleted with everything below it (2141).
  void AddPerson(const std::vector<CString>& fields);
  void UpdatePersonInfo(const std::vector<CString>& fields);
  void MovePerson(const std::vector<CString>& fields);
  void AddDepartment(const std::vector<CString>& fields);
  void UpdateDepartment(const std::vector<CString>& fields);
  void DeleteDepartment(const std::vector<CString>& fields);
  // The node of a department (0 when it has none).
  TreeItem FindDepartment(const CString& departmentId) const;
  // Selects the company node with that id, loading the chain of parent
  // companies down to it; true when selected.
  bool SelectCompany(const CString& companyId);
  // Selects a person, loading his company and department chain when his
  // node is not there yet; the node, or 0 when he cannot be reached.
  TreeItem SelectPerson(const CString& id, const CString& enterprise, const CString& companyId);

  OrgManageTree& GetTree() { return m_Tree; }
  ShowFloatWnd* GetFloatWnd() const { return m_pFloatWnd.get(); }
  CWnd* GetScrollFrame() const { return m_pScrollFrame; }
  TreeItem GetHoverItem() const { return m_nHoverItem; }
  // The person record of the selected node (null for none); his enterprise
  // account becomes the own BOSS account, as the commands use it.
  define_by_wmk::CMemberInfo* GetSelectedPerson();
  // The node of a person (0 when he has none).
  TreeItem FindPerson(LONGLONG personId) const;
  // How many times a company or department was loaded from the store.
  int GetLoadCount() const { return m_nLoads; }

 private:
  void LoadCompany(TreeItem item);
  void LoadDepartment(TreeItem item);
  // A person row of the store (columns: id, name, gender, department,
  // employee number, enterprise, state, socket id) as a record under parent;
  // a stopped person is skipped unless the own rights hold "100".
  void AddPersonRow(TreeItem parent, const std::vector<CString>& row);
  void AddDepartmentRow(TreeItem companyItem, const std::vector<CString>& row, const CString& companyId,
                        bool underDepartment);
  TreeItem InsertPerson(TreeItem parent, std::unique_ptr<define_by_wmk::CMemberInfo> person);
  void RemovePersonNode(TreeItem item);
  // Frees the records of a node and of everything below it.
  void ForgetBranch(TreeItem item);
  // The company node whose record's fifth text is `text` (0 when none).
  TreeItem CompanyByFifthText(const CString& text) const;
  static bool OwnRightsManage();

  // ---- the mouse, the menu and the cards ----
  LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnHoverReset(WPARAM, LPARAM);
  void ShowPersonMenu();
  void ShowCard();

  OrgManageTree m_Tree;  // control 1012
  std::map<TreeItem, std::unique_ptr<OwnCompanyInfo>> m_Companies;
  std::map<TreeItem, std::unique_ptr<DepartmentInfo>> m_Departments;
  std::map<TreeItem, std::unique_ptr<define_by_wmk::CMemberInfo>> m_Persons;
  std::map<LONGLONG, TreeItem> m_PersonIds;
  int m_nLoads = 0;
  PanelHost* m_pHost = &PanelHost::None();
  CWnd* m_pMainWnd = nullptr;  // the host's window
  CWnd* m_pScrollFrame = nullptr;
  std::unique_ptr<ShowFloatWnd> m_pFloatWnd;
  TreeItem m_nHoverItem = 0;
  int m_nHoverTicks = 0;
  CPoint m_ptMouse;
};
