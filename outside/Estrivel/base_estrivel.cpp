/*
 * Runs one chat window for a person, a partner company or a group, with m_nType choosing the
 * texts, receivers and drawing. The constructor registers the message handlers, CreateChatWindow
 * makes the window, and OnInitDialog builds the controls that Layout later places.
 * WM_CHAT_WINDOW_INIT fills m_Init piece by piece, and headers, card and sender names are read
 * from it. Outgoing texts and pictures go to the main window by SendMessage with addresses of
 * local variables, which works because the call returns only after they were handled. Closing runs
 * from CloseWnd through OnDestroy to PostNcDestroy, which may delete the object.
 */
#include "outside/Estrivel/base_estrivel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "protocol/user_id.h"
#include "protocol/wire_text.h"
#include "protocol/window_messages.h"
#include "outside/Grenmo/trans_list_wnd.h"
#include "platform/fs/fs.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/typed_field.h"

using define_by_wmk::ChatMsg;

namespace {

// Sizes in pixels. kMargin and kStripHeight serve both Layout, which places the controls, and
// DrawWnd, which frames the space between them, so both must keep using the same values.
constexpr int kMargin = 8;
constexpr int kButtonHeight = 26;
constexpr int kInputHeight = 72;
constexpr int kStripHeight = 24;
constexpr int kRowHeight = 20;

using skin::chat_window::kFrameColour;
using skin::chat_window::kGreyText;
using skin::chat_window::kDarkText;
using skin::chat_window::kSideBack;
using skin::chat_window::kStripBack;
using skin::chat_window::kTitleBack;
using skin::chat_window::kRoleColour;
using skin::chat_window::kOnline;
using skin::chat_window::kBusy;
using skin::chat_window::kAway;
using skin::chat_window::kInvisible;
using skin::chat_window::kOffline;
using skin::chat_window::kGroupBox;

// A stopped account has no colour of its own and falls to the offline colour, as does an unknown
// state.
COLORREF StateColour(int state) {
  switch (state) {
    case define_by_wmk::kStatusOnline:
      return kOnline;
    case define_by_wmk::kStatusBusy:
      return kBusy;
    case define_by_wmk::kStatusAway:
      return kAway;
    case define_by_wmk::kStatusInvisible:
      return kInvisible;
    default:
      return kOffline;
  }
}

// This is a range test, so it depends on the order of the status constants: a new status numbered
// between online and away would count as online.
bool IsOnline(int state) { return state >= define_by_wmk::kStatusOnline && state <= define_by_wmk::kStatusAway; }

// The first character of a GBK text (one or two bytes).
CString FirstChar(const CString& text) {
  if (text.IsEmpty()) return CString();
  // The cast matters where char is signed, since a lead byte would compare as negative. A lead
  // byte with nothing after it gives one byte.
  const int width = static_cast<unsigned char>(text[0]) >= 0x81 && text.GetLength() > 1 ? 2 : 1;
  return text.Left(width);
}

// The key's parts before and after its first "?".
CString KeyHead(const CString& key) {
  // For "1001?77" the head is "1001" and the tail "77". Without a mark the whole key is the head
  // and the tail is empty, so a bare enterprise number works as a key too.
  const int mark = key.Find('?');
  return mark < 0 ? key : key.Left(mark);
}
CString KeyTail(const CString& key) {
  const int mark = key.Find('?');
  return mark < 0 ? CString() : key.Mid(mark + 1);
}

// Ids from the store are whole; one a received header carried has only the
// low 32 bits: both name the same person.
bool SameId(const CString& a, const CString& b) {
  // Two empty ids do not match, so a member row without an id is not taken for the person of an
  // event that carries none.
  return !a.IsEmpty() && !b.IsEmpty() && user_id::Same(user_id::FromText(a), user_id::FromText(b));
}

// Turns a message parameter into the text it points at. A zero parameter becomes a null pointer,
// which the handlers test or pass on.
const CString* TextArg(WPARAM value) { return reinterpret_cast<const CString*>(value); }

// The name the local store keeps for the company of an enterprise number;
// empty when it has none.
CString StoredCompanyName(Dorvane* db, const CString& enterprise) {
  if (db == nullptr || enterprise.IsEmpty()) return CString();
  std::vector<CString> args = {enterprise};
  ManageDb front(*db);
  if (!front.ExeOrders(SO_GetBusinessNNW, &args)) return CString();
  const auto* rows = static_cast<const RecordSet*>(front.GetRecordSet());
  // The tests run from the set to its first row to its first field, so front() is not called on
  // something empty. The name is returned by value and stays valid after `front` is gone.
  return rows != nullptr && !rows->empty() && !rows->front().empty() ? rows->front().front() : CString();
}

// The name the local store keeps for the person of a key (account "?"
// id); the account when it holds none.
CString StoredPersonName(Dorvane* db, const CString& key) {
  const CString account = KeyHead(key);
  if (db == nullptr || key.IsEmpty()) return account;
  std::vector<CString> args = {account, KeyTail(key)};
  ManageDb front(*db);
  if (!front.ExeOrders(SO_GetUserNATMEL, &args)) return account;
  const auto* rows = static_cast<const RecordSet*>(front.GetRecordSet());
  // An empty stored name counts as none, so the caller gets the account to show instead of a
  // blank.
  const bool named = rows != nullptr && !rows->empty() && !rows->front().empty() && !rows->front().front().IsEmpty();
  return named ? rows->front().front() : account;
}

// A partner company's chat is opened under the number 0 for a company
// friend (a partner binding), any other for a supplier or customer.
CString PartnerKindText(int number) { return number == 0 ? GBK("单位好友") : GBK("商务伙伴"); }

void DrawBox(CDC& dc, const CRect& rect, COLORREF fill, const CString& glyph, CFont& font) {
  // Pen and brush are declared outside the inner block and so outlive their selection; a GDI
  // object must not be deleted while a device context still holds it. The pen has the fill's
  // colour, which leaves the box without a visible outline.
  CPen pen(PS_SOLID, 1, fill);
  CBrush brush(fill);
  {
    ScopedSelect use_pen(dc, pen);
    ScopedSelect use_brush(dc, brush);
    dc.RoundRect(&rect, CPoint(8, 8));
  }
  ScopedSelect use_font(dc, font);
  dc.SetTextColor(skin::kWhite);
  CRect text = rect;
  dc.DrawText(glyph, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void DrawDot(CDC& dc, int x, int y, COLORREF colour) {
  CPen pen(PS_SOLID, 1, colour);
  CBrush brush(colour);
  ScopedSelect use_pen(dc, pen);
  ScopedSelect use_brush(dc, brush);
  // Corner ellipses as large as the 9 by 9 rectangle turn it into a circle.
  dc.RoundRect(x, y, x + 9, y + 9, 9, 9);
}

// DT_NOPREFIX keeps an "&" in a name or signature as a character; otherwise DrawText would swallow
// it and underline the next one.
const UINT kOneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

}  // namespace

// The main window is kept as a handle, not as a CWnd pointer, so that later sends can ask IsWindow
// whether it still exists.
BaseEstrivel::BaseEstrivel(const CString& key, Dorvane* db, bool sendFlag, CWnd* mainWnd,
                           ShowEstrivel::EstrivelType type)
    : ZqBaseDlg(0, nullptr),
      m_strKey(key),
      m_pDb(db),
      m_bSendFlag(sendFlag),
      m_hMainWnd(mainWnd != nullptr ? mainWnd->GetSafeHwnd() : nullptr),
      m_nType(type),
      m_ChatFont(estrivel::DefaultChatFont()) {
  m_BoldFont.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  m_NameFont.CreateFont(14, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  m_GlyphFont.CreateFont(20, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  m_bMaxBox = FALSE;
  // A partner company's window shows the company by the name the store
  // keeps for its enterprise number (the key's first part).
  if (m_nType == ShowEstrivel::kGeneralChat) m_Init.company = StoredCompanyName(m_pDb, KeyHead(m_strKey));
  // Registered before any window exists, so messages that come while it is being created already
  // find their handlers.
  RegisterHandlers();
  RegisterToolHandlers();
}

BaseEstrivel::~BaseEstrivel() = default;

BOOL BaseEstrivel::CreateChatWindow(int x, int y) {
  if (!Create(0, nullptr)) return FALSE;
  // A title taken before the window existed could not be put on it by TakeInit, so it is applied
  // here. Without one the caption falls back to ShownName.
  CString caption = m_Init.title;
  if (caption.IsEmpty()) caption = ShownName();
  SetWindowText(caption);
  // The size change brings OnSize and with it Layout, which gives the controls their real places.
  MoveWindow(x, y, kWidth, kHeight);
  ShowWindow(SW_SHOW);
  m_Input.SetFocus();
  return TRUE;
}

BOOL BaseEstrivel::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  // Only a placeholder: Layout replaces this rectangle for every control made with it here.
  const CRect none(0, 0, 10, 10);
  m_History.Create(none, this, kHistoryId);
  m_Input.Create(none, this, kInputId);
  m_History.SetKeyTarget(&m_Input);
  m_Input.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  m_SendButton.Create(GBK("发送(S)"), WS_VISIBLE | BS_PUSHBUTTON, none, this, kSendId);
  m_CloseButton.Create(GBK("关闭(C)"), WS_VISIBLE | BS_PUSHBUTTON, none, this, kCloseId);
  CreateTools();
  // Done once the controls exist, so whoever finds the window through the register can use them.
  // OnDestroy takes it out again.
  ShowEstrivel::Register(this);
  return TRUE;
}

// The message handlers call Count before they look at their arguments, so a message with null or
// unusable data is counted too. Where an argument is a pointer to a record or text, the parts
// needed later are copied into members.
void BaseEstrivel::RegisterHandlers() {
  OnCommandId(kSendId, [this] { SendTypedText(); });
  OnCommandId(kCloseId, [this] { CloseWnd(); });
  OnControl(EN_CHANGE, kInputId, [this] { OnInputChanged(); });
  // The send key of the settings sends; the other one starts a new line.
  OnControl(ChatInput::kNotifyEnter, kInputId, [this] {
    if (m_bSendFlag) {
      SendTypedText();
    } else {
      m_Input.NewLine();
    }
  });
  OnControl(ChatInput::kNotifyCtrlEnter, kInputId, [this] {
    if (m_bSendFlag) {
      m_Input.NewLine();
    } else {
      SendTypedText();
    }
  });

  OnMessage(WM_CHAT_WINDOW_INIT, [this](WPARAM value, LPARAM selector) {
    Count(WM_CHAT_WINDOW_INIT);
    // The value travels in wParam and the selector in lParam, the reverse of TakeInit's parameter
    // order.
    TakeInit(selector, value);
    return LRESULT{0};
  });
  OnMessage(WM_CHAT_MSG_ARRIVED, [this](WPARAM, LPARAM lParam) {
    Count(WM_CHAT_MSG_ARRIVED);
    if (const auto* msg = reinterpret_cast<const ChatMsg*>(lParam)) ShowIncoming(*msg);
    return LRESULT{0};
  });
  OnMessage(WM_CHAT_WINDOW_SHOW_MSGS, [this](WPARAM wParam, LPARAM) {
    Count(WM_CHAT_WINDOW_SHOW_MSGS);
    using Messages = std::list<std::unique_ptr<ChatMsg>>;
    if (const auto* messages = reinterpret_cast<const Messages*>(wParam)) {
      // Shown in list order. The list is only read, and its messages stay with the sender.
      for (const auto& msg : *messages) {
        if (msg != nullptr) ShowIncoming(*msg);
      }
    }
    return LRESULT{0};
  });
  OnMessage(WM_CONTACT_STATE, [this](WPARAM state, LPARAM) {
    Count(WM_CONTACT_STATE);
    m_Init.state = ValidState(static_cast<int>(state));
    // The raw value is compared here, not the validated one: a state out of range is drawn as
    // offline but does not run OnPeerGone.
    if (m_nType == ShowEstrivel::kPersonChat && static_cast<int>(state) == define_by_wmk::kStatusOffline) {
      OnPeerGone();
    }
    Invalidate(FALSE);
    return LRESULT{0};
  });
  OnMessage(WM_CHAT_GROUP_MEMBERS, [this](WPARAM wParam, LPARAM) {
    Count(WM_CHAT_GROUP_MEMBERS);
    // The store's record set (RecordSet): rows of texts.
    const auto* rows = reinterpret_cast<const std::vector<std::vector<CString>>*>(wParam);
    if (rows == nullptr) return LRESULT{0};
    // A new set replaces the whole list, while a null pointer has already returned above and
    // leaves the old members in place.
    m_Members.clear();
    for (const std::vector<CString>& row : *rows) {
      // The fields are taken by position up to index 7, so a row with fewer than eight has to be
      // skipped whole.
      if (row.size() < 8) continue;
      ChatGroupMember member;
      member.memberType = row[0];
      member.name = row[1];
      member.employeeNumber = row[3];
      member.userId = row[5];
      member.account = row[6];
      member.state = ValidState(std::atoi(row[7].GetString()));
      // The tenth field is optional and gets its own size test. A stopped account overrides the
      // presence just read from index 7.
      if (row.size() > 9 && std::atoi(row[9].GetString()) == define_by_wmk::kAccountStopped) {
        member.state = define_by_wmk::kStateStopped;
      }
      m_Members.push_back(std::move(member));
    }
    Invalidate(FALSE);
    return LRESULT{0};
  });
  OnMessage(WM_GROUP_MEMBER_STATE, [this](WPARAM state, LPARAM lParam) {
    Count(WM_GROUP_MEMBER_STATE);
    if (const CString* key = TextArg(static_cast<WPARAM>(lParam))) {
      if (ChatGroupMember* member = FindMember(*key)) {
        member->state = ValidState(static_cast<int>(state));
        Invalidate(FALSE);
      }
    }
    return LRESULT{0};
  });
  OnMessage(WM_ALL_OFFLINE_CHAT, [this](WPARAM, LPARAM) {
    Count(WM_ALL_OFFLINE_CHAT);
    for (ChatGroupMember& member : m_Members) member.state = define_by_wmk::kStatusOffline;
    m_Init.state = define_by_wmk::kStatusOffline;
    Invalidate(FALSE);
    return LRESULT{0};
  });
  OnMessage(WM_GROUP_MEMBER_JOINED, [this](WPARAM wParam, LPARAM) {
    Count(WM_GROUP_MEMBER_JOINED);
    const auto* item = reinterpret_cast<const define_by_wmk::GroupListItem*>(wParam);
    if (item == nullptr || m_nType != ShowEstrivel::kGroupChat) return LRESULT{0};
    // A repeated join adds no second row, though the note below appears each time.
    if (FindMember(item->companyKey + "?" + item->personId) == nullptr) {
      ChatGroupMember member;
      // DrawMemberList gives a title only to types "0" and "1", so "2" shows as an ordinary
      // member.
      member.memberType = "2";
      member.name = item->name;
      member.employeeNumber = item->employeeNumber;
      member.userId = item->personId;
      member.account = item->companyKey;
      member.state = ValidState(item->presence);
      m_Members.push_back(std::move(member));
    }
    Note(item->name + GBK(" 加入了本群"));
    Invalidate(FALSE);
    return LRESULT{0};
  });
  OnMessage(WM_GROUP_MEMBER_CHANGED, [this](WPARAM wParam, LPARAM) {
    Count(WM_GROUP_MEMBER_CHANGED);
    const CString* key = TextArg(wParam);
    if (key == nullptr || m_nType != ShowEstrivel::kGroupChat) return LRESULT{0};
    if (ChatGroupMember* member = FindMember(*key)) {
      // Copied before the erase, which moves later members down and leaves `member` pointing at
      // someone else or past the end.
      const CString name = member->name;
      // The pointer's distance from data() is the index: the third member lies at data() + 2, so
      // begin() + 2 is erased.
      m_Members.erase(m_Members.begin() + (member - m_Members.data()));
      Note(name + GBK(" 已退出本群"));
      Invalidate(FALSE);
    }
    return LRESULT{0};
  });
  OnMessage(WM_GROUP_MEMBERS_SET, [this](WPARAM wParam, LPARAM lParam) {
    Count(WM_GROUP_MEMBERS_SET);
    const CString* id = TextArg(wParam);
    const CString* memberType = TextArg(static_cast<WPARAM>(lParam));
    if (id == nullptr || memberType == nullptr) return LRESULT{0};
    // The message carries an id without a company, so the loop runs to the end and changes every
    // member with that id instead of stopping at the first.
    for (ChatGroupMember& member : m_Members) {
      if (SameId(member.userId, *id)) member.memberType = *memberType;
    }
    Invalidate(FALSE);
    return LRESULT{0};
  });
  OnMessage(WM_GROUP_CLOSING, [this](WPARAM, LPARAM) {
    Count(WM_GROUP_CLOSING);
    // CloseWnd reads this flag and then closes without asking about running tasks.
    m_bGroupClosing = true;
    Note(GBK("本群已解散"));
    return LRESULT{0};
  });
  OnMessage(WM_TRANS_FILE, [this](WPARAM wParam, LPARAM lParam) {
    Count(WM_TRANS_FILE);
    // The event text belongs to the file-transfer library and outlives
    // the posted message; its first two characters are the event code.
    const auto* event = reinterpret_cast<const std::string*>(wParam);
    if (event == nullptr) return LRESULT{0};
    // An event starting "07" gives 7 and an empty text gives 0, since substr at position 0 is
    // valid even on an empty string.
    const int code = std::atoi(event->substr(0, 2).c_str());
    m_FileEvents.push_back(code);
    OnFileEvent(*event, reinterpret_cast<TransFile*>(lParam));
    return LRESULT{0};
  });
  OnMessage(WM_OFFLINE_FILE, [this](WPARAM wParam, LPARAM) {
    Count(WM_OFFLINE_FILE);
    if (const CString* offer = TextArg(wParam)) OnOfflineOffer(*offer);
    return LRESULT{0};
  });
  OnMessage(WM_TWO_VIDEO_START, [this](WPARAM wParam, LPARAM) {
    Count(WM_TWO_VIDEO_START);
    Note(GBK("对方邀请您进行视频通话"));
    OnInvitation(reinterpret_cast<const char*>(wParam), true);
    return LRESULT{0};
  });
  OnMessage(WM_TWO_VOICE_START, [this](WPARAM wParam, LPARAM) {
    Count(WM_TWO_VOICE_START);
    Note(GBK("对方邀请您进行语音通话"));
    OnInvitation(reinterpret_cast<const char*>(wParam), false);
    return LRESULT{0};
  });
  OnMessage(WM_MULTI_VIDEO_START, [this](WPARAM wParam, LPARAM) {
    Count(WM_MULTI_VIDEO_START);
    Note(GBK("收到多人语音邀请"));
    if (const CString* invitation = TextArg(wParam)) OnGroupCallInvitation(*invitation);
    return LRESULT{0};
  });
  OnMessage(WM_MULTI_VOICE_ANSWER, [this](WPARAM wParam, LPARAM) {
    Count(WM_MULTI_VOICE_ANSWER);
    if (const char* control = reinterpret_cast<const char*>(wParam)) OnGroupCallControl(control);
    return LRESULT{0};
  });
  OnMessage(WM_MEDIA_MODE, [this](WPARAM voice, LPARAM) {
    Count(WM_MEDIA_MODE);
    // Only an invitation still waiting for an answer is cleared; a call in another state goes on.
    if (m_CallState == CallState::kInvited) ClearCall(false);
    if (m_nType == ShowEstrivel::kGroupChat) {
      // The group's voice call an old invitation asked to is over.
      Note(GBK("多人语音已结束，无法加入"));
    } else {
      Note(voice == 1 ? GBK("对方已取消语音通话邀请") : GBK("对方已取消视频邀请"));
    }
    return LRESULT{0};
  });
  OnMessage(WM_TWO_MEDIA_AGREED, [this](WPARAM wParam, LPARAM) {
    Count(WM_TWO_MEDIA_AGREED);
    OnCallAgreed(TextArg(wParam));
    return LRESULT{0};
  });
  OnMessage(WM_TWO_MEDIA_REFUSED, [this](WPARAM wParam, LPARAM) {
    Count(WM_TWO_MEDIA_REFUSED);
    OnCallRefused(TextArg(wParam));
    return LRESULT{0};
  });
  OnMessage(WM_DEAL_CHAT_TEXT, [this](WPARAM wParam, LPARAM) {
    Count(WM_DEAL_CHAT_TEXT);
    if (const CString* key = TextArg(wParam)) {
      // From here on GetSendKey returns this key and HasReceiver is true, so a company's window
      // can send. The name is the stored one, or the account when the store has none.
      m_strDealPeerKey = *key;
      m_strDealPeerName = StoredPersonName(m_pDb, *key);
    }
    Invalidate(FALSE);
    return LRESULT{0};
  });
  // A text of this window's that the server sent back: it reached nobody.
  OnMessage(WM_CHAT_TEXT_RETURNED, [this](WPARAM, LPARAM) {
    Count(WM_CHAT_TEXT_RETURNED);
    Note(GBK("消息发送失败: 对方无法接收"));
    return LRESULT{0};
  });
  OnMessage(WM_CHAT_WINDOW_724, [this](WPARAM, LPARAM) {
    Count(WM_CHAT_WINDOW_724);
    Note(GBK("合作单位的联系人已变更"));
    return LRESULT{0};
  });
  OnMessage(WM_CHAT_QUERY_ROWS, [this](WPARAM wParam, LPARAM) {
    Count(WM_CHAT_QUERY_ROWS);
    // The rows are copied, so the sender's vector is not needed after the message.
    if (const auto* rows = reinterpret_cast<const std::vector<ReplyRow>*>(wParam)) m_QueryRows = *rows;
    return LRESULT{0};
  });
  OnMessage(WM_CHAT_QUERY_ROW, [this](WPARAM wParam, LPARAM) {
    Count(WM_CHAT_QUERY_ROW);
    if (const CString* row = TextArg(wParam)) m_strQueryRow = *row;
    return LRESULT{0};
  });
  // `counted` is captured by value because the handlers run long after the loop variable is gone.
  // These messages have no effect here beyond the count.
  for (UINT counted : {WM_HOTKEY_SCREEN_CUT, WM_CHAT_WINDOW_FWD_625, WM_CHAT_WINDOW_FWD_626,
                       WM_CHAT_WINDOW_FWD_627}) {
    OnMessage(counted, [this, counted](WPARAM, LPARAM) {
      Count(counted);
      return LRESULT{0};
    });
  }
}

// ---- initial data -----------------------------------------------------------

void BaseEstrivel::TakeInit(LPARAM selector, WPARAM value) {
  // Formed for every selector but only dereferenced for those that carry a text. For kInitState
  // the value is a plain number, and reading through it would access a meaningless address.
  const CString* text = TextArg(value);
  auto copyText = [text](CString& into) {
    // A null pointer keeps the old value, while an empty text replaces it.
    if (text != nullptr) into = *text;
  };
  switch (selector) {
    case kInitSelfInfo:
      if (const auto* self = reinterpret_cast<const define_by_wmk::UserSelfInfo*>(value)) {
        m_Init.selfName = self->name;
        m_Init.selfAccount = self->account;
        m_Init.selfUserId = self->userId;
        m_Init.selfEmployeeNumber = self->employeeNumber;
        // IsSelf answers false until this is set, so messages shown before the self data arrives
        // appear as somebody else's.
        m_Init.hasSelf = true;
        m_History.SetPictureFolder(estrivel::MessageImageFolder(self->account, self->employeeNumber));
      }
      break;
    case kInitLogo:
      copyText(m_Init.logo);
      break;
    case kInitTitle:
      copyText(m_Init.title);
      // An empty title is stored but leaves the caption as it is.
      if (text != nullptr && !text->IsEmpty() && m_hWnd != nullptr) SetWindowText(*text);
      break;
    case kInitName:
      copyText(m_Init.name);
      break;
    case kInitPhone:
      copyText(m_Init.phone);
      break;
    case kInitMobile:
      copyText(m_Init.mobile);
      break;
    case kInitEmail:
      copyText(m_Init.email);
      break;
    case kInitState:
      m_Init.state = ValidState(static_cast<int>(value));
      break;
    case kInitChatFont:
      if (const auto* font = reinterpret_cast<const CHARFORMATA*>(value)) {
        // GetChatFont takes the same lock, so a reader on another thread cannot see a font that is
        // half written.
        std::lock_guard<std::mutex> hold(m_FontLock);
        m_ChatFont = *font;
        m_Init.hasChatFont = true;
      }
      break;
    case kInitFriends:
      m_Init.hasFriends = value != 0;
      break;
    case kInitNumber:
      if (const auto* number = reinterpret_cast<const int*>(value)) m_Init.number = *number;
      break;
    case kInitSignature:
      copyText(m_Init.signature);
      break;
    case kInitPsTofs:
      m_Init.psTofs = static_cast<int>(value);
      break;
    case kInitPsTfn:
      m_Init.psTfn = static_cast<int>(value);
      break;
    case kInitCutType:
      if (const auto* cut = reinterpret_cast<const int*>(value)) {
        m_Init.cutType = *cut;
        m_Init.hasCutType = true;
      }
      break;
    case kInitDepartment:
      copyText(m_Init.department);
      break;
    case kInitCompany:
      copyText(m_Init.company);
      break;
    case kInitDuty:
      copyText(m_Init.duty);
      break;
    case kInitPsTdfs:
      m_Init.psTdfs = static_cast<int>(value);
      break;
    // Fills the same field as kInitNumber, but here the value is the number itself and there its
    // address. Sending one form under the other selector would store an address or read through a
    // number.
    case kInitNumberValue:
      m_Init.number = static_cast<int>(value);
      break;
    default:
      break;
  }
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

CHARFORMATA BaseEstrivel::GetChatFont() const {
  // The font is returned as a copy, so the lock is held only while copying and callers can keep
  // the result.
  std::lock_guard<std::mutex> hold(m_FontLock);
  return m_ChatFont;
}

int BaseEstrivel::ValidState(int state) {
  // Also a range test on the constants' order. Anything outside online to stopped becomes offline,
  // so the members' state fields hold only values that the drawing code knows.
  return state >= define_by_wmk::kStatusOnline && state <= define_by_wmk::kStateStopped
             ? state
             : define_by_wmk::kStatusOffline;
}

CString BaseEstrivel::StateText(int state) {
  switch (state) {
    case define_by_wmk::kStatusOnline:
      return GBK("在线");
    case define_by_wmk::kStatusBusy:
      return GBK("忙碌");
    case define_by_wmk::kStatusAway:
      return GBK("离开");
    case define_by_wmk::kStatusInvisible:
      return GBK("隐身");
    case define_by_wmk::kStateStopped:
      return GBK("账号已停用");
    default:
      return GBK("离线");
  }
}

int BaseEstrivel::GetOnlineMembers() const {
  // Uses the same test that picks the dark text in DrawMemberList, so the count agrees with the
  // names drawn as present.
  return static_cast<int>(std::count_if(m_Members.begin(), m_Members.end(),
                                        [](const ChatGroupMember& m) { return IsOnline(m.state); }));
}

int BaseEstrivel::ReceivedCount(UINT message) const {
  // Looks up with find, because operator[] would add an entry and cannot be used in a const
  // method.
  auto found = m_Received.find(message);
  return found == m_Received.end() ? 0 : found->second;
}

// ---- showing messages ---------------------------------------------------------

bool BaseEstrivel::IsSelf(const CString& account, const CString& id) const {
  // The account must match exactly, while the ids are compared by user_id::Same so that a
  // shortened id still counts as the user's own.
  if (!m_Init.hasSelf || account != m_Init.selfAccount || id.IsEmpty()) return false;
  return user_id::Same(user_id::FromText(id), m_Init.selfUserId);
}

// The pointer returned leads into m_Members and is good only until that vector changes.
ChatGroupMember* BaseEstrivel::FindMember(const CString& key) {
  const CString account = KeyHead(key);
  const CString id = KeyTail(key);
  // Member rows from the store may name the company by its BOSS number
  // alone, while events name the member by his full account.
  const int suffix = account.Find('#');
  const CString boss = suffix >= 0 ? account.Left(suffix) : account;
  for (ChatGroupMember& member : m_Members) {
    // An event for "1001#2" gives the BOSS number "1001". It matches a row "1001#2" or a row
    // "1001", but not "1001#3", which names another account of the same company.
    const bool sameCompany = member.account == account || (member.account.Find('#') < 0 && member.account == boss);
    if (sameCompany && SameId(member.userId, id)) return &member;
  }
  return nullptr;
}

CString BaseEstrivel::SenderName(const CString& account, const CString& id) const {
  if (IsSelf(account, id) && !m_Init.selfName.IsEmpty()) return m_Init.selfName;
  if (m_nType == ShowEstrivel::kGroupChat) {
    for (const ChatGroupMember& member : m_Members) {
      if (member.account == account && SameId(member.userId, id) && !member.name.IsEmpty()) return member.name;
    }
    // Stops here rather than going on to the window's names, since those name the group and not
    // the one who wrote.
    return account;
  }
  if (m_nType == ShowEstrivel::kPersonChat && !m_Init.name.IsEmpty()) return m_Init.name;
  return account.IsEmpty() ? ShownName() : account;
}

void BaseEstrivel::ShowIncoming(const ChatMsg& msg) {
  // A message without a font of its own is shown in this window's chat font.
  const CHARFORMATA font = estrivel::IsUnsetFont(msg.font) ? GetChatFont() : msg.font;
  m_History.AddMessage(SenderName(msg.senderAccount, msg.senderId), msg.time, msg.message, font,
                       IsSelf(msg.senderAccount, msg.senderId));
}

// ---- sending ----------------------------------------------------------------------

CString BaseEstrivel::GetSendKey() const {
  // A company's window has two keys: its own, under which it was opened and is reported closed,
  // and the peer's, to which texts and pictures go.
  if (m_nType == ShowEstrivel::kGeneralChat && !m_strDealPeerKey.IsEmpty()) return m_strDealPeerKey;
  return m_strKey;
}

void BaseEstrivel::OnInputChanged() {
  if (m_Input.GetWindowTextLength() == 0) {
    // Typing is announced once per text: the first character sends it, later ones do not, and
    // emptying the field arms it again.
    m_bTypingAnnounced = false;
    return;
  }
  if (m_bTypingAnnounced || m_nType == ShowEstrivel::kGeneralChat) return;
  // Set before the main window is looked for, so a window that is gone is not tried again at each
  // keystroke.
  m_bTypingAnnounced = true;
  if (m_hMainWnd == nullptr || !::IsWindow(m_hMainWnd)) return;
  CString key = GetSendKey();
  ::SendMessage(m_hMainWnd, WM_SEND_2431, reinterpret_cast<WPARAM>(&key),
                m_nType == ShowEstrivel::kGroupChat ? kChatGroupText : kChatPersonText);
}

bool BaseEstrivel::HasReceiver() const { return m_nType != ShowEstrivel::kGeneralChat || !m_strDealPeerKey.IsEmpty(); }

bool BaseEstrivel::SendText(const CString& text) {
  // A company's window names a company, not a person: its texts go to the
  // trade peer it was given, and without one to nobody.
  if (!HasReceiver()) {
    Note(GBK("消息发送失败: 没有洽谈对象"));
    return false;
  }
  ChatMsg msg;
  msg.font = GetChatFont();
  msg.time = estrivel::ChatTimeNow();
  msg.senderAccount = m_Init.selfAccount;
  // The id has 64 bits; a plain "%d" would read only part of it.
  msg.senderId.Format("%I64d", m_Init.selfUserId);
  msg.message = text;
  UINT message = WM_SEND_CHAT_TEXT;
  // The type decides the message kind and, for a group, the window message too. Person and company
  // chats share WM_SEND_CHAT_TEXT and differ only in kind and leading number.
  switch (m_nType) {
    case ShowEstrivel::kPersonChat:
      msg.kind = "2";
      break;
    case ShowEstrivel::kGeneralChat: {
      msg.kind = "68";
      CString number;
      number.Format("%d", m_Init.number);
      // With number 0 and text "hi" the message is "0hi". The history below gets `text`, so the
      // writer does not see the number.
      msg.message = number + text;  // the trade number character leads
      break;
    }
    case ShowEstrivel::kGroupChat:
      msg.kind = "52";
      message = WM_SEND_GROUP_TEXT;
      break;
  }
  CString key = GetSendKey();
  // Only -1 from the main window means failure; any other answer, 0 included, counts as sent. The
  // handle tests come first and stop the expression before a send to a dead window.
  const bool sent = m_hMainWnd != nullptr && ::IsWindow(m_hMainWnd) &&
                    ::SendMessage(m_hMainWnd, message, reinterpret_cast<WPARAM>(&msg),
                                  reinterpret_cast<LPARAM>(&key)) != -1;
  if (!sent) {
    Note(GBK("消息发送失败: 未连接到服务器"));
    return false;
  }
  // The writer's own text enters the history only after the main window took it, so a failed one
  // leaves just the note.
  m_History.AddMessage(m_Init.selfName.IsEmpty() ? m_Init.selfAccount : m_Init.selfName, msg.time, text,
                       msg.font, true);
  return true;
}

bool BaseEstrivel::SendTypedText() {
  CString text;
  m_Input.GetWindowText(text);
  CString trimmed = text;
  // Trimming works on a copy and only decides whether there is anything to send; spaces around the
  // words are sent as typed.
  if (trimmed.Trim().IsEmpty()) return false;
  // What the person typed travels, is kept and is shown in its carried form:
  // no mark or tag of it reads as structure or as a picture.
  if (!SendText(wire_text::Carry(text))) return false;
  // Reached only after a successful send, so a text that failed stays in the field for another
  // try.
  m_Input.SetWindowText("");
  m_Input.SetSel(0, 0);
  // Reset here as well as in OnInputChanged, so the next text announces typing even if clearing
  // the field brings no change notice.
  m_bTypingAnnounced = false;
  m_Input.Invalidate();
  return true;
}

bool BaseEstrivel::SendPictures(const std::vector<CString>& paths) {
  if (paths.empty() || m_hMainWnd == nullptr || !::IsWindow(m_hMainWnd)) return false;
  if (!HasReceiver()) {
    Note(GBK("消息发送失败: 没有洽谈对象"));
    return false;
  }
  // The receiver's key leads the list and the paths follow, so files[i + 1] belongs to names[i]:
  // {key, path a, path b} goes with {name a, name b}. Both lists must grow together in the loop.
  std::vector<CString> files = {GetSendKey()};
  std::vector<CString> names;
  for (const CString& path : paths) {
    const CString base(platform::fs::SplitPath(path.str()).back());
    const CString name = estrivel::PictureName(base);
    if (name.IsEmpty()) {
      // A name no text could show (longer than 200 bytes, control characters).
      Note(GBK("图片文件名过长或含有控制字符，不能发送: ") + base);
      continue;
    }
    // The name is a field of the picture's packet: one that holds a mark
    // is refused, and nothing of the pictures goes.
    if (typed_field::Refused(this, nullptr, name, GBK("文件名"))) return false;
    // A picture that does not fit is left out alone, and the others still go.
    if (!PictureFits(path, name)) continue;
    files.push_back(path);
    names.push_back(name);
  }
  // With every picture left out, the list holds just the receiver's key and there is nothing to
  // hand over.
  if (names.empty()) return false;
  ::SendMessage(m_hMainWnd, m_nType == ShowEstrivel::kGroupChat ? WM_SEND_GROUP_IMAGE : WM_SEND_CHAT_IMAGE,
                reinterpret_cast<WPARAM>(&files), reinterpret_cast<LPARAM>(&names));
  // A picture the main window could not read or keep is not sent: the
  // person hears so.
  if (files.empty()) {
    for (const CString& name : names) Note(GBK("图片发送失败: ") + name);
  } else if (files.size() < names.size()) {
    // The list now holds the kept copies: three names and two copies mean that one picture failed,
    // without telling which.
    Note(GBK("有图片发送失败"));
  }
  // The main window hands back its copies in the picture folder: the text
  // names each as it was kept and sent, and the history finds it there.
  CString text;
  for (const CString& copy : files) text += estrivel::PictureReference(copy);
  if (text.IsEmpty()) return false;
  // The text follows the pictures and gets its font, time and history entry like a typed one. It
  // does not pass through wire_text::Carry, because its references have to read as pictures. A
  // failure here makes the whole call report false although the pictures were already handed over.
  return SendText(text);
}

// ---- closing ------------------------------------------------------------------------

void BaseEstrivel::CloseWnd() {
  // A second call after the window is gone does nothing.
  if (m_hWnd == nullptr) return;
  const int busy = ShowEstrivel().JudgeHasTasks(this);
  // The question comes only when a task runs, the tip setting is not 0 and the group is not
  // dissolved.
  if (busy != 0 && ShowEstrivel::GetTipWay() != 0 && !m_bGroupClosing) {
    const char* question = busy == ShowEstrivel::kTaskFileTransfer ? GBK("正在传输文件, 是否关闭窗口?")
                           : busy == ShowEstrivel::kTaskTopic      ? GBK("正在进行主题讨论, 是否关闭窗口?")
                                                                   : GBK("正在进行语音或者视频, 是否关闭窗口?");
    // Any answer but OK leaves before StopTransfers, so the running files go on untouched.
    if (MessageBox(question, GBK("提示"), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  }
  // The window's files on their way stop with it, and their peers hear so.
  StopTransfers();
  // Must stay the last statement: it leads to PostNcDestroy, which may delete this object.
  DestroyWindow();
}

// Sends the window's own close command through the same question and cleanup as the close button.
void BaseEstrivel::OnClose() { CloseWnd(); }

void BaseEstrivel::OnDestroy() {
  // A call of the window ends with it, and the person hears so.
  if (m_CallState != CallState::kNone) ClearCall(true);
  if (!m_bClosedReported) {
    // Set before the send, so that closing again from within the main window's handler cannot
    // report twice.
    m_bClosedReported = true;
    if (m_hMainWnd != nullptr && ::IsWindow(m_hMainWnd)) {
      // The key the window was opened under, not GetSendKey, whose result changes when a company's
      // window gets a peer.
      CString key = m_strKey;
      ::SendMessage(m_hMainWnd, WM_CHAT_WINDOW_CLOSED, reinterpret_cast<WPARAM>(&key), 0);
    }
  }
  // Comes after the report, so the window is still registered while the main window handles it.
  ShowEstrivel::Unregister(this);
  ZqBaseDlg::OnDestroy();
}

void BaseEstrivel::PostNcDestroy() {
  // The last call the window makes on the object. With the flag set the object must come from new,
  // and nobody may use its pointer afterwards.
  if (m_bAutoDelete) delete this;
}

// ---- keys -------------------------------------------------------------------------------

BOOL BaseEstrivel::PreTranslateMessage(MSG* msg) {
  // FALSE lets the key travel on to the edit field without the dialog's own handling, which could
  // take Enter for a default button. TRUE swallows it for the window's other controls.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    // The edit field decides what Enter does; elsewhere it does nothing.
    return msg->hwnd == m_Input.m_hWnd ? FALSE : TRUE;
  }
  return ZqBaseDlg::PreTranslateMessage(msg);
}

// ---- layout and painting -------------------------------------------------------------------

void BaseEstrivel::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  Layout();
}

void BaseEstrivel::Layout() {
  // Size messages also come during creation, before OnInitDialog has made the controls.
  if (m_History.m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  const int top = m_nCaptionHeight + kHeaderHeight + 4;
  const int mainRight = client.right - kMargin - kSideWidth - 6;
  // Heights are worked out from the bottom up and the history takes what is left. With a client
  // bottom of 500 the buttons start at 466, the edit field at 388 and the strip at 363, and the
  // history ends at 360.
  const int buttonsTop = client.bottom - kMargin - kButtonHeight;
  const int inputTop = buttonsTop - 6 - kInputHeight;
  const int stripTop = inputTop - 1 - kStripHeight;
  const int historyBottom = stripTop - 3;
  // The controls sit one pixel inside their areas, which leaves room for the frames that DrawWnd
  // puts around them.
  m_History.MoveWindow(kMargin + 1, top + 1, mainRight - kMargin - 2, historyBottom - top - 2);
  m_Input.MoveWindow(kMargin + 1, inputTop, mainRight - kMargin - 2, kInputHeight - 1);
  m_SendButton.MoveWindow(mainRight - 76, buttonsTop, 76, kButtonHeight);
  // Placed from the right: the send button takes the last 76 pixels, then come a gap of 8 and 70
  // for this one.
  m_CloseButton.MoveWindow(mainRight - 76 - 8 - 70, buttonsTop, 70, kButtonHeight);
  const CRect side(client.right - kMargin - kSideWidth, top - 1, client.right - kMargin, client.bottom - kMargin);
  LayoutTools(client, side);
}

CString BaseEstrivel::ShownName() const {
  // A person's window tries name, title and key; a group's tries title and key; a company's tries
  // company and key and ignores the title.
  if (m_nType == ShowEstrivel::kPersonChat && !m_Init.name.IsEmpty()) return m_Init.name;
  if (m_nType != ShowEstrivel::kGeneralChat && !m_Init.title.IsEmpty()) return m_Init.title;
  if (m_nType == ShowEstrivel::kGeneralChat && !m_Init.company.IsEmpty()) return m_Init.company;
  return KeyHead(m_strKey);
}

// DrawPersonCard draws these from the top until the space ends, so the order decides which rows a
// low window drops.
std::vector<std::pair<CString, CString>> BaseEstrivel::GetCardRows() const {
  if (m_nType == ShowEstrivel::kGeneralChat) {
    return {{GBK("单位"), ShownName()},
            {GBK("编号"), KeyHead(m_strKey)},
            {GBK("类别"), PartnerKindText(m_Init.number)},
            {GBK("对象"), m_strDealPeerName}};
  }
  return {{GBK("状态"), StateText(m_Init.state)},
          {GBK("电话"), m_Init.phone},
          {GBK("手机"), m_Init.mobile},
          {GBK("邮箱"), m_Init.email},
          {GBK("单位"), m_Init.company},
          {GBK("部门"), m_Init.department},
          {GBK("职务"), m_Init.duty}};
}

void BaseEstrivel::DrawWnd(CDC& dc, const CRect& rect) {
  // Painting can come before the controls exist, and everything below is measured from them.
  if (m_History.m_hWnd == nullptr) return;
  dc.SetBkMode(TRANSPARENT);
  const CRect band(kMargin, m_nCaptionHeight, rect.right - kMargin, m_nCaptionHeight + kHeaderHeight);
  if (m_nType == ShowEstrivel::kGroupChat) {
    DrawGroupHeader(dc, band);
  } else {
    DrawPersonHeader(dc, band);
  }

  // Frames around the history and the edit field, and the font strip.
  CBrush frame(kFrameColour);
  CRect history;
  m_History.GetWindowRect(&history);
  ScreenToClient(&history);
  history.InflateRect(1, 1);
  dc.FrameRect(&history, &frame);
  CRect input;
  m_Input.GetWindowRect(&input);
  ScreenToClient(&input);
  // Taken from the edit field before it is inflated. A field top of 388 gives 363 to 388, the
  // strip top that Layout reckoned with.
  CRect strip(input.left - 1, input.top - 1 - kStripHeight, input.right + 1, input.top);
  DrawFontStrip(dc, strip);
  input.InflateRect(1, 1);
  // The field's frame starts on the strip's last pixel row, so the two frames share one line
  // instead of drawing it double.
  input.top = strip.bottom - 1;
  dc.FrameRect(&strip, &frame);
  dc.FrameRect(&input, &frame);

  // The send-key hint beside the buttons.
  CRect close;
  m_CloseButton.GetWindowRect(&close);
  ScreenToClient(&close);
  CRect hint(kMargin, close.top, close.left - 8, close.bottom);
  {
    ScopedSelect use_font(dc, GetFont());
    dc.SetTextColor(kGreyText);
    dc.DrawText(CString(m_bSendFlag ? GBK("按Enter键发送消息") : GBK("按Ctrl+Enter键发送消息")), &hint, kOneLine);
  }

  CRect side(rect.right - kMargin - kSideWidth, history.top, rect.right - kMargin, rect.bottom - kMargin);
  // The transfer list and a file offered take the lower part of the column.
  if (m_pTransList != nullptr && m_pTransList->IsWindowVisible()) {
    CRect list;
    m_pTransList->GetWindowRect(&list);
    ScreenToClient(&list);
    if (!m_FileOffers.empty()) {
      // Without an accept button the text may use the space down to the end of the column; with
      // one it keeps to the 18 pixels above it. Only the first waiting offer is named.
      CRect offer(side.left, list.bottom + 2, side.right, m_AcceptFileButton.m_hWnd != nullptr ? list.bottom + 20 : side.bottom);
      ScopedSelect use_font(dc, GetFont());
      dc.SetTextColor(kDarkText);
      const TransFile::View view = m_FileOffers.front()->Snapshot();
      dc.DrawText(GBK("对方发送: ") + CString(view.name.c_str()), &offer, kOneLine);
    }
    // Shortened only now, because the offer's rectangle above still needed the full column's
    // bottom.
    side.bottom = list.top - 4;
  }
  dc.FillSolidRect(&side, kSideBack);
  if (m_nType == ShowEstrivel::kGroupChat) {
    DrawMemberList(dc, side);
  } else {
    DrawPersonCard(dc, side);
  }
  dc.FrameRect(&side, &frame);
}

void BaseEstrivel::DrawPersonHeader(CDC& dc, const CRect& band) {
  const bool general = m_nType == ShowEstrivel::kGeneralChat;
  const CString name = ShownName();
  CRect avatar(band.left + 4, band.top + 5, band.left + 44, band.top + 45);
  DrawBox(dc, avatar, general ? kRoleColour : StateColour(m_Init.state),
          general ? CString(GBK("企")) : FirstChar(name), m_GlyphFont);

  ScopedSelect use_name_font(dc, m_NameFont);
  dc.SetTextColor(kDarkText);
  // The tools take the right of the band.
  const int textRight = m_HistoryButton.m_hWnd != nullptr ? band.right - 4 * 52 : band.right;
  CRect nameRect(avatar.right + 10, band.top + 6, textRight, band.top + 24);
  // Measured while the bold font is still selected; the plain font would give another width and
  // the state would overlap the name or stand too far off.
  const int nameWidth = dc.GetTextExtent(name).cx;
  dc.DrawText(name, &nameRect, kOneLine);
  // Needs no undoing of its own: when use_name_font ends, it puts back the font that was there
  // before both.
  dc.SelectObject(&GetFont());
  CString second;
  if (general) {
    second = m_strDealPeerKey.IsEmpty() ? CString(GBK("商务洽谈")) : GBK("洽谈对象: ") + m_strDealPeerName;
  } else {
    CRect stateRect(nameRect.left + nameWidth + 8, nameRect.top, textRight, nameRect.bottom);
    dc.SetTextColor(StateColour(m_Init.state));
    dc.DrawText("[" + StateText(m_Init.state) + "]", &stateRect, kOneLine);
    second = m_Init.signature;
    // The second line shows the signature, else the company, else the department.
    if (second.IsEmpty()) second = m_Init.company.IsEmpty() ? m_Init.department : m_Init.company;
  }
  dc.SetTextColor(kGreyText);
  CRect secondRect(nameRect.left, band.top + 27, textRight, band.top + 45);
  dc.DrawText(second, &secondRect, kOneLine);
}

void BaseEstrivel::DrawGroupHeader(CDC& dc, const CRect& band) {
  CRect avatar(band.left + 4, band.top + 5, band.left + 44, band.top + 45);
  DrawBox(dc, avatar, kGroupBox, GBK("群"), m_GlyphFont);
  ScopedSelect use_name_font(dc, m_NameFont);
  dc.SetTextColor(kDarkText);
  CRect nameRect(avatar.right + 10, band.top + 6, band.right, band.top + 24);
  dc.DrawText(ShownName(), &nameRect, kOneLine);
  dc.SelectObject(&GetFont());
  dc.SetTextColor(kGreyText);
  CString count;
  // The cast is needed because Format reads an int for %d, and size_t can be wider.
  count.Format(GBK("成员 %d 人, 在线 %d 人"), static_cast<int>(m_Members.size()), GetOnlineMembers());
  CRect countRect(nameRect.left, band.top + 27, band.right, band.top + 45);
  dc.DrawText(count, &countRect, kOneLine);
}

void BaseEstrivel::DrawPersonCard(CDC& dc, const CRect& side) {
  CRect title(side.left, side.top, side.right, side.top + 24);
  DrawChildTitle(dc, title, m_nType == ShowEstrivel::kGeneralChat ? CString(GBK("洽谈信息")) : CString(GBK("个人资料")),
                 kTitleBack, m_crTitle);
  const std::vector<std::pair<CString, CString>> rows = GetCardRows();
  ScopedSelect use_font(dc, GetFont());
  int y = title.bottom + 8;
  for (const auto& [label, value] : rows) {
    // Rows start 32 pixels below the column's top and follow every 22. One that would cross the
    // bottom ends the card.
    if (y + kRowHeight > side.bottom) break;
    CRect labelRect(side.left + 10, y, side.left + 46, y + kRowHeight);
    dc.SetTextColor(kGreyText);
    dc.DrawText(label + GBK("："), &labelRect, kOneLine);
    CRect valueRect(labelRect.right, y, side.right - 6, y + kRowHeight);
    // The state row is known by its label alone, so the label here and the one in GetCardRows must
    // stay the same text.
    dc.SetTextColor(label == GBK("状态") ? StateColour(m_Init.state) : kDarkText);
    dc.DrawText(value.IsEmpty() ? CString("-") : value, &valueRect, kOneLine);
    y += kRowHeight + 2;
  }
  // Needs room for the heading and at least one line of text, and is left out otherwise.
  if (m_nType == ShowEstrivel::kPersonChat && !m_Init.signature.IsEmpty() && y + 2 * kRowHeight < side.bottom) {
    y += 6;
    CRect label(side.left + 10, y, side.right - 6, y + kRowHeight);
    dc.SetTextColor(kGreyText);
    dc.DrawText(CString(GBK("个性签名：")), &label, kOneLine);
    CRect text(side.left + 10, y + kRowHeight, side.right - 6, side.bottom - 6);
    dc.SetTextColor(kDarkText);
    dc.DrawText(m_Init.signature, &text, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  }
}

void BaseEstrivel::DrawMemberList(CDC& dc, const CRect& side) {
  CString caption;
  caption.Format(GBK("群成员 (%d/%d)"), GetOnlineMembers(), static_cast<int>(m_Members.size()));
  CRect title(side.left, side.top, side.right, side.top + 24);
  DrawChildTitle(dc, title, caption, kTitleBack, m_crTitle);
  ScopedSelect use_font(dc, GetFont());
  int y = title.bottom + 4;
  // One row is held back for the line with the remaining count: 200 free pixels hold ten rows but
  // give nine members. The max keeps a very low column from yielding a negative number.
  const int rows = std::max(0, (side.bottom - y - kRowHeight) / kRowHeight);
  int shown = 0;
  for (const ChatGroupMember& member : m_Members) {
    if (shown == rows && static_cast<int>(m_Members.size()) > rows) break;
    DrawDot(dc, side.left + 10, y + 6, StateColour(member.state));
    CString role;
    if (member.memberType == "0") role = GBK("群主");
    if (member.memberType == "1") role = GBK("管理员");
    int right = side.right - 6;
    if (!role.IsEmpty()) {
      CRect roleRect(right - 40, y, right, y + kRowHeight);
      dc.SetTextColor(kRoleColour);
      dc.DrawText(role, &roleRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      // The title's 40 pixels and a gap of 4 are taken from the name; a member without a title
      // gets the full width.
      right -= 44;
    }
    CRect nameRect(side.left + 26, y, right, y + kRowHeight);
    dc.SetTextColor(IsOnline(member.state) ? kDarkText : kGreyText);
    CString name = member.name.IsEmpty() ? member.account : member.name;
    if (member.state == define_by_wmk::kStateStopped) name += GBK("(已停用)");
    dc.DrawText(name, &nameRect, kOneLine);
    y += kRowHeight;
    ++shown;
  }
  // Ten members with room for nine leave one hidden, and the line goes in the row held back for
  // it.
  const int hidden = static_cast<int>(m_Members.size()) - shown;
  if (hidden > 0) {
    CString more;
    more.Format(GBK("还有 %d 人..."), hidden);
    CRect moreRect(side.left + 10, y, side.right - 6, y + kRowHeight);
    dc.SetTextColor(kGreyText);
    dc.DrawText(more, &moreRect, kOneLine);
  }
}

void BaseEstrivel::DrawFontStrip(CDC& dc, const CRect& strip) {
  dc.FillSolidRect(&strip, kStripBack);
  const CHARFORMATA font = GetChatFont();
  const LOGFONT lf = estrivel::LogFontOf(font, estrivel::DefaultChatFont());
  CString label;
  // The height is in twips, twenty to a point, with 180 (9 points) standing in for an unset one.
  // Adding 10 before dividing rounds to the nearest: 200 gives 10 and 210 gives 11.
  const LONG twips = estrivel::IsUnsetFont(font) || font.yHeight <= 0 ? 180 : font.yHeight;
  label.Format(GBK("字体: %s  %d号"), lf.lfFaceName, static_cast<int>((twips + 10) / 20));
  // Declared before use_font on purpose: destruction runs in reverse, so the old font is back in
  // the device context before this one is deleted.
  CFont sample;
  sample.CreateFontIndirect(&lf);
  ScopedSelect use_font(dc, GetFont());
  dc.SetTextColor(kGreyText);
  CRect text(strip.left + 8, strip.top, strip.right - 60, strip.bottom);
  dc.DrawText(label, &text, kOneLine);
  dc.SelectObject(&sample);
  dc.SetTextColor(estrivel::TextColourOf(font, estrivel::DefaultChatFont()));
  CRect sampleRect(strip.right - 60, strip.top, strip.right - 8, strip.bottom);
  dc.DrawText(CString(GBK("示例")), &sampleRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
