// Child program of the process tests.
//   args_echo <out-file> <args...>  writes each arg NUL-terminated to out-file
//                                    and exits with the number of args.
//   args_echo --fifo <path>          reads the FIFO to its end, exits with 7.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--fifo") == 0) {
    const int fd = open(argv[2], O_RDONLY);
    char buf[64];
    while (fd >= 0 && read(fd, buf, sizeof(buf)) > 0) {
    }
    return 7;
  }
  if (argc < 2) return 100;
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 101;
  for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
  std::fclose(out);
  return argc - 2;
}
