// CMeetingPanel: the window of a video meeting, a skinned dialog of its own.
//
// Look (kWidth x kHeight):
//   - the caption "视频会议" with the meeting's number once it has one;
//   - a status line: who hosts, the speaking mode ("自由发言" or
//     "主持人指定发言"), "● 录制中 00:12" while recording, and the panel's
//     last word to the user ("您已被主持人静音", "获取会议室失败", ...);
//   - at the left the member list: a host choosing his members sees the
//     colleagues on line, each with a box he ticks by a click; once the
//     invitation went out, and for a member, every member with his state
//     ("主持人", "已邀请", "已加入", "已拒绝", "已退出" for one who was in the
//     room and left; the own row "已邀请" until he joins), "[静音]" for one whose sound
//     the host stopped and "[发言]" for one the host gave the floor; a click
//     selects a row. It is the platform's list beside the dialog's scroll
//     bar, so every row can be reached however many there are: the wheel
//     (three rows a notch), the bar, and, once a click on a row gave it the
//     keyboard, Up, Down, PageUp, PageDown, Home and End move the selection
//     and scroll it into view; Space ticks or unticks the selected
//     candidate. A refresh lists the rows anew, keeping the ticks, the
//     selected member and where the list is scrolled to;
//   - under it the host's controls: "邀请参会" while choosing, then "静音"
//     and "取消静音" for the selected member and the speaking mode;
//   - at the right the meeting's chat (the lines of everyone, newest at the
//     bottom), its edit field and "发送";
//   - at the bottom "开始录制" / "停止录制", and "结束会议" (the host),
//     "退出会议" (a member in the room), or "加入会议" and "拒绝" (a member
//     not yet in the room).
//
// What a click does: the host's controls, the chat and the recording go to
// the main window as its messages say (WM_MEETING_SOUND_CTRL,
// WM_MEETING_SAY_MODE, WM_MEETING_CHAT_SEND, WM_MEDIA_RECORD), and the
// panel shows the own side of them at once; inviting, joining and refusing
// are the component's (they raise its callbacks); ending, leaving and the
// caption's close ask the main window to close the panel
// (WM_CLOSE_MEETING_PANEL), which ends the meeting at the component.
//
// The panel reads the meeting from the component on every refresh
// (kRefreshMessage, posted by the component whenever the meeting changes);
// once the meeting has ended it goes (a modal panel ends its modal run).
// A modeless panel deletes itself once destroyed. Destroyed any way, it
// tells the component, which ends a meeting still live.
#pragma once

#include <set>
#include <vector>

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Estrivel/chat_view.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Lumbeth/show_media_ui.h"
#include "outside/Sifrane/zq_edt.h"
#include "platform/ui/afxcmn.h"

class CMeetingPanel : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 470;
  static constexpr int kRowHeight = 24;
  static constexpr UINT kRefreshMessage = WM_USER + 1;
  static constexpr UINT_PTR kClockTimer = 1;
  static constexpr UINT kChatId = 201;
  static constexpr UINT kInputId = 202;
  static constexpr UINT kSendId = 203;
  static constexpr UINT kInviteId = 204;
  static constexpr UINT kMuteId = 205;
  static constexpr UINT kUnmuteId = 206;
  static constexpr UINT kSayModeId = 207;
  static constexpr UINT kRecordId = 208;
  static constexpr UINT kJoinId = 209;
  static constexpr UINT kRefuseId = 210;
  static constexpr UINT kLeaveId = 211;
  static constexpr UINT kMemberListId = 212;

  // One row of the member list.
  struct Row {
    lumbeth::MeetingMember member;
    bool own = false;
    bool host = false;
    bool picked = false;  // a candidate the host ticked
  };

  // Use CShowMediaUI. modal: the panel runs by DoModal.
  CMeetingPanel(CShowMediaUI* owner, CWnd* mainWnd, bool modal);
  ~CMeetingPanel() override;

  // What the panel shows now (its last refresh).
  const lumbeth::Meeting& Shown() const { return m_Meeting; }
  const std::vector<Row>& Rows() const { return m_Rows; }
  int GetSelected() const;
  CString StatusText() const;
  // Where a row is now, in client coordinates (outside the list while
  // scrolled out of sight; empty for no such row).
  CRect RowRect(int row) const;
  CListBox& GetMemberList() { return m_MemberList; }
  // The words at the right of a row: the member's state and marks, or a
  // candidate's department.
  CString RowWords(int row) const;
  ChatView& GetChat() { return m_Chat; }
  ZqEdt& GetInput() { return m_Input; }
  CButton& GetButton(UINT id);

  // ---- ZqBaseDlg ----
  BOOL OnInitDialog() override;
  void CloseWnd() override;
  // Enter: in the chat field it sends the line, as "发送" does.
  void OnOK() override;
  void OnCancel() override { CloseWnd(); }
  void DrawWnd(CDC& dc, const CRect& rect) override;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void PostNcDestroy() override;

 private:
  // Reads the meeting again; false when it has ended (the panel goes).
  bool Refresh();
  void Layout();
  void Go();
  // The member list's frame (client coordinates); the list lies inside.
  CRect ListRect() const;
  const Row* SelectedMember() const;
  // Lists m_Rows anew with row `selected` selected and row `top` at the
  // top (as far as the rows go).
  void ShowRows(int selected, int top);
  // Ticks or unticks candidate `row` while the host chooses.
  void Toggle(int row);
  // Draws row `row` in `place` (the selection is drawn already).
  void DrawRow(CDC& dc, int row, const CRect& place);

  void Invite();
  void SetMuted(bool muted);
  void ToggleSayMode();
  void ToggleRecording();
  void SendChat();
  void Leave();

  CShowMediaUI* const m_pOwner;
  const HWND m_hMainWnd;
  const bool m_bModal;
  bool m_bGoing = false;
  lumbeth::Meeting m_Meeting;
  std::vector<Row> m_Rows;
  std::set<std::string> m_Picked;  // keys of the ticked candidates
  size_t m_nChatShown = 0;  // the meeting's chat lines (by chatTotal) already in the view

  ChatView m_Chat;
  ZqEdt m_Input;
  ZqBtn m_Send;
  ZqBtn m_Invite;
  ZqBtn m_Mute;
  ZqBtn m_Unmute;
  ZqBtn m_SayMode;
  ZqBtn m_Record;
  ZqBtn m_Join;
  ZqBtn m_Refuse;
  ZqBtn m_Leave;
  CFont m_BoldFont;

  // The member rows; the list's selection is the selected row. A press on
  // a row, or Space, ticks a candidate.
  class MemberRows : public CListBox {
   public:
    explicit MemberRows(CMeetingPanel& owner) : m_owner(owner) {}
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

   protected:
    void OnPaint() override;

   private:
    CMeetingPanel& m_owner;
  };

  MemberRows m_MemberList{*this};
};
