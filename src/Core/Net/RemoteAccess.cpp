/*
 * Reads a per-user settings file of "key = value" lines and answers from it where each service may
 * listen, which peers it accepts, and whether a page token matches. LoadDefault finds the path,
 * LoadFile reads the file and Parse hands each line to ParseLine, which passes lists to
 * ParseNetworks and numbers to ParseLimit. A bad line is logged and makes the result false, but
 * the other lines still apply. LoadFile and Parse both reset the object first, so values set
 * earlier with SetBindAddress are lost by a later load.
 */
#include "Core/Net/RemoteAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

namespace {

constexpr const char* kFolderName = "quilm";
constexpr const char* kFileName = "remote-access.conf";

std::string_view Trim(std::string_view text)
{
    // The carriage return is included so that files with CRLF line ends read the same.
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::string_view();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The result indexes both m_bind and kServices, so the enumerators must run from 0 without gaps.
int ServiceIndex(RemoteAccess::Service service)
{
    return static_cast<int>(service);
}

// The file's key for each service's address, and the service's name in
// reports, in the order of RemoteAccess::Service.
constexpr struct
{
    const char* bindKey;
    const char* name;
} kServices[RemoteAccess::kServiceCount] = {
    {"comms.bind", "The comms server"},
    {"page.bind", "The control page"},
    {"graphsource.bind", "The graph-source page"},
    {"osc.bind", "OSC input"},
    {"artnet.bind", "Art-Net input"},
    {"scripts.bind", "Script sockets"},
    {"tracking.bind", "Camera tracking input"},
};

// A bare numeric address: no host name, port, brackets or zone, all of
// which a listening address would lose.
bool ParseBareAddress(std::string_view text, Platform::NetAddress& out)
{
    // A colon is refused only for IPv4, where it would introduce a port; in IPv6 it is part of the
    // address.
    if (!Platform::NetAddress::Parse(std::string(text), out) || text.find_first_of("[]%") != std::string_view::npos ||
        (out.IsIPv4() && text.find(':') != std::string_view::npos))
    {
        // Parse may have filled out before the text was refused, so it is cleared again.
        out = Platform::NetAddress();
        return false;
    }
    return true;
}

} // namespace

// With XDG_CONFIG_HOME unset, empty or relative, a HOME of /home/user gives
// /home/user/.config/quilm/remote-access.conf. The result is empty when neither variable holds an
// absolute path.
std::string RemoteAccess::GetDefaultPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // The base-directory rules ignore a relative value.
    if (config && config[0] == '/')
        folder = config;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        folder = std::string(home) + "/.config";
    else
        return std::string();
    return folder + "/" + kFolderName + "/" + kFileName;
}

// A failed load is not passed on: LoadFile logs it, and the object returned holds the defaults
// plus whatever lines were accepted.
RemoteAccess RemoteAccess::LoadDefault()
{
    RemoteAccess access;
    const std::string path = GetDefaultPath();
    if (!path.empty())
        access.LoadFile(path);
    return access;
}

