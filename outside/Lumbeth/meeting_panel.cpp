/*
 * Shows one meeting as a dialog. It works on a copy of the meeting that Refresh takes from the
 * component and turns into member rows; Layout then places the child controls and DrawWnd draws
 * the rest from that copy. Clicks go out to the main window or the component, and what they change
 * comes back through a posted refresh. Rows and controls depend on whether the host is still
 * choosing, the user is invited but has not joined, or the meeting runs. A Refresh that fails on
 * opening or on the refresh message leads to Go, which closes the panel once.
 */
#include "outside/Lumbeth/meeting_panel.h"

#include <algorithm>
#include <optional>

#include "protocol/reply_table.h"
#include "protocol/wire_text.h"
#include "protocol/window_messages.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/scrolled_list.h"

namespace {

using lumbeth::MeetingRole;
using lumbeth::MemberState;
using lumbeth::SessionState;

constexpr int kMargin = 10;
constexpr int kStatusHeight = 22;
constexpr int kListWidth = 250;
constexpr int kTitleHeight = 24;
constexpr int kButtonHeight = 26;
constexpr int kInputHeight = 26;

using skin::meeting::kFrame;
using skin::meeting::kTitleBack;
using skin::meeting::kListBack;
using skin::meeting::kSelected;
using skin::meeting::kGreyText;
using skin::meeting::kDarkText;
using skin::meeting::kRed;
using skin::meeting::kGreen;
using skin::meeting::kCheckBox;
using skin::meeting::kTick;

// DT_NOPREFIX keeps an ampersand in a name from being drawn as an underline, and DT_END_ELLIPSIS
// shortens a text too long for its rectangle.
const UINT kOneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

const CString kSep = kFieldSeparator;

// Minutes are not carried into hours: 65000 ms gives "01:05" and 3600000 ms gives "60:00". Parts
// of a second are dropped.
CString Clock(DWORD ms) {
  const DWORD seconds = ms / 1000;
  CString text;
  text.Format("%02u:%02u", seconds / 60, seconds % 60);
  return text;
}

CString KeyText(int key) {
  CString text;
  text.Format("%d", key);
  return text;
}

// The host test comes first, so the host's row reads as host whatever state his member entry
// holds. The empty text at the end covers a state outside the cases.
CString StateName(const CMeetingPanel::Row& row) {
  if (row.host) return GBK("主持人");
  switch (row.member.state) {
    case MemberState::kInvited: return GBK("已邀请");
    case MemberState::kInRoom: return GBK("已加入");
    case MemberState::kRefused: return GBK("已拒绝");
    case MemberState::kLeft: return GBK("已退出");
  }
  return CString();
}

}  // namespace

// The main window is kept as a handle, which CloseWnd can test with IsWindow before it sends to
// it. Without a main window the handle is null, and the methods that send to it test for that.
CMeetingPanel::CMeetingPanel(CShowMediaUI* owner, CWnd* mainWnd, bool modal)
    : ZqBaseDlg(0, mainWnd),
      m_pOwner(owner),
      m_hMainWnd(mainWnd != nullptr ? mainWnd->GetSafeHwnd() : nullptr),
      m_bModal(modal) {
  m_BoldFont.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  m_bMaxBox = FALSE;
  OnCommandId(kSendId, [this] { SendChat(); });
  OnCommandId(kInviteId, [this] { Invite(); });
  OnCommandId(kMuteId, [this] { SetMuted(true); });
  OnCommandId(kUnmuteId, [this] { SetMuted(false); });
  OnCommandId(kSayModeId, [this] { ToggleSayMode(); });
  OnCommandId(kRecordId, [this] { ToggleRecording(); });
  OnCommandId(kJoinId, [this] { m_pOwner->JoinOffered(); });
  OnCommandId(kRefuseId, [this] { m_pOwner->RefuseOffered(); });
  OnCommandId(kLeaveId, [this] { Leave(); });
  // The message is posted, so it is handled after the component has let go of its lock. Layout
  // reads the copy Refresh has just made and must follow it. Nothing here may touch the panel
  // after Go, since a modeless panel deletes itself there.
  OnMessage(kRefreshMessage, [this](WPARAM, LPARAM) {
    if (Refresh()) {
      Layout();
      Invalidate(FALSE);
    } else {
      Go();
    }
    return LRESULT{0};
  });
}

