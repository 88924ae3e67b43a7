#include "Fwd/GlobalIllumination/VoxelConeRaytraceNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Core/Math/Matrix.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// A whole scene frame voxelises the quad object through its own material:
// the generator job after the main pass draws it along its dominant axis
// into the voxel volumes, and the trees read back hold it in the voxels
// it crosses.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Node = VoxelConeRaytraceNode;

constexpr uint32_t kN = 64;
// With the grid on the cube -1..1 the quad (half 0.5 at z 0.25, facing -z)
// covers voxels 16..47 on x and y and lies on the boundary of slice 40.
constexpr uint32_t kQuadLow = 16, kQuadHigh = 48, kQuadSlice = 40;

class VoxelConeSceneGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    // One frame of a scene of the quad, the camera and the node, with the
    // grid on a box node at the origin.
    void RenderFrame(Node& node, Fwd::Test::QuadObjectNode& quad, Scenegraph::Node& box, bool link, bool useBox = true)
    {
        Scene scene;
        // The trees are built after the G-buffer pass of a deferred frame.
        scene.m_options.m_deferredRendering = true;
        node.m_endTime = Scenegraph::Testing::kLongTime;
        node.m_gridResolution = kN;
        if (useBox)
            node.m_boundingBoxInput.AddNode(&box);
        if (link)
            node.m_objectsInput.AddNode(&quad.object);
        scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
        scene.m_root.AddChild(&quad.camera);
        scene.m_root.AddChild(&quad.object);
        scene.m_root.AddChild(&box);
        scene.m_root.AddChild(&node);
        scene.RebuildTransformPaths();
        Fwd::Test::RenderSceneFrame(*m_renderDevice, scene);
        scene.m_root.ClearChildren();
        node.m_objectsInput.ClearNodes();
        node.m_boundingBoxInput.ClearNodes();
    }

    std::vector<uint8_t> ReadLevel0(D3D11::VolumeTexture& tree)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device, m_context, tree.m_texture.Get(), 0);
    }
};

float SmallFloat(uint32_t bits, uint32_t mantissaBits)
{
    const uint32_t exponent = bits >> mantissaBits, mantissa = bits & ((1u << mantissaBits) - 1u);
    const float m = float(mantissa) / float(1u << mantissaBits);
    return exponent == 0 ? std::ldexp(m, -14) : std::ldexp(1.0f + m, int(exponent) - 15);
}

size_t Index(uint32_t x, uint32_t y, uint32_t z)
{
    return (size_t(z) * kN + y) * kN + x;
}

bool InQuad(uint32_t x, uint32_t y)
{
    return x >= kQuadLow && x < kQuadHigh && y >= kQuadLow && y < kQuadHigh;
}

TEST_F(VoxelConeSceneGLTest, TheQuadIsVoxelisedIntoTheOcclusionTreeAlongZ)
{
    if (NoDevice())
        GTEST_SKIP();
    for (bool link : {true, false})
    {
        SCOPED_TRACE(link ? "object linked" : "every object of the voxel pass");
        Fwd::Test::QuadObjectNode quad;
        Scenegraph::Node box;
        box.m_endTime = Scenegraph::Testing::kLongTime;
        Node node;
        node.m_mode = Node::kAmbientOcclusion;
        RenderFrame(node, quad, box, link);
        ASSERT_TRUE(node.m_occlusionTree);
        EXPECT_GE(node.m_lastVoxelisationSamples, 4u) << "the most samples the device offers";
        const std::vector<uint8_t> bytes = ReadLevel0(*node.m_occlusionTree);
        ASSERT_EQ(bytes.size(), size_t(kN) * kN * kN * 4);
        const auto blocking = [&](uint32_t x, uint32_t y, uint32_t z) {
            uint32_t packed = 0;
            std::memcpy(&packed, &bytes[Index(x, y, z) * 4], 4);
            return std::array<float, 3>{SmallFloat(packed & 0x7FF, 6), SmallFloat((packed >> 11) & 0x7FF, 6),
                                        SmallFloat(packed >> 22, 5)};
        };
        uint32_t covered = 0, inside = 0;
        for (uint32_t y = 0; y < kN; y += 3)
            for (uint32_t x = 0; x < kN; x += 3)
            {
                SCOPED_TRACE(testing::Message() << x << ", " << y);
                const std::array<float, 3> on = blocking(x, y, kQuadSlice);
                inside += InQuad(x, y) ? 1u : 0u;
                if (InQuad(x, y))
                {
                    // The -z normal bytes (127, 127, 0) blocks along z only.
                    EXPECT_NEAR(on[2], 1.0f, 0.02f);
                    EXPECT_LT(on[0] + on[1], 0.001f);
                    ++covered;
                }
                else
                {
                    EXPECT_EQ(on[2], 0.0f);
                }
                for (uint32_t z : {kQuadSlice - 1, kQuadSlice + 1, kQuadSlice + 2})
                    EXPECT_EQ(blocking(x, y, z)[2], 0.0f) << z;
            }
        EXPECT_EQ(covered, inside);
        EXPECT_EQ(inside, 100u);
    }
}

