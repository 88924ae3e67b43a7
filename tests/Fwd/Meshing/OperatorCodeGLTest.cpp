#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Meshing/DistanceProbeSupport.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingDomainOperatorNodes.h"
#include "Fwd/Meshing/MeshingDummyNode.h"
#include "Fwd/Meshing/MeshingFluidNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ProceduralTestNodes.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/Node.h"

// The operators' generated code compiled and run on the software
// rasteriser: distances of spheres below each operator read back and
// compared with the geometry the operator makes of them, and the values
// the binding hands the shader.

namespace Halvenmark::Fwd {
namespace OperatorCodeGLTesting {

using Fwd::Test::kPrimitiveTestEndTime;
using Fwd::Test::MakePrimitive;

void SetEnvelopeValue(Core::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.Update(0.0f);
}

// A sphere of the radius at a world position.
void MakeSphere(MeshingPrimitiveNode& node, float radius, float x, float y = 0.0f, float z = 0.0f,
                int32_t csgMode = MeshingBaseNode::kUnion)
{
    MakePrimitive(node, MeshingPrimitiveNode::kSphere, csgMode);
    SetEnvelopeValue(node.m_sphereRadius, radius);
    node.m_worldMatrix.SetTranslation(x, y, z);
}

struct Point
{
    Core::Vector3 at;
    float distance;
};

class OperatorCodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        ASSERT_TRUE(m_probe.Create());
    }
    void TearDown() override
    {
        m_probe.Release();
        D3D11GLTest::TearDown();
    }

    // One frame of a holder: compiled when the layout changed, bound, then
    // the distances at the points.
    void ExpectDistances(GeneratedProceduralShader& generated, Scenegraph::BaseNode& root,
                         std::initializer_list<Point> points, float tolerance = 1e-4f)
    {
        std::string error;
        ASSERT_TRUE(m_probe.Prepare(generated, root, m_ctx, &error)) << error;
        for (const Point& p : points)
        {
            SCOPED_TRACE(testing::Message() << "at " << p.at.x << ", " << p.at.y << ", " << p.at.z);
            const float d = m_probe.At(generated, m_ctx, p.at).distance;
            EXPECT_NEAR(d, p.distance, tolerance);
        }
    }

    // The value bound to a generated variable.
    template <typename T>
    T Bound(GeneratedProceduralShader& generated, const char* name)
    {
        T value{};
        BaseShader* shader = generated.GetCompiledShader();
        D3D11::ShaderParam* param = shader ? shader->GetParamByName(name) : nullptr;
        EXPECT_NE(param, nullptr) << name;
        if (param)
        {
            EXPECT_TRUE(shader->GetEffect()->GetValue(param->GetIndex(), &value, sizeof(T))) << name;
        }
        return value;
    }

    Fwd::Test::DistanceProbe m_probe;
    RenderContext m_ctx;
};