CMeetingPanel::~CMeetingPanel() = default;

BOOL CMeetingPanel::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("视频会议"));
  // The size is set before ListRect is asked, because ListRect works from the client area.
  SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
  const CRect none(0, 0, 10, 10);
  // The list gets its final place here, one pixel inside the frame DrawWnd draws; Layout does not
  // move it.
  CRect rows = ListRect();
  rows.DeflateRect(1, 1);
  CreateScrolledList(m_MemberList, *this, rows, kMemberListId);
  // The other children start in a placeholder rectangle and are placed by Layout.
  m_Chat.Create(none, this, kChatId);
  m_Input.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, none, this, kInputId);
  m_Chat.SetKeyTarget(&m_Input);
  m_Input.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  const std::pair<ZqBtn*, std::pair<const char*, UINT>> buttons[] = {
      {&m_Send, {"发送", kSendId}},       {&m_Invite, {"邀请参会", kInviteId}},
      {&m_Mute, {"静音", kMuteId}},       {&m_Unmute, {"取消静音", kUnmuteId}},
      {&m_SayMode, {"主持人指定发言", kSayModeId}}, {&m_Record, {"开始录制", kRecordId}},
      {&m_Join, {"加入会议", kJoinId}},   {&m_Refuse, {"拒绝", kRefuseId}},
      {&m_Leave, {"退出会议", kLeaveId}},
  };
  for (const auto& entry : buttons) {
    entry.first->Create(platform::text::GbkText(entry.second.first), BS_PUSHBUTTON, none, this, entry.second.second);
  }
  // The component must know this window before the first Refresh, which accepts the meeting only
  // when its panel handle is this one.
  m_pOwner->AttachPanel(m_hWnd);
  // The meeting may have ended by now, or another panel may hold it already; then this one goes
  // without starting its timer.
  if (!Refresh()) {
    Go();
    return TRUE;
  }
  Layout();
  SetTimer(kClockTimer, 1000);
  return TRUE;
}

// An id that is not listed gives the leave button, so a caller must pass one of the button ids.
CButton& CMeetingPanel::GetButton(UINT id) {
  switch (id) {
    case kSendId: return m_Send;
    case kInviteId: return m_Invite;
    case kMuteId: return m_Mute;
    case kUnmuteId: return m_Unmute;
    case kSayModeId: return m_SayMode;
    case kRecordId: return m_Record;
    case kJoinId: return m_Join;
    case kRefuseId: return m_Refuse;
    default: return m_Leave;
  }
}

// ---- the meeting as the component keeps it ----------------------------------

