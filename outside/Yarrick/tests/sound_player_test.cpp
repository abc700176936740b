// The choice of a sound player by what the machine offers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "outside/Yarrick/sound_player.h"

namespace {

// A pretend machine held as plain data, which ProbeOf turns into the callbacks that
// SoundPlayerCommand asks. The cases below fill it by position, so the field order matters:
// environment, files, programs, devices.
struct Machine {
  std::map<std::string, std::string> env;
  std::set<std::string> files;
  std::set<std::string> programs;
  std::vector<std::string> devices;  // entries of /dev/snd
};

// The callbacks hold a reference to m, not a copy, so m must live as long as the probe is in use.
yarrick::SoundProbe ProbeOf(const Machine& m) {
  yarrick::SoundProbe probe;
  probe.env = [&m](const char* name) {
    auto found = m.env.find(name);
    return found != m.env.end() ? found->second : std::string();
  };
  probe.exists = [&m](const std::string& path) { return m.files.count(path) != 0; };
  // A program that is present is reported under /usr/bin, which is why the expected commands begin
  // with that path.
  probe.findProgram = [&m](const char* program) {
    return m.programs.count(program) != 0 ? "/usr/bin/" + std::string(program) : std::string();
  };
  probe.list = [&m](const std::string& folder) {
    return folder == "/dev/snd" ? m.devices : std::vector<std::string>();
  };
  return probe;
}

TEST(SoundPlayerTest, ThePlayerFollowsTheSoundSystemTheMachineHas) {
  const std::string file = "/p/sound/msg.wav";
  const std::vector<std::string> paplay = {"/usr/bin/paplay", file};
  const std::vector<std::string> aplay = {"/usr/bin/aplay", "-q", file};
  const std::vector<std::string> none;
  struct Case {
    const char* what;
    Machine machine;
    std::vector<std::string> command;
  };
  // Device names end in p for playback and c for capture, so pcmC0D0c on its own must not lead to
  // aplay.
  const Case cases[] = {
      {"a server named by PULSE_SERVER", {{{"PULSE_SERVER", "unix:/s"}}, {}, {"paplay", "aplay"}, {}}, paplay},
      {"the user's server socket",
       {{{"XDG_RUNTIME_DIR", "/run/user/7"}}, {"/run/user/7/pulse/native"}, {"paplay"}, {}},
       paplay},
      {"a runtime folder without a server", {{{"XDG_RUNTIME_DIR", "/run/user/7"}}, {}, {"paplay"}, {}}, none},
      {"a server but no paplay: ALSA", {{{"PULSE_SERVER", "x"}}, {}, {"aplay"}, {"pcmC0D0p", "controlC0"}}, aplay},
      {"an ALSA playback device", {{}, {}, {"aplay"}, {"controlC0", "pcmC0D0c", "pcmC0D0p"}}, aplay},
      {"only a capture device", {{}, {}, {"aplay"}, {"controlC0", "pcmC0D0c"}}, none},
      {"a device but no aplay", {{}, {}, {}, {"pcmC0D0p"}}, none},
      {"nothing at all", {}, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(yarrick::SoundPlayerCommand(file, ProbeOf(c.machine)), c.command) << c.what;
  }
  // This machine could play through paplay, so the empty command can come from nothing but the
  // empty file name.
  Machine full{{{"PULSE_SERVER", "x"}}, {}, {"paplay"}, {}};
  EXPECT_TRUE(yarrick::SoundPlayerCommand("", ProbeOf(full)).empty());
}

}  // namespace
