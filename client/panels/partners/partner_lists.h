// The lists of suppliers and customers (g_PartnerGroups, g_PartnerCompanies,
// g_BusinessPartnerContacts in client_globals.h) and the lock beside them.
//
// The lists change on the user-interface thread only, and always under
// g_PartnerListsLock: the partner panel's loader hands what it read to that
// thread, and the partner events run their changes there. The
// user-interface thread reads them without the lock; any other thread (the
// data sync) reads them under it.
#pragma once

#include <list>

#include "client/session/section_lock.h"
#include "protocol/login_records.h"

extern SectionLock g_PartnerListsLock;

namespace partners {

// Appends to `list` each comma-separated part of `text` read as a 64-bit
// decimal, the part after the last "," included.
void ParseGroupIdList(const CString& text, std::list<LONGLONG>& list);

// The first partner of `kind` (0 supplier, 1 customer) with the company id;
// null when none. The caller holds the lock or runs on the UI thread.
CompanyFriendInfo* FindPartner(LONGLONG companyId, int kind);

// Takes the first partner of `kind` with the company id out of
// g_PartnerCompanies and frees it (UI thread, under the lock); false when
// there is none.
bool RemovePartner(LONGLONG companyId, int kind);

// Frees every partner group, partner and bound contact person the lists
// hold and empties them (UI thread, takes the lock): the partner panel
// took them over from its loader, so they go with it.
void FreePartnerLists();

}  // namespace partners
