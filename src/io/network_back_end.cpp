#include "io/network_back_end.h"

#include "io/network_poll.h"

namespace {

const BackEndRow<NetworkBackEnd> kRows[] = {
    {"null", nullptr, &kNullNetworkBackEnd},
};
BackEndTable<NetworkBackEnd> s_table(kRows);

}  // namespace

std::span<const BackEndRow<NetworkBackEnd>> Network_BackEnds() { return s_table.Rows(); }
const char* Network_ChooseBackEnd(bool nullOnly) { return s_table.Choose(nullOnly); }

void Network_Poll() { s_table.Chosen().poll(); }
