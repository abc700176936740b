// UserSounds: the user's six sounds (the login dialog's voice settings) as
// the main window plays them, each only while sounds are on and that sound
// is enabled. Any thread; the settings are handed over once, before the
// window is created.
#pragma once

#include "protocol/shared_records.h"

class UserSounds {
 public:
  enum Sound { kPersonal, kEnterprise, kGroup, kLogon, kAudio, kSystem };

  void SetVoiceInfo(define_by_wmk::VoiceInfo* voice) { voice_ = voice; }
  define_by_wmk::VoiceInfo* VoiceInfo() const { return voice_; }
  // Plays `which` when the settings allow it; nothing without settings.
  void Play(int which) const;

 private:
  define_by_wmk::VoiceInfo* voice_ = nullptr;  // the login dialog's
};
