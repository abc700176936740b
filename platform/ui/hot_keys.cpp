// System-wide hot keys: the process-wide table and the key grabs of the
// display behind it.
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/winuser_ext.h"

namespace {

// A granted or reserved combination; the key of the map that holds it names the window and the id.
struct HotKey {
  UINT modifiers;
  UINT key;
  DWORD thread_id;  // receives WM_HOTKEY when the window is NULL
};

// Keyed by window and id, so one window can hold several hot keys and two windows may use the same
// id.
struct HotKeyTable {
  std::mutex lock;
  std::map<std::pair<HWND, int>, HotKey> keys;  // GUARDED_BY(lock)
};

HotKeyTable& HotKeys() {
  static platform::ui::detail::NoDestructor<HotKeyTable> table;
  return *table.get();
}

// Only these modifier bits name a combination.
constexpr UINT kModifierMask = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

}  // namespace

// The display is asked outside the table's lock: its event thread presses
// hot keys, which takes the lock.
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT key) {
  if (hwnd != nullptr && !::IsWindow(hwnd)) return FALSE;
  // Other flags, such as MOD_NOREPEAT, are dropped so that they can't make equal combinations look
  // different.
  modifiers &= kModifierMask;
  HotKeyTable& table = HotKeys();
  std::optional<HotKey> replaced;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    for (const auto& [owner, held] : table.keys) {
      if (held.modifiers != modifiers || held.key != key) continue;
      // A combination has one owner at a time, whether another window or another id of the same
      // window holds it.
      if (owner != std::make_pair(hwnd, id)) return FALSE;
      return TRUE;  // already registered as asked
    }
    auto it = table.keys.find({hwnd, id});
    // The same window and id asked for a new combination: the old one is kept so that a refusal
    // can put it back.
    if (it != table.keys.end()) replaced = it->second;
    // Reserve the combination while the display is asked.
    table.keys[{hwnd, id}] = HotKey{modifiers, key, GetCurrentThreadId()};
  }
  platform::ui::detail::DisplayBackend& display = platform::ui::detail::Display();
  if (!display.HotKeyRegistered(modifiers, key)) {
    std::lock_guard<std::mutex> guard(table.lock);
    // The display refused, so the table returns to its earlier state.
    if (replaced) {
      table.keys[{hwnd, id}] = *replaced;
    } else {
      table.keys.erase({hwnd, id});
    }
    return FALSE;
  }
  // The old combination is released after the new one is granted, so a failed change does not lose
  // it.
  if (replaced) display.HotKeyUnregistered(replaced->modifiers, replaced->key);
  return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
  HotKeyTable& table = HotKeys();
  HotKey removed{};
  {
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.keys.find({hwnd, id});
    if (it == table.keys.end()) return FALSE;
    // Copied out so that the display can be told after the lock is released.
    removed = it->second;
    table.keys.erase(it);
  }
  platform::ui::detail::Display().HotKeyUnregistered(removed.modifiers, removed.key);
  return TRUE;
}

namespace platform::ui::detail {

void ForgetHotKeysOf(HWND hwnd) {
  // Null entries belong to threads, not to one window, so they must not be removed together.
  if (hwnd == nullptr) return;
  std::vector<HotKey> removed;
  {
    HotKeyTable& table = HotKeys();
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto it = table.keys.begin(); it != table.keys.end();) {
      if (it->first.first == hwnd) {
        removed.push_back(it->second);
        // erase returns the next element, which keeps the loop valid while it removes.
        it = table.keys.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const HotKey& key : removed) Display().HotKeyUnregistered(key.modifiers, key.key);
}

}  // namespace platform::ui::detail

namespace platform::ui {

// The result pointer is optional; null just asks whether the hot key exists.
bool GetRegisteredHotKey(HWND hwnd, int id, std::pair<UINT, UINT>* combination) {
  HotKeyTable& table = HotKeys();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.keys.find({hwnd, id});
  if (it == table.keys.end()) return false;
  if (combination != nullptr) *combination = {it->second.modifiers, it->second.key};
  return true;
}

bool PressHotKey(UINT modifiers, UINT key) {
  modifiers &= kModifierMask;
  HWND target = nullptr;
  int id = 0;
  DWORD thread_id = 0;
  {
    HotKeyTable& table = HotKeys();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.keys.begin();
    for (; it != table.keys.end(); ++it) {
      // The first match is enough, because RegisterHotKey refuses a combination that is already
      // held.
      if (it->second.modifiers == modifiers && it->second.key == key) break;
    }
    if (it == table.keys.end()) return false;
    target = it->first.first;
    id = it->first.second;
    thread_id = it->second.thread_id;
  }
  // Modifiers go in the low word and the key in the high word: MOD_CONTROL (2) with VK_F5 (0x74)
  // gives 0x00740002.
  const LPARAM lParam = MAKELPARAM(modifiers, key);
  // Without a window the message goes to the queue of the thread that registered the key. It is
  // posted after the lock is released, and the result tells whether posting worked.
  if (target == nullptr) return ::PostThreadMessage(thread_id, WM_HOTKEY, static_cast<WPARAM>(id), lParam) != FALSE;
  return ::PostMessage(target, WM_HOTKEY, static_cast<WPARAM>(id), lParam) != FALSE;
}

}  // namespace platform::ui
