#pragma once

#include <cstdint>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// A transformable node placed by a position and a quaternion written from
// outside instead of by its transform envelopes.
class ExposedNullNode : public Node
{
public:
    ExposedNullNode() = default;
    ~ExposedNullNode() override;

    void UpdateWorldTransform(TransformState& ctx, BaseNode* parent) override;

    Core::Vector3 m_exposedPosition;
    Core::Quaternion m_exposedRotation{0.0f, 0.0f, 0.0f, 1.0f};
    // Mirrors position and rotation in the plane z = 0.
    int32_t m_flipZ = 0;
};

} // namespace Halvenmark::Scenegraph
