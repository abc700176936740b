// What the two organisation trees (the local tree and the org-management
// tree) do for a person node: menu 157 as loaded, opening a chat, the
// message history and the details, adding him as a friend, and the cards
// of departments and companies.
#pragma once

#include <vector>

#include "protocol/shared_records.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Orvella/show_float_wnd.h"
#include "platform/afx.h"

namespace panels {

// Menu 157 as loaded, before a panel takes out what it does not offer.
const std::vector<ZqMnuItem>& PersonMenuItems();

// The person's chat (the user himself has none); the chat window's key
// is the person's enterprise account and id.
void OpenPersonChat(const define_by_wmk::CMemberInfo& person, CWnd* mainWnd);
// The chat history with the person (none with the user himself), owned by
// `owner`.
void OpenPersonHistory(const define_by_wmk::CMemberInfo& person, CWnd* mainWnd, HWND owner);
void OpenPersonDetails(const define_by_wmk::CMemberInfo& person, CWnd* mainWnd);
// The friend-category window for the person; refusals are told with
// message boxes over `owner`.
void AddPersonAsFriend(const define_by_wmk::CMemberInfo& person, CWnd* mainWnd, CWnd* owner);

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
