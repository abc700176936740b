// The hover cards the panels show for a person or a group: where a card
// goes (left of the main window, at the hovered row's top) and the card
// filled from the local store.
#pragma once

#include "outside/Orvella/show_float_wnd.h"
#include "platform/afx.h"

namespace panels {

// A card's place on the screen: 263 to 2 pixels left of the panel's parent
// window (the main window), from the row's top (screen y), 174 high.
CRect CardPlace(CWnd* panel, int rowTopScreen);

// Shows the card of a person (SO_GetPersonFloatInfo with his id and
// enterprise number) at `place`; an empty card when the store has no row.
void ShowPersonCard(ShowFloatWnd& card, const CRect& place, LONGLONG personId, const CString& enterprise);

// Shows the card of a group (SO_GetDispGroupInfo with its number and kind)
// at `place`; an empty card when the store has no row.
void ShowGroupCard(ShowFloatWnd& card, const CRect& place, const CString& number, const CString& kindText);

}  // namespace panels
