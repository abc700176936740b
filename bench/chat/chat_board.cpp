/*
 * Maps one file into several processes and gives them a common clock and a text-to-index parser,
 * so they can record moments in the same slots.
 */
#include "bench/chat/chat_board.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace chat_bench {

ChatBoard* MapBoard(const std::string& path, bool create) {
  const int fd = ::open(path.c_str(), create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR, 0600);
  if (fd < 0) return nullptr;
  // Only the creator sets the size; other processes must open the file afterwards, since touching
  // pages past its end raises SIGBUS.
  if (create && ::ftruncate(fd, sizeof(ChatBoard)) != 0) {
    ::close(fd);
    return nullptr;
  }
  void* mapped = ::mmap(nullptr, sizeof(ChatBoard), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  // A new file reads as zeros: every atomic starts at 0, every time unset.
  return mapped == MAP_FAILED ? nullptr : static_cast<ChatBoard*>(mapped);
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int MessageNumber(const char* text) {
  if (text == nullptr) return -1;
  const char* mark = std::strstr(text, "BENCH#");
  if (mark == nullptr) return -1;
  // Parsing stops at the first non-digit, so "BENCH#42 hi" gives 42, while 100000 is one past the
  // last slot and gives -1.
  const long number = std::strtol(mark + 6, nullptr, 10);
  return number >= 0 && number < static_cast<long>(ChatBoard::kMaxMessages) ? static_cast<int>(number) : -1;
}

}  // namespace chat_bench
