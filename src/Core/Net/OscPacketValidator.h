#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// Why a datagram is not OSC we take, and the byte offset in it where that
// was found.
struct OscPacketFault
{
    const char* reason = nullptr;
    int32_t offset = 0;
};

// Decides whether a datagram is well-framed OSC before any byte of it
// reaches the packet library, which trusts sizes it has not checked (a blob
// size or a bundle element size can send it past the datagram or round the
// same element for ever). Everything a message or bundle states about its
// own layout is checked against the bytes actually there:
// - the datagram, every bundle element and every message are a positive
//   multiple of four bytes;
// - a bundle opens with "#bundle" and a time tag; each element size is
//   positive, a multiple of four and ends inside its bundle; bundles nest at
//   most kMaxBundleDepth deep;
// - strings (the address, the type tags, string arguments) end with a zero
//   inside the element and are padded with zeros to four bytes, so that a
//   reader that looks only at the last byte of each four finds the same end;
// - the type tags start with ',' and name only the types the library knows;
//   each argument fits in the bytes left; a blob's size fits in them too;
//   array brackets pair up.
// Bytes after the last argument of a message are allowed, as the library
// ignores them.
class OscPacketValidator
{
public:
    // Deeper bundles are refused, so that walking one cannot run the
    // receiving thread's stack out.
    static constexpr int kMaxBundleDepth = 16;
    static constexpr int32_t kBundleHeaderSize = 16;

    // True when the datagram may be handed to the packet library; otherwise
    // false with the first fault found.
    static bool Check(const char* data, int32_t size, OscPacketFault* fault = nullptr);
};

} // namespace Halvenmark::Core