bool CMeetingPanel::Refresh() {
  // This is a copy made under the component's lock, so the rest of the refresh works on one
  // consistent state.
  const std::optional<lumbeth::Meeting> meeting = m_pOwner->CurrentMeeting();
  // On failure the previous copy and rows stay as they were. A meeting held by another panel
  // counts as gone for this one.
  if (!meeting.has_value() || meeting->state == SessionState::kEnded || meeting->panel != m_hWnd) return false;
  // The selection is remembered by the member's key and not by its index, because the rows may
  // come back in another order or number.
  const CString selectedKey = SelectedMember() != nullptr ? SelectedMember()->member.Key() : CString();
  // The row at the top of the list stays there: the person keeps his place.
  const int oldTop = m_MemberList.GetSafeHwnd() != nullptr ? m_MemberList.GetTopIndex() : 0;
  const std::optional<CString> topKey =
      oldTop >= 0 && oldTop < static_cast<int>(m_Rows.size())
          ? std::optional<CString>(m_Rows[static_cast<size_t>(oldTop)].member.Key())
          : std::nullopt;
  m_Meeting = *meeting;
  m_Rows.clear();
  const bool host = m_Meeting.role == MeetingRole::kHost;
  // While the host chooses, the rows are the candidates. In the other cases the own row comes
  // first and the meeting's members follow.
  if (host && !m_Meeting.invited) {
    for (const lumbeth::MeetingMember& candidate : m_Meeting.candidates) {
      Row row;
      row.member = candidate;
      // Rows are built anew, so the tick comes back from m_Picked. A candidate who drops out of
      // the list and returns would still be ticked.
      row.picked = m_Picked.count(candidate.Key().str()) != 0;
      m_Rows.push_back(row);
    }
  } else {
    Row own;
    own.member.name = m_Meeting.ownName;
    // An invited member is not in the room until he joins.
    own.member.state = !host && m_Meeting.state == SessionState::kOffered ? MemberState::kInvited : MemberState::kInRoom;
    own.member.muted = m_Meeting.muted;
    own.own = true;
    own.host = host;
    m_Rows.push_back(own);
    for (const lumbeth::MeetingMember& member : m_Meeting.members) {
      Row row;
      row.member = member;
      row.host = !host && member.Key() == m_Meeting.hostKey;
      m_Rows.push_back(row);
    }
  }
  int selected = -1;
  int top = 0;
  for (size_t i = 0; i < m_Rows.size(); ++i) {
    if (!selectedKey.IsEmpty() && !m_Rows[i].own && m_Rows[i].member.Key() == selectedKey) {
      selected = static_cast<int>(i);
    }
    // The first row with the old top row's key becomes the top again; when that member is gone,
    // top stays 0 and the list starts at its beginning.
    if (topKey == m_Rows[i].member.Key() && top == 0) top = static_cast<int>(i);
  }
  ShowRows(selected, top);
  // The meeting keeps its newest lines: those it no longer has are skipped.
  const size_t first = m_Meeting.chatTotal - m_Meeting.chat.size();
  for (m_nChatShown = std::max(m_nChatShown, first); m_nChatShown < m_Meeting.chatTotal; ++m_nChatShown) {
    const lumbeth::MeetingChatLine& line = m_Meeting.chat[m_nChatShown - first];
    m_Chat.AddMessage(line.sender, line.time, line.text, estrivel::DefaultChatFont(), line.own);
  }
  CString caption = GBK("视频会议");
  // Key 0 means the meeting has no room yet, so the caption names no number.
  if (m_Meeting.key != 0) caption += GBK(" - 会议号 ") + KeyText(m_Meeting.key);
  SetWindowText(caption);
  return true;
}

// The flag lets the closing run once, however many refreshes still arrive, and CloseWnd tests it
// too. EndDialog ends the DoModal loop, whose caller owns the panel, while DestroyWindow leads to
// PostNcDestroy and deletes it.
void CMeetingPanel::Go() {
  if (m_bGoing || m_hWnd == nullptr) return;
  m_bGoing = true;
  if (m_bModal) {
    EndDialog(IDCANCEL);
  } else {
    DestroyWindow();
  }
}

int CMeetingPanel::GetSelected() const {
  return m_MemberList.GetSafeHwnd() != nullptr ? m_MemberList.GetCurSel() : -1;
}

// Null for no selection and also for the own row, so the host's sound controls cannot be applied
// to himself.
const CMeetingPanel::Row* CMeetingPanel::SelectedMember() const {
  const int selected = GetSelected();
  if (selected < 0 || selected >= static_cast<int>(m_Rows.size())) return nullptr;
  const Row& row = m_Rows[static_cast<size_t>(selected)];
  return row.own ? nullptr : &row;
}

