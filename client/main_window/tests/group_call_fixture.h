// A group's voice call as its host, 张伟 (employee 1, this process), makes
// and ends it with the windows, and what his panel and a peer client show
// of it: the steps the group-call tests share.
#pragma once

#include <optional>
#include <string>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/session/client_globals.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Lumbeth/meeting_panel.h"
#include "platform/ui/person.h"

class GroupCallFixture : public peer_processes::PeerProcessesTest<CMainWnd> {
 protected:
  void TearDown() override {
    g_MediaUI.CloseVideoMeetingPanel(nullptr);
    PeerProcessesTest::TearDown();
  }
  static void ClickButton(CWnd& button) {
    CRect rect;
    button.GetClientRect(&rect);
    platform::ui::person::Click(button.GetSafeHwnd(), rect.CenterPoint().x, rect.CenterPoint().y);
  }
  // 张伟 presses 语音 in the group's chat window.
  void StartCall() {
    auto* chat = dynamic_cast<BaseEstrivel*>(OpenGroupChat("600001", "1", "600001", wnd_));
    ASSERT_NE(chat, nullptr);
    ::SetForegroundWindow(chat->GetSafeHwnd());
    ClickButton(chat->GetToolButton(BaseEstrivel::kVoiceId));
    ASSERT_TRUE(PumpUntil([] {
      const std::optional<lumbeth::Meeting> meeting = g_MediaUI.CurrentMeeting();
      return meeting.has_value() && meeting->invited && meeting->key != 0;
    }));
  }
  // 结束会议 on 张伟's panel.
  void EndCall() {
    CMeetingPanel* panel = g_MediaUI.Panel();
    ASSERT_NE(panel, nullptr);
    ::SetForegroundWindow(panel->GetSafeHwnd());
    ClickButton(panel->GetButton(CMeetingPanel::kLeaveId));
    ASSERT_TRUE(PumpUntil([] { return g_MediaUI.CurrentMeeting()->state == lumbeth::SessionState::kEnded; }));
  }
  // 刘强's state on 张伟's panel.
  static std::optional<lumbeth::MemberState> LiuOnHostPanel() {
    const std::optional<lumbeth::Meeting> meeting = g_MediaUI.CurrentMeeting();
    if (!meeting.has_value()) return std::nullopt;
    for (const lumbeth::MeetingMember& member : meeting->members)
      if (member.id == "1004") return member.state;
    return std::nullopt;
  }
  // Whether the peer's meeting comes to read as `start`.
  bool PeerMeetingIs(PeerClient* peer, const std::string& start) {
    return PumpUntil([&] { return Ask(peer, "meeting").rfind("meeting " + start, 0) == 0; });
  }
};
