/*
 * Lists the network back ends in one table, sockets before null, and passes the frame's network
 * work to whichever of them the table holds as chosen.
 */
#include "io/network_back_end.h"

#include "io/network_poll.h"
#include "io/network_table.h"
#include "platform/socket_layer.h"

namespace {

// The system's IPv4 sockets.
const NetworkBackEnd kSocketNetworkBackEnd = {Network_PollSockets};

const BackEndRow<NetworkBackEnd> kRows[] = {
    {"sockets", OsSocket_Available, &kSocketNetworkBackEnd},
    {"null", nullptr, &kNullNetworkBackEnd},
};
BackEndTable<NetworkBackEnd> s_table(kRows);

}  // namespace

BackEndTable<NetworkBackEnd>& Network_BackEnds() { return s_table; }

void Network_Poll() { s_table.Chosen().poll(); }
