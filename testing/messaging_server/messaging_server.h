// MessagingServer: the test messaging server. It serves the client's links
// over real UDP on one port with the transport's accepting server (the
// message variant, export 7 of Quintaro, bound by ordinal like the client
// binds its own build), speaks the application protocol byte for byte
// (every message is decoded as a MsgPacket, every answer packed as one),
// records what each link sent and answers from its MessagingScript.
//
// Links are numbered 1, 2, ... in the order their handshakes complete; a
// number is never reused in one run. Several links are served at once. The
// script is told of every link that ends (MessagingScript::OnLinkEnd), and
// the packets it answers with go to the links they name.
//
// Everything the server sends (answers, pushes, drops) goes through one
// sender thread in order of due time, so a delayed answer never holds up
// another link and a drop after an answer comes after that answer.
//
// Use in a test:
//   MessagingServer server;
//   server.Script().Echo(100);
//   ASSERT_TRUE(server.Start());            // 127.0.0.1, ephemeral port
//   ... connect a client to server.Port() ...
//   ASSERT_TRUE(server.WaitForLinks(1, 5000));
//   ReceivedPacket p;
//   ASSERT_TRUE(server.WaitForPacket(100, 5000, &p));
//   server.Push(p.link, Reply(2444, "..."));
//   server.DropLink(p.link);
//
// A company read from a company data file is served by filling the script
// with ServeCompany (company_responder.h); the server itself only ever
// consults the script.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

class MessagingServer {
 public:
  MessagingServer();
  ~MessagingServer();  // Stop
  MessagingServer(const MessagingServer&) = delete;
  MessagingServer& operator=(const MessagingServer&) = delete;

  MessagingScript& Script();

  // Loads the transport and binds the port (0: an ephemeral one); false when
  // the library or its exports are missing or the port cannot be bound.
  bool Start(const char* ip = "127.0.0.1", int port = 0);
  // Closes every link and the port; the records stay readable.
  void Stop();
  // The bound port, 0 when not started.
  WORD Port() const;

  // Links whose connection is up, by number.
  std::vector<int> Links() const;
  // Waits until at least count links have connected in this run.
  bool WaitForLinks(size_t count, DWORD timeoutMs);
  // Waits until link has ended (dropped by either side) and the script has
  // been told.
  bool WaitForLinkEnd(int link, DWORD timeoutMs);
  // Waits until link's peer has acknowledged every packet sent on it and
  // none is held back.
  bool WaitForLinkAcknowledged(int link, DWORD timeoutMs);

  // The packets received, in order of arrival; or those of one link. The
  // record keeps the newest packets within kRecordBytes (headers and
  // bodies), and always the newest one: a peer that streams large
  // messages cannot make the server hold more. Each packet carries its
  // number in the order of arrival, which stays when older ones leave.
  static constexpr size_t kRecordBytes = 8u << 20;
  std::vector<ReceivedPacket> Received() const;
  std::vector<ReceivedPacket> Received(int link) const;
  // How many packets arrived in this run, kept or not: the number of the
  // newest one.
  size_t ReceivedCount() const;
  // The bytes the record holds now (headers and bodies).
  size_t RecordBytes() const;
  // Waits for the first packet of command (of any link) the record holds
  // and copies it out.
  bool WaitForPacket(WORD command, DWORD timeoutMs, ReceivedPacket* out = nullptr);
  // Messages that arrived but were not packets.
  int Malformed() const;

  // What waits to be sent on one link, in the transport's send queue and
  // held back here, stays within kLinkQueueBytes. A packet goes to the
  // transport only while the link's send queue is not blocked (at most its
  // send limit); the others wait here in order. A packet that would take
  // the link beyond the bound ends the link instead, with a line on the
  // standard error ("test_server: link N ended: its peer does not take what
  // it is sent ..."): a peer that sends but does not read cannot make the
  // server hold more. The bound leaves room for two of the largest packets.
  static constexpr size_t kLinkQueueBytes = 32u << 20;
  // The most bytes that waited to be sent on link at once (as last seen in
  // its send queue, and held back here).
  size_t MostQueuedBytes(int link) const;

  // Sends an unsolicited packet on link (after its delay); false when the
  // link is not up or the packet cannot be packed.
  bool Push(int link, const Reply& packet);
  // Ends link from the server's side once the packets already sent on it
  // have been acknowledged (or after 5 s); false when it is not up.
  bool DropLink(int link);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The wire image of a reply (header and body), packed as the client packs
// its packets; empty when it cannot be packed.
std::string PackReply(const Reply& reply);

}  // namespace msgserver
