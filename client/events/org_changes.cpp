// Organisation changes: the server's pushes of employees added, changed,
// moved and deleted and of departments added, changed and deleted (codes
// 2136-2142), the organisation-management form's forwarders of its own
// changes, the local deletion of a user, and locating a person found by the
// search box.
//
// A push is read on the receive-dispatch thread: its fields are split, the
// form is told, the store written, then the local organisation tree is
// changed on the user-interface thread (RunOnUiThread, in arrival order) —
// the tree and its maps belong to that thread alone. Every push is written
// to the store as it came (the store binds every value), except one whose
// person, department or parent department id is not a positive number
// within the 64-bit range, which is logged to standard error and left out
// before anything sees it (it would make a phantom employee 0, a department
// keyed "abc" or several persons on one row); a store command that fails
// does not stop the tree's change. The tree guards
// itself: it changes only where it has the node a push names (a person or
// a department whose department has no node is not placed), and refuses
// what would break it (an id that is no number, a second node for an id, a
// department below itself, the root removed). Ids stay 64-bit texts
// throughout.
#include <cstdio>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/reply_table.h"
#include "protocol/user_id.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "client/session/server_link.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Kemblin/show_search_bar.h"
#include "outside/Ossander/manage_main_form.h"
#include "outside/Tavisk/show_search_dlg.h"

