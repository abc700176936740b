// The local organisation tree's pushed persons and departments whose place
// has no node yet: a person's department, a department's parent. Each waits
// under that department's id text, in arrival order, until the tree makes
// a node with that id and places it there. A waiting department and a
// waiting person the panel made own their records; a person moved out of
// the tree points at his record in g_OrgMembers, which that list owns.
//
// Threads: the user-interface thread only, like the tree.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "protocol/login_records.h"
#include "protocol/shared_records.h"
#include "platform/afx.h"

class WaitingOrgItems {
 public:
  struct Item {
    CString parentId;  // the department it waits for
    // A person: his record, and that record when the panel made it.
    define_by_wmk::CMemberInfo* person = nullptr;
    std::unique_ptr<define_by_wmk::CMemberInfo> ownedPerson;
    // A department: its record (always the panel's).
    std::unique_ptr<DepartmentInfo> department;
  };

  void Add(Item item) { items_.push_back(std::move(item)); }
  // Takes out the items that wait for `departmentId`, in arrival order.
  std::vector<Item> TakeWaitingFor(const CString& departmentId);
  // The waiting person whose id reads as `id`; null for none.
  Item* FindPerson(LONGLONG id);
  // The waiting department with the id text; null for none.
  Item* FindDepartment(const CString& idText);
  // Drops a waiting item, and the record it owns.
  void Remove(const Item* item);

 private:
  std::list<Item> items_;
};