TEST_F(OperatorCodeGLTest, RepeatTilesItsChildrenEndlesslyOrUpToItsCount)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t limit, positiveOnly;
        std::initializer_list<Point> points;
    };
    // A sphere of radius 0.5 repeated every 2 along x; limited, 2.7 copies
    // are 2 each way, and beyond them the outermost cell holds.
    const Case cases[] = {
        {0, 0, {{{2, 0, 0}, -0.5f}, {{3, 0, 0}, 0.5f}, {{-4, 0, 0}, -0.5f}, {{2, 1, 0}, 0.5f}}},
        {1, 0, {{{6, 0, 0}, 1.5f}, {{-6, 0, 0}, 1.5f}, {{4, 0, 0}, -0.5f}, {{-4, 0, 0}, -0.5f}}},
        {0, 1, {{{-2, 0, 0}, 1.5f}, {{4, 0, 0}, -0.5f}, {{-0.25f, 0, 0}, -0.25f}}},
        {1, 1, {{{-2, 0, 0}, 1.5f}, {{6, 0, 0}, 1.5f}, {{4, 0, 0}, -0.5f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limit * 10 + c.positiveOnly);
        Scenegraph::Node root;
        MeshingRepeatNode repeat;
        repeat.m_repeatMode = MeshingRepeatNode::kX;
        repeat.m_limitRepeatCount = c.limit;
        repeat.m_positiveDirectionOnly = c.positiveOnly;
        SetEnvelopeValue(repeat.m_repeatSpacing[0], 2.0f);
        SetEnvelopeValue(repeat.m_repeatCount[0], 2.7f);
        MeshingPrimitiveNode sphere;
        MakeSphere(sphere, 0.5f, 0.0f);
        repeat.AddChild(&sphere);
        root.AddChild(&repeat);
        GeneratedProceduralShader generated;
        ExpectDistances(generated, root, c.points);
        const Core::Vector3 count = Bound<Core::Vector3>(generated, "Dummy0RepeatCount");
        EXPECT_EQ(count.x, 2.0f);
    }
}

TEST_F(OperatorCodeGLTest, ARepeatSpacingNearZeroBindsTheSmallestSpacingKeepingItsSign)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node root;
    MeshingRepeatNode repeat;
    SetEnvelopeValue(repeat.m_repeatSpacing[0], 0.0f);
    SetEnvelopeValue(repeat.m_repeatSpacing[1], -0.00005f);
    SetEnvelopeValue(repeat.m_repeatSpacing[2], 0.25f);
    MeshingPrimitiveNode sphere;
    MakeSphere(sphere, 0.5f, 0.0f);
    repeat.AddChild(&sphere);
    root.AddChild(&repeat);
    GeneratedProceduralShader generated;
    // Every x lies in a cell of its own: the sphere is met as if at x = 0,
    // where a spacing of 0 would have made the distance NaN.
    ExpectDistances(generated, root, {{{3, 0, 0}, -0.5f}, {{-7, 2, 0}, 1.5f}}, 1e-3f);
    const Core::Vector3 size = Bound<Core::Vector3>(generated, "Dummy0RepeatSize");
    EXPECT_FLOAT_EQ(size.x, 0.0001f);
    EXPECT_FLOAT_EQ(size.y, -0.0001f);
    EXPECT_FLOAT_EQ(size.z, 0.25f);
    EXPECT_EQ(repeat.m_repeatSpacing[0].GetValue(), 0.0f);
    EXPECT_EQ(repeat.m_repeatSpacing[1].GetValue(), -0.00005f);
}

