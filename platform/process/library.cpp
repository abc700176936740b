// LoadLibrary / GetProcAddress / FreeLibrary over dlopen, with binding by
// ordinal through the library's exported `tarnex_ordinal_table`.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "platform/fs/fs.h"
#include "platform/process/process.h"

namespace platform::process {

class Module {
 public:
  explicit Module(void* handle) : handle_(handle) {}
  ~Module() { dlclose(handle_); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  void* Symbol(const char* name) const { return dlsym(handle_, name); }

  const OrdinalEntry* Table() const {
    return static_cast<const OrdinalEntry*>(Symbol("tarnex_ordinal_table"));
  }

 private:
  void* handle_;
};

namespace {

// In the sanitizer build a library stays mapped after FreeLibrary until the
// process ends: the leak check runs at exit, and what a library unloaded
// before then still held in its own globals would be reported as leaked,
// from an unknown module.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepMappedForLeakCheck = RTLD_NODELETE;
#else
constexpr int kKeepMappedForLeakCheck = 0;
#endif

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// The file that LoadLibrary(name) opens.
std::string LibraryFile(const char* name) {
  std::string native = platform::fs::ToNative(name);
  std::string folder;
  const size_t slash = native.rfind('/');
  if (slash == std::string::npos) {
    folder = platform::fs::ToNative(platform::fs::ProgramFolder());
  } else {
    folder = native.substr(0, slash + 1);
    native = native.substr(slash + 1);
  }
  if (EndsWithNoCase(native, ".so") || native.find(".so.") != std::string::npos)
    return folder + native;
  if (EndsWithNoCase(native, ".dll")) native.resize(native.size() - 4);
  return folder + "lib" + native + ".so";
}

FARPROC ToProc(void* address) { return reinterpret_cast<FARPROC>(address); }

}  // namespace
}  // namespace platform::process

HMODULE LoadLibrary(LPCSTR name) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string file = platform::process::LibraryFile(name);
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | platform::process::kKeepMappedForLeakCheck);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return new platform::process::Module(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR proc) {
  using platform::process::OrdinalEntry;
  if (module == nullptr || proc == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const OrdinalEntry* table = module->Table();
  if (IS_INTRESOURCE(proc)) {
    const auto ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(proc));
    for (const OrdinalEntry* e = table; e != nullptr && e->ordinal != 0; ++e)
      if (e->ordinal == ordinal) return platform::process::ToProc(e->address);
  } else {
    if (void* address = module->Symbol(proc)) return platform::process::ToProc(address);
    for (const OrdinalEntry* e = table; e != nullptr && e->ordinal != 0; ++e)
      if (e->name != nullptr && std::strcmp(e->name, proc) == 0)
        return platform::process::ToProc(e->address);
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete module;
  return TRUE;
}
