// The remembered accounts the login dialog offers: per account key (BOSS
// number with its edition suffix) the employee accounts that signed in on
// this machine, newest first. The login dialog owns them; the drop-down
// lists only point at them.
#pragma once

#include <vector>

#include "platform/text/cstring.h"

struct SavedAccount {
  CString employeeNumber;
  CString logo;     // picture text
  int status = 1;   // the stored status when below 6, else 1 (online)
  CString name;
  CString key;      // BOSS number + edition suffix
};

struct SavedBoss {
  CString key;
  std::vector<SavedAccount*> accounts;  // newest first, owned
};
