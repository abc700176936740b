// Stands in for the client in the updater's tests: writes how many
// arguments it got, a newline, then each argument followed by a zero byte,
// to the FIFO named by KWUP_STUB_FIFO (which its test holds open), and ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* fifo = std::getenv("KWUP_STUB_FIFO");
  if (fifo == nullptr) return 2;
  std::string record = std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) record.append(argv[i], std::strlen(argv[i]) + 1);
  const int fd = open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 3;
  const ssize_t n = write(fd, record.data(), record.size());
  close(fd);
  return n == static_cast<ssize_t>(record.size()) ? 0 : 4;
}
