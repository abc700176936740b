// CGroupWnd: the "我的群" page of the main window. It lists the user's
// groups (g_Groups) under the root row "我的群" in the group list
// (outside/Wistmoor), opens a group's chat on a double click or Enter,
// shows a group's card when the mouse rests on its picture, and offers by
// its pop-up menus the operations that suit the user's role in a group:
// create, find, send a group message, view the data, manage the members,
// view the history, dissolve or leave.
//
// Threads: every member runs on the user-interface thread. The list's rows
// change here only: the main window runs the group events on its own
// (user-interface) thread before it calls AddGroupItem or DeleteGroup.
// g_Groups changes under g_ContactListsLock, as other threads read it.
//
// Leaving and dissolving: the panel hands the request to the main window
// (WM_GROUP_QUIT, WM_GROUP_DISSOLVE), which sends it without waiting for an
// answer; then the group's chat window is closed, its stored rows deleted
// and its row removed.
#pragma once

#include <memory>
#include <vector>

#include "client/panels/panel_host.h"
#include "protocol/login_records.h"
#include "protocol/window_messages.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Orvella/show_float_wnd.h"
#include "outside/Wistmoor/group_list.h"

constexpr UINT WM_GROUP_DATA_CHANGED = WM_USER + 612;

class CGroupWnd : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 134;
  static constexpr UINT kListId = 1013;
  static constexpr int kTopBand = 30;
  static constexpr int kRootHeight = 24;
  static constexpr int kRowHeight = 48;
  static constexpr UINT_PTR kHoverTimer = 2;
  static constexpr int kHoverTicks = 30;
  // Menu 160 (empty area) and 161 (a group row).
  enum Command : UINT {
    kCreateGroup = 32809,
    kFindGroup = 32810,
    kSendGroupMessage = 32811,
    kViewGroupData = 32812,
    kManageMembers = 32813,
    kViewHistory = 32814,
    kRenameRemark = 32815,
    kDissolveGroup = 32816,
    kQuitGroup = 32828,
  };

  explicit CGroupWnd(CWnd* parent = nullptr);
  ~CGroupWnd() override;

  BOOL Create(UINT templateId, CWnd* parent) override;
  // The main window as the panel's host.
  void SetOwnerWnd(PanelHost* host) {
    m_pHost = &PanelHost::Or(host);
    m_pOwnerWnd = m_pHost->HostWnd();
  }
  void SetBusinessLevel(int level) { m_nBusinessLevel = level; }

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // Appends a row for the record when the root row is expanded; 0 without a
  // row when it is collapsed, else the row index. A group that has a row
  // already (the same number and kind) keeps it, now for this record.
  int AddGroupItem(GroupItemInfo* group);
  // The rows again from g_Groups, as the list holds it now (a re-login
  // filled it afresh); nothing while the root row is collapsed.
  void Refill();
  // Removes the group of that number and kind from the list and g_Groups,
  // and asks the main window to drop it from the recent contacts.
  void DeleteGroup(const CString& number, const CString& kind);
  bool SelectGroupById(const CString& number, const CString& kind);
  // The group's row shows its record's name again (after a rename).
  void ShowGroupName(const CString& number, const CString& kind);
  // The six texts of the group management window.
  static void BuildGroupManageArgs(const GroupItemInfo& group, std::vector<CString>& args);

  // The double-click action on a row.
  void OpenGroupChatOfRow(int row);
  // 32810: the search-and-add window, looking for groups.
  void FindGroup();
  // 32814: the group's message history.
  void ShowGroupHistory(const GroupItemInfo& group);
  // The group's dissolve and quit (commands 32816 and 32828).
  void DissolveGroup(const GroupItemInfo& group);
  void QuitGroup(const GroupItemInfo& group);

  GroupList& GetList() { return m_GroupList; }
  int GetMenuRow() const { return m_nMenuRow; }

 private:
  // The right button's menu at a point of the list (client coordinates of
  // the list); the row it was opened for is kept for the command.
  void OpenMenuAt(CPoint listPoint);
  LRESULT OnGroupDataChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnListHoverReset(WPARAM, LPARAM);
  LRESULT OnRButtonUp(WPARAM, LPARAM lParam);
  void FillGroupList();
  void OnListSelChange();
  void OnMenuCommand(UINT id);
  void SetUpGroupUi(class CCallCravinUI& ui) const;
  void ShowGroupCard();
  CRect LogoRectOfRow(int row) const;

  GroupList m_GroupList;
  CWnd* m_pScrollFrame = nullptr;
  int m_nMenuRow = -1;
  std::unique_ptr<ShowFloatWnd> m_pFloatWnd;
  PanelHost* m_pHost = &PanelHost::None();
  CWnd* m_pOwnerWnd = nullptr;  // the host's window
  int m_nBusinessLevel = 2;
  int m_nHoverTicks = 0;
  int m_nHoverRow = -1;
  CPoint m_HoverPoint;
  CRect m_rcCreateButton;
  bool m_bCreateHover = false;
};
