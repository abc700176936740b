// What the panels do for a person: menu 157 as loaded (the friend list and
// the two organisation trees take out what they do not offer), and, for a
// person node of the organisation trees, opening a chat, the message
// history and the details, adding him as a friend, and the cards of
// departments and companies.
#pragma once

#include <vector>

#include "client/panels/panel_host.h"
#include "protocol/shared_records.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Orvella/show_float_wnd.h"
#include "platform/afx.h"

namespace panels {

// Menu 157 as loaded, before a panel takes out what it does not offer.
const std::vector<ZqMnuItem>& PersonMenuItems();

// The person's chat (the user himself has none); the chat window's key
// is the person's enterprise account and id.
void OpenPersonChat(const define_by_wmk::CMemberInfo& person, PanelHost& host);
// The chat history with the person (none with the user himself), owned by
// `owner`.
void OpenPersonHistory(const define_by_wmk::CMemberInfo& person, PanelHost& host, HWND owner);
void OpenPersonDetails(const define_by_wmk::CMemberInfo& person, PanelHost& host);
// The friend-category window for the person; refusals are told with
// message boxes over `owner`.
void AddPersonAsFriend(const define_by_wmk::CMemberInfo& person, PanelHost& host, CWnd* owner);

// A card on the screen `width` x `height`, 2 pixels left of the main
// window, from the row's top (screen y).
CRect CardLeftOf(CWnd* mainWnd, int rowTopScreen, int width, int height);
// The card of a department (SO_GetDepartFloatInfo with its id, company id
// and parent id); an empty card when the store has no row.
void ShowDepartmentCard(ShowFloatWnd& card, const CRect& place, const CString& departmentId,
                        const CString& companyId, const CString& parentId);
// The card of a company (SO_GetBusinessFloatInfo with its id and "0").
void ShowCompanyCard(ShowFloatWnd& card, const CRect& place, const CString& companyId);

}  // namespace panels
