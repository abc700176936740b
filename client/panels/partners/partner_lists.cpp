/*
 * Keeps the raw-pointer partner lists consistent: entries are found by company id and kind
 * together, and whatever leaves a list is deleted here. Lookup and removal take no lock
 * themselves, while the full teardown does.
 */
#include "client/panels/partners/partner_lists.h"

#include <cstdlib>

#include "client/session/client_globals.h"

namespace partners {

// Empty parts still count: "5,,7" appends 5, 0, 7, and an empty text appends a single 0. Earlier
// entries of the list stay.
void ParseGroupIdList(const CString& text, std::list<LONGLONG>& list) {
  int start = 0;
  while (true) {
    const int comma = text.Find(',', start);
    const CString part = comma < 0 ? text.Mid(start) : text.Mid(start, comma - start);
    list.push_back(std::strtoll(part.GetString(), nullptr, 10));
    if (comma < 0) break;
    start = comma + 1;
  }
}

CompanyFriendInfo* FindPartner(LONGLONG companyId, int kind) {
  for (CompanyFriendInfo* partner : g_PartnerCompanies) {
    if (partner->companyId == companyId && partner->kind == kind) return partner;
  }
  return nullptr;
}

bool RemovePartner(LONGLONG companyId, int kind) {
  for (auto it = g_PartnerCompanies.begin(); it != g_PartnerCompanies.end(); ++it) {
    if ((*it)->companyId != companyId || (*it)->kind != kind) continue;
    // Erasing drops only the pointer, so the record is deleted first; pointers to it from
    // FindPartner dangle afterwards.
    delete *it;
    g_PartnerCompanies.erase(it);
    return true;
  }
  return false;
}

void FreePartnerLists() {
  SectionGuard hold(g_PartnerListsLock);
  for (define_by_wmk::BusinessGroupInfo* group : g_PartnerGroups) delete group;
  g_PartnerGroups.clear();
  for (CompanyFriendInfo* partner : g_PartnerCompanies) delete partner;
  g_PartnerCompanies.clear();
  // The map owns both each list and the persons in it, so persons go before their list.
  for (auto& [key, contacts] : g_BusinessPartnerContacts) {
    if (contacts == nullptr) continue;
    for (PartnerContactInfo* contact : *contacts) delete contact;
    delete contacts;
  }
  g_BusinessPartnerContacts.clear();
}

}  // namespace partners
