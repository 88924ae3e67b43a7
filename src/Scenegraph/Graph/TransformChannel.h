#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// One keyframed transform channel of an imported node: matrices baked at a
// fixed rate, played in a loop.
class TransformChannel
{
public:
    TransformChannel() = default;

    // Current matrix = the blend of the two keys around time x rate; the
    // keys loop. Fewer than two keys show the base matrix. A time before 0
    // shows the first key.
    void Evaluate(float time);
    // Gives the other channel a copy of the keys, the first key as its base,
    // and this channel's identifier and rate. Nothing without keys.
    void CopyKeysTo(TransformChannel& other) const;
    void SetKeys(const Core::Matrix* keys, int32_t count) { m_keys.assign(keys, keys + (count > 0 ? count : 0)); }
    int32_t GetKeyCount() const { return static_cast<int32_t>(m_keys.size()); }

    int32_t m_reserved = 0;
    NodeInput m_input{"", Core::kManyLinkInput};
    Core::Matrix m_current;
    Core::Matrix m_base;
    // The key count is the number of matrices held.
    std::vector<Core::Matrix> m_keys;
    // Keys per second.
    float m_rate = 25.0f;
    int32_t m_identifier = 0;
};

} // namespace Halvenmark::Scenegraph
