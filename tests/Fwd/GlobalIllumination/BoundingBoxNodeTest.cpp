#include "Fwd/GlobalIllumination/BoundingBoxNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Scenegraph/Graph/TransformState.h"
#include "Scenegraph/Render/RenderContext.h"

// The bounding-box nodes: the plain box draws the cube -1..1 under its own
// transform in white at alpha 0.8; the auto box takes the world-space box of
// its enabled children that are in their time window.

namespace Halvenmark::Fwd {
namespace {

// A child with fixed local bounds, in its time window from 0 to 10 seconds.
class BoundsChild : public Scenegraph::Node
{
public:
    BoundsChild(const Core::Vector3& low, const Core::Vector3& high)
    {
        m_bounds.min = low;
        m_bounds.max = high;
        m_endTime = 1000;
    }
    Core::BoundingBox& GetBoundingBox(Core::BoundingBox& out) override
    {
        out = m_bounds;
        return out;
    }
    Core::BoundingBox m_bounds;
};

void ExpectMatrix(const Core::Matrix& m, const float (&diagonal)[3], const float (&translation)[3])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float expected = r == c ? (r < 3 ? diagonal[r] : 1.0f) : 0.0f;
            if (r == 3 && c < 3)
                expected = translation[c];
            EXPECT_NEAR(m.m[r][c], expected, 1e-5f) << "row " << r << " column " << c;
        }
}

TEST(BoundingBoxNodeTest, TheBoxNodeDrawsItsCubeInWhiteAtAlphaEightTenths)
{
    BoundingBoxNode node;
    Scenegraph::RenderContext ctx;
    node.RenderBoundingBox(ctx);
    const auto& draws = node.m_boundingBoxRenderer.GetDraws();
    ASSERT_EQ(draws.GetCount(), 1);
    EXPECT_EQ(draws[0].m_geometry, BoundingBoxRenderer::kBoxLines);
    ExpectMatrix(draws[0].m_world, {1, 1, 1}, {0, 0, 0});
    EXPECT_EQ(draws[0].m_colour.x, 1.0f);
    EXPECT_EQ(draws[0].m_colour.y, 1.0f);
    EXPECT_EQ(draws[0].m_colour.z, 1.0f);
    EXPECT_FLOAT_EQ(draws[0].m_colour.w, 0.8f);
    // It keeps the transform node's type code.
    EXPECT_EQ(node.GetNodeTypeId(), Scenegraph::Node().GetNodeTypeId());
}

TEST(BoundingBoxNodeTest, TheAutoBoxEnclosesItsActiveChildrenInWorldSpace)
{
    const float kRoot2 = std::sqrt(2.0f);
    struct Case
    {
        const char* name;
        Core::Vector3 low, high;
        float turnY;  // degrees about y
        bool enabled;
        int32_t startHundredths;
        float diagonal[3];
        float translation[3];
    };
    const Case cases[] = {
        {"a cube from 0 to 2", {0, 0, 0}, {2, 2, 2}, 0.0f, true, 0, {1, 1, 1}, {1, 1, 1}},
        {"turned 45 degrees", {-1, -1, -1}, {1, 1, 1}, 45.0f, true, 0, {kRoot2, 1, kRoot2}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AutoBoundingBoxNode box;
        BoundsChild child(c.low, c.high);
        child.m_worldMatrix.SetRotationY(c.turnY * 3.14159265f / 180.0f);
        box.AddChild(&child);
        Scenegraph::TransformState state = Scenegraph::TransformState::AtTime(1.0, 0.02);
        box.UpdateWorldTransform(state, nullptr);
        EXPECT_TRUE(box.HasBox());
        ExpectMatrix(box.m_worldMatrix, c.diagonal, c.translation);
    }
}

// Children switched off or outside their time window add nothing; with none
// left the node keeps no box and draws nothing, rather than the empty box's
// huge negative scale.
TEST(BoundingBoxNodeTest, ChildrenOutOfTheirWindowAddNothing)
{
    AutoBoundingBoxNode box;
    BoundsChild kept({0, 0, 0}, {2, 2, 2});
    BoundsChild late({-10, -10, -10}, {10, 10, 10});
    late.m_startTime = 500;
    late.m_endTime = 1000;
    BoundsChild off({-10, -10, -10}, {10, 10, 10});
    off.m_enabled = 0;
    box.AddChild(&late);
    box.AddChild(&kept);
    box.AddChild(&off);
    Scenegraph::TransformState state = Scenegraph::TransformState::AtTime(1.0, 0.02);
    box.UpdateWorldTransform(state, nullptr);
    ASSERT_TRUE(box.HasBox());
    ExpectMatrix(box.m_worldMatrix, {1, 1, 1}, {1, 1, 1});

    AutoBoundingBoxNode lonely;
    lonely.AddChild(&late);
    lonely.AddChild(&off);
    lonely.m_worldMatrix.SetIdentity();
    lonely.UpdateWorldTransform(state, nullptr);
    EXPECT_FALSE(lonely.HasBox());
    ExpectMatrix(lonely.m_worldMatrix, {1, 1, 1}, {0, 0, 0});
    Scenegraph::RenderContext ctx;
    lonely.RenderBoundingBox(ctx);
    EXPECT_EQ(lonely.m_boundingBoxRenderer.GetDraws().GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
