#pragma once

// One request head as the control page's server reads it: found in the
// bytes the way the gate finds it (in pieces, the search going on where it
// stopped), then parsed. Shared by the libFuzzer target and by the sweep
// test that runs in every build.

#include <cstddef>
#include <string>
#include <string_view>

#include "Core/Net/HttpRequestHead.h"

namespace Halvenmark::Fuzz {

inline void FeedHttpHead(std::string_view input)
{
    // The pieces are as long as the first byte says.
    const size_t piece = input.empty() ? 1 : static_cast<unsigned char>(input[0]) % 7 + 1;
    std::string received;
    size_t scanFrom = 0;
    size_t end = 0;
    for (size_t at = 0; at < input.size() && end == 0; at += piece)
    {
        received.append(input.substr(at, piece));
        end = Core::FindHeadEnd(received, scanFrom);
        scanFrom = received.size() >= 2 ? received.size() - 2 : 0;
    }
    // The whole input at once finds the same end.
    if (end != Core::FindHeadEnd(input.substr(0, received.size())))
        __builtin_trap();
    Core::HttpRequestHead head;
    int refusal = 0;
    const bool taken = Core::ParseRequestHead(input.substr(0, end != 0 ? end : input.size()), head, refusal);
    if (taken)
    {
        // What is taken is well formed: a path from the root and a known
        // framing.
        if (head.path.empty() || head.path[0] != '/' || (head.chunked && head.contentLength >= 0) ||
            head.fields.size() > Core::HttpRequestHead::kMaxFields)
            __builtin_trap();
        (void)head.Field("Host");
    }
    else if (refusal != 400 && refusal != 431 && refusal != 505)
        __builtin_trap();
}

} // namespace Halvenmark::Fuzz
