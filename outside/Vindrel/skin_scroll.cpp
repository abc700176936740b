#include "outside/Vindrel/skin_scroll.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// The skins made so far, by handle value.
struct SkinTable {
  std::mutex mu;
  std::unordered_map<HANDLE, std::unique_ptr<ScrollSkinColours>> skins;
};

SkinTable& skins() {
  static SkinTable table;
  return table;
}

}  // namespace

HANDLE LoadScrollSkin(const ScrollSkinColours& colours) {
  auto skin = std::make_unique<ScrollSkinColours>(colours);
  HANDLE handle = reinterpret_cast<HANDLE>(skin.get());
  SkinTable& table = skins();
  std::lock_guard<std::mutex> lock(table.mu);
  table.skins.emplace(handle, std::move(skin));
  return handle;
}

void FreeScrollSkin(HANDLE skin) {
  SkinTable& table = skins();
  std::lock_guard<std::mutex> lock(table.mu);
  table.skins.erase(skin);
}

CWnd* SkinWndScroll(CWnd* wnd, HANDLE skin) {
  if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr || skin == nullptr) return nullptr;
  ScrollSkinColours colours;
  {
    SkinTable& table = skins();
    std::lock_guard<std::mutex> lock(table.mu);
    auto it = table.skins.find(skin);
    if (it == table.skins.end()) return nullptr;
    colours = *it->second;
  }
  HWND parent = ::GetParent(wnd->m_hWnd);
  CRect place;
  wnd->GetWindowRect(&place);
  if (parent != nullptr) {
    CPoint origin(0, 0);
    ::ClientToScreen(parent, &origin);
    place.OffsetRect(-origin.x, -origin.y);
  }
  auto* frame = new ScrollFrame(wnd, colours);  // deletes itself with its window
  if (!frame->CreateEx(0, "ScrollFrame", "", WS_CHILD | WS_VISIBLE, place.left, place.top,
                       place.Width(), place.Height(), parent, 0)) {
    delete frame;
    return nullptr;
  }
  return frame;
}

ScrollFrame::ScrollFrame(CWnd* wrapped, const ScrollSkinColours& colours)
    : m_pWrapped(wrapped), m_colours(colours) {
  OnMessage(WM_MOVE, &ScrollFrame::OnMove);
  OnMessage(WM_LBUTTONDOWN, &ScrollFrame::OnLButtonDown);
  OnMessage(WM_ERASEBKGND, &ScrollFrame::OnEraseBkgnd);
}

void ScrollFrame::PostNcDestroy() { delete this; }

void ScrollFrame::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  LayOut();
}

LRESULT ScrollFrame::OnMove(WPARAM, LPARAM) {
  LayOut();
  return 0;
}

void ScrollFrame::LayOut() {
  if (m_pWrapped == nullptr || !::IsWindow(m_pWrapped->GetSafeHwnd())) return;
  CRect place;
  GetWindowRect(&place);
  HWND parent = ::GetParent(m_hWnd);
  if (parent != nullptr) {
    CPoint origin(0, 0);
    ::ClientToScreen(parent, &origin);
    place.OffsetRect(-origin.x, -origin.y);
  }
  m_pWrapped->MoveWindow(place.left, place.top, std::max<int>(place.Width() - m_colours.width, 1),
                         std::max<int>(place.Height(), 1), TRUE);
  Invalidate();
}

LRESULT ScrollFrame::OnLButtonDown(WPARAM, LPARAM lParam) {
  auto* list = dynamic_cast<CListBox*>(m_pWrapped);
  if (list == nullptr) return 0;
  CRect client;
  GetClientRect(&client);
  const CPoint point(lParam);
  if (point.x < client.right - m_colours.width) return 0;
  const int top = list->GetTopIndex();
  const int next = point.y < client.Height() / 2 ? top - 1 : top + 1;
  if (next >= 0 && next < list->GetCount()) {
    list->SetTopIndex(next);
    list->Invalidate();
    Invalidate();
  }
  return 0;
}

void ScrollFrame::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CRect bar(client.right - m_colours.width, client.top, client.right, client.bottom);
  dc.FillSolidRect(&bar, m_colours.track);
  auto* list = dynamic_cast<CListBox*>(m_pWrapped);
  const int count = list != nullptr ? list->GetCount() : 0;
  CRect thumb = bar;
  thumb.DeflateRect(2, 2);
  if (count > 1) {
    const int span = std::max<int>(thumb.Height() / count, 8);
    const int travel = thumb.Height() - span;
    thumb.top += travel * list->GetTopIndex() / (count - 1);
    thumb.bottom = thumb.top + span;
  }
  dc.FillSolidRect(&thumb, m_colours.thumb);
  CBrush border(m_colours.border);
  dc.FrameRect(&bar, &border);
}
