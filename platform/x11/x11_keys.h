// Keys between X and the platform's virtual keys: one table, read both
// ways (an X key event becomes WM_KEYDOWN with a virtual key; a hot key's
// virtual key becomes the X key it grabs).
#pragma once

#include <X11/Xlib.h>

#include "platform/types.h"

namespace platform::x11 {

// The virtual key of an X key symbol; 0 when it has none.
UINT VirtualKeyOf(KeySym keysym);
// The X key symbol of a virtual key; NoSymbol when it has none.
KeySym KeySymOf(UINT virtual_key);

// MOD_* modifiers <-> X modifier masks (Shift, Control, Mod1 for Alt, Mod4
// for the Windows key).
unsigned int XModifiersOf(UINT modifiers);
UINT ModifiersOf(unsigned int state);

}  // namespace platform::x11
