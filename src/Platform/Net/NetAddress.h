#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::Platform {

// A numeric IPv4 or IPv6 address held as 16 bytes: IPv4 addresses are kept
// in their IPv4-mapped IPv6 form (::ffff:a.b.c.d), so that a peer that
// reaches a dual-stack socket matches the same rules as one reaching an
// IPv4 socket.
struct NetAddress
{
    uint8_t bytes[16] = {};

    bool IsIPv4() const;
    bool IsLoopback() const;
    // Every address of its family (0.0.0.0 or ::).
    bool IsUnspecified() const;
    bool operator==(const NetAddress& other) const;

    // Numeric text only, never a host name: "192.168.1.4", "::1",
    // "::ffff:10.0.0.1"; a zone ("fe80::1%eth0") and a port after an IPv4
    // address ("10.0.0.1:3776") or a bracketed IPv6 one ("[::1]:80") are
    // dropped.
    static bool Parse(const std::string& text, NetAddress& out);
};

// An address and a prefix length over the 128-bit form: "10.0.0.0/8",
// "fd00::/8", or a single address (the full length).
struct NetNetwork
{
    NetAddress address;
    uint32_t prefixBits = 128;

    bool Contains(const NetAddress& candidate) const;

    // A prefix beyond the family's width (33 for IPv4, 129 for IPv6), a
    // non-number or a host name is refused.
    static bool Parse(const std::string& text, NetNetwork& out);
};

// The rule for peers a service accepts: a loopback address always, others
// when inside one of the networks.
bool IsLoopbackOrListed(const NetAddress& address, const std::vector<NetNetwork>& networks);

// The first IPv4 address a host name resolves to, in dotted form; false
// when it resolves to none.
bool ResolveIPv4(const std::string& host, std::string& dotted);

// Opens a TCP connection to a numeric IPv4 address and closes it at once;
// false when nothing accepted it. Wakes a server waiting in its accept loop.
bool TouchTcpPort(const std::string& ipv4, uint16_t port);

} // namespace Halvenmark::Platform
