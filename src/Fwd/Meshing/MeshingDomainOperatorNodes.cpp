/*
 * Lists the envelopes of the operators that repeat, mirror and clone, each after the inherited
 * ones, and turns the animated clone count into a whole number. The spherical inversion node adds
 * no envelopes here.
 */
#include "Fwd/Meshing/MeshingDomainOperatorNodes.h"

#include <cmath>
#include <limits>

#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

MeshingRepeatNode::MeshingRepeatNode() = default;

MeshingRepeatNode::~MeshingRepeatNode() = default;

int32_t MeshingRepeatNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    // All spacing envelopes go in before the first count envelope, so the two arrays are not
    // interleaved by axis.
    for (Scenegraph::Envelope& envelope : m_repeatSpacing)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
    for (Scenegraph::Envelope& envelope : m_repeatCount)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
    return count;
}

MeshingMirrorNode::MeshingMirrorNode() = default;

MeshingMirrorNode::~MeshingMirrorNode() = default;

int32_t MeshingMirrorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope& envelope : m_mirrorOffset)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
    return count;
}

MeshingSphericalInversionNode::MeshingSphericalInversionNode() = default;

MeshingSphericalInversionNode::~MeshingSphericalInversionNode() = default;

MeshingClonerNode::MeshingClonerNode() = default;

MeshingClonerNode::~MeshingClonerNode() = default;

int32_t MeshingClonerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_cloneCount);
    return count;
}

// Fractions are cut off, not rounded: 3.7 gives 3 clones and 0.9 gives none, as do negative
// values.
int32_t MeshingClonerNode::CloneCount() const
{
    const float value = m_cloneCount.GetCurrentValue();
    // NaN and values past the integer range must not reach the conversion.
    if (!(value >= 1.0f))
        return 0;
    // The largest int32_t, 2147483647, becomes 2147483648 as a float, so the test has to be >=:
    // that value itself would not fit. The next float below it, 2147483520, converts without
    // overflow.
    if (value >= static_cast<float>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

} // namespace Halvenmark::Fwd
