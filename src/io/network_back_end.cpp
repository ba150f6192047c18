#include "io/network_back_end.h"

#include "io/network_poll.h"

namespace {

const BackEndRow<NetworkBackEnd> kRows[] = {
    {"null", nullptr, &kNullNetworkBackEnd},
};
BackEndTable<NetworkBackEnd> s_table(kRows);

}  // namespace

BackEndTable<NetworkBackEnd>& Network_BackEnds() { return s_table; }

void Network_Poll() { s_table.Chosen().poll(); }
