// The login-time organisation lists (g_Departments, g_OrgMembers) made from
// a company data set, as the login loaders would fill them, for the tree's
// tests and benchmark. The lists own their records until FreeOrgLists.
#pragma once

#include <string>

#include "client/session/client_globals.h"
#include "platform/text/gbk.h"
#include "testing/company_data/company_data.h"

namespace org_tree_test {

inline CString Gbk(const std::string& utf8) { return CString(platform::text::Utf8ToGbk(utf8).c_str()); }

// The tree's department and person maps point straight at these records, so a panel built from the
// lists must be destroyed before this runs; clearing afterwards leaves no dangling pointers in the
// lists and makes a second call harmless.
inline void FreeOrgLists() {
  for (DepartmentInfo* d : g_Departments) delete d;
  g_Departments.clear();
  for (define_by_wmk::CMemberInfo* m : g_OrgMembers) delete m;
  g_OrgMembers.clear();
}

inline void FillOrgLists(const companydata::CompanyData& data) {
  using define_by_wmk::CMemberInfo;
  // Frees the records of an earlier fill, so repeated calls replace the lists instead of appending
  // to them.
  FreeOrgLists();
  // List order matters: the tree grows from the first department whose parent is -1, and later top
  // departments are not shown.
  for (const companydata::Department& d : data.departments) {
    auto* row = new DepartmentInfo;
    row->slot[DepartmentInfo::kName] = Gbk(d.name);
    row->slot[DepartmentInfo::kDepartmentId] = std::to_string(d.id).c_str();
    row->slot[DepartmentInfo::kParentId] = std::to_string(d.parentId).c_str();
    g_Departments.push_back(row);
  }
  const companydata::Company* own = data.OwnCompany();
  for (const companydata::Person& p : data.persons) {
    // Without an own company no person is listed, though the departments above still are.
    if (own == nullptr || p.companyId != own->id) continue;
    auto* row = new CMemberInfo;
    row->slot[CMemberInfo::kEmployeeNumber] = p.employeeNo.c_str();
    row->slot[CMemberInfo::kName] = Gbk(p.name);
    row->slot[CMemberInfo::kPersonId] = std::to_string(p.id).c_str();
    row->slot[CMemberInfo::kGender] = Gbk(p.gender);
    row->slot[CMemberInfo::kDepartmentId] = std::to_string(p.departmentId).c_str();
    row->slot[CMemberInfo::kPresence] = CMemberInfo::PresenceFromRow(std::to_string(p.state).c_str());
    row->accountMarker = p.stopped ? define_by_wmk::kAccountStopped : 0;
    g_OrgMembers.push_back(row);
  }
}

}  // namespace org_tree_test
