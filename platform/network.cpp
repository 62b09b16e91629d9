/*
 * Asks the kernel about ports and adapters. The port probe really binds and listens for a moment,
 * then closes the socket; the adapter list comes from getifaddrs, and a sysfs lookup by name tells
 * hardware from virtual adapters. The functions share no state.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool ProbeLoopbackTcpPort(uint16_t port, int* errorNumber) {
    int err = 0;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        if (errorNumber)
            *errorNumber = errno;
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Receives the port really bound. For port 0 the kernel picks one, the two differ, and the
    // probe ends with EADDRNOTAVAIL.
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        err = errno;
    else if (ntohs(bound.sin_port) != port)
        err = EADDRNOTAVAIL;
    // err was saved before this, as close may change errno.
    close(fd);
    if (errorNumber)
        *errorNumber = err;
    return err == 0;
}

std::vector<NetAdapter> ListNetAdapters() {
    std::vector<NetAdapter> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface appears once per address, and ifa_addr may be null; the AF_PACKET entry
        // carries the hardware address.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || !a->ifa_name)
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        NetAdapter n;
        n.name = a->ifa_name;
        n.hardwareType = ll->sll_hatype;
        // A length beyond the sll_addr array yields an empty address, not a read past it.
        const size_t len = ll->sll_halen <= sizeof ll->sll_addr ? ll->sll_halen : 0;
        n.address.assign(ll->sll_addr, ll->sll_addr + len);
        out.push_back(std::move(n));
    }
    freeifaddrs(list);
    return out;
}

bool IsPhysicalNetAdapter(const std::string& name, const std::string& sysfsRoot) {
    // The name becomes one path component, so it must not climb out of class/net.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    struct stat st;
    return stat((sysfsRoot + "/class/net/" + name + "/device").c_str(), &st) == 0;
}

} // namespace platform
