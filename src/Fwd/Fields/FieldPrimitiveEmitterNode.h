#pragma once

#include <cstdint>

#include "Scenegraph/Graph/Envelope.h"
#include "Fwd/Fields/FieldEmitterNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the field family's primitive-shaped emitter: callers set its
// shape and "Radius Inner" directly. The family's own node replaces it.
class FieldPrimitiveEmitterNode : public FieldEmitterNode
{
public:
    // Values of m_shapeType.
    static constexpr int32_t kCircle = 0;
    static constexpr int32_t kSphere = 1;
    static constexpr int32_t kRing = 2;
    static constexpr int32_t kTorus = 3;

    int32_t m_shapeType = kCircle;
    Scenegraph::Envelope m_radiusInner{"Radius Inner", 0.0f};
};

} // namespace Halvenmark::Fwd
