#include "Fwd/GlobalIllumination/LightmapBaker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Objects/LightDescription.h"

// The lightmap baker's rules that need no device: the light-path pool over
// the frames, the sky ray count, the slot capacity, the gathered bounds and
// the box of the own octree, and the light records.

namespace Halvenmark::Fwd {
namespace {

// An object node whose active layer has the given bounds.
class BoundedObject : public HalvenmarkResource::ObjectNode
{
public:
    BoundedObject(const Core::Vector3& boundsMin, const Core::Vector3& boundsMax)
    {
        m_layer.m_boundsMin = boundsMin;
        m_layer.m_boundsMax = boundsMax;
        // With an identity world matrix the layer's bounds are also the world bounds, so a test
        // can predict the gathered box directly.
        m_worldMatrix.SetIdentity();
    }
    HalvenmarkResource::ObjectLayer* GetActiveLayer() const override
    {
        // The cast is needed because the method is const but returns a mutable layer. A null
        // result stands for an object with nothing active to show.
        return m_shown ? const_cast<HalvenmarkResource::ObjectLayer*>(&m_layer) : nullptr;
    }
    HalvenmarkResource::ObjectLayer m_layer;
    bool m_shown = true;
};

// Frame by frame, as the node runs it: the pool exists from the second
// frame on, and its count is what the step before left.
TEST(LightmapBakerTest, LightPoolGrowsByNewPathsUpToItsCapacity)
{
    struct Frame
    {
        uint32_t frame;
        uint32_t numLightRays;
        bool appends;
        uint32_t appendGroups;
    };
    // From frame 2 on, the ray total is (frame - 1) * 65536, held at 1048576, and the append
    // groups are (total - 65536) / 64. Frame 16 gives 15 * 65536 = 983040 rays and 917504 / 64 =
    // 14336 groups; frame 17 reaches the cap, and frame 30 shows that it stays there. Rows must be
    // in ascending frame order, since the loop only ever waits for the next one.
    const Frame expected[] = {
        {1, 65536, false, 0},   {2, 65536, true, 0},       {3, 131072, true, 1024},
        {16, 983040, true, 14336}, {17, 1048576, true, 15360}, {30, 1048576, true, 15360},
    };
    bool hasPool = false;
    uint32_t count = 0;
    size_t next = 0;
    for (uint32_t frame = 1; frame <= 30 && next < std::size(expected); ++frame)
    {
        // Every frame is stepped, also those without a row, because the count carried forward is
        // the only memory the rule has.
        const LightmapBaker::PoolStep step = LightmapBaker::LightPoolStep(hasPool, count);
        if (frame == expected[next].frame)
        {
            EXPECT_EQ(step.numLightRays, expected[next].numLightRays) << "frame " << frame;
            EXPECT_EQ(step.appends, expected[next].appends) << "frame " << frame;
            EXPECT_EQ(step.appendGroups, expected[next].appendGroups) << "frame " << frame;
            ++next;
        }
        EXPECT_LE(step.pathCount, LightmapBaker::kMaxLightPaths);
        count = step.pathCount;
        hasPool = true;
    }
    // Fails if a row was never reached, which would otherwise pass unnoticed, for instance when
    // its frame lies past the loop's end.
    EXPECT_EQ(next, std::size(expected));
}

TEST(LightmapBakerTest, SkyRayCountIsHeldBetweenOneAndSixtyFour)
{
    // Zero is raised to 1 and 100 is cut to 64; the values between pass unchanged.
    const uint32_t cases[][2] = {{0, 1}, {1, 1}, {8, 8}, {64, 64}, {100, 64}};
    for (const auto& c : cases)
        EXPECT_EQ(LightmapBaker::AmbientOcclusionRays(c[0]), c[1]) << c[0];
}

TEST(LightmapBakerTest, SlotCapacityCoversTheTriangleAndVertexRays)
{
    struct Case
    {
        int32_t mode;
        uint32_t pixels, triangles, capacity;
    };
    // The capacity is the larger of the pixel count and the rays of the mode: 16 per triangle for
    // facets (5000 * 16 = 80000, but 10 * 16 = 160 stays at 1024) and 3 per triangle for vertex
    // colours (15000, but 300 stays at 1024). The viewport mode ignores the triangles.
    const Case cases[] = {
        {LightmapBaker::kViewportPixels, 1024, 5000, 1024},
        {LightmapBaker::kTriangleFacets, 1024, 10, 1024},
        {LightmapBaker::kTriangleFacets, 1024, 5000, 80000},
        {LightmapBaker::kVertexColours, 1024, 5000, 15000},
        {LightmapBaker::kVertexColours, 1024, 100, 1024},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LightmapBaker::EyeRayCapacity(c.mode, c.pixels, c.triangles), c.capacity) << c.mode;
}

TEST(LightmapBakerTest, SeedIsTheFrameHashBelowItsModulus)
{
    for (uint32_t frame : {1u, 2u, 1000u})
    {
        EXPECT_LT(LightmapBaker::RandomSeed(frame), LightmapBaker::kSeedModulus);
        // The seed depends on the frame number alone, so a repeated call must give the same value.
        EXPECT_EQ(LightmapBaker::RandomSeed(frame), LightmapBaker::RandomSeed(frame));
    }
    EXPECT_NE(LightmapBaker::RandomSeed(1), LightmapBaker::RandomSeed(2));
}

TEST(LightmapBakerTest, GatheringWidensTheObjectBoundsAndPlacesTheOwnOctree)
{
    LightmapBaker node;
    BoundedObject cube(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
    BoundedObject hidden(Core::Vector3(-9.0f, -9.0f, -9.0f), Core::Vector3(9.0f, 9.0f, 9.0f));
    // Its bounds of 9 would dominate the box if it were gathered, so both the count and the bounds
    // reveal a failure to skip it.
    hidden.m_shown = false;
    node.m_objectsInput.AddNode(&cube);
    node.m_objectsInput.AddNode(&hidden);
    // Leftovers of an earlier run: gathering has to restart the frame counter at 1 and empty the
    // path count.
    node.m_frameCounter = 40;
    node.m_lightPathCount = 5;
    node.GatherObjects();
    EXPECT_EQ(node.m_objects.GetCount(), 1);
    EXPECT_EQ(node.m_frameCounter, 1u);
    EXPECT_EQ(node.m_lightPathCount, 0u);
    EXPECT_FALSE(node.m_octreeBuilt);
    for (int axis = 0; axis < 3; ++axis)
    {
        // Indexing from x relies on x, y and z lying next to each other as floats. The object's
        // bounds of 1 come out 0.2 wider on each side.
        EXPECT_FLOAT_EQ((&node.m_boundsMin.x)[axis], -1.2f);
        EXPECT_FLOAT_EQ((&node.m_boundsMax.x)[axis], 1.2f);
    }
    const Core::Matrix world = LightmapBaker::OwnOctreeWorld(node.m_boundsMin, node.m_boundsMax);
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_FLOAT_EQ(world.m[axis][axis], 1.2f);
        EXPECT_FLOAT_EQ(world.m[3][axis], 0.0f);
    }
    // An off-centre box with unequal sides tells scale from translation: the diagonal holds the
    // half extents (1, 2, 4) and the fourth row the centre (1, 4, 0).
    const Core::Matrix moved =
        LightmapBaker::OwnOctreeWorld(Core::Vector3(0.0f, 2.0f, -4.0f), Core::Vector3(2.0f, 6.0f, 4.0f));
    EXPECT_FLOAT_EQ(moved.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(moved.m[1][1], 2.0f);
    EXPECT_FLOAT_EQ(moved.m[2][2], 4.0f);
    EXPECT_FLOAT_EQ(moved.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(moved.m[3][1], 4.0f);
    EXPECT_FLOAT_EQ(moved.m[3][2], 0.0f);
    // The input still points at the two objects, which are destroyed before the node because they
    // are declared after it, so it is emptied while they are alive.
    node.m_objectsInput.ClearNodes();
}

// Takes the full cone angle in degrees and stores it in radians, with the inner cone equal to the
// outer.
Scenegraph::LightDescription MakeLight(int32_t type, float coneDegrees, float scatter)
{
    Scenegraph::LightDescription light;
    light.m_lightType = type;
    light.m_coneAngle = coneDegrees * 3.14159265f / 180.0f;
    light.m_innerConeAngle = light.m_coneAngle;
    light.m_scatteringIntensity = scatter;
    light.m_colour[0] = 0.5f;
    light.m_colour[3] = 1.0f;
    light.m_transform.SetIdentity();
    light.m_position = Core::Vector3(1.0f, 2.0f, 3.0f);
    return light;
}

TEST(LightmapBakerTest, LightRecordsCarryConesTypesAndScatterInGridSpace)
{
    TriangleOctree octree;
    // The grid halves x and then shifts it by 0.25, so the light's x of 1 becomes 0.75 while y
    // stays 2. Scaling only one axis shows that the position really passes through this matrix.
    octree.m_worldToGridTransform.SetIdentity();
    octree.m_worldToGridTransform.m[0][0] = 0.5f;
    octree.m_worldToGridTransform.m[3][0] = 0.25f;

    ShaderStructures::DeferredLight omni{};
    LightmapBaker::FillDeferredLight(omni, MakeLight(1, 60.0f, 0.5f), octree);
    // The description carries a 60 degree cone, yet an omni record must hold zero for both
    // cosines. Description types 1 and 2 become record types 0 and 1.
    EXPECT_EQ(omni.m_coneAngleCosInner, 0.0f);
    EXPECT_EQ(omni.m_coneAngleCosOuter, 0.0f);
    EXPECT_EQ(omni.m_lightType, 0u);
    EXPECT_FLOAT_EQ(omni.m_scatterAmount, 0.25f);
    EXPECT_FLOAT_EQ(omni.m_position.x, 0.75f);
    EXPECT_FLOAT_EQ(omni.m_position.y, 2.0f);
    EXPECT_FLOAT_EQ(omni.m_colour.x, 0.5f);

    ShaderStructures::DeferredLight spot{};
    LightmapBaker::FillDeferredLight(spot, MakeLight(2, 60.0f, 0.0f), octree);
    // The record uses half the cone angle: 60 degrees gives cos 30 = 0.8660 and tan 30 = 0.5774.
    EXPECT_NEAR(spot.m_coneAngleCosOuter, 0.8660254f, 1e-6f);
    EXPECT_NEAR(spot.m_coneAngleCosInner, 0.8660254f, 1e-6f);
    EXPECT_NEAR(spot.m_tanConeAngle, 0.5773503f, 1e-6f);
    EXPECT_EQ(spot.m_lightType, 1u);
    EXPECT_EQ(spot.m_shadowAmount, 0.0f);
}

TEST(LightmapBakerTest, OnlyOmniLightsAreKeptUpTo128)
{
    TriangleOctree octree;
    octree.m_worldToGridTransform.SetIdentity();
    Core::Array<Scenegraph::LightDescription> lights;
    // Two lights of other types come first, so a filter that left gaps or counted them would shift
    // the first omni light away from record 0.
    lights.Add(MakeLight(2, 30.0f, 0.0f));
    lights.Add(MakeLight(0, 0.0f, 0.0f));
    for (int32_t i = 0; i < 130; ++i)
    {
        Scenegraph::LightDescription light = MakeLight(1, 0.0f, 0.0f);
        // The index is stored as x, so each record tells which light it came from: record 127
        // holds light 127, and lights 128 and 129 are dropped.
        light.m_position = Core::Vector3(float(i), 0.0f, 0.0f);
        lights.Add(light);
    }
    auto buffer = std::make_unique<ShaderStructures::DeferredLightBuffer>();
    EXPECT_EQ(LightmapBaker::FillLights(*buffer, lights, octree), 128u);
    EXPECT_EQ(buffer->m_numLights, 128u);
    EXPECT_FLOAT_EQ(buffer->m_lights[0].m_position.x, 0.0f);
    EXPECT_FLOAT_EQ(buffer->m_lights[127].m_position.x, 127.0f);
    // The count sits after the 128 records, where the effect reads it.
    EXPECT_EQ(offsetof(ShaderStructures::DeferredLightBuffer, m_numLights), 61440u);
    // 128 records of 480 bytes make 61440, and the count with its padding takes 16 more. A changed
    // record size moves the count and fails here.
    EXPECT_EQ(sizeof(ShaderStructures::DeferredLightBuffer), 61456u);
}

TEST(LightmapBakerTest, InputsAndEnvelopesAreListedInOrder)
{
    LightmapBaker node;
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = node.GetInputs(inputs, 16);
    // Asserted rather than expected, since the loop below dereferences the first five entries and
    // unfilled ones are null. Further inputs may follow them.
    ASSERT_GE(inputCount, 5);
    const char* names[] = {"Objects", "Triangle Octree", "Bounding Box", "Skybox", "Camera"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), names[i]);
    Core::Envelope* envelopes[16] = {};
    const int32_t envelopeCount = node.GetEnvelopes(envelopes, 16);
    ASSERT_GE(envelopeCount, 3);
    // Compared by address, so the order is checked as well as the presence of each envelope.
    EXPECT_EQ(envelopes[0], &node.m_envmapBrightness);
    EXPECT_EQ(envelopes[1], &node.m_temporalReprojectionWeighting);
    EXPECT_EQ(envelopes[2], &node.m_directLightingBlendAmount);
    EXPECT_EQ(node.m_envmapBrightness.m_currentValue, 1.0f);
    EXPECT_EQ(node.m_temporalReprojectionWeighting.m_currentValue, 1.0f);
    EXPECT_EQ(node.m_directLightingBlendAmount.m_currentValue, 0.0f);
    EXPECT_EQ(LightmapBakerRenderJob(&node).GetOrder(), 45000);
}

} // namespace
} // namespace Halvenmark::Fwd