TEST_F(VoxelConeSceneGLTest, TheQuadFillsOnlyTheColourTreeItFaces)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::Test::QuadObjectNode quad;
    Scenegraph::Node box;
    box.m_endTime = Scenegraph::Testing::kLongTime;
    Node node;
    node.m_mode = Node::kDiffuseBounce;
    RenderFrame(node, quad, box, true);
    // The -z normal packs to the bytes (127, 127, 0), which decode a hair
    // off the axis: the trees of the other axes get saturate(4 x dot),
    // about 0.016, and only the minus-Z tree the full weight.
    float n[3] = {127.0f * 2.0f / 255.0f - 1.0f, 127.0f * 2.0f / 255.0f - 1.0f, -1.0f};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& component : n)
        component /= length;
    for (uint32_t c = 0; c < Node::kColourTrees; ++c)
    {
        SCOPED_TRACE(c);
        ASSERT_TRUE(node.m_colourTrees[c]);
        const Core::Vector3 axis = Node::TreeDirection(c);
        const float weight = std::clamp(4.0f * (n[0] * axis.x + n[1] * axis.y + n[2] * axis.z), 0.0f, 1.0f);
        const std::vector<uint8_t> bytes = ReadLevel0(*node.m_colourTrees[c]);
        ASSERT_EQ(bytes.size(), size_t(kN) * kN * kN * 8);
        float colour[3] = {-1.0f, -1.0f, -1.0f};
        for (uint32_t y = 0; y < kN; y += 5)
            for (uint32_t x = 0; x < kN; x += 5)
            {
                SCOPED_TRACE(testing::Message() << x << ", " << y);
                uint16_t halves[4];
                std::memcpy(halves, &bytes[Index(x, y, kQuadSlice) * 8], 8);
                const float alpha = HalvenmarkResource::HalfToFloat(halves[3]);
                EXPECT_NEAR(alpha, InQuad(x, y) ? weight : 0.0f, 1e-3f);
                if (!InQuad(x, y) || c != 4)
                    continue;
                // One colour over the quad, the material's own.
                for (int k = 0; k < 3; ++k)
                {
                    const float channel = HalvenmarkResource::HalfToFloat(halves[k]);
                    if (colour[k] < 0.0f)
                        colour[k] = channel;
                    EXPECT_EQ(channel, colour[k]);
                    EXPECT_LE(channel, 1.0f);
                }
            }
    }
}

// No linked object gives bounds and no box is linked: the grid is left
// open, so no tree is built that frame and the lighting does nothing; the
// quad's own bounds place a grid of their own.
TEST_F(VoxelConeSceneGLTest, NoBoundsAndNoBoxBuildNoTree)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::Test::QuadObjectNode quad;
    Scenegraph::Node box;
    Node node;
    node.m_mode = Node::kAmbientOcclusion;
    RenderFrame(node, quad, box, false, false);
    EXPECT_FALSE(node.HasTrees());
    // The layer's box over its meshes, as a finished import leaves it.
    auto* layer = dynamic_cast<ObjectLayer*>(quad.object.GetActiveLayer());
    ASSERT_NE(layer, nullptr);
    layer->UpdateBounds();
    RenderFrame(node, quad, box, true, false);
    EXPECT_TRUE(node.HasTrees());
    // The box grown by 5 percent and 0.1 a side spans the grid: its
    // corners go to texture coordinates 0 and 1.
    const float* lo = &layer->m_boundsMin.x;
    const float* hi = &layer->m_boundsMax.x;
    Core::Vector3 low, high;
    float* l = &low.x;
    float* h = &high.x;
    for (int a = 0; a < 3; ++a)
    {
        const float half = (hi[a] - lo[a]) * 0.5f * 1.05f + 0.1f, centre = (hi[a] + lo[a]) * 0.5f;
        l[a] = centre - half;
        h[a] = centre + half;
    }
    Core::Vector3 t0, t1;
    Core::Vector3TransformPoint(t0, low, node.m_gridTransform);
    Core::Vector3TransformPoint(t1, high, node.m_gridTransform);
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_NEAR((&t0.x)[a], 0.0f, 1e-5f) << a;
        EXPECT_NEAR((&t1.x)[a], 1.0f, 1e-5f) << a;
    }
    EXPECT_NEAR(layer->m_boundsMax.x - layer->m_boundsMin.x, 1.0f, 1e-5f);
}

} // namespace
} // namespace Halvenmark::Fwd
