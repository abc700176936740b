/*
 * Translates by arithmetic where both sides number their keys in runs (letters, digits, keypad
 * digits, F1 to F24) and by a linear scan of kKeys for the rest. The functions hold no state and
 * do not call each other, so a range changed in one direction must be changed in the other by
 * hand. A round trip may end on another key symbol, since several share one virtual key.
 */
#include "platform/x11/x11_keys.h"

#include <X11/keysym.h>

#include <iterator>

#include "platform/ui/winuser_ext.h"

namespace platform::x11 {
namespace {

struct KeyPair {
  KeySym keysym;
  UINT vk;
};

// Keys that are not letters, digits or function keys. Where two X keys give
// one virtual key, the first is the one grabbed.
constexpr KeyPair kKeys[] = {
    {XK_BackSpace, VK_BACK},    {XK_Tab, VK_TAB},         {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},     {XK_KP_Enter, VK_RETURN}, {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},       {XK_Shift_L, VK_SHIFT},   {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL}, {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},        {XK_Meta_L, VK_MENU},     {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},         {XK_Menu, VK_APPS},         {XK_Pause, VK_PAUSE},     {XK_Caps_Lock, VK_CAPITAL},
    {XK_Prior, VK_PRIOR},       {XK_Next, VK_NEXT},       {XK_End, VK_END},
    {XK_Home, VK_HOME},         {XK_Left, VK_LEFT},       {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},       {XK_Down, VK_DOWN},       {XK_Print, VK_SNAPSHOT},
    {XK_Insert, VK_INSERT},     {XK_Delete, VK_DELETE},   {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},          {XK_KP_Subtract, 0x6D},   {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F},       {XK_semicolon, 0xBA},     {XK_equal, 0xBB},
    {XK_comma, 0xBC},           {XK_minus, 0xBD},         {XK_period, 0xBE},
    {XK_slash, 0xBF},           {XK_grave, 0xC0},         {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},       {XK_bracketright, 0xDD},  {XK_apostrophe, 0xDE},
};

}  // namespace

UINT VirtualKeyOf(KeySym keysym) {
  // Both cases give the capital's code, as a virtual key names the key and not the character: XK_c
  // and XK_C both give 0x43.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<UINT>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<UINT>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<UINT>('0' + (keysym - XK_0));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<UINT>(0x60 + (keysym - XK_KP_0));
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<UINT>(VK_F1 + (keysym - XK_F1));
  // Symbols must match exactly, so a shifted one such as XK_plus gives 0, while XK_equal gives
  // 0xBB.
  for (const KeyPair& k : kKeys) {
    if (k.keysym == keysym) return k.vk;
  }
  return 0;
}

KeySym KeySymOf(UINT vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  // The bound is exclusive: VK_F1 + 23 is the last one taken and gives XK_F24.
  if (vk >= VK_F1 && vk < VK_F1 + 24) return XK_F1 + (vk - VK_F1);
  for (const KeyPair& k : kKeys) {
    if (k.vk == vk) return k.keysym;
  }
  return NoSymbol;
}

// The two sides number their bits differently, so each is mapped alone: MOD_ALT | MOD_CONTROL (3)
// becomes Mod1Mask | ControlMask (12).
unsigned int XModifiersOf(UINT modifiers) {
  unsigned int mask = 0;
  if ((modifiers & MOD_SHIFT) != 0) mask |= ShiftMask;
  if ((modifiers & MOD_CONTROL) != 0) mask |= ControlMask;
  if ((modifiers & MOD_ALT) != 0) mask |= Mod1Mask;
  if ((modifiers & MOD_WIN) != 0) mask |= Mod4Mask;
  return mask;
}

// Caps Lock, Mod2 and mouse button bits drop out: Control with Caps Lock on (6) still gives
// MOD_CONTROL (2).
UINT ModifiersOf(unsigned int state) {
  UINT modifiers = 0;
  if ((state & ShiftMask) != 0) modifiers |= MOD_SHIFT;
  if ((state & ControlMask) != 0) modifiers |= MOD_CONTROL;
  if ((state & Mod1Mask) != 0) modifiers |= MOD_ALT;
  if ((state & Mod4Mask) != 0) modifiers |= MOD_WIN;
  return modifiers;
}

}  // namespace platform::x11
