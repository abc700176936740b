// A picture of a window as a person would see it: the window's own canvas
// with its visible child windows' canvases over it at their places (a
// window before its children, siblings in creation order, each clipped to
// its parent's client area). The live display puts exactly this picture on
// the screen.
#pragma once

#include <string>

#include "platform/gdi/canvas.h"
#include "platform/types.h"
#include "platform/ui/geometry.h"

namespace platform::gdi {

// Paints the window and its visible children first (WM_PAINT through
// UpdateWindow), then saves the picture of its client area as one PNG.
// False when the window does not exist or the file cannot be written.
bool SaveWindowTreePng(HWND hwnd, const std::string& path);

// The picture of the window's client area as its canvases hold it now,
// without painting; false when the window does not exist or is empty.
bool ComposeWindowTree(HWND hwnd, Canvas* out);

// The same for the part `area` (client coordinates) only, into a picture of
// width x height pixels whose rows are `stride` pixels apart. Parts that no
// canvas covers keep what the picture held.
void ComposeWindowArea(HWND hwnd, const RECT& area, Pixel* pixels, int width, int height,
                       int stride);

}  // namespace platform::gdi
