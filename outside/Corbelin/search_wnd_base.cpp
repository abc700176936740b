/*
 * Sets up the font and erase handling of the search windows and checks the owner they keep.
 */
#include "outside/Corbelin/search_wnd_base.h"

#include "platform/gdi/afxgdi.h"
#include "platform/text/gbk.h"

SearchWndBase::SearchWndBase() {
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
  // Returning 1 reports the background as erased, so nothing is filled before the paint.
  OnMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return 1; });
}

SearchWndBase::~SearchWndBase() = default;

bool SearchWndBase::TakeOwner(CWnd* owner) {
  if (owner == nullptr || !::IsWindow(owner->GetSafeHwnd())) return false;
  m_pOwner = owner;
  return true;
}
