// IServerLink: what the start-up needs of a link to a server (the update
// check's link and the login dialog's report link): connect, send a packed
// packet, close, and the thread that receives.
//
// A link posts each packet it receives to its receiving thread as the
// thread message WM_USER + command with the new heap MsgPacket in wParam
// (the receiver deletes it), and the loss of the connection as
// WM_USER + MSG_USER_LINKLOST with an empty heap MsgPacket and lParam 1.
//
// Links come from the process-wide factory: the client program installs
// the one that makes its transport links; tests install fakes. Without a
// factory no link can be made, which reads as a connection failure.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "protocol/command_codes.h"
#include "protocol/msg_packet.h"
#include "platform/afx.h"

using protocol::MSG_USER_CHECKUPDATE;
using protocol::MSG_USER_LINKLOST;
using protocol::MSG_USER_UPDATEREPORT;

// Whether the peer's transport acknowledged one message: set once it has.
// A connection that is lost or closed first leaves it unset for good.
struct SendReceipt {
  std::atomic<bool> acknowledged{false};
};

class IServerLink {
 public:
  virtual ~IServerLink() = default;
  // Set before connecting; the thread lives as long as the link can deliver.
  virtual void SetNotifyThread(CWinThread* thread) = 0;
  // Blocks until the connection is made, refused or timed out.
  virtual bool Connect(const char* host, WORD port) = 0;
  // Nonzero when the bytes were accepted for sending.
  virtual int Send(const char* data, int len) = 0;
  // As Send; when the bytes were accepted, *receipt tells later whether
  // they arrived, else it is null. A link that cannot tell marks them
  // arrived at once.
  virtual int SendWithReceipt(const char* data, int len, std::shared_ptr<SendReceipt>* receipt) {
    const int sent = Send(data, len);
    if (receipt != nullptr) {
      *receipt = sent != 0 ? std::make_shared<SendReceipt>() : nullptr;
      if (sent != 0) (*receipt)->acknowledged.store(true);
    }
    return sent;
  }
  // Closing a closed link does nothing.
  virtual void Close() = 0;
};

using ServerLinkFactory = std::function<std::unique_ptr<IServerLink>()>;
void SetServerLinkFactory(ServerLinkFactory factory);
// A new link, or null when no factory is installed.
std::unique_ptr<IServerLink> CreateServerLink();

// The port a link connects to for a port text: the low 16 bits of the
// number ("70000" gives 4464); 0 for a text without digits.
WORD PortFromText(const CString& text);

// Packs and sends one packet without sender or receiver (sender id -1,
// receiver id -1) and the body text; false when it could not be sent.
bool SendAnonymousPacket(IServerLink& link, WORD command, const CString& body);

// Whether a link's receiving thread may act on a packet it received as
// coming from the sender its header names (protocol::HeaderFitsCode: a
// packet of one of the server's own codes must name no sender, an answer
// only the server makes no sender or the user himself, by his account and
// his id as a header carries it). When not, one line naming the link, the
// code and the sender goes to the standard error, and the caller drops the
// packet.
bool ReceivedSenderFits(const char* link, UINT code, const MsgPacket& packet, const CString& ownAccount,
                        LONG ownHeaderId);
