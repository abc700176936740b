// define_by_wmk::ROW_DATA, completed here: one person of the multi-party
// voice call a group chat window starts (WM_MULTI_VIDEO_START). The window
// lists the user first, then the group's other members; the media
// component invites them.
#pragma once

#include "platform/afx.h"

namespace define_by_wmk {

struct ROW_DATA {
  CString account;
  CString id;
  CString name;
};

}  // namespace define_by_wmk
