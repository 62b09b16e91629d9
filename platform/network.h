#pragma once
// Network facts the program asks the system for: whether a loopback TCP
// port is free, and the machine's network adapters.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Whether a TCP socket can bind 127.0.0.1:port and listen on it. The socket
// is bound without SO_REUSEADDR, so a port that another socket holds (also
// one in TIME_WAIT) counts as taken. The socket is closed on every path.
// errorNumber, when given, receives the errno of the failing step (0 on
// success).
bool ProbeLoopbackTcpPort(uint16_t port, int* errorNumber = nullptr);

// One network adapter as the system lists it (link-level addresses).
struct NetAdapter {
    std::string name;             // interface name ("eth0")
    uint16_t hardwareType = 0;    // ARPHRD_* (1 Ethernet, 772 loopback)
    std::vector<uint8_t> address; // hardware address
};

// The adapters with a link-level address, from getifaddrs (AF_PACKET).
std::vector<NetAdapter> ListNetAdapters();

// Whether the adapter is backed by a device: sysfsRoot/class/net/<name>/device
// exists (virtual adapters such as bridges, veth pairs, tunnels and the
// loopback have none). sysfsRoot is normally "/sys".
bool IsPhysicalNetAdapter(const std::string& name, const std::string& sysfsRoot);

} // namespace platform
