#pragma once

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Core {
class SoundLevelHistory;
}

namespace Halvenmark::FXBase {
class Sound;
}

namespace Halvenmark::Scenegraph {

// The engine node of a sound node: its volume can be animated and its current
// sound reached from the graph.
class AudioNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1933;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = 0;
        AppendBounded<Core::Envelope>(out, capacity, count, &m_volumeControl);
        return count;
    }

    // What the owning sound node plays or captures this frame; none: null.
    FXBase::Sound* m_sound = nullptr;
    // The analysis of what plays or is captured this frame, refreshed every
    // frame by the owner; null while nothing is.
    const Core::SoundLevelHistory* m_analysis = nullptr;
    Envelope m_volumeControl{"Volume Control", 1.0f};
};

} // namespace Halvenmark::Scenegraph
