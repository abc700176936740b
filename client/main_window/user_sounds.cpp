/*
 * Plays one of six configured sounds, provided the global switch is on, settings have been handed
 * over and that sound's own flag is set.
 */
#include "client/main_window/user_sounds.h"

#include <iterator>
#include <utility>

#include "client/session/client_globals.h"
#include "outside/Yarrick/yarrick_manage.h"

void UserSounds::Play(int which) const {
  if (!g_SysSetInfo.soundsOn || voice_ == nullptr) return;
  const define_by_wmk::VoiceInfo& voice = *voice_;
  // The sound and its enable flag, by Sound.
  const std::pair<const CString*, bool> sounds[] = {
      {&voice.personalSound, voice.playPersonal}, {&voice.enterpriseSound, voice.playEnterprise},
      {&voice.groupSound, voice.playGroup},       {&voice.logonSound, voice.playLogon},
      {&voice.audioSound, voice.playAudio},       {&voice.systemSound, voice.playSystem}};
  // `which` indexes the table directly, so its rows must stay in the order of Sound; -1 or 6 plays
  // nothing.
  if (which < 0 || which >= static_cast<int>(std::size(sounds)) || !sounds[which].second) return;
  CYarrickManage helper;
  helper.PlayLocalSound(*sounds[which].first);
}
