// The clipboard (text only) and the movable memory blocks it holds.
//
// - GlobalAlloc gives a zero-filled block of `bytes` bytes; GlobalLock gives
//   its address (the block never moves here), GlobalFree frees it (NULL on
//   success, as on Windows).
// - One window (or thread) at a time has the clipboard open: OpenClipboard
//   fails while another thread holds it. EmptyClipboard, SetClipboardData and
//   GetClipboardData need it open.
// - SetClipboardData(CF_TEXT, block) takes the block (the caller must not
//   free it) and puts its text, GBK up to the first NUL, on the clipboard;
//   on the live display the text goes to the desktop's clipboard, so other
//   programs paste it.
// - GetClipboardData(CF_TEXT) answers a block with the clipboard's text and
//   its NUL, owned by the clipboard (valid until the clipboard is closed);
//   on the live display the text of whichever program holds the desktop's
//   clipboard. NULL when there is no text.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/ui.h"

constexpr UINT CF_TEXT = 1;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = 0x0042;

namespace platform::ui {
struct GlobalBlock;
}  // namespace platform::ui
using HGLOBAL = platform::ui::GlobalBlock*;

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HGLOBAL SetClipboardData(UINT format, HGLOBAL data);
HGLOBAL GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

namespace platform::ui {
// The primary selection: the text selected last (GBK), which the middle
// button pastes. On the live display it is the desktop's PRIMARY
// selection, shared with the other programs; headless, the process's.
void SetPrimarySelection(const std::string& gbk);
std::string PrimarySelection();
}  // namespace platform::ui
