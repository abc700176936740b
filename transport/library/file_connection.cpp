#include "transport/file_connection.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/process/process.h"
#include "transport/file/file_vrt.h"

bool NewFileConnection(const char* library, IVrt** endpoint, IVrtSubFile** file) {
  using Create = CFileVrt* (*)();
  // Per build, its handle and its export 4 once bound (null when missing); a
  // loaded build stays loaded for the run, its handle kept here (the table
  // too is never freed: connections may still be made while the process
  // ends).
  struct Bound {
    HMODULE module = nullptr;
    Create create = nullptr;
  };
  static std::mutex lock;
  static auto& bound = *new std::map<std::string, Bound>;  // GUARDED_BY(lock)
  Create create = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = bound.find(library);
    if (it == bound.end()) {
      Bound b;
      b.module = LoadLibrary(library);
      if (b.module != nullptr) b.create = reinterpret_cast<Create>(GetProcAddress(b.module, MAKEINTRESOURCE(4)));
      it = bound.emplace(library, b).first;
    }
    create = it->second.create;
  }
  CFileVrt* made = create != nullptr ? create() : nullptr;
  if (made == nullptr) return false;
  *endpoint = static_cast<IVrtFile*>(made);
  *file = static_cast<IVrtSubFile*>(made);
  return true;
}
