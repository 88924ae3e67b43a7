#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Halvenmark::TestSupport {

// A socket of a process that others can reach: a UDP socket bound to a
// port, or a TCP socket listening.
struct ListeningSocket
{
    std::string protocol; // "udp", "udp6", "tcp" or "tcp6"
    std::string address;  // numeric, as inet_ntop writes it
    uint16_t port = 0;
};

// The socket inodes among a process's open descriptors.
inline std::set<unsigned long> SocketInodesOf(int pid)
{
    std::set<unsigned long> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return inodes;
    while (const dirent* entry = readdir(dir))
    {
        char target[128] = {};
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
        unsigned long inode = 0;
        if (length > 0 && std::sscanf(target, "socket:[%lu]", &inode) == 1)
            inodes.insert(inode);
    }
    closedir(dir);
    return inodes;
}

// The kernel writes each 32-bit word of the address as the number the
// word's bytes make in host order.
inline std::string ProcNetAddressText(const std::string& hex, bool ipv6)
{
    uint8_t bytes[16] = {};
    const size_t words = ipv6 ? 4 : 1;
    if (hex.size() != words * 8)
        return std::string();
    for (size_t w = 0; w < words; ++w)
    {
        const uint32_t word = uint32_t(std::stoul(hex.substr(w * 8, 8), nullptr, 16));
        std::memcpy(bytes + w * 4, &word, 4);
    }
    char text[INET6_ADDRSTRLEN] = {};
    return inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, text, sizeof(text)) ? std::string(text) : std::string();
}

// Every reachable socket of the process, read from /proc: its descriptors
// name the inodes, its network tables the local addresses.
inline std::vector<ListeningSocket> ListeningSocketsOf(int pid)
{
    constexpr const char* kTcpListen = "0A";
    const std::set<unsigned long> inodes = SocketInodesOf(pid);
    std::vector<ListeningSocket> sockets;
    for (const char* protocol : {"udp", "udp6", "tcp", "tcp6"})
    {
        const bool tcp = protocol[0] == 't';
        const bool ipv6 = std::strchr(protocol, '6') != nullptr;
        std::ifstream table("/proc/" + std::to_string(pid) + "/net/" + protocol);
        std::string line;
        std::getline(table, line); // the column names
        while (std::getline(table, line))
        {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                  inode))
                continue;
            if (!inodes.count(inode) || (tcp && state != kTcpListen))
                continue;
            const size_t colon = local.find(':');
            if (colon == std::string::npos)
                continue;
            ListeningSocket socket;
            socket.protocol = protocol;
            socket.address = ProcNetAddressText(local.substr(0, colon), ipv6);
            socket.port = uint16_t(std::stoul(local.substr(colon + 1), nullptr, 16));
            if (socket.port != 0)
                sockets.push_back(socket);
        }
    }
    return sockets;
}

} // namespace Halvenmark::TestSupport