namespace {

using Fields = std::vector<CString>;

// The network role every pushed employee starts with.
constexpr char kDefaultNetworkRole[] = "109620";

const CString& Field(const Fields& fields, size_t n) {
  static const CString empty;
  return n >= 1 && n <= fields.size() ? fields[n - 1] : empty;
}

bool Run(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  return db.ExeOrders(order, &args);
}

CString CompanyIdText() {
  CString text;
  text.Format("%I64d", g_SelfInfo.companyId);
  return text;
}

bool IsIdText(const CString& text) {
  const char* p = text.GetString();
  if (*p == '-') ++p;
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// The fields of a push that hold the id of a person or a department (a
// department's parent included), and what the push is, for the log.
struct IdFields {
  std::vector<size_t> fields;
  const char* push;
};

IdFields IdFieldsOf(UINT message) {
  switch (message) {
    case WM_ORG_EMPLOYEE_ADDED:
      return {{1, 15}, "employee added"};
    case WM_ORG_EMPLOYEE_CHANGED:
      return {{1}, "employee changed"};
    case WM_ORG_EMPLOYEE_MOVED:
      return {{2, 3}, "employee moved"};
    case WM_ORG_DEPT_ADDED_PUSH:
      return {{1, 3}, "department added"};
    case WM_ORG_DEPT_CHANGED_PUSH:
      return {{2}, "department changed"};
    case WM_ORG_DEPT_DELETED_PUSH:
      return {{2}, "department deleted"};
    default:
      return {{}, ""};
  }
}

// The first id field of the push that is no id (0 when all are): a parent
// department may also be "-1", a company's root department.
size_t BadIdField(UINT message, const Fields& fields) {
  for (const size_t n : IdFieldsOf(message).fields) {
    const CString& id = Field(fields, n);
    if (message == WM_ORG_DEPT_ADDED_PUSH && n == 3 && id == "-1") continue;
    if (!user_id::IsIdText(id)) return n;
  }
  return 0;
}

}  // namespace

// ---- the pushes (receive-dispatch thread) ------------------------------------

void CMainWnd::OnOrgStructureChange(CString& body, int n, UINT message) {
  Fields fields;
  ReplyTable::SplitFields(fields, body, n);
  if (const size_t bad = BadIdField(message, fields); bad != 0) {
    // Stored, it would be a person or department nobody is and no deletion
    // removes, or it would land on another one's row: the push is corrupt.
    std::fprintf(stderr, "organisation push (%s): field %zu is no id; not stored\n", IdFieldsOf(message).push, bad);
    std::fflush(stderr);
    return;
  }
  // The open organisation-management form gets the field list first. Its
  // window is taken under the form lock and sent to after the lock is let
  // go (the user-interface thread takes that lock when the form closes);
  // the form is freed only on that thread, so a window that still exists
  // when the message is served still has its form.
  HWND form = nullptr;
  m_OrgForm.WithForm([&form](ManageMainForm& open) { form = open.GetSafeHwnd(); });
  if (form != nullptr && ::IsWindow(form)) ::SendMessage(form, message, reinterpret_cast<WPARAM>(&fields), 0);
  switch (message) {
    case WM_ORG_EMPLOYEE_ADDED:
      ApplyEmployeeAdded(fields);
      break;
    case WM_ORG_EMPLOYEE_CHANGED:
      ApplyEmployeeChanged(fields);
      break;
    case WM_ORG_DEPT_ADDED_PUSH:
      ApplyDepartmentAdded(fields);
      break;
    case WM_ORG_DEPT_CHANGED_PUSH:
      ApplyDepartmentChanged(fields);
      break;
    case WM_ORG_DEPT_DELETED_PUSH:
      ApplyDepartmentDeleted(fields);
      break;
    case WM_ORG_EMPLOYEE_MOVED:
      ApplyEmployeeMoved(fields);
      break;
    default:
      break;
  }
}

void CMainWnd::ApplyEmployeeAdded(const Fields& fields) {
  Run(SO_AddNewEmployeeInfo,
      {Field(fields, 1), Field(fields, 3), Field(fields, 4), Field(fields, 5), Field(fields, 6), Field(fields, 7),
       Field(fields, 8), CString(), Field(fields, 1), Field(fields, 10), Field(fields, 11), Field(fields, 12),
       Field(fields, 14), Field(fields, 13), Field(fields, 15), "0", kDefaultNetworkRole, g_SelfInfo.account});
  RunOnUiThread([this, fields] {
    if (CLocalFrameWnd* tree = m_Panels.OrgTree()) tree->AddPerson(fields);
  });
}

void CMainWnd::ApplyEmployeeChanged(const Fields& fields) {
  Run(SO_RewriteEmployeeInfo,
      {g_SelfInfo.account, Field(fields, 1), Field(fields, 13), Field(fields, 2), Field(fields, 3), Field(fields, 7),
       Field(fields, 10), Field(fields, 12), Field(fields, 14), Field(fields, 4), Field(fields, 5), Field(fields, 6),
       Field(fields, 11), Field(fields, 15)});
  RunOnUiThread([this, fields] {
    if (CLocalFrameWnd* tree = m_Panels.OrgTree()) tree->UpdatePersonInfo(fields);
  });
}

void CMainWnd::ApplyDepartmentAdded(const Fields& fields) {
  Run(SO_InsertNewDepartInfo,
      {Field(fields, 1), CompanyIdText(), Field(fields, 3), CString(), Field(fields, 4), Field(fields, 5)});
  RunOnUiThread([this, fields] {
    if (CLocalFrameWnd* tree = m_Panels.OrgTree()) tree->AddDepartment(fields);
  });
}

void CMainWnd::ApplyDepartmentChanged(const Fields& fields) {
  Run(SO_UpdateDepartInfo, {Field(fields, 3), Field(fields, 4), Field(fields, 2), CompanyIdText()});
  RunOnUiThread([this, fields] {
    if (CLocalFrameWnd* tree = m_Panels.OrgTree()) tree->UpdateDepartment(fields);
  });
}

void CMainWnd::ApplyDepartmentDeleted(const Fields& fields) {
  Run(SO_DeleteDepartInfo, {Field(fields, 2), CompanyIdText()});
  RunOnUiThread([this, fields] {
    if (CLocalFrameWnd* tree = m_Panels.OrgTree()) tree->DeleteDepartment(fields);
  });
}

void CMainWnd::ApplyEmployeeMoved(const Fields& fields) {
  Run(SO_UserChangeDepart, {Field(fields, 2), Field(fields, 3), g_SelfInfo.account});
  RunOnUiThread([this, fields] {
    if (CLocalFrameWnd* tree = m_Panels.OrgTree()) tree->MovePerson(fields);
  });
}

void CMainWnd::OnEmployeeDeleted(CString& body) {
  CString table = CString("nCount=1|Ret1=0") + kFieldSeparator + body + kRecordEnd;
  ReplyTable reply;
  reply.Parse(table);
  if (reply.GetSize() == 0) return;
  const CString account = reply.FieldAt(0, 1);
  const CString idText = reply.FieldAt(0, 2);
  if (user_id::FromText(idText) == g_SelfInfo.userId) {
    if (m_SecondLink.Link() != nullptr) m_SecondLink.Link()->Close();
    ::PostMessage(HandOverWindow(), WM_ACCOUNT_REMOVED, 0, 0);
    return;
  }
  DeleteUserLocally(account, idText);
}

// ---- a user removed locally (either thread) --------------------------------

void CMainWnd::DeleteUserLocally(const CString& account, const CString& idText) {
  RunOnUiThread([this, account, idText] {
    if (CRecentChatPersonWnd* recent = m_Panels.RecentPanel()) recent->DeleteRecentChat(account, idText, "0");
    if (CUserFriendWnd* friends = m_Panels.FriendList()) friends->DeleteFriendById(account, idText);
    if (CLocalFrameWnd* tree = m_Panels.OrgTree()) tree->DeletePersonById(idText);
  });
  CString member = account + "?" + idText;
  for (const auto& [key, window] : g_ChatWindowMap.Windows()) {
    if (window != nullptr) ::SendMessage(window, WM_GROUP_MEMBER_CHANGED, reinterpret_cast<WPARAM>(&member), 0);
  }
  if (IsIdText(idText)) Run(SO_DeleteUser, {idText});
}

LRESULT CMainWnd::OnDeleteUserLocal(WPARAM wParam, LPARAM lParam) {
  const auto* account = reinterpret_cast<const CString*>(wParam);
  const auto* idText = reinterpret_cast<const CString*>(lParam);
  if (account != nullptr && idText != nullptr) DeleteUserLocally(*account, *idText);
  return 0;
}

// ---- the form's own changes (user-interface thread) -------------------------

LRESULT CMainWnd::OnOrgDeptAdded(WPARAM wParam, LPARAM) {
  const auto* fields = reinterpret_cast<const Fields*>(wParam);
  if (CLocalFrameWnd* tree = m_Panels.OrgTree(); tree != nullptr && fields != nullptr) tree->AddDepartment(*fields);
  return 0;
}

LRESULT CMainWnd::OnOrgDeptUpdated(WPARAM wParam, LPARAM) {
  const auto* fields = reinterpret_cast<const Fields*>(wParam);
  if (CLocalFrameWnd* tree = m_Panels.OrgTree(); tree != nullptr && fields != nullptr) tree->UpdateDepartment(*fields);
  return 0;
}

LRESULT CMainWnd::OnOrgDeptDeleted(WPARAM wParam, LPARAM) {
  const auto* fields = reinterpret_cast<const Fields*>(wParam);
  if (CLocalFrameWnd* tree = m_Panels.OrgTree(); tree != nullptr && fields != nullptr) tree->DeleteDepartment(*fields);
  return 0;
}

LRESULT CMainWnd::OnOrgEmployeeNew(WPARAM wParam, LPARAM) {
  const auto* fields = reinterpret_cast<const Fields*>(wParam);
  if (CLocalFrameWnd* tree = m_Panels.OrgTree(); tree != nullptr && fields != nullptr) tree->AddPerson(*fields);
  return 0;
}

LRESULT CMainWnd::OnOrgEmployeeUpdated(WPARAM wParam, LPARAM) {
  const auto* fields = reinterpret_cast<const Fields*>(wParam);
  if (CLocalFrameWnd* tree = m_Panels.OrgTree(); tree != nullptr && fields != nullptr) tree->UpdatePersonInfo(*fields);
  return 0;
}

LRESULT CMainWnd::OnOrgEmployeeMovedLocal(WPARAM wParam, LPARAM) {
  const auto* fields = reinterpret_cast<const Fields*>(wParam);
  if (CLocalFrameWnd* tree = m_Panels.OrgTree(); tree != nullptr && fields != nullptr) tree->MovePerson(*fields);
  return 0;
}

// ---- locating a person, group or company (user-interface thread) ------------

LRESULT CMainWnd::OnLocatePerson(WPARAM wParam, LPARAM lParam) {
  const auto* target = reinterpret_cast<const PersonLocateInfo*>(wParam);
  const auto* searchText = reinterpret_cast<const CString*>(lParam);
  if (target == nullptr) return 0;
  CUserFriendWnd* friends = m_Panels.FriendList();
  CLocalFrameWnd* tree = m_Panels.OrgTree();
  auto selectInTree = [tree, target] {
    if (tree == nullptr) return false;
    HTREEITEM item = tree->FindPersonItem(target->key);
    if (item == nullptr) return false;
    tree->GetTreeCtrl().SelectItem(item);
    return true;
  };
  if (target->kind == 1) {
    bool found = false;
    if (m_PageTabs.current == m_PageTabs.friends && friends != nullptr) {
      found = friends->SelectItemById(target->key, target->second);
    } else if (m_PageTabs.current == m_PageTabs.localOrg) {
      found = selectInTree();
    }
    if (!found) {
      if (friends != nullptr && friends->SelectItemById(target->key, target->second)) {
        SelectPage(m_PageTabs.friends);
      } else if (selectInTree()) {
        SelectPage(m_PageTabs.localOrg);
      }
    }
  } else if (target->kind == 2) {
    CGroupWnd* groups = m_Panels.GroupPanel();
    if (groups != nullptr && groups->SelectGroupById(target->key, target->second) && m_PageTabs.current != m_PageTabs.groups) {
      SelectPage(m_PageTabs.groups);
    }
  } else if (target->kind == 3) {
    // A company: in the partner panel (the management tree is never made).
    CBusinessFriendWnd* partners = m_Panels.PartnerPanel();
    if (partners != nullptr && partners->SelectPartner(target->second) && m_PageTabs.current != m_PageTabs.partners) {
      SelectPage(m_PageTabs.partners);
    }
  }
  if (searchText != nullptr && m_Panels.searchBar != nullptr && ::IsWindow(m_Panels.searchBar->GetEdit().GetSafeHwnd())) {
    m_Panels.searchBar->GetEdit().SetWindowText(*searchText);
  }
  return 0;
}

// ---- the local organisation tree's page ---------------------------------------
