// Playing a sound file through the machine's sound system. A player
// program is chosen by what the machine offers:
//   paplay  when it is installed and a PulseAudio server is reachable
//           (PULSE_SERVER set, or the socket $XDG_RUNTIME_DIR/pulse/native)
//   aplay   when it is installed and an ALSA playback device exists
//           (/dev/snd/pcmC*D*p)
// Without either nothing plays; the caller records the call as before.
// The player runs as its own process from an argument vector (never a
// shell), detached: the caller never waits for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace yarrick {

// What the choice looks at; tests give their own.
struct SoundProbe {
  std::function<std::string(const char* name)> env;          // "" when unset
  std::function<bool(const std::string& path)> exists;       // any file
  std::function<std::string(const char* program)> findProgram;  // full path, "" when not found
  std::function<std::vector<std::string>(const std::string& folder)> list;  // entry names
};

// The machine's own probe: the environment, the file system and PATH.
SoundProbe MachineSoundProbe();

// The player's argument vector for file (program path first), or empty
// when the machine cannot play.
std::vector<std::string> SoundPlayerCommand(const std::string& file, const SoundProbe& probe);

// Starts the player for file; false when nothing could play it.
bool PlaySoundFile(const std::string& file);

}  // namespace yarrick
