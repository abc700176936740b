// The clipboard: the process-wide text, or the desktop's on the live display.
#include "platform/ui/clipboard.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"

namespace platform::ui {

// What an HGLOBAL points to. GlobalAlloc sizes the vector once, so the address GlobalLock gives
// stays good until the block is freed.
struct GlobalBlock {
  std::vector<char> bytes;
};

namespace {

struct Clipboard {
  std::mutex mu;
  DWORD opener = 0;                     // GUARDED_BY(mu); 0: closed
  bool has_text = false;                // GUARDED_BY(mu)
  std::string text;                     // GUARDED_BY(mu), GBK
  std::unique_ptr<GlobalBlock> held;    // GUARDED_BY(mu); the block SetClipboardData took
  std::unique_ptr<GlobalBlock> given;   // GUARDED_BY(mu); the block GetClipboardData answered
};

Clipboard& clipboard() {
  static detail::NoDestructor<Clipboard> c;
  return *c.get();
}

// Caller holds the lock.
bool OpenedHere(const Clipboard& c) { return c.opener != 0 && c.opener == GetCurrentThreadId(); }

}  // namespace
}  // namespace platform::ui

using platform::ui::Clipboard;
using platform::ui::GlobalBlock;

HGLOBAL GlobalAlloc(UINT, size_t bytes) {
  auto block = std::make_unique<GlobalBlock>();
  block->bytes.assign(bytes, '\0');
  return block.release();  // freed by GlobalFree, or by the clipboard that takes it
}

LPVOID GlobalLock(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  return block->bytes.data();
}

// Locks are not counted: a non-null block answers TRUE however often it was locked.
BOOL GlobalUnlock(HGLOBAL block) { return block != nullptr ? TRUE : FALSE; }

size_t GlobalSize(HGLOBAL block) { return block != nullptr ? block->bytes.size() : 0; }

HGLOBAL GlobalFree(HGLOBAL block) {
  std::unique_ptr<GlobalBlock> owned(block);
  return nullptr;
}

BOOL OpenClipboard(HWND) {
  Clipboard& c = platform::ui::clipboard();
  std::lock_guard<std::mutex> lock(c.mu);
  // The thread that has it open may open it again. Opens are not counted, so a single
  // CloseClipboard ends them all.
  if (c.opener != 0 && c.opener != GetCurrentThreadId()) return FALSE;
  c.opener = GetCurrentThreadId();
  return TRUE;
}

BOOL CloseClipboard() {
  Clipboard& c = platform::ui::clipboard();
  std::lock_guard<std::mutex> lock(c.mu);
  if (!platform::ui::OpenedHere(c)) return FALSE;
  c.opener = 0;
  // Pointers got from GetClipboardData die here, so a caller must copy the text before closing.
  c.given.reset();
  return TRUE;
}

BOOL EmptyClipboard() {
  Clipboard& c = platform::ui::clipboard();
  std::lock_guard<std::mutex> lock(c.mu);
  if (!platform::ui::OpenedHere(c)) return FALSE;
  c.has_text = false;
  c.text.clear();
  c.held.reset();
  return TRUE;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL data) {
  std::string text;
  {
    Clipboard& c = platform::ui::clipboard();
    std::lock_guard<std::mutex> lock(c.mu);
    if (format != CF_TEXT || data == nullptr || !platform::ui::OpenedHere(c)) return nullptr;
    // Resetting a unique_ptr to the pointer it already holds would delete the block and leave the
    // pointer dangling, so setting the same block twice keeps it as it is. After the NULL return
    // above, the caller still owns the block.
    if (c.held.get() != data) c.held.reset(data);
    // The size bounds the search for a NUL: a block holding a, b, NUL, c gives "ab", and five
    // bytes without a NUL give all five.
    text.assign(data->bytes.data(), strnlen(data->bytes.data(), data->bytes.size()));
    c.has_text = true;
    c.text = text;
  }
  // Works on the local copy after the mutex is released, so other threads are not blocked during
  // the display call.
  platform::ui::detail::Display().ClipboardTextSet(text);
  return data;  // the clipboard's from now on
}

HGLOBAL GetClipboardData(UINT format) {
  Clipboard& c = platform::ui::clipboard();
  {
    std::lock_guard<std::mutex> lock(c.mu);
    if (format != CF_TEXT || !platform::ui::OpenedHere(c)) return nullptr;
  }
  std::string text;
  // The display's text wins and the process's copy is the fallback. The mutex is not held during
  // this call and is taken again before shared state is touched.
  const bool from_display = platform::ui::detail::Display().ClipboardText(&text);
  std::lock_guard<std::mutex> lock(c.mu);
  if (!from_display) {
    if (!c.has_text) return nullptr;
    text = c.text;
  }
  // Replaces the block given before, so a second call frees the first answer even while the
  // clipboard stays open. The text "abc" gives a block of 4 bytes.
  c.given = std::make_unique<GlobalBlock>();
  c.given->bytes.assign(text.begin(), text.end());
  c.given->bytes.push_back('\0');
  return c.given.get();
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_TEXT) return FALSE;
  std::string text;
  // Unlike reading the data, this question does not need the clipboard open.
  if (platform::ui::detail::Display().ClipboardText(&text)) return TRUE;
  Clipboard& c = platform::ui::clipboard();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.has_text ? TRUE : FALSE;
}

// ---- the primary selection ---------------------------------------------------------

namespace platform::ui {
namespace {

struct Primary {
  std::mutex mu;
  std::string text;  // GUARDED_BY(mu), GBK
};

Primary& primary() {
  static detail::NoDestructor<Primary> p;
  return *p.get();
}

}  // namespace

void SetPrimarySelection(const std::string& gbk) {
  {
    Primary& p = primary();
    std::lock_guard<std::mutex> lock(p.mu);
    p.text = gbk;
  }
  detail::Display().PrimaryTextSet(gbk);
}

std::string PrimarySelection() {
  std::string text;
  // The process's copy is read only when the display supplies no text.
  if (detail::Display().PrimaryText(&text)) return text;
  Primary& p = primary();
  std::lock_guard<std::mutex> lock(p.mu);
  return p.text;
}

}  // namespace platform::ui
