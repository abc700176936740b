// A picture of a window as a person would see it: the window's own canvas
// with its visible child windows drawn over it at their places, each painted
// first (WM_PAINT through UpdateWindow). Saved as one PNG of the window's
// client area.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform::gdi {

// False when the window does not exist or the file cannot be written.
bool SaveWindowTreePng(HWND hwnd, const std::string& path);

}  // namespace platform::gdi
