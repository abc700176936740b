#include "platform/process/crash.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/kernel/object.h"

namespace {

class FileObject : public platform::kernel::KernelObject {
 public:
  explicit FileObject(int fd) : fd_(fd) {}
  ~FileObject() override { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The filter does not run inside the signal handler, where the system's
// filter could not safely allocate, open files or take locks: the faulting
// thread hands the fault to a crash thread started with the filter and
// blocks until the filter has finished (it normally ends the process).
int g_fault_pipe[2] = {-1, -1};  // faulting thread -> crash thread
int g_done_pipe[2] = {-1, -1};   // crash thread -> faulting thread
std::atomic<bool> g_faulted{false};
std::atomic<pid_t> g_crash_thread{0};  // kernel thread id of the crash thread
pid_t g_installed_in = 0;               // the process that owns the crash thread
EXCEPTION_RECORD g_record;
EXCEPTION_POINTERS g_pointers;

DWORD CodeOf(int sig) {
  switch (sig) {
    case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE: return EXCEPTION_INT_DIVIDE_BY_ZERO;
    default: return EXCEPTION_NONCONTINUABLE_EXCEPTION;
  }
}

void CrashThread() {
  g_crash_thread.store(static_cast<pid_t>(syscall(SYS_gettid)));
  char byte = 0;
  while (read(g_fault_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) filter(&g_pointers);
  while (write(g_done_pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  const auto self = static_cast<pid_t>(syscall(SYS_gettid));
  if (getpid() != g_installed_in || self == g_crash_thread.load()) {
    // A forked child has no crash thread, and a fault inside the filter
    // cannot be reported by it: die of the signal at once.
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  if (g_faulted.exchange(true)) {
    for (;;) pause();  // another thread's fault is being reported; the process ends with it
  }
  g_record = EXCEPTION_RECORD{CodeOf(sig), 0, info != nullptr ? info->si_addr : nullptr, sig};
  g_pointers = EXCEPTION_POINTERS{&g_record, context};
  char byte = 1;
  if (write(g_fault_pipe[1], &byte, 1) == 1) {
    while (read(g_done_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  // The filter returned: die of the original signal.
  signal(sig, SIG_DFL);
  raise(sig);
}

void WriteAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
  if (g_fault_pipe[0] < 0) {
    if (pipe2(g_fault_pipe, O_CLOEXEC) != 0) return previous;
    if (pipe2(g_done_pipe, O_CLOEXEC) != 0) return previous;
    g_installed_in = getpid();
    std::thread(CrashThread).detach();
    // A stack of its own lets the handler run after a stack overflow on this thread.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof(alt_stack);
    sigaltstack(&ss, nullptr);
    struct sigaction action{};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
  }
  return previous;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE CreateFile(LPCSTR path, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  flags |= read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  const int fd = open(platform::fs::ToNative(path).c_str(), flags, 0600);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND
                 : errno == EEXIST ? ERROR_FILE_EXISTS
                                   : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return platform::kernel::RegisterHandle(new FileObject(fd));
}

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void*) {
  auto* f = platform::kernel::HandleAs<FileObject>(file);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const ssize_t n = write(f->fd(), data, size);
  if (n < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (written != nullptr) *written = static_cast<DWORD>(n);
  return TRUE;
}

BOOL ReadFile(HANDLE file, void* data, DWORD size, DWORD* got, void*) {
  auto* f = platform::kernel::HandleAs<FileObject>(file);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const ssize_t n = read(f->fd(), data, size);
  if (n < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (got != nullptr) *got = static_cast<DWORD>(n);
  return TRUE;
}

BOOL MiniDumpWriteDump(HANDLE, DWORD processId, HANDLE file, MINIDUMP_TYPE,
                       const MINIDUMP_EXCEPTION_INFORMATION* exception, void*, void*) {
  auto* f = platform::kernel::HandleAs<FileObject>(file);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const EXCEPTION_RECORD* record = exception != nullptr && exception->ExceptionPointers != nullptr
                                       ? exception->ExceptionPointers->ExceptionRecord
                                       : nullptr;
  char text[512];
  const int n = std::snprintf(
      text, sizeof(text),
      "crash report\nprocess: %u\nthread: %u\nexception: 0x%08X\naddress: %p\nsignal: %d\n"
      "stack:\n",
      processId, exception != nullptr ? exception->ThreadId : 0U,
      record != nullptr ? record->ExceptionCode : 0U,
      record != nullptr ? record->ExceptionAddress : nullptr, record != nullptr ? record->Signal : 0);
  WriteAll(f->fd(), text, n > 0 ? static_cast<size_t>(n) : 0);
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), f->fd());
  return TRUE;
}
