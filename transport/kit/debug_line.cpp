#include "transport/kit/debug_line.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/settings.h"

namespace {

// Where the lines go: the log file named by the setting, read once, or
// standard output when there is none or it cannot be opened.
class DebugSink {
 public:
  DebugSink() {
    const std::string path = platform::settings::Value("transport_debug_log", "");
    if (!path.empty()) file_ = std::fopen(path.c_str(), "ae");
  }
  ~DebugSink() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // `console`: where the line goes without a log file.
  void Write(std::FILE* console, const char* format, va_list args) {
    if (file_ == nullptr) {
      std::vfprintf(console, format, args);
      return;
    }
    std::lock_guard<std::mutex> lock(lock_);
    std::vfprintf(file_, format, args);
    std::fflush(file_);
  }

 private:
  std::mutex lock_;
  std::FILE* file_ = nullptr;  // GUARDED_BY(lock_) for writes
};

DebugSink& Sink() {
  static DebugSink sink;
  return sink;
}

}  // namespace

void VrtDebugLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Sink().Write(stdout, format, args);
  va_end(args);
}

void VrtLogLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Sink().Write(stderr, format, args);
  va_end(args);
}