// ResetContent also drops the selection, so it is set again after the rows are in; -1 leaves none.
// The top row is set last because selecting a row may scroll the list.
void CMeetingPanel::ShowRows(int selected, int top) {
  if (m_MemberList.GetSafeHwnd() == nullptr) return;
  m_MemberList.ResetContent();
  for (const Row& row : m_Rows) {
    m_MemberList.SetItemHeight(m_MemberList.AddString(row.member.name), kRowHeight);
  }
  m_MemberList.SetCurSel(selected);
  m_MemberList.SetTopIndex(top);
}

// The tick is written twice: in the row for drawing and for Invite, and in m_Picked so that it
// survives the next refresh. The range test also takes the -1 of a list without a selection.
void CMeetingPanel::Toggle(int row) {
  if (m_Meeting.role != MeetingRole::kHost || m_Meeting.invited) return;
  if (row < 0 || row >= static_cast<int>(m_Rows.size())) return;
  Row& item = m_Rows[static_cast<size_t>(row)];
  item.picked = !item.picked;
  if (item.picked) {
    m_Picked.insert(item.member.Key().str());
  } else {
    m_Picked.erase(item.member.Key().str());
  }
  m_MemberList.Invalidate(FALSE);
}

// The first part follows the same three situations as Layout; recording, the own mute and the
// notice are then appended in this order, each only when it applies.
CString CMeetingPanel::StatusText() const {
  CString text;
  const bool host = m_Meeting.role == MeetingRole::kHost;
  if (host && !m_Meeting.invited) {
    text = GBK("请选择参会人员，然后点击“邀请参会”");
  } else if (!host && m_Meeting.state == SessionState::kOffered) {
    text = GBK("邀请您参加视频会议");
  } else {
    text = m_Meeting.sayMode == 1 ? GBK("主持人指定发言") : GBK("自由发言");
  }
  // Unsigned subtraction keeps the duration right when the tick count wraps around between start
  // and now.
  if (m_Meeting.recording) text += GBK("  ● 录制中 ") + Clock(::GetTickCount() - m_Meeting.recordingSince);
  if (m_Meeting.muted) text += GBK("  您已被主持人静音");
  if (!m_Meeting.notice.IsEmpty()) text += "  " + m_Meeting.notice;
  return text;
}

// ---- layout and drawing ----------------------------------------------------

CRect CMeetingPanel::ListRect() const {
  CRect client;
  GetClientRect(&client);
  const int top = m_nCaptionHeight + kStatusHeight + 8;
  // The list ends 78 pixels above the client's bottom: margin 10, bottom button row 26, gap 8, the
  // host's controls 26 and gap 8. Layout places both button rows by the same figures, so a change
  // here has to be matched there.
  return CRect(kMargin, top + kTitleHeight, kMargin + kListWidth,
               client.bottom - kMargin - kButtonHeight - 8 - kButtonHeight - 8);
}

CRect CMeetingPanel::RowRect(int row) const {
  if (row < 0 || row >= static_cast<int>(m_Rows.size())) return CRect();
  return ListRowRect(m_MemberList, row);
}

// A candidate has no state in the meeting yet, so his department stands there instead. An invited
// or joined member can carry both marks after his state.
CString CMeetingPanel::RowWords(int row) const {
  if (row < 0 || row >= static_cast<int>(m_Rows.size())) return CString();
  const Row& item = m_Rows[static_cast<size_t>(row)];
  if (m_Meeting.role == MeetingRole::kHost && !m_Meeting.invited) return item.member.value;  // the department
  CString words = StateName(item);
  if (item.member.muted) words += GBK(" [静音]");
  if (item.member.mayspeak) words += GBK(" [发言]");
  return words;
}

