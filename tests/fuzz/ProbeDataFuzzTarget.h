#pragma once

// Feeds arbitrary bytes as a saved probe block to the light baker's reader.
// An accepted block must hold exactly the records it reads within its
// bytes; a refused one leaves the probes as they were. Shared by the
// libFuzzer target and by the test that replays the stored corpus.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Fwd/Gameplay/Interface/GameplayLightingNode.h"

namespace Halvenmark::Fuzz {

// True when the reader accepted the bytes.
inline bool FeedProbeData(const uint8_t* data, size_t size)
{
    // An exact-sized copy, so that a read one past the end shows under the
    // address sanitizer.
    auto block = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
    if (size != 0)
        std::memcpy(block.get(), data, size);
    Gameplay::GameplayLightingNode node;
    node.m_probes.Add(Gameplay::LightProbe());
    if (!node.ReadProbeData(block.get(), size))
    {
        if (node.m_probes.GetCount() != 1)
            std::abort();
        return false;
    }
    const size_t records = size_t(node.m_probes.GetCount());
    using Node = Gameplay::GameplayLightingNode;
    if (Node::kProbeHeaderBytes + records * Node::kProbeRecordBytes > size)
        std::abort();
    return true;
}

} // namespace Halvenmark::Fuzz
