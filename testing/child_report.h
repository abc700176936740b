// What a test checks of a program of ours that it started (a second client,
// a server, a peer, the updater) once that program has ended: it ended as
// the test meant it to (by itself with status 0, or by the signal the test
// sent to end it), and its output holds no sanitizer's report. A race or a
// memory fault that a sanitizer reports in that program then fails the
// test that started it, with the report, instead of passing unseen. No
// test framework here: the caller fails its test with the text returned.
#pragma once

#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace child_report