// Exactly one of choosing, offered and running holds, and it decides which controls show. The test
// at the start covers a call before the children exist.
void CMeetingPanel::Layout() {
  if (m_Chat.m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  const CRect list = ListRect();
  const bool host = m_Meeting.role == MeetingRole::kHost;
  const bool choosing = host && !m_Meeting.invited;
  const bool offered = !host && m_Meeting.state == SessionState::kOffered;
  const bool running = !choosing && !offered;

  // Under the list: the host's controls.
  const int controls = list.bottom + 8;
  // The invite button covers the strip the three other host controls share, and they are never
  // shown together. Those three fill the list's width of 250: 60, gap 6, 76, gap 6, and the
  // remaining 102.
  m_Invite.MoveWindow(list.left, controls, list.Width(), kButtonHeight);
  m_Mute.MoveWindow(list.left, controls, 60, kButtonHeight);
  m_Unmute.MoveWindow(list.left + 66, controls, 76, kButtonHeight);
  m_SayMode.MoveWindow(list.left + 148, controls, list.Width() - 148, kButtonHeight);
  m_SayMode.SetWindowText(m_Meeting.sayMode == 1 ? GBK("改为自由发言") : GBK("主持人指定发言"));
  m_Invite.ShowWindow(choosing ? SW_SHOW : SW_HIDE);
  for (CButton* button : {static_cast<CButton*>(&m_Mute), static_cast<CButton*>(&m_Unmute),
                          static_cast<CButton*>(&m_SayMode)}) {
    button->ShowWindow(host && running ? SW_SHOW : SW_HIDE);
  }

  // The chat at the right.
  const int chatLeft = list.right + 12;
  // This is the same sum as the list's top in ListRect, so chat and list start level.
  const int chatTop = m_nCaptionHeight + kStatusHeight + 8 + kTitleHeight;
  const int inputTop = list.bottom - kInputHeight;
  m_Chat.MoveWindow(chatLeft, chatTop, client.right - kMargin - chatLeft, inputTop - 6 - chatTop);
  // The 66 pixels left free are the send button's 60 and a gap of 6.
  m_Input.MoveWindow(chatLeft, inputTop, client.right - kMargin - chatLeft - 66, kInputHeight);
  m_Send.MoveWindow(client.right - kMargin - 60, inputTop, 60, kInputHeight);
  for (CWnd* control : {static_cast<CWnd*>(&m_Chat), static_cast<CWnd*>(&m_Input), static_cast<CWnd*>(&m_Send)}) {
    control->ShowWindow(running ? SW_SHOW : SW_HIDE);
  }

  // The bottom row.
  const int bottom = client.bottom - kMargin - kButtonHeight;
  m_Record.MoveWindow(kMargin, bottom, 90, kButtonHeight);
  m_Record.SetWindowText(m_Meeting.recording ? GBK("停止录制") : GBK("开始录制"));
  m_Record.ShowWindow(running ? SW_SHOW : SW_HIDE);
  m_Join.MoveWindow(client.right - kMargin - 190, bottom, 90, kButtonHeight);
  m_Refuse.MoveWindow(client.right - kMargin - 90, bottom, 90, kButtonHeight);
  m_Join.ShowWindow(offered ? SW_SHOW : SW_HIDE);
  m_Refuse.ShowWindow(offered ? SW_SHOW : SW_HIDE);
  // Leave lies on the same place as the refuse button; one shows while the invitation is open, the
  // other otherwise.
  m_Leave.MoveWindow(client.right - kMargin - 90, bottom, 90, kButtonHeight);
  m_Leave.SetWindowText(host ? GBK("结束会议") : GBK("退出会议"));
  m_Leave.ShowWindow(offered ? SW_HIDE : SW_SHOW);
}

// Draws what is not a child control: status line, titles, the list's frame and background, and the
// hint. The rows themselves are painted by MemberRows::OnPaint.
void CMeetingPanel::DrawWnd(CDC& dc, const CRect& rect) {
  if (m_Chat.m_hWnd == nullptr) return;
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_font(dc, GetFont());
  const bool host = m_Meeting.role == MeetingRole::kHost;

  // The status line.
  CRect status(kMargin, m_nCaptionHeight + 4, rect.right - kMargin, m_nCaptionHeight + 4 + kStatusHeight);
  CString who = host ? GBK("主持人: 我") : GBK("主持人: ");
  if (!host) {
    for (const Row& row : m_Rows) {
      // A host without a name is shown by his key.
      if (row.host) who += row.member.name.IsEmpty() ? row.member.Key() : row.member.name;
    }
  }
  dc.SetTextColor(kDarkText);
  dc.DrawText(who + "    " + StatusText(), &status, kOneLine);

  // The member list.
  const CRect list = ListRect();
  CRect title(list.left, list.top - kTitleHeight, list.right, list.top);
  int inRoom = 0;
  // The own row counts as well: a host with three invited members, one of whom has joined, reads
  // "2/4".
  for (const Row& row : m_Rows) inRoom += row.member.state == MemberState::kInRoom ? 1 : 0;
  CString caption;
  if (host && !m_Meeting.invited) {
    caption.Format(GBK("在线同事 (%d)"), static_cast<int>(m_Rows.size()));
  } else {
    caption.Format(GBK("参会人员 (%d/%d)"), inRoom, static_cast<int>(m_Rows.size()));
  }
  DrawChildTitle(dc, title, caption, kTitleBack, m_crTitle);
  dc.FillSolidRect(&list, kListBack);
  CBrush frame(kFrame);
  CRect listFrame = list;
  dc.FrameRect(&listFrame, &frame);

  // The chat's title.
  const bool running = m_Chat.IsWindowVisible();
  if (running) {
    const int chatLeft = list.right + 12;
    CRect chatTitle(chatLeft, title.top, rect.right - kMargin, title.bottom);
    DrawChildTitle(dc, chatTitle, CString(GBK("会议讨论")), kTitleBack, m_crTitle);
  } else {
    CRect hint(list.right + 12, title.top, rect.right - kMargin, list.bottom);
    dc.SetTextColor(kGreyText);
    const CString text = host ? CString(GBK("勾选要邀请的同事。\n本会议只传送信令和文字，不传送音视频。"))
                              : CString(GBK("点击“加入会议”进入会议室，或点击“拒绝”。"));
    dc.DrawText(text, &hint, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  }
}

// The caller has selected a font with ScopedSelect, which restores the old one afterwards; the
// font changes made here rely on that.
void CMeetingPanel::DrawRow(CDC& dc, int i, const CRect& row) {
  const Row& item = m_Rows[static_cast<size_t>(i)];
  int left = row.left + 6;
  if (m_Meeting.role == MeetingRole::kHost && !m_Meeting.invited) {
    CRect box(left, row.top + 6, left + 12, row.top + 18);
    CBrush boxFrame(kCheckBox);
    dc.FrameRect(&box, &boxFrame);
    if (item.picked) {
      CRect tick = box;
      tick.DeflateRect(3, 3);
      dc.FillSolidRect(&tick, kTick);
    }
    left = box.right + 6;
  }
  CString name = item.own ? CString(GBK("我")) : item.member.name;
  if (name.IsEmpty()) name = item.member.Key();
  dc.SelectObject(item.own || item.host ? &m_BoldFont : &GetFont());
  const bool gone = item.member.state == MemberState::kRefused || item.member.state == MemberState::kLeft;
  dc.SetTextColor(gone ? kGreyText : kDarkText);
  // The right 110 pixels are kept for the state, so a long name is shortened instead of running
  // into it.
  CRect nameRect(left, row.top, row.right - 110, row.bottom);
  dc.DrawText(name, &nameRect, kOneLine);
  dc.SelectObject(&GetFont());
  const CString state = RowWords(i);
  // Muted comes before the room state: a muted member in the room is red, not green.
  dc.SetTextColor(item.member.muted ? kRed : item.member.state == MemberState::kInRoom ? kGreen : kGreyText);
  CRect stateRect(row.right - 110, row.top, row.right - 6, row.bottom);
  dc.DrawText(state, &stateRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT CMeetingPanel::MemberRows::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    // The row under the press is selected and, while the host chooses, its
    // tick turns.
    BOOL below = FALSE;
    // The row is looked up before the list handles the press, while the list still lies as the
    // user saw it.
    const UINT row = ItemFromPoint(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), below);
    // A double click is passed on as a plain press, so two quick clicks tick and untick like two
    // slow ones.
    const LRESULT result = CListBox::DefWindowProc(WM_LBUTTONDOWN, wParam, lParam);
    // A press outside the rows sets the flag and ticks nothing. Toggle itself ignores the call
    // unless the host is choosing.
    if (!below) m_owner.Toggle(static_cast<int>(row));
    return result;
  }
  if (message == WM_KEYDOWN && wParam == VK_SPACE) {
    m_owner.Toggle(GetCurSel());
    return 0;
  }
  return CListBox::DefWindowProc(message, wParam, lParam);
}

void CMeetingPanel::MemberRows::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kListBack);
  ScopedSelect use_font(dc, m_owner.GetFont());
  dc.SetBkMode(TRANSPARENT);
  // The list and m_Rows are filled one after the other, so the smaller count bounds the loop and
  // DrawRow never indexes past m_Rows.
  const int rows = std::min(GetCount(), static_cast<int>(m_owner.m_Rows.size()));
  const int selected = GetCurSel();
  for (int i = GetTopIndex(); i < rows; ++i) {
    CRect row;
    if (GetItemRect(i, &row) == LB_ERR || row.top >= client.bottom) break;
    if (i == selected) dc.FillSolidRect(&row, kSelected);
    m_owner.DrawRow(dc, i, row);
  }
}

