// Shared helpers of the updater's tests.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kwup_test {

// A temporary folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kwup-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder, ending in '/'.
  std::string Folder() const { return path_ + "/"; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The argument vector the stub client reported on `fd` (a count line, then
// each argument ended by NUL); {"<no report>"} after `timeout_ms` of silence.
inline std::vector<std::string> ReadStubClientReport(int fd, int timeout_ms) {
  std::string record;
  for (;;) {
    const size_t newline = record.find('\n');
    if (newline != std::string::npos) {
      const size_t count = std::stoul(record.substr(0, newline));
      std::vector<std::string> args;
      size_t at = newline + 1;
      while (args.size() < count) {
        const size_t end = record.find('\0', at);
        if (end == std::string::npos) break;
        args.push_back(record.substr(at, end - at));
        at = end + 1;
      }
      if (args.size() == count) return args;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return {"<no report>"};
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) record.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace kwup_test
