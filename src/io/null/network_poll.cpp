// Null network back end: no socket exists, so the per-frame pass reads and
// sends nothing.
#include "io/network_poll.h"

void Network_Poll() {}
