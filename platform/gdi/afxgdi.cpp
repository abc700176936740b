/*
 * Wraps raw drawing handles in C++ objects whose methods mostly forward to the global calls of the
 * same name. A wrapper filled through Attach owns its handle and deletes it in its destructor,
 * while one obtained through a FromHandle method is borrowed: it belongs to the handle's object,
 * and its temporary_ flag turns that deletion off. Calls that return a previous or current object
 * hand out such borrowed wrappers. The paint, client and window contexts attach a handle in the
 * constructor and must detach it before the base destructor runs, because it has to go back
 * through EndPaint or ReleaseDC, not DeleteDC.
 */
#include "platform/gdi/afxgdi.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/gdi/device_context.h"

// Temporary wrappers: one per handle, hung on the handle's object so that it
// goes when the object goes.
class GdiTemporaries {
 public:
  static CGdiObject* For(HGDIOBJ object);
  static CDC* For(HDC dc);

 private:
  struct ObjectHolder : platform::gdi::GdiObject::Attachment {
    std::unique_ptr<CGdiObject> wrapper;
    // This body runs before the wrapper member is destroyed, so the wrapper no longer holds a
    // handle to the dying object when its own destructor starts.
    ~ObjectHolder() override { wrapper->m_hObject = nullptr; }
  };
  struct DcHolder : platform::gdi::GdiObject::Attachment {
    std::unique_ptr<CDC> wrapper;
    ~DcHolder() override { wrapper->m_hDC = nullptr; }
  };
  // One mutex serves both overloads of For. It makes look-up and creation a single step, so two
  // threads asking for the same handle get the same wrapper.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
};

CGdiObject* GdiTemporaries::For(HGDIOBJ object) {
  if (!object) return nullptr;
  std::lock_guard<std::mutex> guard(Lock());
  if (auto* holder = dynamic_cast<ObjectHolder*>(object->attachment())) {
    return holder->wrapper.get();
  }
  auto holder = std::make_unique<ObjectHolder>();
  // The class built here must match the object's kind, since the typed FromHandle methods downcast
  // the result unchecked. A new kind needs its own case, because the wrapper is dereferenced right
  // after the switch.
  switch (object->kind()) {
    case platform::gdi::GdiObject::Kind::kPen: holder->wrapper = std::make_unique<CPen>(); break;
    case platform::gdi::GdiObject::Kind::kBrush: holder->wrapper = std::make_unique<CBrush>(); break;
    case platform::gdi::GdiObject::Kind::kFont: holder->wrapper = std::make_unique<CFont>(); break;
    case platform::gdi::GdiObject::Kind::kBitmap: holder->wrapper = std::make_unique<CBitmap>(); break;
  }
  holder->wrapper->m_hObject = object;
  holder->wrapper->temporary_ = true;
  // The raw pointer is taken first, as the holder is empty once it has been moved into the object.
  CGdiObject* wrapper = holder->wrapper.get();
  object->SetAttachment(std::move(holder));
  return wrapper;
}

CDC* GdiTemporaries::For(HDC dc) {
  if (!dc) return nullptr;
  std::lock_guard<std::mutex> guard(Lock());
  if (auto* holder = dynamic_cast<DcHolder*>(dc->attachment())) return holder->wrapper.get();
  auto holder = std::make_unique<DcHolder>();
  holder->wrapper = std::make_unique<CDC>();
  holder->wrapper->m_hDC = dc;
  holder->wrapper->m_hAttribDC = dc;
  holder->wrapper->temporary_ = true;
  CDC* wrapper = holder->wrapper.get();
  dc->SetAttachment(std::move(holder));
  return wrapper;
}

// --- CGdiObject and kin ------------------------------------------------------

CGdiObject::~CGdiObject() {
  if (!temporary_) DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (!object) return FALSE;
  // Attaching the handle already held must not delete it; only a different one is replaced and
  // deleted. A null handle is refused earlier and leaves the present object in place.
  if (m_hObject && m_hObject != object) DeleteObject();
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // Detach empties the wrapper before the object is deleted. A temporary wrapper can be destroyed
  // along with its object, so no member may be touched after this call. The handle is given up
  // even if the deletion fails.
  return ::DeleteObject(Detach());
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) { return GdiTemporaries::For(object); }
CPen* CPen::FromHandle(HPEN pen) { return static_cast<CPen*>(GdiTemporaries::For(pen)); }
CBrush* CBrush::FromHandle(HBRUSH brush) {
  return static_cast<CBrush*>(GdiTemporaries::For(brush));
}
CFont* CFont::FromHandle(HFONT font) { return static_cast<CFont*>(GdiTemporaries::For(font)); }
CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
  return static_cast<CBitmap*>(GdiTemporaries::For(bitmap));
}

