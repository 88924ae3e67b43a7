/*
 * Turns the chosen primitive type and its envelopes into numbers for two uses: ShapeSize packs the
 * dimensions of the shape into four values, and OverlayScale gives the half extents of the box
 * that RenderBoundingBox draws. Both read the envelopes at the moment of the call and keep no
 * state. Each switches on the type separately, so a new type needs a case in both; otherwise it
 * gets the box layout and a unit overlay.
 */
#include "Fwd/Meshing/MeshingPrimitiveNode.h"

#include <cmath>

#include "Core/Math/Matrix.h"

namespace Halvenmark::Fwd {

MeshingPrimitiveNode::MeshingPrimitiveNode() = default;

MeshingPrimitiveNode::~MeshingPrimitiveNode() = default;

int32_t MeshingPrimitiveNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_shellThickness, &m_sphereRadius, &m_boxSizeX, &m_boxSizeY, &m_boxSizeZ, &m_cylinderRadius,
          &m_cylinderHeight, &m_coneBaseRadius, &m_pyramidSizeX, &m_pyramidSizeZ, &m_torusInnerRadius,
          &m_torusOuterRadius, &m_boxBevelRadius})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// The meaning of the four components depends on the type, so a reader must switch on the same
// type. Components a shape does not need are zero.
Core::Vector4 MeshingPrimitiveNode::ShapeSize() const
{
    switch (m_primitiveType)
    {
    case kSphere:
        return Core::Vector4(m_sphereRadius.GetCurrentValue(), 0.0f, 0.0f, 0.0f);
    case kCylinder:
        return Core::Vector4(m_cylinderRadius.GetCurrentValue(), m_cylinderHeight.GetCurrentValue(), 0.0f, 0.0f);
    case kCone: {
        // The flank direction of a cone two units high over its base radius.
        const float r = m_coneBaseRadius.GetCurrentValue();
        // The flank runs r outwards and 2 down. A base radius of 1.5 gives a length of sqrt(2.25 +
        // 4) = 2.5 and the direction (0.6, -0.8).
        const float l = std::sqrt(r * r + 4.0f);
        if (l == 0.0f)
            return Core::Vector4(r, -2.0f, 0.0f, 0.0f);
        return Core::Vector4(r / l, -2.0f / l, 0.0f, 0.0f);
    }
    case kPyramid: {
        // The flank directions in the xy and zy planes.
        const auto normalised = [](float x, float y) {
            const float l = std::sqrt(x * x + y * y);
            return l > 0.0f ? Core::Vector2(x / l, y / l) : Core::Vector2(x, y);
        };
        // Both directions share the drop of 2, and each is normalised on its own. A size of 0
        // gives (0, -1), a vertical flank.
        const Core::Vector2 a = normalised(m_pyramidSizeX.GetCurrentValue(), -2.0f);
        const Core::Vector2 b = normalised(m_pyramidSizeZ.GetCurrentValue(), -2.0f);
        return Core::Vector4(a.x, a.y, b.x, b.y);
    }
    case kTorus:
        return Core::Vector4(m_torusInnerRadius.GetCurrentValue(), m_torusOuterRadius.GetCurrentValue(), 0.0f,
                             0.0f);
    default: {
        // The box, and the plane that does not read it: half sizes inside
        // the bevel, then the bevel radius.
        const float bevel = m_boxBevelRadius.GetCurrentValue();
        // A half size of 1 with a bevel of 0.1 gives 0.9 and 0.1, so adding the radius back
        // restores the outer size. The bevel must not exceed the smallest half size if the inner
        // sizes are to stay non-negative.
        return Core::Vector4(m_boxSizeX.GetCurrentValue() - bevel, m_boxSizeY.GetCurrentValue() - bevel,
                             m_boxSizeZ.GetCurrentValue() - bevel, bevel);
    }
    }
}

Core::Vector3 MeshingPrimitiveNode::OverlayScale() const
{
    switch (m_primitiveType)
    {
    // The full half sizes serve here, since the bevel rounds the box inside them.
    case kBox:
        return Core::Vector3(m_boxSizeX.GetCurrentValue(), m_boxSizeY.GetCurrentValue(),
                             m_boxSizeZ.GetCurrentValue());
    case kCylinder: {
        const float r = m_cylinderRadius.GetCurrentValue();
        return Core::Vector3(r, m_cylinderHeight.GetCurrentValue(), r);
    }
    case kSphere: {
        const float r = m_sphereRadius.GetCurrentValue();
        return Core::Vector3(r, r, r);
    }
    case kPlane:
        // A plane has no height, but a scale of exactly 0 would make the matrix singular, so a
        // thin slab is drawn.
        return Core::Vector3(m_boxSizeX.GetCurrentValue(), 0.0001f, m_boxSizeZ.GetCurrentValue());
    case kCone: {
        const float r = m_coneBaseRadius.GetCurrentValue();
        return Core::Vector3(r, 1.0f, r);
    }
    case kPyramid:
        return Core::Vector3(m_pyramidSizeX.GetCurrentValue(), 1.0f, m_pyramidSizeZ.GetCurrentValue());
    case kTorus: {
        // The cone, pyramid and torus overlays span local y from -1 to 1
        // whatever their dimensions.
        const float r = m_torusOuterRadius.GetCurrentValue();
        return Core::Vector3(r, 1.0f, r);
    }
    default:
        return Core::Vector3(1.0f, 1.0f, 1.0f);
    }
}

void MeshingPrimitiveNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    const Core::Vector3 scale = OverlayScale();
    Core::Matrix scaling;
    Core::MatrixScaling(scaling, scale.x, scale.y, scale.z);
    // The scaling comes first, in the node's local space, and the world matrix then places the
    // box. The reverse order would also scale the node's position.
    m_boundsRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, scaling * m_worldMatrix,
                          Core::Vector4(1.0f, 1.0f, 1.0f, 0.8f));
}

} // namespace Halvenmark::Fwd
