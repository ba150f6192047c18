// The per-frame network pass, done by the network back end in use
// (network_back_end.h).
#pragma once

// The pass over the sockets of the frame.
void Network_Poll();
