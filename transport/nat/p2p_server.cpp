/*
 * Introduces pairs of clients to each other by recording where their Logins come from. The UDP
 * layer delivers datagrams to OnRecv and ticks to OnTimer; both work on users_, which has no lock
 * and relies on running on that layer's worker thread. A Login creates or updates the record of
 * its key, then looks for the reversed key, and when that exists both sides are sent Notifies.
 * Records leave through a Logout or when they get too old.
 */
#include "transport/nat/p2p_server.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <string>

#include "transport/kit/clock.h"
#include "transport/kit/ref.h"
#include "transport/vrt_settings.h"

#include "platform/fs/fs.h"
#include "platform/settings.h"

namespace {

std::string ServerLogPath() {
  constexpr const char* kDefault = "c://p2pserver.log";
  return platform::fs::ToNative(platform::settings::Value("p2p_server_log", kDefault));
}

bool Usable(const sockaddr_in& a) { return a.sin_addr.s_addr != 0 && a.sin_port != 0; }

}  // namespace

CVrtP2pServer* CVrtP2pServer::Create() { return new CVrtP2pServer(); }

CVrtP2pServer::CVrtP2pServer() {
  SetLogFile(1, ServerLogPath().c_str());
  udp_.SetSink(this);
  udp_.SetTimerSink(this);
}

CVrtP2pServer::~CVrtP2pServer() {
  // The worker's callbacks use users_, so it has to stop before the map is cleared.
  udp_.Stop();
  users_.clear();
}

int CVrtP2pServer::Start(const char* ip, int port) {
  if (!udp_.Bind(ip, port)) {
    udp_.Stop();
    return 0;
  }
  // The second port is the first plus one; with an ephemeral first port
  // that is the port the system picked, plus one.
  sockaddr_in bound{};
  udp_.GetLocalAddr(&bound);
  int second = (port != 0 ? port : ntohs(bound.sin_port)) + 1;
  udp_.AddBind(ip, second);
  return 1;
}

// The object deletes itself, so it must come from Create and must not be used after this call.
void CVrtP2pServer::Destroy() {
  udp_.Stop();
  delete this;
}

int CVrtP2pServer::AddPort(const char* ip, int port) { return udp_.AddBind(ip, port); }

void CVrtP2pServer::OnRecv(CVrtBuff* b) {
  int len = b->GetSize();
  // Ensures that both the flag byte and the command byte lie inside the datagram before they are
  // read.
  if (len <= p2pwire::kCommandOffset) return;
  if ((b->Bytes()[0] & vrtwire::kP2pFlag) == 0) return;
  switch (p2pwire::Command(b->Bytes(), len)) {
    case p2pwire::kCmdLogin:
      OnLogin(b);
      break;
    case p2pwire::kCmdLogout:
      OnLogout(b);
      break;
    default:
      break;
  }
}

void CVrtP2pServer::OnLogin(const CVrtBuff* b) {
  p2pwire::Login login;
  if (!p2pwire::DecodeLogin(b->Bytes(), b->GetSize(), &login)) return;
  const sockaddr_in& source = b->source;
  DWORD now = VrtNow();
  P2pUserRecord* u = nullptr;
  auto it = users_.find(login.key);
  if (it != users_.end()) {
    u = it->second.get();
    u->local = login.local;
    // The socket of the first Login is the reference. A client logs in to two ports, so its other
    // Login arrives on another socket and fills public2, which differs from public1 if the NAT
    // maps each destination separately.
    if (b->socket == u->socket)
      u->public1 = source;
    else
      u->public2 = source;
  } else {
    auto record = std::make_unique<P2pUserRecord>();
    record->key = login.key;
    record->extra = login.extra;
    record->local = login.local;
    record->public1 = source;
    record->lastSeen = now;
    record->socket = b->socket;
    u = record.get();
    users_[login.key] = std::move(record);
    WriteLog("new client sid:%s-W:%s-L:%s\r\n", u->key.c_str(), AddrText(u->public1).c_str(),
             AddrText(u->local).c_str());
  }
  // Sent for every Login that decodes, whether or not the peer is known.
  udp_.SendRaw(b->socket, &source, "1", 1);

  auto peer = users_.find(ReversePairKey(u->key));
  // Until the other side logs in there is nobody to announce. Afterwards each further Login from
  // either side sends the Notifies again, which makes up for lost ones.
  if (peer == users_.end()) return;
  P2pUserRecord* p = peer->second.get();
  u->paired = 1;
  p->paired = 1;
  SendNotify(*u, *p);
  SendNotify(*p, *u);
  // Besides creation, only a Login that finds its peer renews lastSeen, and it does so for both
  // records.
  u->lastSeen = now;
  p->lastSeen = now;
}

void CVrtP2pServer::SendTo(CSubUdp* socket, const sockaddr_in& to, CVrtBuff* b) {
  // public2 stays zero until a Login arrives on a second socket, and the Notify meant for it is
  // dropped here.
  if (!Usable(to)) return;
  b->destination = to;
  udp_.Send(socket, b);
}

void CVrtP2pServer::SendNotify(const P2pUserRecord& u, const P2pUserRecord& p) {
  p2pwire::Notify n;
  n.key = u.key;
  n.peerPublic = p.public1;
  n.peerLocal = p.local;
  // Only the IP is compared, not the port. A 1 makes the client skip its port spray.
  n.sameNat = p.public1.sin_addr.s_addr == u.public1.sin_addr.s_addr ? 1 : 0;
  CRefPtr<CVrtBuff> first(NewVrtBuff());
  p2pwire::EncodeNotify(first.get(), n);
  SendTo(u.socket, u.public1, first.get());
  // The second copy differs only in the peer's public address (58-73).
  n.peerPublic = p.public2;
  CRefPtr<CVrtBuff> second(NewVrtBuff());
  p2pwire::EncodeNotify(second.get(), n);
  SendTo(u.socket, u.public2, second.get());
  WriteLog("Notify USR:%s:%s:%s p2p to USR%s:%s:%s\r\n", u.key.c_str(), AddrText(u.public1).c_str(),
           AddrText(u.local).c_str(), p.key.c_str(), AddrText(p.public1).c_str(),
           AddrText(p.local).c_str());
}

void CVrtP2pServer::OnLogout(const CVrtBuff* b) {
  std::string key;
  if (!p2pwire::DecodeLogout(b->Bytes(), b->GetSize(), &key)) return;
  auto it = users_.find(key);
  if (it != users_.end()) {
    WriteLog("Remove key %s\r\n", key.c_str());
    users_.erase(it);
  }
  WriteLog("Remove user %s\r\n", key.c_str());
}

void CVrtP2pServer::OnTimer() {
  DWORD now = VrtNow();
  DWORD life = VrtTimeoutMs("p2p_record_life", kRecordLifeMs);
  for (auto& entry : users_) {
    P2pUserRecord& r = *entry.second;
    // The difference is taken in 32 bits and read as signed, so it survives a clock wrap: lastSeen
    // 0xFFFFFF00 and now 0x100 give 512 ms. Widening before llabs keeps the most negative int from
    // overflowing.
    long long age = std::llabs(static_cast<long long>(static_cast<int>(now - r.lastSeen)));
    if (age >= static_cast<long long>(life)) r.expired = 1;
  }
  for (auto it = users_.begin(); it != users_.end();) {
    if (it->second->expired) {
      WriteLog("Remove time out %s\r\n", it->first.c_str());
      it = users_.erase(it);
    } else {
      ++it;
    }
  }
}
