// Our message connection's row.
//
// >>> OUR TRANSPORT: write its adapter here once the message connection can be
// created (CreateVrtEx / GetTransBuff, bound by ordinal from the transport
// library). What the adapter does:
//   - server: a connection endpoint that listens on 127.0.0.1 port 0, its
//     port passed to spec.route(...) to learn the port the client connects to;
//   - client: CreateVrtEx, SetSendLimit, SetSinkEx, Bind(null, 0),
//     Connect("127.0.0.1", routed port, 1), as the client's link does;
//   - Bulk: SendTransBuff of spec.message_bytes messages (GetTransBuff,
//     SetTag, Append, SendTransBuff, Release), keeping a bounded number
//     unacknowledged (OnTransBuffAcked), the receiver feeding every
//     OnRecvTransBuff into a StreamChecker and taking the time at the last byte;
//   - PingPong: SendMsgEx of spec.message_bytes, the server echoing from
//     OnRecvMsg, the client timing each answer;
//   - the segment size (options record) set to spec.datagram_bytes when it
//     differs from the default 1024.
// Then return it from MakeOurs(); the driver prints its row and the ratios.
#include "bench/transport/transport_under_test.h"

namespace bench_transport {

std::unique_ptr<TransportUnderTest> MakeOurs() { return nullptr; }

}  // namespace bench_transport
