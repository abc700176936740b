// What a program that links the transport itself (rather than binding a
// build by ordinal) calls to make its objects: the factories behind
// exports 3, 5 and 7, and a plain hold on a server's connection.
#pragma once

#include "transport/itrans_buff.h"
#include "transport/mult_socket_api.h"

// Export 3: a pooled message buffer (Release gives it back).
ITransBuff* GetTransBuff();

// Export 5: a new accepting server; null when memory runs out.
IMultSocketServer* CreateMultSocketServer();
// Export 7: a new message server, as its IMultSocketServerEx part.
IMultSocketServerEx* CreateMultSocketServerEx();

// A plain hold on a connection of a server, for a user that works on it from
// a thread of its own: the connection object stays while held, and nothing
// else changes (the interface's Release, by contrast, also closes it).
void HoldMultSocket(IMultSocket* connection);
void UnholdMultSocket(IMultSocket* connection);
