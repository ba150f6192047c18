// The per-frame network pass. No sockets exist yet: it does nothing.
#pragma once

// The pass over the sockets of the frame; with no socket it does nothing.
void Network_Poll();
