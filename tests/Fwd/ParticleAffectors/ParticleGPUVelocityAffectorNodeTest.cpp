/*
 * Checks the parts of the velocity affector that need no device: how radii are clamped, which
 * inputs and envelopes it lists and with what defaults, which space it binds, and which shader it
 * picks. The tests build nodes directly and share no state, and the one for the space passes a
 * bare shader and looks only at the matrices left in the context.
 */
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Base/Ref.h"
#include "Core/System/Envelope.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

// The inner radius is held at 0 or more and the outer at least 0.001 above it, because a linear
// falloff divides by their difference. For example, 1 and 1.0005 become 1 and 1.001.
TEST(ParticleGPUVelocityAffectorNodeTest, RadiiAreClampedForTheKernels)
{
    struct Case
    {
        float inner, outer;
        float expectedInner, expectedOuter;
    };
    // NaN compares false with everything, so a clamp handles it only if its comparisons fall the
    // right way. A NaN inner radius must end as 0, and a NaN outer one as the inner radius plus
    // 0.001.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {-5.0f, 10.0f, 0.0f, 10.0f}, {4.0f, 2.0f, 4.0f, 4.001f}, {0.0f, 0.0f, 0.0f, 0.001f},
        {nan, 3.0f, 0.0f, 3.0f},     {2.0f, nan, 2.0f, 2.001f},  {1.0f, 1.0005f, 1.0f, 1.001f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inner << " / " << c.outer);
        const ParticleGPUVelocityAffectorNode::Radii radii = ParticleGPUVelocityAffectorNode::ClampRadii(c.inner, c.outer);
        EXPECT_FLOAT_EQ(radii.m_inner, c.expectedInner);
        EXPECT_FLOAT_EQ(radii.m_outer, c.expectedOuter);
    }
}

TEST(ParticleGPUVelocityAffectorNodeTest, InputsEnvelopesAndDefaults)
{
    ParticleGPUVelocityAffectorNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 1263u);
    EXPECT_TRUE(node.IsAKindOf(421));
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = node.GetInputs(inputs, 16);
    // Stops the test here if too few were listed, since the loop below would otherwise read null
    // entries.
    ASSERT_GE(inputCount, 5);
    const char* names[] = {"Velocity Node", "Mask Node", "Velocity Amount Modulator", "Affected Emitters",
                           "Procedural Falloff"};
    // The affector's own inputs come first in the list, in this order.
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), names[i]);
    EXPECT_EQ(node.m_velocityNodeInput.m_connectionLimit, Core::kSingleLinkInput);
    EXPECT_EQ(node.m_maskNodeInput.m_connectionLimit, Core::kSingleLinkInput);
    EXPECT_EQ(node.m_velocityAmountModulatorInput.m_connectionLimit, Core::kManyLinkInput);
    EXPECT_TRUE(node.m_velocityNodeInput.AllowsNodeType(3));
    EXPECT_TRUE(node.m_maskNodeInput.AllowsNodeType(3 * 1483));
    EXPECT_TRUE(node.m_maskNodeInput.AllowsNodeType(3 * 509));
    EXPECT_FALSE(node.m_maskNodeInput.AllowsNodeType(3 * 1747));
    EXPECT_TRUE(node.m_velocityAmountModulatorInput.AllowsNodeType(3 * 2243));

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 5);
    const char* order[] = {"Velocity Amount", "Spread Angle", "Radius", "Inner Radius", "Randomness"};
    const float values[] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    // The envelopes are counted from the end of the list, unlike the inputs: the affector's own
    // five come last, after any others the node lists.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(envelopes[count - 5 + i]->m_name, order[i]);
        EXPECT_EQ(envelopes[count - 5 + i]->GetCurrentValue(), values[i]);
    }
    EXPECT_EQ(node.m_velocityMode, 0u);
    EXPECT_EQ(node.m_falloffShape, 0u);
    EXPECT_EQ(node.GetApplyOrder(), 1000.0f);
    EXPECT_TRUE(node.RunsInPass(1));
    EXPECT_FALSE(node.RunsInPass(0));
    // Without a device there is no shared effect and the passes do nothing.
    EXPECT_EQ(node.GetCurrentShader(), nullptr);
}

// The kernels work in the space of what they act on: the affector's
// matrix, or a linked node's, relative to the particle system.
TEST(ParticleGPUVelocityAffectorNodeTest, TheContextTakesTheAffectorsSpace)
{
    Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader());
    ParticleGPUVelocityAffectorNode affector;
    affector.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    Scenegraph::Node system, linked;
    system.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    linked.m_worldMatrix.SetTranslation(5.0f, 2.0f, 3.0f);
    struct Case
    {
        const char* name;
        bool withSystem;
        bool withLink;
        Core::Vector3 translation;
    };
    // A linked node's matrix takes the place of the affector's own, and the system's is then taken
    // out of it: 5 - 1 = 4 along x. Without a system the matrix is used as it is.
    const Case cases[] = {
        {"coinciding with the system", true, false, {0, 0, 0}},
        {"own matrix without a system", false, false, {1, 2, 3}},
        {"linked node relative to the system", true, true, {4, 0, 0}},
        {"linked node without a system", false, true, {5, 2, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleGPUVelocityAffectorNode node;
        node.m_worldMatrix = affector.m_worldMatrix;
        if (c.withLink)
            node.m_velocityNodeInput.AddNode(&linked);
        // A new node and context per case keep a link or matrix from carrying over to the next.
        RenderContext ctx;
        node.BindVelocityParams(ctx, c.withSystem ? &system : nullptr, *shader);
        Core::Matrix expected;
        expected.SetTranslation(c.translation.x, c.translation.y, c.translation.z);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(ctx.m_worldMatrix.m[r][k], expected.m[r][k], 1e-6f) << r << "," << k;
        // The inverse of a pure translation is its negative, so 4 along x must give -4.
        EXPECT_NEAR(ctx.m_inverseWorld.m[3][0], -c.translation.x, 1e-6f);
    }
}

TEST(ParticleGPUVelocityAffectorNodeTest, AClearedShaderReturnsToTheSharedOne)
{
    Core::Ref<BaseShader> assigned = Core::MakeRefAdopted(new BaseShader());
    ParticleGPUVelocityAffectorNode node;
    // Without a device this is null, so the test compares with whatever the node returned at first
    // instead of requiring a real effect.
    BaseShader* shared = node.GetCurrentShader();
    node.m_activeShader = assigned.Get();
    EXPECT_EQ(node.GetCurrentShader(), assigned.Get());
    node.m_activeShader = nullptr;
    EXPECT_EQ(node.GetCurrentShader(), shared);
}

} // namespace
} // namespace Halvenmark::Fwd