TEST_F(OperatorCodeGLTest, MirrorFoldsItsChildrenAtItsOffset)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        Core::Vector3 offset;
        std::initializer_list<Point> points;
    };
    const Case cases[] = {
        {MeshingMirrorNode::kMirrorX,
         {1, 0, 0},
         {{{1, 0, 0}, -0.5f}, {{0, 0, 0}, 0.5f}, {{-1, 0, 0}, -0.5f}, {{2.5f, 0, 0}, 1.0f}}},
        // Folded to y, z >= the offset, then swapped so that z <= y.
        {MeshingMirrorNode::kOctantYZ,
         {0, 1, 1},
         {{{0, 1, 1}, -0.5f}, {{0, 3, 1}, 1.5f}, {{0, 1, -3}, 1.5f}, {{0, -1, 1}, -0.5f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Scenegraph::Node root;
        MeshingMirrorNode mirror;
        mirror.m_mirrorMode = c.mode;
        SetEnvelopeValue(mirror.m_mirrorOffset[0], c.offset.x);
        SetEnvelopeValue(mirror.m_mirrorOffset[1], c.offset.y);
        SetEnvelopeValue(mirror.m_mirrorOffset[2], c.offset.z);
        MeshingPrimitiveNode sphere;
        MakeSphere(sphere, 0.5f, 0.0f);
        mirror.AddChild(&sphere);
        root.AddChild(&mirror);
        GeneratedProceduralShader generated;
        ExpectDistances(generated, root, c.points);
    }
}

TEST_F(OperatorCodeGLTest, SphericalInversionScalesItsChildrensDistanceBack)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node root;
    MeshingSphericalInversionNode inversion;
    MeshingPrimitiveNode sphere;
    MakeSphere(sphere, 1.0f, 0.0f);
    inversion.AddChild(&sphere);
    root.AddChild(&inversion);
    GeneratedProceduralShader generated;
    // A point p is moved to p x 10 / |p|^2; the unit sphere's distance there
    // is divided by that factor and shrunk by 0.75.
    ExpectDistances(generated, root, {{{5, 0, 0}, 1.875f}, {{1, 0, 0}, 0.675f}, {{0, 2, 0}, 1.2f}});
}

// Three copies of a sphere at x = 1, each one step of +1 in x further, after
// a sphere far to the left.
struct ClonerScene
{
    ClonerScene()
    {
        MakeSphere(lead, 0.5f, -5.0f);
        MakeSphere(sphere, 0.5f, 1.0f);
        cloner.m_csgMode = MeshingBaseNode::kUnion;
        cloner.SetEndTime(kPrimitiveTestEndTime);
        cloner.m_localTransform.SetTranslation(1.0f, 0.0f, 0.0f);
        SetEnvelopeValue(cloner.m_cloneCount, 3.0f);
        cloner.AddChild(&sphere);
        root.AddChild(&lead);
        root.AddChild(&cloner);
    }
    Scenegraph::Node root;
    MeshingPrimitiveNode lead, sphere;
    MeshingClonerNode cloner;
};

TEST_F(OperatorCodeGLTest, ClonerStepsEachCopyByItsTransformUpToItsCount)
{
    if (NoDevice())
        GTEST_SKIP();
    ClonerScene scene;
    GeneratedProceduralShader generated;
    ExpectDistances(generated, scene.root,
                    {{{1, 0, 0}, -0.5f}, {{2, 0, 0}, -0.5f}, {{3, 0, 0}, -0.5f}, {{0, 0, 0}, 0.5f}, {{4, 0, 0}, 0.5f}});
    EXPECT_EQ(Bound<int32_t>(generated, "ClonerCount0"), 3);
    EXPECT_EQ(Bound<int32_t>(generated, "ClonerEnabled0"), 1);

    struct Case
    {
        float count;
        int32_t bound, enabled;
        std::initializer_list<Point> points;
    };
    const Case cases[] = {
        // One copy: the loop runs zero times.
        {1.0f, 1, 1, {{{1, 0, 0}, -0.5f}, {{2, 0, 0}, 0.5f}}},
        {2.7f, 2, 1, {{{2, 0, 0}, -0.5f}, {{3, 0, 0}, 0.5f}}},
        // None: the block is skipped and the lead sphere's distance stays.
        {-3.0f, 0, 0, {{{1, 0, 0}, 5.5f}, {{-5, 0, 0}, -0.5f}}},
        {0.5f, 0, 0, {{{1, 0, 0}, 5.5f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        SetEnvelopeValue(scene.cloner.m_cloneCount, c.count);
        ExpectDistances(generated, scene.root, c.points);
        EXPECT_EQ(Bound<int32_t>(generated, "ClonerCount0"), c.bound);
        EXPECT_EQ(Bound<int32_t>(generated, "ClonerEnabled0"), c.enabled);
    }
    // Only values changed: the first compile serves every frame.
    EXPECT_EQ(generated.GetCompileCount(), 1);

    // Outside its time the cloner is disabled too.
    SetEnvelopeValue(scene.cloner.m_cloneCount, 3.0f);
    scene.cloner.SetStartTime(1000);
    ExpectDistances(generated, scene.root, {{{1, 0, 0}, 5.5f}});
    EXPECT_EQ(Bound<int32_t>(generated, "ClonerEnabled0"), 0);
}

TEST_F(OperatorCodeGLTest, ANullSubtractsTheUnionOfItsChildrenFromWhatCameBefore)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node root;
    MeshingPrimitiveNode ball;
    MakeSphere(ball, 2.0f, 0.0f);
    MeshingDummyNode group;
    group.m_csgMode = MeshingBaseNode::kSubtract;
    group.m_localTransform.SetTranslation(1.0f, 0.0f, 0.0f);
    group.m_worldMatrix = group.m_localTransform;
    // Placed in the group's space at 0 and (0, 1, 0): their world matrices
    // hold the group's placement, as the scene's update makes them.
    MeshingPrimitiveNode first, second;
    MakeSphere(first, 0.5f, 1.0f);
    MakeSphere(second, 0.5f, 1.0f, 1.0f);
    group.AddChild(&first);
    group.AddChild(&second);
    root.AddChild(&ball);
    root.AddChild(&group);
    GeneratedProceduralShader generated;
    ExpectDistances(generated, root,
                    {{{1, 0, 0}, 0.5f}, {{1, 1, 0}, 0.5f}, {{-1, 0, 0}, -1.0f}, {{1, 0.5f, 0}, 0.0f}});

    // An inactive null takes its whole group with it.
    group.m_enabled = 0;
    ExpectDistances(generated, root, {{{1, 0, 0}, -1.0f}, {{1, 1, 0}, std::sqrt(2.0f) - 2.0f}});
    EXPECT_EQ(generated.GetParams().GetCount(), 1);
    EXPECT_EQ(generated.GetSourceText().find("Dummy0"), std::string::npos);
}

// A moved group or repeat places its children once: the children's world
// matrices already hold the operator's placement, so the operator must not
// move the position into its own space a second time.
TEST_F(OperatorCodeGLTest, AMovedNullOrRepeatPlacesItsChildrenOnlyOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node root;
    MeshingDummyNode group;
    group.m_localTransform.SetTranslation(1.0f, 0.0f, 0.0f);
    group.m_worldMatrix = group.m_localTransform;
    MeshingPrimitiveNode grouped;
    MakeSphere(grouped, 0.5f, 1.0f);
    group.AddChild(&grouped);
    root.AddChild(&group);
    GeneratedProceduralShader groupShader;
    ExpectDistances(groupShader, root, {{{1, 0, 0}, -0.5f}, {{2, 0, 0}, 0.5f}});
    root.RemoveChild(&group);

    // Cells every 4 along x around the repeat's place, a sphere centred in
    // each.
    MeshingRepeatNode repeat;
    repeat.m_repeatMode = MeshingRepeatNode::kX;
    SetEnvelopeValue(repeat.m_repeatSpacing[0], 4.0f);
    repeat.m_localTransform.SetTranslation(1.0f, 0.0f, 0.0f);
    repeat.m_worldMatrix = repeat.m_localTransform;
    MeshingPrimitiveNode repeated;
    MakeSphere(repeated, 0.5f, 1.0f);
    repeat.AddChild(&repeated);
    root.AddChild(&repeat);
    GeneratedProceduralShader repeatShader;
    ExpectDistances(repeatShader, root,
                    {{{1, 0, 0}, -0.5f}, {{5, 0, 0}, -0.5f}, {{-3, 0, 0}, -0.5f}, {{3, 0, 0}, 1.5f}});
}

TEST_F(OperatorCodeGLTest, AnOperatorWithoutActiveChildrenCombinesWhatItSaved)
{
    if (NoDevice())
        GTEST_SKIP();
    MeshingDummyNode group;
    MeshingRepeatNode repeat;
    MeshingMirrorNode mirror;
    MeshingSphericalInversionNode inversion;
    MeshingClonerNode cloner;
    MeshingFluidNode fluid;
    cloner.SetEndTime(kPrimitiveTestEndTime);
    fluid.SetEndTime(kPrimitiveTestEndTime);
    struct Case
    {
        const char* name;
        Scenegraph::BaseNode* node;
        float distance;
    };
    // The lead sphere is 1.5 away from (2, 0, 0). The inversion scales the
    // value it saved back as it does its children's: 1.5 / (10 / 4) x 0.75.
    const Case cases[] = {
        {"group", &group, 1.5f},   {"repeat", &repeat, 1.5f}, {"mirror", &mirror, 1.5f},
        {"cloner", &cloner, 1.5f}, {"fluid", &fluid, 1.5f},   {"spherical inversion", &inversion, 0.45f},
    };
    group.m_csgMode = MeshingBaseNode::kUnion;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scenegraph::Node root;
        MeshingPrimitiveNode lead, hidden;
        MakeSphere(lead, 0.5f, 0.0f);
        MakeSphere(hidden, 0.5f, 2.0f);
        hidden.m_enabled = 0;
        if (c.node != &group)
            static_cast<MeshingBaseNode*>(c.node)->m_csgMode = MeshingBaseNode::kUnion;
        c.node->ClearChildren();
        c.node->AddChild(&hidden);
        root.AddChild(&lead);
        root.AddChild(c.node);
        GeneratedProceduralShader generated;
        ExpectDistances(generated, root, {{{2, 0, 0}, c.distance}});
        c.node->ClearChildren();
    }
}

TEST_F(OperatorCodeGLTest, ANullFirstInItsListCompilesOnceAndKeepsTheNextNodesMode)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node root;
    MeshingDummyNode group;
    MeshingPrimitiveNode inside, cut;
    MakeSphere(inside, 0.5f, 0.0f);
    MakeSphere(cut, 0.5f, 0.5f, 0.0f, 0.0f, MeshingBaseNode::kSubtract);
    group.AddChild(&inside);
    root.AddChild(&group);
    root.AddChild(&cut);
    GeneratedProceduralShader generated;
    for (int32_t frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        // Cut, not replaced: at the cut's centre the group's sphere is gone.
        ExpectDistances(generated, root, {{{0.5f, 0, 0}, 0.5f}, {{-0.25f, 0, 0}, -0.25f}});
    }
    EXPECT_EQ(generated.GetCompileCount(), 1);
}

TEST_F(OperatorCodeGLTest, EveryRepeatAndMirrorVariantCompilesAndRuns)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node root;
    MeshingPrimitiveNode lead;
    MakeSphere(lead, 0.5f, 0.0f);
    root.AddChild(&lead);
    // Each variant intersects a sphere around its repeated or folded space
    // with what came before, so the lead sphere's surface stays in reach.
    constexpr int32_t kRepeatVariants = 7 * 4;
    constexpr int32_t kMirrorVariants = 10;
    std::vector<MeshingRepeatNode> repeats(kRepeatVariants);
    std::vector<MeshingMirrorNode> mirrors(kMirrorVariants);
    std::vector<MeshingPrimitiveNode> spheres(kRepeatVariants + kMirrorVariants);
    for (int32_t i = 0; i < kRepeatVariants + kMirrorVariants; ++i)
    {
        MakeSphere(spheres[size_t(i)], 100.0f, 0.0f);
        MeshingBaseNode& op = i < kRepeatVariants ? static_cast<MeshingBaseNode&>(repeats[size_t(i)])
                                                  : mirrors[size_t(i - kRepeatVariants)];
        op.m_csgMode = MeshingBaseNode::kIntersection;
        op.AddChild(&spheres[size_t(i)]);
        root.AddChild(&op);
    }
    for (int32_t i = 0; i < kRepeatVariants; ++i)
    {
        repeats[size_t(i)].m_repeatMode = i / 4;
        repeats[size_t(i)].m_limitRepeatCount = i % 2;
        repeats[size_t(i)].m_positiveDirectionOnly = (i / 2) % 2;
    }
    for (int32_t i = 0; i < kMirrorVariants; ++i)
        mirrors[size_t(i)].m_mirrorMode = i;
    GeneratedProceduralShader generated;
    ExpectDistances(generated, root, {{{0.75f, 0, 0}, 0.25f}});
    EXPECT_EQ(generated.GetParams().GetCount(), 1 + 2 * (kRepeatVariants + kMirrorVariants));
    root.ClearChildren();
}

