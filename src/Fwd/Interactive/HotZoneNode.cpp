/*
 * Draws hot zones as line shapes coloured by their hit state. RenderBoundingBox reads two outputs,
 * whether a zone is hit and which one, then calls DrawShape for each connected zone, or once with
 * the node's own matrix when nothing is connected. DrawShape builds spheres and circles from one
 * circle outline, placed by a ring matrix that applies before the world matrix.
 */
#include "Fwd/Interactive/HotZoneNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/MathUtils.h"

namespace Halvenmark::Fwd {

namespace {

// Latitude and longitude circles of the sphere outline.
constexpr int32_t kSphereLatitudes = 5;
constexpr int32_t kSphereLongitudes = 6;

// Rounds an output to the zone number it stands for.
int32_t Rounded(float value)
{
    // The cast cuts towards zero, so the added half gives the nearest number for outputs of zero
    // and above: 1.9999 becomes 2.
    return int32_t(value + 0.5f);
}

} // namespace

void HotZoneNode::DrawShape(Scenegraph::RenderContext& ctx, const Core::Matrix& world, const Core::Vector4& colour)
{
    switch (m_shape)
    {
    case kBox3D:
        m_boxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, world, colour);
        break;
    case kBox2D:
        m_boxRenderer.Draw(ctx, BoundingBoxRenderer::kGridLines, world, colour);
        break;
    case kSphere:
    {
        // Latitude rings: circles in planes of constant y, scaled to the
        // sphere's radius there.
        Core::Matrix toXz;
        toXz.SetRotationX(Core::kPi * 0.5f);
        for (int32_t i = 1; i <= kSphereLatitudes; ++i)
        {
            // Dividing by one more than the count keeps the rings off the poles, where the radius
            // would be 0. The first of five lies at y = -2/3 with radius 0.745, the third on the
            // equator.
            const float y = -1.0f + 2.0f * float(i) / float(kSphereLatitudes + 1);
            const float radius = std::sqrt(std::max(0.0f, 1.0f - y * y));
            Core::Matrix ring;
            ring.SetScaling(radius, radius, radius);
            ring = ring * toXz;
            ring.m[3][1] = y;
            m_boxRenderer.Draw(ctx, BoundingBoxRenderer::kSphereCircle, ring * world, colour);
        }
        // Longitude rings: great circles turned about y.
        for (int32_t i = 0; i < kSphereLongitudes; ++i)
        {
            Core::Matrix ring;
            ring.SetRotationY(Core::kPi * float(i) / float(kSphereLongitudes));
            m_boxRenderer.Draw(ctx, BoundingBoxRenderer::kSphereCircle, ring * world, colour);
        }
        break;
    }
    case kCircle:
    {
        // Three orthogonal unit circles.
        Core::Matrix ring;
        m_boxRenderer.Draw(ctx, BoundingBoxRenderer::kSphereCircle, world, colour);
        ring.SetRotationX(Core::kPi * 0.5f);
        m_boxRenderer.Draw(ctx, BoundingBoxRenderer::kSphereCircle, ring * world, colour);
        ring.SetRotationY(Core::kPi * 0.5f);
        m_boxRenderer.Draw(ctx, BoundingBoxRenderer::kSphereCircle, ring * world, colour);
        break;
    }
    default:
        break;
    }
}

void HotZoneNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    const bool anyHit = Rounded(m_anyZoneHit.m_currentValue) == 1;
    if (m_zones.GetNumNodes() == 0)
    {
        DrawShape(ctx, m_worldMatrix, anyHit ? HitColour() : IdleColour());
        return;
    }
    const int32_t hitZone = Rounded(m_currentHitZone.m_currentValue);
    for (int32_t i = 0; i < m_zones.GetNumNodes(); ++i)
    {
        const Core::BaseNode* zone = m_zones.GetNode(i);
        if (!zone)
            continue;
        // Zone numbers start at 1 and count empty connections too: the third connection answers to
        // 3 even when the second is null.
        const bool hit = anyHit && hitZone == i + 1;
        DrawShape(ctx, zone->m_worldMatrix, hit ? HitColour() : IdleColour());
    }
}

} // namespace Halvenmark::Fwd