// True also covers a file that does not exist. False means that the file could not be used,
// leaving the defaults, or that at least one line was refused.
bool RemoteAccess::LoadFile(const std::string& path)
{
    *this = RemoteAccess();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        // Having no file is the ordinary case, so it is not logged. m_path stays empty, which
        // ChooseListenAddress uses to word its report.
        if (errno == ENOENT || errno == ENOTDIR)
            return true;
        HM_WARNING() << "Remote access: cannot open " << path << ": " << std::strerror(errno)
                     << "; every server stays on the loopback interface.";
        return false;
    }
    struct stat info = {};
    std::string text;
    // Asks the open descriptor and not the path, so the type, size and mode belong to the very
    // file that is read, even if the path is replaced meanwhile.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= kMaxFileSize;
    if (ok)
    {
        text.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        // One read may return fewer bytes than asked for, so each round continues at done.
        while (done < text.size())
        {
            const ssize_t got = read(fd, text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        // Drops the zero bytes that resize put in if the file turned out shorter than fstat said.
        text.resize(done);
    }
    close(fd);
    if (!ok)
    {
        HM_WARNING() << "Remote access: " << path << " is not a regular file of at most " << kMaxFileSize
                     << " bytes; every server stays on the loopback interface.";
        return false;
    }
    const bool parsed = Parse(text);
    // Set after Parse, whose reset would clear it, and also when some lines were refused.
    m_path = path;
    // Mode 0640 leaves the group read bit under the mask and warns; 0600 leaves nothing. The
    // settings stay loaded either way.
    if (HasPageToken() && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        HM_WARNING() << "Remote access: " << path
                     << " holds the page token and can be read by other users; make it 0600.";
    return parsed;
}

// When a key appears twice, a later valid bind address or limit replaces the earlier one, while
// the allow lists grow with each line.
bool RemoteAccess::Parse(std::string_view text)
{
    *this = RemoteAccess();
    bool allGood = true;
    int lineNumber = 0;
    while (!text.empty())
    {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = Trim(line);
        // Only a '#' that opens the line marks a comment; further on it belongs to the value.
        if (line.empty() || line[0] == '#')
            continue;
        // The first '=' splits the line, so a value such as a token may contain more of them.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
        {
            HM_WARNING() << "Remote access: line " << lineNumber << " has no '='; skipped.";
            allGood = false;
            continue;
        }
        if (!ParseLine(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), lineNumber))
            allGood = false;
    }
    return allGood;
}

// Tries the bind keys, the allow lists, the limits and the token in turn. False means that
// something in the line was refused and has been logged.
bool RemoteAccess::ParseLine(std::string_view key, std::string_view value, int lineNumber)
{
    for (int index = 0; index < kServiceCount; ++index)
    {
        const char* bindKey = kServices[index].bindKey;
        if (key != bindKey)
            continue;
        const Service service = static_cast<Service>(index);
        Platform::NetAddress address;
        if (!ParseBareAddress(value, address))
        {
            // The address reported as kept is the default or the one an earlier line set, as
            // m_bind is written only after a successful parse.
            HM_WARNING() << "Remote access: line " << lineNumber << ": '" << value
                         << "' is not a numeric address; " << bindKey << " stays " << GetBindAddress(service) << ".";
            return false;
        }
        m_bind[index] = std::string(value);
        return true;
    }
    if (key == "comms.allow")
        return ParseNetworks(value, lineNumber, m_commsPeers);
    if (key == "artnet.allow")
        return ParseNetworks(value, lineNumber, m_artnetPeers);
    if (key == "graphsource.allow")
        return ParseNetworks(value, lineNumber, m_graphSourcePeers);
    if (key == "scripts.allow")
        return ParseNetworks(value, lineNumber, m_scriptSocketPeers);
    if (key == "tracking.allow")
        return ParseNetworks(value, lineNumber, m_trackingPeers);
    // ParseLimit returns false both for a key it does not have and for a bad number; known tells
    // the two apart, so a bad number is not logged again as an unknown setting.
    bool known = false;
    const bool limitRead = ParseLimit(key, value, lineNumber, known);
    if (known)
        return limitRead;
    // An empty value is accepted and leaves no token, in which case CheckPageToken refuses
    // everything.
    if (key == "page.token")
    {
        // The value itself is never reported.
        m_pageToken = std::string(value);
        return true;
    }
    HM_WARNING() << "Remote access: line " << lineNumber << ": unknown setting '" << key << "'; skipped.";
    return false;
}

bool RemoteAccess::ParseLimit(std::string_view key, std::string_view value, int lineNumber, bool& known)
{
    // Times from a millisecond to a day; a store may be closed altogether.
    constexpr int64_t kDayMs = 24 * 3600 * 1000;
    // Each row ties a key to its inclusive range and to the member it sets, so a new limit needs
    // only a new row.
    const struct
    {
        const char* key;
        int64_t lowest;
        int64_t highest;
        int64_t RemoteAccess::*member;
    } kLimits[] = {
        {"page.head_timeout_ms", 1, kDayMs, &RemoteAccess::m_pageHeadTimeoutMs},
        {"comms.message_timeout_ms", 1, kDayMs, &RemoteAccess::m_commsMessageTimeoutMs},
        {"comms.idle_timeout_ms", 1, kDayMs, &RemoteAccess::m_commsIdleTimeoutMs},
        {"comms.store_max_bytes", 0, INT64_MAX, &RemoteAccess::m_commsStoreMaxBytes},
        {"comms.store_max_files", 0, INT64_MAX, &RemoteAccess::m_commsStoreMaxFiles},
    };
    for (const auto& limit : kLimits)
    {
        if (key != limit.key)
            continue;
        known = true;
        int64_t number = 0;
        // The whole value must be used up: "500ms" yields 500 but stops at the 'm' and is refused.
        // A number too large for 64 bits sets error.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error != std::errc() || end != value.data() + value.size() || number < limit.lowest ||
            number > limit.highest)
        {
            HM_WARNING() << "Remote access: line " << lineNumber << ": '" << value << "' is not a whole number from "
                         << limit.lowest << " to " << limit.highest << "; " << limit.key << " stays "
                         << this->*limit.member << ".";
            return false;
        }
        this->*limit.member = number;
        return true;
    }
    return false;
}

