// The per-frame network pass. No sockets exist yet: it does nothing.
#pragma once

// Connects, handshakes, serves and reads client sockets, queuing their events.
void Network_Poll();
