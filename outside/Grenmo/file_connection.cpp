#include "outside/Grenmo/file_connection.h"

#include "platform/process/process.h"
#include "transport/file/file_vrt.h"

bool NewFileConnection(IVrt** endpoint, IVrtSubFile** file) {
  // The library stays loaded for the run.
  static CFileVrt* (*const create)() = [] {
    HMODULE module = LoadLibrary("Marlisk");
    if (module == nullptr) return static_cast<CFileVrt* (*)()>(nullptr);
    return reinterpret_cast<CFileVrt* (*)()>(GetProcAddress(module, MAKEINTRESOURCE(4)));
  }();
  CFileVrt* made = create != nullptr ? create() : nullptr;
  if (made == nullptr) return false;
  *endpoint = static_cast<IVrtFile*>(made);
  *file = static_cast<IVrtSubFile*>(made);
  return true;
}