// Appends to out and does not clear it. Entries are separated by any run of blanks and commas, so
// "a, b" and "a,,b" both give two. A bad entry is left out and the rest of the list still counts.
bool RemoteAccess::ParseNetworks(std::string_view value, int lineNumber, std::vector<Platform::NetNetwork>& out)
{
    bool allGood = true;
    while (!value.empty())
    {
        const size_t start = value.find_first_not_of(" \t,");
        if (start == std::string_view::npos)
            break;
        value = value.substr(start);
        const size_t stop = value.find_first_of(" \t,");
        const std::string entry(value.substr(0, stop));
        // The remainder begins with the separator, which the next round skips.
        value = stop == std::string_view::npos ? std::string_view() : value.substr(stop);
        Platform::NetNetwork network;
        if (!Platform::NetNetwork::Parse(entry, network))
        {
            HM_WARNING() << "Remote access: line " << lineNumber << ": '" << entry
                         << "' is neither an address nor a network; not allowed.";
            allGood = false;
            continue;
        }
        out.push_back(network);
    }
    return allGood;
}

const std::string& RemoteAccess::GetBindAddress(Service service) const
{
    return m_bind[ServiceIndex(service)];
}

// The text is stored as given; ChooseListenAddress parses it anew on each call.
void RemoteAccess::SetBindAddress(Service service, const std::string& address)
{
    m_bind[ServiceIndex(service)] = address;
}

// Text that does not parse as an address also counts as remote, because IsLoopbackAddress is false
// for it.
bool RemoteAccess::IsRemoteEnabled(Service service) const
{
    return !IsLoopbackAddress(GetBindAddress(service));
}

// Settles between the address a project asks for and the one set here. The project's choice stands
// if it is loopback, equals the set address or lies within a set wildcard; otherwise the set
// address is returned and the difference logged. An empty project address means every interface
// and is met only by a wildcard.
std::string RemoteAccess::ChooseListenAddress(Service service, const std::string& projectAddress) const
{
    const std::string& bind = GetBindAddress(service);
    Platform::NetAddress allowed;
    const bool bindNumeric = ParseBareAddress(bind, allowed);
    const bool wildcard = bindNumeric && allowed.IsUnspecified();
    if (projectAddress.empty() && wildcard)
        return bind;
    Platform::NetAddress asked;
    const bool numeric = ParseBareAddress(projectAddress, asked);
    if (numeric)
    {
        // A wildcard of IPv6 takes IPv4 peers too; one of IPv4 takes no IPv6
        // ones.
        const bool withinWildcard = wildcard && (!allowed.IsIPv4() || asked.IsIPv4());
        if (asked.IsLoopback() || (bindNumeric && asked == allowed) || withinWildcard)
            return projectAddress;
    }
    const auto& names = kServices[ServiceIndex(service)];
    std::string text = std::string(names.name) + ": the project asks to listen on ";
    if (projectAddress.empty())
        text += "every interface";
    else
        text += "'" + projectAddress + "'" + (numeric ? "" : ", not a numeric address");
    // The path is empty when no file was loaded, so the report then names just the key that would
    // allow the request.
    if (m_path.empty())
        text += std::string("; no remote-access file allows it (") + names.bindKey + ")";
    else
        text += "; the remote-access file " + m_path + " sets " + names.bindKey + " = " + bind;
    HM_INFO() << text << "; listening on " << bind << ".";
    return bind;
}

// The list comes from the artnet.allow lines; with none it is empty.
bool RemoteAccess::IsArtnetPeerAllowed(const Platform::NetAddress& peer) const
{
    return Platform::IsLoopbackOrListed(peer, m_artnetPeers);
}

bool RemoteAccess::IsScriptSocketPeerAllowed(const Platform::NetAddress& peer) const
{
    return Platform::IsLoopbackOrListed(peer, m_scriptSocketPeers);
}

bool RemoteAccess::IsLoopbackAddress(const std::string& address)
{
    Platform::NetAddress parsed;
    return Platform::NetAddress::Parse(address, parsed) && parsed.IsLoopback();
}

// Takes the peer as text, unlike the two checks above; text that does not parse is refused before
// the list is looked at.
bool RemoteAccess::IsCommsPeerAllowed(const std::string& peerAddress) const
{
    Platform::NetAddress peer;
    return Platform::NetAddress::Parse(peerAddress, peer) && Platform::IsLoopbackOrListed(peer, m_commsPeers);
}

bool RemoteAccess::CheckPageToken(std::string_view presented) const
{
    // Without a configured token nothing matches, not even an empty one. This also keeps the
    // modulo below from dividing by zero.
    if (m_pageToken.empty())
        return false;
    // Every byte of the presented text is compared against the token
    // (cycled), and the lengths go into the same sum, so neither an early
    // mismatch nor a length difference ends the loop sooner.
    const size_t tokenLength = m_pageToken.size();
    // Starting at 1 for unequal lengths matters because of the cycling: "abab" against the token
    // "ab" differs in no byte, yet is refused. Being volatile, the variable is read and written on
    // every round, so the compiler cannot cut the loop short.
    volatile uint8_t difference = presented.size() == tokenLength ? 0 : 1;
    for (size_t i = 0; i < presented.size(); ++i)
        difference = difference | static_cast<uint8_t>(presented[i] ^ m_pageToken[i % tokenLength]);
    return difference == 0;
}

} // namespace Halvenmark::Core
