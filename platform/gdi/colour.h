// Colour values as the system's drawing code writes them.
//
// A COLORREF holds red in the low byte, then green, then blue; the high byte
// is 0 for an ordinary colour. CLR_INVALID is what GetPixel answers for a
// point outside the surface.
#pragma once

#include "platform/types.h"

using COLORREF = DWORD;

#define CLR_INVALID 0xFFFFFFFFu

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
