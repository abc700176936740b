// What a test checks of a program of ours that it started (a second client,
// a server, a peer, the updater) once that program has ended: it ended as
// the test meant it to (by itself with status 0, or by the signal the test
// sent to end it), and its output holds no sanitizer's report. A race or a
// memory fault that a sanitizer reports in that program then fails the
// test that started it, with the report, instead of passing unseen. No
// test framework here: the caller fails its test with the text returned.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace child_report {

// Where a sanitizer's report starts in a program's output; npos without one.
inline size_t FindSanitizerReport(const std::string& output) {
  size_t first = std::string::npos;
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                           "ERROR: ThreadSanitizer", "ERROR: UndefinedBehaviorSanitizer", ": runtime error: "}) {
    const size_t at = output.find(mark);
    if (at == std::string::npos || at >= first) continue;
    const size_t line = output.rfind('\n', at);
    first = line == std::string::npos ? 0 : line + 1;
  }
  return first;
}

// How a process ended, in words, from its wait status.
inline std::string EndedHow(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// What to show of a program's output: its sanitizer's report from its
// first line, else the output's end; at most `most` bytes.
inline std::string Excerpt(const std::string& output, size_t most = 8192) {
  const size_t report = FindSanitizerReport(output);
  if (report != std::string::npos) return output.substr(report, most);
  if (output.size() <= most) return output;
  return "...\n" + output.substr(output.size() - most);
}

// A file's text (a program's log); empty when there is none.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The failure of `what` (its name for the test's message), which ended with
// the wait status `status` after writing `output`; `endedBy` is the signal
// the test sent to end it, 0 when it was to end by itself. A program that
// a test ends may also end by itself on that signal with status 0. Empty
// when it ended as meant and wrote no sanitizer's report.
inline std::string Check(const std::string& what, int status, int endedBy, const std::string& output) {
  const bool report = FindSanitizerReport(output) != std::string::npos;
  const bool meant = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                     (endedBy != 0 && WIFSIGNALED(status) && WTERMSIG(status) == endedBy);
  if (meant && !report) return std::string();
  return what + (report ? " wrote a sanitizer's report" : " ended unexpectedly") + " (" + EndedHow(status) +
         "); its output:\n" + Excerpt(output);
}

// While it lives, the programs that this process starts (and the programs
// they start) write their sanitizers' reports into files of their own,
// <prefix>.<pid>: each sanitizer's option variable gets a log_path, what it
// held kept. For programs whose output the test cannot take (a program our
// own code starts, as the client starts the updater). Made before this
// process starts threads that read its environment, and ended after them.
class ReportFiles {
 public:
  explicit ReportFiles(std::string prefix) : prefix_(std::move(prefix)) {
    for (const char* name : kVariables) {
      const char* held = std::getenv(name);
      saved_.emplace_back(name, held != nullptr ? std::optional<std::string>(held) : std::nullopt);
      const std::string before = held != nullptr && *held != '\0' ? std::string(held) + ":" : std::string();
      setenv(name, (before + "log_path=" + prefix_).c_str(), 1);
    }
  }
  ~ReportFiles() {
    for (const auto& [name, held] : saved_) {
      if (held) {
        setenv(name.c_str(), held->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    Take();
  }
  ReportFiles(const ReportFiles&) = delete;
  ReportFiles& operator=(const ReportFiles&) = delete;

  // The reports written so far, each under its file's name; the files are
  // removed. Empty when there is none.
  std::string Take() {
    std::string reports;
    const std::filesystem::path prefix(prefix_);
    const std::string start = prefix.filename().string() + ".";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(start, 0) != 0) continue;
      reports += "--- " + name + "\n" + ReadFile(entry.path().string());
      std::filesystem::remove(entry.path(), ec);
    }
    return reports;
  }

 private:
  static constexpr const char* kVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};
  std::string prefix_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace child_report
