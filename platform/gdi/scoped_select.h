// ScopedSelect: selects a pen, brush, font or bitmap into a device context
// for a scope, and selects back the object it replaced when the scope ends,
// so that a drawing leaves the device context as it found it and the
// object can be deleted afterwards. Declare it after the object it selects
// (it must go first). A null object or device context selects nothing.
//
//   CPen pen(PS_SOLID, 1, colour);
//   ScopedSelect use_pen(dc, pen);
//   ScopedSelect hollow(dc, ::GetStockObject(NULL_BRUSH));
#pragma once

#include "platform/gdi/afxgdi.h"

class ScopedSelect {
 public:
  ScopedSelect(HDC dc, HGDIOBJ object)
      : dc_(dc), replaced_(dc != nullptr && object != nullptr ? ::SelectObject(dc, object) : nullptr) {}
  ScopedSelect(const CDC& dc, const CGdiObject& object) : ScopedSelect(dc.GetSafeHdc(), object.GetSafeHandle()) {}
  ScopedSelect(const CDC& dc, const CGdiObject* object)
      : ScopedSelect(dc.GetSafeHdc(), object != nullptr ? object->GetSafeHandle() : nullptr) {}
  ~ScopedSelect() {
    if (replaced_ != nullptr) ::SelectObject(dc_, replaced_);
  }
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;

 private:
  HDC dc_;
  HGDIOBJ replaced_;  // what the selection replaced; selected back at the end
};
