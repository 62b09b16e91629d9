#pragma once
// One ICMP echo ("ping") to an IPv4 host, in the manner of the Windows ICMP
// helper: the host is resolved for IPv4 only, one echo request with a
// payload of 32 bytes (each 0x45) goes to its first address, and the answer
// is whether a matching reply came within the timeout.
//
// The request goes through an ICMP datagram socket where the system allows
// them (net.ipv4.ping_group_range), else through a raw socket (root or
// CAP_NET_RAW).

#include <string>

namespace platform {

enum class EchoResult {
    Replied,    // a reply with our identifier and sequence number came
    NoReply,    // the timeout ran out (or the host is unreachable)
    NoAddress,  // the host has no IPv4 address
    NoSocket,   // neither socket kind could be opened
};

// Sends one echo and waits at most timeoutMs for its reply. error, when
// given, receives a short text for the failures.
EchoResult IcmpEcho(const std::string& host, int timeoutMs, std::string* error = nullptr);

} // namespace platform