void CMeetingPanel::OnTimer(UINT_PTR id) {
  // Of what the panel shows, the recording time alone changes without a refresh message, so other
  // ticks cause no repaint.
  if (id == kClockTimer && m_Meeting.recording) Invalidate(FALSE);
}

// ---- what the buttons do ---------------------------------------------------

void CMeetingPanel::Invite() {
  // The members are copied because InviteChosen may wait long for a room, and a refresh in the
  // meantime replaces m_Rows.
  std::vector<lumbeth::MeetingMember> chosen;
  for (const Row& row : m_Rows) {
    if (row.picked) chosen.push_back(row.member);
  }
  if (chosen.empty()) return;
  m_pOwner->InviteChosen(chosen);
}

void CMeetingPanel::SetMuted(bool muted) {
  const Row* row = SelectedMember();
  if (row == nullptr) return;
  // The key is copied before the message is sent; a refresh while it is handled would replace the
  // rows and leave the row pointer dangling.
  const CString memberKey = row->member.Key();
  CString text = KeyText(m_Meeting.key) + kSep + memberKey + kSep;
  // 2 stops the sound and 1 opens it, the same values Media_OpenStopSoudnCtrl reads. The message
  // carries addresses of locals, which works because SendMessage returns only after the receiver
  // is done.
  int mode = muted ? 2 : 1;
  if (m_hMainWnd != nullptr) {
    ::SendMessage(m_hMainWnd, WM_MEETING_SOUND_CTRL, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&mode));
  }
  m_pOwner->SetMemberMuted(memberKey, muted);
}

