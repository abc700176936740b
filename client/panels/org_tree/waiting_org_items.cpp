/*
 * Keeps waiting entries in one linked list searched from the front, so of two entries with the
 * same id the earlier one is found. Taking or removing an item leaves pointers to the others
 * valid, as std::list never relocates its elements.
 */
#include "client/panels/org_tree/waiting_org_items.h"

#include "protocol/user_id.h"

std::vector<WaitingOrgItems::Item> WaitingOrgItems::TakeWaitingFor(const CString& departmentId) {
  std::vector<Item> taken;
  for (auto it = items_.begin(); it != items_.end();) {
    if (it->parentId != departmentId) {
      ++it;
      continue;
    }
    taken.push_back(std::move(*it));
    it = items_.erase(it);
  }
  return taken;
}

WaitingOrgItems::Item* WaitingOrgItems::FindPerson(LONGLONG id) {
  for (Item& item : items_) {
    if (item.person != nullptr &&
        user_id::FromText(item.person->slot[define_by_wmk::CMemberInfo::kPersonId]) == id) {
      return &item;
    }
  }
  return nullptr;
}

WaitingOrgItems::Item* WaitingOrgItems::FindDepartment(const CString& idText) {
  for (Item& item : items_) {
    if (item.department != nullptr && item.department->slot[DepartmentInfo::kDepartmentId] == idText) return &item;
  }
  return nullptr;
}

// Matches by address, not by id; null, or a pointer to an item outside the list, removes nothing.
void WaitingOrgItems::Remove(const Item* item) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (&*it == item) {
      items_.erase(it);
      return;
    }
  }
}
