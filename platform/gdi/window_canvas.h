// Each window's canvas: the picture of its client area that GetDC/BeginPaint
// (and CPaintDC, CClientDC) draw on, kept per window so that a test can read
// pixels back or save the window as a PNG.
//
// The seam to the window layer is these four calls: the window layer (or
// GetDC itself, from GetClientRect) sizes the canvas, and drops it when the
// window is destroyed. A canvas keeps its pixels while the window lives;
// resizing keeps the overlapping area.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/canvas.h"
#include "platform/types.h"

namespace platform::gdi {

// The window's canvas, made on first use or resized to width x height.
Canvas& WindowCanvas(HWND hwnd, int width, int height);
// The same, shared, for device contexts that must outlive a dropped window.
std::shared_ptr<Canvas> SharedWindowCanvas(HWND hwnd, int width, int height);
// The window's canvas, or NULL when it has none yet.
Canvas* FindWindowCanvas(HWND hwnd);
// Forgets the window's canvas (device contexts still open keep their copy alive).
void DropWindowCanvas(HWND hwnd);
// Saves the window's canvas as PNG; false when the window has none or the file
// cannot be written.
bool SaveWindowPng(HWND hwnd, const std::string& path);

}  // namespace platform::gdi