void CMeetingPanel::ToggleSayMode() {
  // What the meeting holds now, not the last refresh: clicks may come faster.
  Refresh();
  // 1 becomes 0 and any other mode becomes 1. The message passes the address of this single byte,
  // so a receiver may read no more than one.
  unsigned char flag = m_Meeting.sayMode == 1 ? 0 : 1;
  CString text = KeyText(m_Meeting.key) + kSep;
  if (m_hMainWnd != nullptr) {
    ::SendMessage(m_hMainWnd, WM_MEETING_SAY_MODE, reinterpret_cast<WPARAM>(&flag), reinterpret_cast<LPARAM>(&text));
  }
  m_pOwner->SetOwnSayMode(flag);
}

void CMeetingPanel::ToggleRecording() {
  if (m_hMainWnd == nullptr) return;
  Refresh();
  // The last parameter tells start (0) from stop (1). The recording flag is not turned here; it
  // arrives with the component's meeting on a later refresh.
  if (!m_Meeting.recording) {
    CString text = KeyText(m_Meeting.key);
    ::SendMessage(m_hMainWnd, WM_MEDIA_RECORD, reinterpret_cast<WPARAM>(&text), 0);
    return;
  }
  // Name (two parts), a number, and how long it ran.
  CString text = CString(GBK("会议录像")) + kSep + KeyText(m_Meeting.key) + kSep + "1" + kSep +
                 Clock(::GetTickCount() - m_Meeting.recordingSince) + kSep;
  ::SendMessage(m_hMainWnd, WM_MEDIA_RECORD, reinterpret_cast<WPARAM>(&text), 1);
}