BOOL CFont::CreatePointFont(int pointSize, LPCTSTR faceName, CDC*) {
  LOGFONT lf{};
  // The size is in tenths of a point and the scale is fixed at 96 dots per inch, with 360 added to
  // round to nearest: 100 (10 points) gives (9600 + 360) / 720 = 13, so -13. The negative sign
  // asks for character height rather than cell height.
  lf.lfHeight = -((pointSize * 96 + 360) / 720);
  lf.lfWeight = FW_NORMAL;
  // The structure starts zeroed and at most LF_FACESIZE - 1 bytes are copied, so a long name is
  // cut but stays terminated.
  if (faceName) std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

// --- CDC ---------------------------------------------------------------------

CDC::~CDC() {
  if (!temporary_) DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
  if (!dc) return FALSE;
  if (m_hDC && m_hDC != dc) DeleteDC();
  m_hDC = dc;
  m_hAttribDC = dc;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  m_hAttribDC = nullptr;
  return dc;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  return ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC dc) { return GdiTemporaries::For(dc); }

CWnd* CDC::GetWindow() const {
  HWND hwnd = ::WindowFromDC(m_hDC);
  return hwnd ? CWnd::FromHandle(hwnd) : nullptr;
}

// Returns the temporary wrapper of the pen selected before, which need not be the CPen the caller
// once passed in, though it has the same handle. The other overloads work alike.
CPen* CDC::SelectObject(CPen* pen) {
  return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return CBrush::FromHandle(
      static_cast<HBRUSH>(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr)));
}
CFont* CDC::SelectObject(CFont* font) {
  return CFont::FromHandle(
      static_cast<HFONT>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return CBitmap::FromHandle(
      static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr)));
}
CGdiObject* CDC::SelectObject(CGdiObject* object) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, object ? object->m_hObject : nullptr));
}
CGdiObject* CDC::SelectStockObject(int index) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

CPen* CDC::GetCurrentPen() const {
  return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN)));
}
CBrush* CDC::GetCurrentBrush() const {
  return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)));
}
CFont* CDC::GetCurrentFont() const {
  return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}
CBitmap* CDC::GetCurrentBitmap() const {
  return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

CPoint CDC::MoveTo(int x, int y) {
  POINT previous{0, 0};
  ::MoveToEx(m_hDC, x, y, &previous);
  return CPoint(previous);
}

CPoint CDC::GetCurrentPosition() const {
  POINT p{0, 0};
  ::GetCurrentPositionEx(m_hDC, &p);
  return CPoint(p);
}

// Fills by drawing no text with an opaque background, and leaves the context's background colour
// set to the given colour.
void CDC::FillSolidRect(LPCRECT rc, COLORREF colour) {
  ::SetBkColor(m_hDC, colour);
  ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, rc, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
  const RECT rc{x, y, x + cx, y + cy};
  FillSolidRect(&rc, colour);
}

void CDC::Draw3dRect(LPCRECT rc, COLORREF topLeft, COLORREF bottomRight) {
  Draw3dRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, topLeft, bottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  // A width of -1 makes the strip reach back inside the frame: with x = 0 and cx = 10 it runs from
  // 10 to 9, which is column 9. The bottom edge does the same with its height. Both come last and
  // cover the corners the first two strips leave out.
  FillSolidRect(x + cx, y, -1, cy, bottomRight);
  FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

CSize CDC::GetTextExtent(LPCTSTR text, int length) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32(m_hDC, text, length, &size);
  return CSize(size);
}

BOOL CDC::DrawState(CPoint pt, CSize size, LPCTSTR text, UINT flags, BOOL bPrefixText,
                    int nTextLen, HBRUSH brush) {
  // The low four bits of the flags hold the content type and are replaced according to
  // bPrefixText; the state bits above them pass through.
  return ::DrawState(m_hDC, brush, nullptr, reinterpret_cast<LPARAM>(text),
                     static_cast<WPARAM>(nTextLen), pt.x, pt.y, size.cx, size.cy,
                     (flags & ~0x000Fu) | (bPrefixText ? DST_PREFIXTEXT : DST_TEXT));
}

// --- Window device contexts --------------------------------------------------

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) {
  Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
  // Without this the base destructor would call DeleteDC on a context that EndPaint ends.
  Detach();
  ::EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) {
  Attach(::GetDC(m_hWnd));
}

CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) {
  Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }

// CWnd's drawing members live with the drawing classes, so that the window
// layer does not depend on them.
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* dc) { return dc != nullptr ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }
