#include "outside/Grenmo/file_connection.h"

#include "platform/process/process.h"
#include "transport/file/file_vrt.h"

bool NewFileConnection(IVrt** endpoint, IVrtSubFile** file) {
  // The library stays loaded for the run; its handle is kept with it.
  struct Bound {
    HMODULE module = nullptr;
    CFileVrt* (*create)() = nullptr;  // ordinal 4
  };
  static const Bound bound = [] {
    Bound b;
    b.module = LoadLibrary("Marlisk");
    if (b.module != nullptr)
      b.create = reinterpret_cast<CFileVrt* (*)()>(GetProcAddress(b.module, MAKEINTRESOURCE(4)));
    return b;
  }();
  CFileVrt* (*const create)() = bound.create;
  CFileVrt* made = create != nullptr ? create() : nullptr;
  if (made == nullptr) return false;
  *endpoint = static_cast<IVrtFile*>(made);
  *file = static_cast<IVrtSubFile*>(made);
  return true;
}
