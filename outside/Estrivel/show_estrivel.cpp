/*
 * Opens chat windows in a cascade and answers questions about the open ones from a single
 * process-wide state, so separate ShowEstrivel objects see the same windows. Register and
 * Unregister keep the window list, which the queries walk under the lock, oldest first. ShowWnd
 * reads the cascade count for a place and raises it after the window is made.
 */
#include "outside/Estrivel/show_estrivel.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "outside/Estrivel/base_estrivel.h"

namespace {

// What outlives each broker object.
struct BrokerState {
  std::mutex lock;
  std::vector<BaseEstrivel*> windows;  // GUARDED_BY(lock), oldest first
  int opened = 0;                      // GUARDED_BY(lock): windows since the last reset
  std::atomic<int> tipWay{1};
};

BrokerState& State() {
  // Built on the first call, which C++ makes happen once even if threads race here.
  static BrokerState state;
  return state;
}

// The place of the n-th window since the last reset (0 = the first place),
// back at the first place when it would leave the screen.
CPoint CascadePlace(int n) {
  const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
  const int fitX = (screenWidth - BaseEstrivel::kWidth - ShowEstrivel::kFirstLeft) / ShowEstrivel::kCascadeStep;
  const int fitY = (screenHeight - BaseEstrivel::kHeight - ShowEstrivel::kFirstTop) / ShowEstrivel::kCascadeStep;
  // At least 1, so the modulo below never divides by zero on a small screen. If 5 steps fit across
  // and 8 down, steps is 6: n = 5 gives step 5, n = 6 gives step 0 again.
  const int steps = std::max(1, std::min(fitX, fitY) + 1);
  const int step = n % steps;
  return CPoint(ShowEstrivel::kFirstLeft + step * ShowEstrivel::kCascadeStep,
                ShowEstrivel::kFirstTop + step * ShowEstrivel::kCascadeStep);
}

// The list order sets the priority: kinds 6 (topic and media) gives 2.
int FirstTaskOf(int kinds) {
  for (int kind : {ShowEstrivel::kTaskFileTransfer, ShowEstrivel::kTaskTopic, ShowEstrivel::kTaskMedia}) {
    if ((kinds & kind) != 0) return kind;
  }
  return 0;
}

}  // namespace

BaseEstrivel* ShowEstrivel::ShowWnd(const CString& key, Dorvane* db, bool sendFlag, CWnd* mainWnd,
                                    EstrivelType type) {
  if (type != kPersonChat && type != kGeneralChat && type != kGroupChat) return nullptr;
  CPoint place;
  {
    BrokerState& state = State();
    // Held only for this block: Register locks the same non-recursive mutex, so making the window
    // under it could deadlock.
    std::lock_guard<std::mutex> hold(state.lock);
    place = CascadePlace(state.opened);
  }
  // The window deletes itself once it is destroyed (PostNcDestroy).
  auto window = std::make_unique<BaseEstrivel>(key, db, sendFlag, mainWnd, type);
  if (!window->CreateChatWindow(place.x, place.y)) return nullptr;
  // Set only after creation succeeded; until then the unique_ptr alone deletes the window, as on
  // the failed return above.
  window->m_bAutoDelete = true;
  {
    BrokerState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    // Counted only now, so a failed creation uses up no place.
    ++state.opened;
  }
  return window.release();
}

void ShowEstrivel::SetEstrivelTopLeftToZero() {
  BrokerState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.opened = 0;
}

int ShowEstrivel::JudgeHasTasks(const CWnd* window) const {
  BrokerState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  for (BaseEstrivel* open : state.windows) {
    // A nonzero reported task wins over the task kinds.
    if (open == window) return open->GetReportedTask() != 0 ? open->GetReportedTask() : FirstTaskOf(open->GetTaskKinds());
  }
  return 0;
}

// Age decides before kind: an older window in a call gives 4 even if a newer one transfers a file.
int ShowEstrivel::JudgeHasTasks() const {
  BrokerState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  for (BaseEstrivel* open : state.windows) {
    if (const int kind = FirstTaskOf(open->GetTaskKinds())) return kind;
  }
  return 0;
}

bool ShowEstrivel::InMediaCall() const {
  BrokerState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  for (BaseEstrivel* open : state.windows) {
    if ((open->GetTaskKinds() & kTaskMedia) != 0) return true;
  }
  return false;
}

bool ShowEstrivel::GetChatFont(HWND window, CHARFORMATA* font) {
  BrokerState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  for (BaseEstrivel* open : state.windows) {
    // The null test keeps a null handle from matching a listed window that has no handle.
    if (window != nullptr && open->GetSafeHwnd() == window) {
      if (font != nullptr) *font = open->GetChatFont();
      return true;
    }
  }
  return false;
}

void ShowEstrivel::SetTipWay(int way) { State().tipWay.store(way); }

int ShowEstrivel::GetTipWay() { return State().tipWay.load(); }

std::vector<BaseEstrivel*> ShowEstrivel::OpenWindows() {
  BrokerState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // Returns a copy, so a caller can destroy windows while looping although Unregister changes the
  // list.
  return state.windows;
}

CPoint ShowEstrivel::NextPosition() {
  BrokerState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return CascadePlace(state.opened);
}

void ShowEstrivel::Register(BaseEstrivel* window) {
  BrokerState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.windows.push_back(window);
}

void ShowEstrivel::Unregister(BaseEstrivel* window) {
  BrokerState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  std::erase(state.windows, window);
}
