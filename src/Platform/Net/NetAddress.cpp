#include "Platform/Net/NetAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace Halvenmark::Platform {

namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr uint32_t kMappedPrefixBits = 96;

// The bare address of a text that may carry brackets, a port or a zone.
std::string BareAddress(const std::string& text)
{
    std::string bare = text;
    if (!bare.empty() && bare[0] == '[')
    {
        const size_t close = bare.find(']');
        if (close == std::string::npos)
            return std::string();
        bare = bare.substr(1, close - 1);
    }
    else if (std::count(bare.begin(), bare.end(), ':') == 1)
    {
        bare = bare.substr(0, bare.find(':'));
    }
    const size_t zone = bare.find('%');
    if (zone != std::string::npos)
        bare.resize(zone);
    return bare;
}

} // namespace

bool NetAddress::IsIPv4() const
{
    return std::memcmp(bytes, kMappedPrefix, sizeof(kMappedPrefix)) == 0;
}

bool NetAddress::IsLoopback() const
{
    if (IsIPv4())
        return bytes[12] == 127;
    static constexpr uint8_t kIPv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(bytes, kIPv6Loopback, sizeof(bytes)) == 0;
}

bool NetAddress::IsUnspecified() const
{
    const int start = IsIPv4() ? 12 : 0;
    return std::all_of(bytes + start, bytes + 16, [](uint8_t b) { return b == 0; });
}

bool NetAddress::operator==(const NetAddress& other) const
{
    return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

bool NetAddress::Parse(const std::string& text, NetAddress& out)
{
    out = NetAddress();
    const std::string bare = BareAddress(text);
    if (bare.empty())
        return false;
    in_addr v4 = {};
    if (inet_pton(AF_INET, bare.c_str(), &v4) == 1)
    {
        std::memcpy(out.bytes, kMappedPrefix, sizeof(kMappedPrefix));
        std::memcpy(out.bytes + 12, &v4, 4);
        return true;
    }
    in6_addr v6 = {};
    if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1)
    {
        std::memcpy(out.bytes, &v6, 16);
        return true;
    }
    return false;
}

bool NetNetwork::Contains(const NetAddress& candidate) const
{
    const uint32_t fullBytes = prefixBits / 8;
    if (std::memcmp(address.bytes, candidate.bytes, fullBytes) != 0)
        return false;
    const uint32_t restBits = prefixBits % 8;
    if (restBits == 0)
        return true;
    const uint8_t mask = static_cast<uint8_t>(0xff00u >> restBits);
    return (address.bytes[fullBytes] & mask) == (candidate.bytes[fullBytes] & mask);
}

bool NetNetwork::Parse(const std::string& text, NetNetwork& out)
{
    out = NetNetwork();
    const size_t slash = text.find('/');
    if (!NetAddress::Parse(text.substr(0, slash), out.address))
        return false;
    const uint32_t familyBits = out.address.IsIPv4() ? 32 : 128;
    uint32_t bits = familyBits;
    if (slash != std::string::npos)
    {
        const std::string digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        bits = static_cast<uint32_t>(std::stoul(digits));
        if (bits > familyBits)
            return false;
    }
    out.prefixBits = out.address.IsIPv4() ? kMappedPrefixBits + bits : bits;
    return true;
}

bool IsLoopbackOrListed(const NetAddress& address, const std::vector<NetNetwork>& networks)
{
    if (address.IsLoopback())
        return true;
    return std::any_of(networks.begin(), networks.end(),
                       [&address](const NetNetwork& network) { return network.Contains(address); });
}

bool ResolveIPv4(const std::string& host, std::string& dotted)
{
    dotted.clear();
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    const bool ok = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text,
                              sizeof(text)) != nullptr;
    freeaddrinfo(found);
    if (ok)
        dotted = text;
    return ok;
}

bool TouchTcpPort(const std::string& ipv4, uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1)
        return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

} // namespace Halvenmark::Platform