// The fluid's map on 16 cells a side, as its first frame leaves it: every
// cell holds its own corner's position.
constexpr uint32_t kFluidTestGrid = 16;

// Where the identity map sends a grid coordinate inside the grid: the
// linear lookup between the two nearest cells' corner positions.
float MappedByIdentity(float gridCoordinate)
{
    const float texel = (gridCoordinate * 0.5f + 0.5f) * float(kFluidTestGrid) - 0.5f;
    return texel / float(kFluidTestGrid) * 2.0f - 1.0f;
}

TEST_F(OperatorCodeGLTest, AFluidMovesItsChildrenOnlyInItsTimeWhateverAlwaysEnabledSays)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node root;
    MeshingFluidNode fluid;
    fluid.SetEndTime(kPrimitiveTestEndTime);
    fluid.m_gridWidth = fluid.m_gridHeight = fluid.m_gridDepth = kFluidTestGrid;
    MeshingPrimitiveNode sphere;
    MakeSphere(sphere, 0.5f, 0.0f);
    fluid.AddChild(&sphere);
    root.AddChild(&fluid);
    m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
    m_ctx.m_timeStep = 0.0f;
    fluid.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 0);
    ASSERT_TRUE(fluid.m_positionVolume);

    const Core::Vector3 at(0.25f, 0.0f, 0.0f);
    const float x = MappedByIdentity(at.x), yz = MappedByIdentity(0.0f);
    const float moved = std::sqrt(x * x + 2.0f * yz * yz) - 0.5f;
    GeneratedProceduralShader generated;
    ExpectDistances(generated, root, {{at, moved}}, 1e-3f);
    EXPECT_EQ(Bound<int32_t>(generated, "FluidEnabled0"), 1);
    const std::string text = generated.GetSourceText();

    // Outside its time the position is left alone, with or without the
    // always-enabled flag.
    fluid.SetStartTime(200);
    for (int32_t always = 0; always < 2; ++always)
    {
        SCOPED_TRACE(always);
        fluid.m_alwaysEnabled = always;
        ExpectDistances(generated, root, {{at, -0.25f}});
        EXPECT_EQ(Bound<int32_t>(generated, "FluidEnabled0"), 0);
        EXPECT_EQ(generated.GetSourceText(), text);
    }
    fluid.ReleaseGPUData();
}

} // namespace OperatorCodeGLTesting
} // namespace Halvenmark::Fwd
