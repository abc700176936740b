// Pictures of one file name from a peer that sends his files' own names
// (a driver). The picture folder holds a thousand earlier pictures of the
// name ("same.png", "same(1).png" ... "same(999).png", 64 KiB each, as
// earlier versions left them), or nothing (the floor):
//
//   one more picture      ReceivePicture of "same.png" (64 KiB of new
//                         bytes), on the second link's thread
//   a text of 1,000       ShowReceivedPictures of a text that names
//   references            "same.png" a thousand times, on the
//                         user-interface thread
//   the window's wait     the longest a one-reference text of another
//                         sender waits to be shown (the user-interface
//                         thread) while one more picture is stored on
//                         another thread
//
// Each is printed in wall time beside its floor and their ratio, with
// whether the picture was kept and its text shows it.
//
// Measured on a loaded 8-helper machine (median of 5), the pairing that
// compared every earlier picture of the name in full under the pairs'
// lock and looked for a free "name(n)" among a thousand, against the one
// that keeps a picture under its content name and a waiting text under a
// fresh name made without looking at the folder:
//
//                         before                       after
//   one more picture      18.3 ms (floor 2.1, x8.8),   1.7 ms (floor 2.0, x0.9)
//                         dropped, the text shows an
//                         earlier picture
//   1,000 references      3,214 ms (floor 90, x36),    0.85 ms (floor 0.61, x1.4)
//   the window's wait     22.4 ms (floor 0.61, x37)    0.05 ms (floor 0.11, x0.5)
//
// The earlier cost grew with the size of the earlier pictures too (each
// was read whole), the later does not look at them.
//
// bench_chat_pictures [--quick]   (--quick: one round of each, a smoke run)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "client/main_window/chat_files.h"
#include "client/session/client_globals.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEarlier = 1000;
constexpr size_t kPictureBytes = 65536;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Picture(const std::string& tag) {
  std::string bytes(kPictureBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  bytes.replace(0, tag.size(), tag);  // the pictures differ at their start only
  return bytes;
}

std::filesystem::path Folder() { return platform::fs::ToNative(chat_files::MessageImageFolder().str()); }

// An empty picture folder, or one with the earlier pictures of "same.png".
void Fill(bool earlier) {
  std::filesystem::remove_all(Folder());
  std::filesystem::create_directories(Folder());
  if (!earlier) return;
  for (int n = 0; n < kEarlier; ++n) {
    const std::string name = n == 0 ? "same.png" : "same(" + std::to_string(n) + ").png";
    const std::string bytes = Picture("EARLIER" + std::to_string(n));
    std::ofstream(Folder() / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

std::string Held(const std::string& name) {
  std::ifstream in(Folder() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string NameIn(const CString& text) {
  const std::string shown = text.str();
  const size_t open = shown.find("<IMG>");
  const size_t close = shown.find("</IMG>");
  return open == std::string::npos || close == std::string::npos ? std::string()
                                                                   : shown.substr(open + 5, close - open - 5);
}

int g_sender = 0;
CString NextSender() { return ("8002#9000?" + std::to_string(++g_sender)).c_str(); }

struct Round {
  double ms = 0;
  bool shown = true;  // the text shows the picture that came with it
};

// One more picture, its text after it.
Round OneMorePicture(int round) {
  const CString sender = NextSender();
  const std::string bytes = Picture("NEW" + std::to_string(round));
  const Clock::time_point begin = Clock::now();
  chat_files::ReceivePicture(sender, "same.png", bytes);
  Round result;
  result.ms = Ms(Clock::now() - begin);
  result.shown = Held(NameIn(chat_files::ShowReceivedPictures(sender, "<IMG>same.png</IMG>"))) == bytes;
  return result;
}

// A text of a thousand references to "same.png".
Round ThousandReferences() {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "<IMG>same.png</IMG>";
  const CString sender = NextSender();
  const Clock::time_point begin = Clock::now();
  const CString shown = chat_files::ShowReceivedPictures(sender, text.c_str());
  Round result;
  result.ms = Ms(Clock::now() - begin);
  // No reference shows an earlier picture.
  result.shown = !Held(NameIn(shown)).starts_with("EARLIER");
  return result;
}

// The longest wait of a one-reference text while one more picture is
// stored on another thread.
Round WindowWait(int round) {
  std::atomic<bool> storing{true};
  const CString sender = NextSender();
  std::thread link([&] {
    chat_files::ReceivePicture(sender, "same.png", Picture("LINK" + std::to_string(round)));
    storing = false;
  });
  Round result;
  do {
    const Clock::time_point begin = Clock::now();
    chat_files::ShowReceivedPictures(NextSender(), "<IMG>other.png</IMG>");
    result.ms = std::max(result.ms, Ms(Clock::now() - begin));
  } while (storing);
  link.join();
  return result;
}

template <typename Measure>
Round Median(int rounds, Measure measure) {
  std::vector<Round> all;
  for (int i = 0; i < rounds; ++i) all.push_back(measure(i));
  std::sort(all.begin(), all.end(), [](const Round& a, const Round& b) { return a.ms < b.ms; });
  Round median = all[all.size() / 2];
  for (const Round& r : all) median.shown = median.shown && r.shown;
  return median;
}

void Print(const char* what, const Round& floor, const Round& full) {
  std::printf("%-34s %10.3f ms; floor (empty folder) %8.3f ms; ratio %8.1f; its text shows it: %s\n", what, full.ms,
              floor.ms, floor.ms > 0 ? full.ms / floor.ms : 0.0, full.shown ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int rounds = quick ? 1 : 5;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarnex-bench-chat-pictures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  platform::settings::SetValue("program_folder", folder.string());
  g_SelfInfo.account = "8001#9000";
  g_SelfInfo.employeeNumber = "7";

  Round floor[3];
  Round full[3];
  for (const bool earlier : {false, true}) {
    Round* into = earlier ? full : floor;
    Fill(earlier);
    into[0] = Median(rounds, OneMorePicture);
    Fill(earlier);
    into[1] = Median(rounds, [](int) { return ThousandReferences(); });
    Fill(earlier);
    into[2] = Median(rounds, WindowWait);
  }
  std::printf("pictures of one name, %d earlier ones of 64 KiB in the folder (median of %d):\n", kEarlier, rounds);
  Print("one more picture", floor[0], full[0]);
  Print("a text of 1,000 references", floor[1], full[1]);
  Print("the window's wait while storing", floor[2], full[2]);
  std::filesystem::remove_all(folder);
  return full[0].shown && full[1].shown ? 0 : 1;
}
