#include "io/network_poll.h"

void Network_Poll() {}
