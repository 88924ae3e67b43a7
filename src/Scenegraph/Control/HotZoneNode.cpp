/*
 * Tests points against zones from both update paths and publishes the result through two
 * envelopes. RunTest clears the outputs and walks the zones until HoldsAnyPoint reports a hit.
 * HoldsAnyPoint moves the points' world positions into the zone's local space, where IsInside
 * compares them with a shape of fixed unit size, so a zone's size and rotation come in only
 * through its inverted matrix.
 */
#include "Scenegraph/Control/HotZoneNode.h"

#include <cmath>

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// Below this the zone's transform has no usable inverse.
constexpr float kMinDeterminant = 1e-20f;

Core::Vector3 TransformPoint(const Core::Vector3& p, const Core::Matrix& m)
{
    Core::Vector3 out;
    return Core::Vector3TransformPoint(out, p, m);
}

} // namespace

int32_t HotZoneNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_currentHitZone);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_anyZoneHit);
    // The base class gets only the slots left behind the node's own two outputs.
    if (count < capacity)
        count += Node::GetEnvelopes(out + count, capacity - count);
    return count;
}

int32_t HotZoneNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = Node::GetInputs(out, capacity);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_testPoints);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_zones);
    return count;
}

void HotZoneNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    Node::Update(ctx, rm);
    // Being outside the active time resets the state but does not stop the test. Only a missing
    // active flag does, and RunTest then does not touch the outputs.
    if (!IsActiveNow(ctx) || !HasActiveFlag())
    {
        ResetState();
        if (!HasActiveFlag())
            return;
    }
    RunTest();
}

void HotZoneNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    Node::UpdateHierarchy(parent, ctx, rm);
    if (HasActiveFlag())
        RunTest();
}

// The 2D shapes ignore z and so reach endlessly along it: (0.9, 0.9, 5) is inside kBox2D, but
// outside kCircle because 0.81 + 0.81 is above 1.
bool HotZoneNode::IsInside(int32_t shape, const Core::Vector3& p)
{
    switch (shape)
    {
    case kBox3D:
        return std::fabs(p.x) < 1.0f && std::fabs(p.y) < 1.0f && std::fabs(p.z) < 1.0f;
    case kBox2D:
        return std::fabs(p.x) < 1.0f && std::fabs(p.y) < 1.0f;
    case kSphere:
        return p.x * p.x + p.y * p.y + p.z * p.z < 1.0f;
    case kCircle:
        return p.x * p.x + p.y * p.y < 1.0f;
    default:
        return false;
    }
}

void HotZoneNode::SetOutputs(float zone, float any)
{
    m_currentHitZone.m_value = m_currentHitZone.m_currentValue = zone;
    m_anyZoneHit.m_value = m_anyZoneHit.m_currentValue = any;
}

bool HotZoneNode::HoldsAnyPoint(const Core::Matrix& world) const
{
    // Written as a negated comparison so that a NaN determinant is refused too. A uniform scale of
    // 1e-7 gives about 1e-21 and is refused.
    if (!(std::fabs(world.GetDeterminant3x3()) > kMinDeterminant))
        return false;
    Core::Matrix local;
    local.Invert(world, true);
    for (int32_t i = 0; i < m_testPoints.GetNumNodes(); ++i)
    {
        const auto* point = m_testPoints.GetNode(i);
        if (point && IsInside(m_shape, TransformPoint(point->m_worldMatrix.GetTranslation(), local)))
            return true;
    }
    return false;
}

void HotZoneNode::RunTest()
{
    SetOutputs(0.0f, 0.0f);
    if (m_testPoints.GetNumNodes() == 0)
        return;
    if (m_zones.GetNumNodes() == 0)
    {
        if (HoldsAnyPoint(m_worldMatrix))
            SetOutputs(1.0f, 1.0f);
        return;
    }
    for (int32_t i = 0; i < m_zones.GetNumNodes(); ++i)
    {
        const auto* zone = m_zones.GetNode(i);
        if (zone && HoldsAnyPoint(zone->m_worldMatrix))
        {
            // Empty slots still count: a hit in the second slot reports 2 even when the first is
            // null.
            SetOutputs(float(i + 1), 1.0f);
            return;
        }
    }
}

} // namespace Halvenmark::Scenegraph
