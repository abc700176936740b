// The chat's floor: the transport alone between the chat benchmark's two
// client processes, after their chat. The receiver opens a message
// connection of the transport library (bound as the client binds it) on
// loopback and posts its port on the board; the sender connects and sends
// messages of a chat packet's size as the client's links send them (one
// multi-part buffer each): first `latencyCount` one at a time, each once the
// one before has arrived, then `burstCount` back to back. The moments go to
// the board (floorSent, floorArrived).
#pragma once

#include "bench/chat/chat_board.h"

namespace chat_bench {

// The bytes of each floor message: about a benchmark text's packet.
constexpr int kFloorMessageBytes = 200;

// Receiver: serves the floor until the sender says it is done (or the link
// fails); false when the connection could not be opened.
bool ServeFloor(ChatBoard& board, int total);

// Sender: runs the floor against the receiver's port; false when a message
// was not sent or did not arrive in time.
bool RunFloor(ChatBoard& board, int latencyCount, int burstCount);

}  // namespace chat_bench
