// Reliable datagrams on a UDP socket whose flag is set: each packet carries a
// CRC-32 and a sequence number; the receiver drops damaged packets and
// duplicates and acknowledges what it got, the sender sends a packet again
// until it is acknowledged.
//
// Packet (little-endian): uint32 CRC-32 of every byte after it, uint8 type
// (0 unreliable, 1 reliable, 2 ack), three zero bytes, uint32 sequence number
// (types 1 and 2), then the payload (an ack's payload: the uint32 numbers it
// acknowledges).
#pragma once
#include <cstdint>

enum : uint8_t { RUDP_UNRELIABLE = 0, RUDP_RELIABLE = 1, RUDP_ACK = 2 };

struct RudpSettings {
  double resendTime = 3.0;   // seconds before an unacknowledged packet goes again
  double ackSendTime = 1.0;  // least seconds between two acks to one peer
};
extern RudpSettings g_RudpSettings;

// How many numbers received from one peer are remembered to spot duplicates;
// older numbers count as received.
constexpr int32_t kRudpRememberedNumbers = 65536;
// Pending acknowledgements to one peer that make an ack go out at once.
constexpr int32_t kRudpAckBatch = 254;

// Sends the bytes as a reliable packet from the socket of the id: the payload
// bytes sent, or a negative code (-4: sent short).
int32_t RUDP_SendReliable(int32_t socketId, const char* host, int32_t port, const uint8_t* bytes, int32_t size);
// Checks a datagram received on the socket of the id; true (with where the
// payload starts) when it carries game bytes to deliver.
bool RUDP_Receive(int32_t socketId, const uint8_t* datagram, int32_t length, const char* address, int32_t port,
                  int32_t* payloadOffset);
// Each frame after the table's pass: acks that are due, then the oldest
// overdue packet again.
void RUDP_Tick();
// A destroyed socket's unacknowledged packets and its peers are forgotten, so
// that nothing goes out from a later socket that takes its id.
void RUDP_ForgetSocket(int32_t socketId);
// The packets waiting for an acknowledgement (tests).
int32_t RUDP_UnacknowledgedCount();
// As a fresh run has it.
void RUDP_ResetRunState();
