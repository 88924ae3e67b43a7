#include "Fwd/Fields/FieldKinectMeshEmitterNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"

// The Kinect mesh emitter below a field root on the software rasteriser:
// depth-camera meshes built from small depth images, drawn one point per
// face into the field by the root's step, the grids read back.

namespace Halvenmark::Fwd {
namespace {

using Format = Platform::Gpu::Format;
constexpr uint32_t kKinectFieldSize = 16;
constexpr uint32_t kKinectDepthWidth = 16;
constexpr uint32_t kKinectDepthHeight = 12;

std::vector<float> KinectHalves(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> halves(bytes.size() / 2);
    std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
    std::vector<float> values;
    for (uint16_t half : halves)
        values.push_back(HalvenmarkResource::HalfToFloat(half));
    return values;
}

class FieldKinectMeshEmitterGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        m_root = std::make_unique<FieldNode>();
        m_emitter = std::make_unique<FieldKinectMeshEmitterNode>();
        m_root->SetEndTime(100000);
        m_emitter->SetEndTime(100000);
        m_root->m_gridWidth = kKinectFieldSize;
        m_root->m_gridHeight = kKinectFieldSize;
        m_root->m_clearEveryFrame = 1;
        m_root->AddChild(m_emitter.get());
        m_emitter->m_amount.m_currentValue = 1.0f;
        m_ctx.m_renderManager = &m_manager;
        m_ctx.m_timeStep = 0.25f;
        std::vector<uint8_t> colour(size_t(kKinectDepthWidth) * kKinectDepthHeight * 4, 255);
        m_colour = Upload(Format::R8G8B8A8_Unorm, colour.data(), kKinectDepthWidth * 4);
        const std::vector<float> depth(size_t(kKinectDepthWidth) * kKinectDepthHeight, 0.5f);
        m_depth = Upload(Format::R32_Float, depth.data(), kKinectDepthWidth * 4);
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_emitter.reset();
        m_root.reset();
        m_colour = nullptr;
        m_depth = nullptr;
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    Core::Ref<D3D11::Texture> Upload(Format format, const void* data, uint32_t pitch)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(kKinectDepthWidth, kKinectDepthHeight, 1, format, false, data, pitch));
        return texture;
    }
    // A flat mesh of the whole depth image at the sensor's z, placed a
    // tenth of its size about (x, 0): it spans about 0.9 x 0.7 units.
    void Build(KinectMeshNode& mesh, float x)
    {
        mesh.m_meshResolutionScale.m_currentValue = 1.0f;
        mesh.m_maxEdgeLength.m_currentValue = 100.0f;
        mesh.m_maxCamerasActive.m_currentValue = 1.0f;
        mesh.m_pivotDistance.m_currentValue = 10.2396879f;
        KinectMeshSources sources;
        sources.m_image = m_colour.Get();
        sources.m_depth = m_depth.Get();
        ASSERT_TRUE(mesh.GenerateMesh(m_ctx, sources));
        mesh.m_worldMatrix.SetScaling(0.1f, 0.1f, 0.1f);
        mesh.m_worldMatrix.m[3][0] = x;
    }
    // Alpha of the 2D colour field, a row at a time.
    std::vector<float> Alphas()
    {
        const std::vector<float> values = KinectHalves(Read(*m_root->m_colourTarget2D->m_texture));
        std::vector<float> alphas;
        for (size_t i = 3; i < values.size(); i += 4)
            alphas.push_back(values[i]);
        return alphas;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    std::unique_ptr<FieldNode> m_root;
    std::unique_ptr<FieldKinectMeshEmitterNode> m_emitter;
    Core::Ref<D3D11::Texture> m_colour;
    Core::Ref<D3D11::Texture> m_depth;
};

// Of two linked meshes the later is drawn; a mesh node with nothing to
// build from (the stand-in without a camera) writes nothing.
TEST_F(FieldKinectMeshEmitterGLTest, TheLaterOfTwoMeshesIsDrawnAndAnEmptyMeshWritesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode left, right, empty;
    Build(left, -0.5f);
    Build(right, 0.5f);
    struct Case
    {
        const char* name;
        std::vector<KinectMeshNode*> links;
        bool leftLit, rightLit;
    };
    for (const Case& c : {Case{"left then right", {&left, &right}, false, true},
                          Case{"right then left", {&right, &left}, true, false},
                          Case{"a mesh then the stand-in", {&left, &empty}, false, false}})
    {
        SCOPED_TRACE(c.name);
        m_emitter->m_kinectMeshInput.ClearNodes();
        for (KinectMeshNode* mesh : c.links)
            m_emitter->m_kinectMeshInput.AddNode(mesh);
        m_root->UpdateField(m_ctx, &m_manager);
        const std::vector<float> alphas = Alphas();
        ASSERT_EQ(alphas.size(), size_t(kKinectFieldSize) * kKinectFieldSize);
        // Field x = -0.5 and 0.5 are columns 4 and 11; row 8 is just below
        // the middle.
        EXPECT_EQ(alphas[8 * kKinectFieldSize + 4], c.leftLit ? 1.0f : 0.0f);
        EXPECT_EQ(alphas[8 * kKinectFieldSize + 11], c.rightLit ? 1.0f : 0.0f);
        EXPECT_EQ(alphas[0], 0.0f);
        EXPECT_EQ(alphas[15 * kKinectFieldSize + 15], 0.0f);
        // The emitter counts no emissions.
        EXPECT_EQ(m_emitter->m_emitCount, 0);
    }
    m_emitter->m_kinectMeshInput.ClearNodes();
}

// In 3D the mesh's distance volume gives full density within 0.002 x
// "Depth Thickness" of the mesh and next to none a quarter of the field
// away.
TEST_F(FieldKinectMeshEmitterGLTest, In3DTheDensityFallsOffWithTheDistanceToTheMesh)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode mesh;
    Build(mesh, 0.0f);
    m_root->m_gridDepth = kKinectFieldSize;
    m_emitter->m_depthThickness.m_currentValue = 100.0f;
    m_emitter->m_kinectMeshInput.AddNode(&mesh);
    m_root->UpdateField(m_ctx, &m_manager);
    ASSERT_NE(m_root->m_colourVolume, nullptr);
    const std::vector<float> values = KinectHalves(
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, m_root->m_colourVolume->m_texture.Get(), 0));
    ASSERT_EQ(values.size(), size_t(kKinectFieldSize) * kKinectFieldSize * kKinectFieldSize * 4);
    const auto alpha = [&](uint32_t x, uint32_t y, uint32_t z) {
        return values[((size_t(z) * kKinectFieldSize + y) * kKinectFieldSize + x) * 4 + 3];
    };
    // The flat mesh lies at z = 0, between slices 7 and 8.
    for (uint32_t z : {7u, 8u})
        EXPECT_NEAR(alpha(8, 8, z), 1.0f, 0.01f) << z;
    for (uint32_t z : {0u, 3u, 12u, 15u})
        EXPECT_LT(alpha(8, 8, z), 0.01f) << z;
    // Outside the mesh's rectangle, far from it in x.
    EXPECT_LT(alpha(0, 8, 8), 0.01f);
    m_emitter->m_kinectMeshInput.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