void CMeetingPanel::SendChat() {
  CString text;
  m_Input.GetWindowText(text);
  CString trimmed = text;
  // Trimming serves the emptiness test only: blanks alone are not sent, but a line with text goes
  // out as typed.
  if (trimmed.Trim().IsEmpty() || m_hMainWnd == nullptr) return;
  MeetingChatSendRecord record;
  record.text1 = KeyText(m_Meeting.key);
  const int mark = m_Meeting.ownKey.Find('?');
  // The own key is account "?" id, and the record takes the id: "acct?17" gives "17". Without a
  // mark "0" is sent.
  record.text2 = mark >= 0 ? m_Meeting.ownKey.Mid(mark + 1) : CString("0");
  record.text3 = estrivel::ChatTimeNow();
  // The typed text in its carried form, as every chat text: the meeting's
  // chat view reads it back, so no typed tag shows as a picture.
  record.text4 = wire_text::Carry(text);
  record.text5 = m_Meeting.ownName;
  if (::SendMessage(m_hMainWnd, WM_MEETING_CHAT_SEND, reinterpret_cast<WPARAM>(&record), 0) == -1) {
    // Not sent: the text stays in the field for another try.
    m_Chat.AddNote(GBK("消息发送失败: 未连接到服务器"));
    return;
  }
  // The line is not put into the view here. It goes through the component and comes back on the
  // refresh, so it is counted in chatTotal like a received one and appears once.
  m_pOwner->AddOwnChat(record.text3, record.text4);
  m_Input.SetWindowText("");
  m_Input.SetSel(0, 0);
}

void CMeetingPanel::Leave() { CloseWnd(); }

// The base's handling is not called, so Enter outside the visible chat field does nothing and does
// not close the panel.
void CMeetingPanel::OnOK() {
  if (m_Input.m_hWnd != nullptr && ::GetFocus() == m_Input.m_hWnd && m_Input.IsWindowVisible()) SendChat();
}

void CMeetingPanel::CloseWnd() {
  // While the panel is already going, a further close request must not end the meeting again.
  if (m_bGoing) return;
  // The main window ends the meeting at the component, which then lets the
  // panel go; without one the component is told directly.
  if (m_hMainWnd != nullptr && ::IsWindow(m_hMainWnd)) {
    ::SendMessage(m_hMainWnd, WM_CLOSE_MEETING_PANEL, 0, 0);
  } else {
    m_pOwner->CloseVideoMeetingPanel(nullptr);
  }
}

void CMeetingPanel::OnDestroy() {
  KillTimer(kClockTimer);
  // The component forgets the handle here, while it still names this window, and ends a meeting
  // that is still live.
  m_pOwner->PanelGone(m_hWnd);
  ZqBaseDlg::OnDestroy();
}

void CMeetingPanel::PostNcDestroy() {
  // A modal panel belongs to the caller of DoModal, where it lives on the stack; deleting it here
  // would corrupt that.
  if (!m_bModal) delete this;
}
