/*
 * Pairs clients by mirrored logins and then relays datagrams between their two addresses. OnRecv
 * sorts each datagram into forwarding, ping, probe or login; a login that finds its counterpart
 * notifies both clients and opens both directions in the forwarding table, which Forward consults
 * before sending. The timer ages logins and directions separately, so relaying continues after the
 * logins have expired. These tables have no lock and rely on the layer's single worker thread.
 */
#include "transport/relay/middle_server.h"

#include <arpa/inet.h>

#include <cstring>

#include "transport/kit/clock.h"
#include "transport/kit/ref.h"
#include "transport/vrt_settings.h"

namespace {

ULONGLONG KeyOf(const sockaddr_in& a) { return GetVrtTools()->AddrToKey(&a, 0); }

bool SameHostPort(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

CMiddleServer* CMiddleServer::Create() { return new CMiddleServer(); }

CMiddleServer::CMiddleServer() : lastTimer_(VrtNow()) {
  SetSink(this);
  SetTimerSink(this);
}

// Destroy has usually stopped the layer already, so Stop has to tolerate a second call.
CMiddleServer::~CMiddleServer() {
  // The worker calls into this object: stop it before anything goes away.
  CUdp::Stop();
  pairs_.clear();
}

int CMiddleServer::Start(const char* ip, int port) {
  // The qualified call is needed: Bind is overridden to call Start, so an unqualified call would
  // recurse without end.
  int result = CUdp::Bind(ip, port);
  if (result) {
    sockaddr_in bound{};
    // The bound address is read back because the system picks the port when port is 0.
    GetLocalAddr(&bound);
    NoteOwnAddress(bound);
  }
  return result;
}

int CMiddleServer::AddPort(const char* ip, int port) {
  int result = AddBind(ip, port);
  // With port 0 the chosen port is not known here; OnRecv notes the socket's address when its
  // first datagram arrives.
  if (result && port != 0) {
    sockaddr_in addr{};
    GetVrtTools()->MakeAddr((ip && *ip) ? ip : nullptr, port, &addr);
    NoteOwnAddress(addr);
  }
  return result;
}

// The object must come from Create, and nobody may use it after this call.
void CMiddleServer::Destroy() {
  CUdp::Stop();
  pairs_.clear();
  delete this;
}

void CMiddleServer::NoteOwnAddress(const sockaddr_in& addr) {
  for (const sockaddr_in& own : own_)
    if (SameHostPort(own, addr)) return;
  own_.push_back(addr);
}

// The port must match in each case. A socket bound to the wildcard address matches any host, so
// with port 7000 bound that way every address with port 7000 counts as own. A loopback address
// matches any own socket with its port.
bool CMiddleServer::IsOwnAddress(const sockaddr_in& addr) const {
  DWORD ip = ntohl(addr.sin_addr.s_addr);
  bool loopback = (ip >> 24) == 127;
  for (const sockaddr_in& own : own_) {
    if (own.sin_port != addr.sin_port) continue;
    if (own.sin_addr.s_addr == 0 || own.sin_addr.s_addr == addr.sin_addr.s_addr || loopback)
      return true;
  }
  return false;
}

// Directions are looked up exactly as from and to, so both must have been entered by OnLogin.
bool CMiddleServer::MayForward(const sockaddr_in& from, const sockaddr_in& to) const {
  if (relaywire::ForbiddenDestination(to) || IsOwnAddress(to)) return false;
  return forwards_.count({KeyOf(from), KeyOf(to)}) != 0;
}

void CMiddleServer::OnRecv(CVrtBuff* b) {
  int len = b->GetSize();
  if (len < vrtwire::kHeaderSize) return;
  if (b->socket != nullptr) NoteOwnAddress(b->socket->GetBoundAddr());
  const unsigned char* d = b->Bytes();
  // The relay extension is tested first, so a ping or control datagram travelling between two
  // clients is passed on instead of being answered here.
  if (d[0] & vrtwire::kRelayExt) {
    Forward(b);
    return;
  }
  if (b->GetType() == vrtwire::kPing) {
    AnswerPing(b);
    return;
  }
  if (d[0] & vrtwire::kRelayProbe) {
    // Sent back byte for byte.
    if (len >= relaywire::kProbeSize) SendRaw(b->socket, &b->source, d, len);
    return;
  }
  if (d[0] & vrtwire::kRelayControl) {
    relaywire::Login login;
    if (relaywire::DecodeLogin(d, len, &login)) OnLogin(b, login);
  }
}

void CMiddleServer::Forward(const CVrtBuff* b) {
  DWORD pairValue = 0;
  if (!relaywire::DecodeRelayed(b->Bytes(), b->GetSize(), &forwardAddr_, &pairValue)) return;
  if (!MayForward(b->source, forwardAddr_)) return;
  DWORD now = VrtNow();
  // Using one direction refreshes the other too, so a peer that only receives can still reply
  // after a long one-way transfer.
  forwards_[{KeyOf(b->source), KeyOf(forwardAddr_)}] = now;
  auto back = forwards_.find({KeyOf(forwardAddr_), KeyOf(b->source)});
  if (back != forwards_.end()) back->second = now;
  // Buffers hold the bytes in wire order: the datagram goes on unchanged.
  SendRaw(b->socket, &forwardAddr_, b->Bytes(), b->GetSize());
}

void CMiddleServer::AnswerPing(const CVrtBuff* b) {
  // Only a request (number 0) is answered, so two servers never ping-pong.
  if (b->GetNumber() != 0) return;
  CRefPtr<CVrtBuff> reply(NewVrtBuff());
  reply->Prepare(vrtwire::kHeaderSize);
  std::memcpy(reply->Bytes(), b->Bytes(), vrtwire::kHeaderSize);
  // The number is set after the copy, which would otherwise restore the request's 0.
  reply->SetNumber(1);
  reply->destination = b->source;
  Send(b->socket, reply.get());
}

void CMiddleServer::OnLogin(const CVrtBuff* b, const relaywire::Login& login) {
  const sockaddr_in& source = b->source;
  if (relaywire::ForbiddenDestination(source) || IsOwnAddress(source)) return;
  WORD a = login.ownId;
  WORD bId = login.peerId;
  // The two ends produce mirrored keys: own id 0x1111 with peer 0x2222 is stored under 0x22221111,
  // and the other client's login under 0x11112222, which is the keyP looked up below.
  DWORD keyS = DWORD(bId) << 16 | a;
  DWORD keyP = DWORD(a) << 16 | bId;
  DWORD now = VrtNow();
  auto& slot = pairs_[keyS];
  if (!slot) {
    slot = std::make_unique<RelayPair>();
    slot->socket = b->socket;
  }
  RelayPair* s = slot.get();
  // Each login overwrites the address, so a client whose public address changed is followed; the
  // socket stays that of the first login.
  s->addr = source;
  s->pairValue = login.pairValue;
  s->ownId = a;
  s->lastSeen = now;

  // Two names with the same id would pair a client with itself.
  if (keyP == keyS) return;
  auto peer = pairs_.find(keyP);
  if (peer == pairs_.end()) return;
  RelayPair* p = peer->second.get();
  // Two logins from one address would open a direction from that address to itself.
  if (SameHostPort(s->addr, p->addr)) return;
  s->paired = 1;
  p->paired = 1;
  // Every login that finds its counterpart notifies both sides again, so a lost notify is made up
  // by the next login.
  SendNotify(*s, *p, login.serverKey);
  SendNotify(*p, *s, login.serverKey);
  s->lastSeen = now;
  p->lastSeen = now;
  forwards_[{KeyOf(s->addr), KeyOf(p->addr)}] = now;
  forwards_[{KeyOf(p->addr), KeyOf(s->addr)}] = now;
}

void CMiddleServer::SendNotify(const RelayPair& to, const RelayPair& about, ULONGLONG serverKey) {
  relaywire::Notify n;
  n.serverKey = serverKey;
  n.pairValue = to.pairValue;
  n.ownId = to.ownId;
  n.peerId = about.ownId;
  n.self = to.addr;
  n.peer = about.addr;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  relaywire::EncodeNotify(b.get(), n);
  b->destination = to.addr;
  // Sending from the socket that took the login keeps the source address the client expects, which
  // its Dispatch compares with the server key.
  Send(to.socket, b.get());
}

void CMiddleServer::OnTimer() {
  DWORD now = VrtNow();
  // The layer may tick more often than this; calls that come too early leave lastTimer_ alone, so
  // the time adds up.
  if (static_cast<DWORD>(now - lastTimer_) < VrtTimeoutMs("relay_server_timer", kTimerMs)) return;
  lastTimer_ = now;
  ServerTimer();
}

void CMiddleServer::ServerTimer() {
  DWORD now = VrtNow();
  // A login lasts 10000 ms without renewal, so the two ends must log in within that time of each
  // other to be paired.
  DWORD life = VrtTimeoutMs("relay_pair_life", kPairLifeMs);
  for (auto& entry : pairs_)
    if (static_cast<DWORD>(now - entry.second->lastSeen) >= life) entry.second->expired = 1;
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    if (it->second->expired)
      it = pairs_.erase(it);
    else
      ++it;
  }
  // Directions live by traffic, not by logins: each relayed datagram renews them, and they go
  // after 180000 ms without one.
  DWORD idle = VrtTimeoutMs("relay_forward_idle", kForwardIdleMs);
  for (auto it = forwards_.begin(); it != forwards_.end();) {
    if (static_cast<DWORD>(now - it->second) >= idle)
      it = forwards_.erase(it);
    else
      ++it;
  }
}
