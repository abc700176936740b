/*
 * Derives a friend's caption and state, and fills the own company's slots.
 */
#include "protocol/login_records.h"

CString FriendInfo::Caption() const {
  return define_by_wmk::ContactCaption(name, remark, state == define_by_wmk::kStateStopped);
}

int FriendStateFromRow(int presence, int account_marker) {
  // Checked before presence, so a stopped account stays stopped even with presence 3.
  if (account_marker == define_by_wmk::kAccountStopped) return define_by_wmk::kStateStopped;
  if (presence == 0 || presence > 7) return define_by_wmk::kStatusOffline;
  return presence;
}

OwnCompanyInfo::OwnCompanyInfo(const CString (&texts)[kSlots]) {
  for (int i = 0; i < kSlots; ++i) slot[i] = texts[i];
}
