/*
 * Picks a command-line player that suits the machine and starts it without waiting for the sound
 * to end. SoundPlayerCommand learns about the machine only through the SoundProbe's callbacks, so
 * other answers can be put in their place; MachineSoundProbe supplies the real ones. PlaySoundFile
 * joins the two and runs the command directly, with no shell to interpret the file name.
 */
#include "outside/Yarrick/sound_player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace yarrick {

SoundProbe MachineSoundProbe() {
  SoundProbe probe;
  probe.env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  probe.exists = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  };
  probe.findProgram = [](const char* program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
      // The last folder has no colon after it, so min turns npos into the length. For "/a:/b" the
      // colons are 2 and 5; start then becomes 6 and the loop ends.
      const size_t colon = std::min(folders.find(':', start), folders.size());
      const std::string candidate = folders.substr(start, colon - start) + "/" + program;
      // Empty PATH entries are skipped, not read as the current folder.
      if (colon > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = colon + 1;
    }
    return std::string();
  };
  probe.list = [](const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument, a folder that can't be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  };
  return probe;
}

std::vector<std::string> SoundPlayerCommand(const std::string& file, const SoundProbe& probe) {
  if (file.empty()) return {};
  const std::string runtime = probe.env("XDG_RUNTIME_DIR");
  const bool pulse = !probe.env("PULSE_SERVER").empty() ||
                     (!runtime.empty() && probe.exists(runtime + "/pulse/native"));
  if (pulse) {
    const std::string paplay = probe.findProgram("paplay");
    // Without paplay the search goes on to the sound devices.
    if (!paplay.empty()) return {paplay, file};
  }
  bool device = false;
  for (const std::string& name : probe.list("/dev/snd")) {
    // ALSA names playback devices like pcmC0D0p; capture ones end in c. The prefix test comes
    // first, so back() never meets an empty name.
    device = device || (name.rfind("pcmC", 0) == 0 && name.back() == 'p');
  }
  if (device) {
    const std::string aplay = probe.findProgram("aplay");
    if (!aplay.empty()) return {aplay, "-q", file};
  }
  return {};
}

bool PlaySoundFile(const std::string& file) {
  std::vector<std::string> command = SoundPlayerCommand(file, MachineSoundProbe());
  if (command.empty()) return false;
  std::vector<char*> argv;
  // These pointers lead into command's strings, which must stay unchanged until execve.
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Close-on-exec drops this descriptor in the player, while the dup2 copies stay open.
  const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // The player is a grandchild: the child ends at once and is reaped here,
  // so nothing waits for the sound and no process is left unreaped.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::fork() == 0) {
      if (quiet >= 0) {
        ::dup2(quiet, STDIN_FILENO);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
      }
      ::execve(argv[0], argv.data(), environ);
    }
    ::_exit(0);
  }
  if (quiet >= 0) ::close(quiet);
  if (child < 0) return false;
  int status = 0;
  ::waitpid(child, &status, 0);
  // True means the first fork worked, not that the player ran: a failed execve goes unreported.
  return true;
}

}  // namespace yarrick
