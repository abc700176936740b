// What 添加 and 加入 of the search windows (查找/添加, the group search) do
// with the row the person chose: a person becomes a friend request through
// his friend-category window, as 加为好友 does; a group gets the person's
// application to join (WM_SEND_2335 to the main window), which its owner
// and managers answer; a company gets the user's unit-friend request
// (PanelHost::RequestUnitFriend), which a person of it who manages its
// partners answers in his partner-group window. Refusals, what was sent and
// what could not be sent are told with message boxes over `owner`.
#pragma once

#include <vector>

#include "client/panels/panel_host.h"
#include "platform/afx.h"

namespace panels {

// A row of the find-and-add window's page `kind` (0 persons: id, name,
// employee number, enterprise number, company, department; 1 groups:
// number, kind, name, introduction, id, note; 2 companies: id, BOSS number,
// name, short name, enterprise number), each field followed by the field
// separator.
void ActOnSearchChoice(int kind, const CString& row, PanelHost& host, CWnd* owner);
// Asks the company of that id and enterprise number to become a unit friend.
void AskUnitFriend(const CString& companyId, const CString& enterprise, PanelHost& host, CWnd* owner);
// Applies to join the group of that number and kind (and name).
void ApplyToJoinGroup(const CString& number, const CString& kind, const CString& name, PanelHost& host, CWnd* owner);

}  // namespace panels
