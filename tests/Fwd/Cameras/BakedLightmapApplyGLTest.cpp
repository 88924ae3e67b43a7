/*
 * Records a two-frame lightmap, saves it to a temporary file, loads it back as a resource and
 * plays it through the node onto a plane that is the node's child. Rendering the node only submits
 * the plane; the frame is then prepared and drawn, and the target is read back last. Each pixel is
 * compared with the plane's colour times the lightmap texel read from the node's own texture, so
 * the grain need not be predicted. The fixture keeps meshes, materials and buffers alive until the
 * drawing is over.
 */
#include "Fwd/Cameras/ApplyBakedLightmapNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "FXBase/Resource/BakedAnimationResource.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Shader.h"
#include "Resource/BakedLightmapAnimation.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/SubMaterial.h"
#include "TestSupport/TempFolder.h"

// "Apply Baked Lightmap" playing a ".bla" resource on the software
// rasteriser: a plane below the node is lit by the decoded frame of the
// render time, grain and all.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::Test::MeshTestHandler;

// The lightmap and the render target share this size, so one pixel matches one texel.
constexpr uint32_t kPlaneSize = 32;
// Whole steps of 1/255, so the unlit colour is exactly 51, 102, 204 in eight bits, the numbers the
// pixel check uses.
const Core::Vector4 kPlaneColour(51.0f / 255.0f, 102.0f / 255.0f, 204.0f / 255.0f, 1.0f);

// Submits its mesh when it renders, as an object node does.
class PlaneSubmitter : public Scenegraph::BaseNode
{
public:
    // Holds only a reference, so the mesh must outlive this node.
    explicit PlaneSubmitter(Mesh& mesh) : m_mesh(mesh) {}
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override
    {
        // The casts are unchecked and rely on the test passing this renderer's own context and
        // manager.
        static_cast<RenderManager*>(rm)->AddMeshRenderElement(static_cast<RenderContext&>(ctx), &m_mesh);
    }
    Mesh& m_mesh;
};

// The bytes of a 32 x 32 animation at 10 frames a second: a uniform 60,
// then a uniform 180 moved by (1, 2, 3).
std::string TwoFrameLightmap()
{
    HalvenmarkResource::BakedLightmapAnimation animation;
    animation.BeginRecording(kPlaneSize, kPlaneSize, 10);
    for (uint8_t level : {uint8_t(60), uint8_t(180)})
    {
        const std::vector<uint8_t> image(kPlaneSize * kPlaneSize, level);
        Core::Matrix transform;
        // Only the second frame is moved, so the transform read back later also tells which frame
        // was played.
        if (level == 180)
            transform.SetTranslation(1.0f, 2.0f, 3.0f);
        animation.AddFrame(image.data(), &transform);
    }
    animation.Finalise();
    Core::MemStream bytes;
    EXPECT_TRUE(animation.Save(bytes));
    // The length is passed because the bytes are binary and may contain zeros. The string takes a
    // copy, as the stream's memory ends with this function.
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), size_t(bytes.GetSize()));
}

class BakedLightmapApplyGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        // When the test is skipped, the members below stay unset, and TearDown has to cope with
        // that.
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new MeshTestHandler);
        m_manager = std::make_unique<RenderManager>();
        m_manager->ResetFrame();
        BindTarget(kPlaneSize, kPlaneSize);
    }
    void TearDown() override
    {
        // Unbinds everything first, so the context no longer holds the buffers released below.
        if (m_context)
            m_context->ClearState();
        m_ctx.m_objectDeformContext.Reset();
        m_manager.reset();
        // Each pointer came from new and carries the fixture's own reference, which is given back
        // here. Materials go before the sub-materials they refer to.
        for (HalvenmarkResource::Material* material : m_materials)
            material->Release();
        for (HalvenmarkResource::SubMaterial* sub : m_subMaterials)
            sub->Release();
        m_meshes.clear();
        m_buffers.clear();
        m_handler = nullptr;
        DrawingGLTest::TearDown();
    }

    // Returns a plain pointer; the reference in m_buffers keeps the buffer alive until TearDown.
    D3D11::StructuredBuffer* Structured(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }

    // One triangle over the whole target in the plane colour.
    Mesh& BuildPlane(Shader& shader)
    {
        auto mesh = std::make_unique<Mesh>();
        HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(mesh.get());
        mesh->m_levels.Add(level);
        // The corners (-1, -1), (-1, 3) and (3, -1) enclose the whole square from -1 to 1: the
        // long edge runs along x + y = 2 and just touches (1, 1). One triangle leaves no inner
        // seam across the pixels.
        level->m_geometries.Add(
            m_handler->MakeTriangles(*mesh, *level, {-1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f}, {0, 1, 2}, 1));
        mesh->CreateGPUResources();
        mesh->BuildSourceIndexBuffers();
        for (int i = 0; i < 3; ++i)
        {
            mesh->m_boundsMin[i] = -1.0f;
            mesh->m_boundsMax[i] = 1.0f;
        }
        auto* sub = new HalvenmarkResource::SubMaterial();
        sub->m_surface.m_colour = kPlaneColour;
        m_subMaterials.push_back(sub);
        auto* material = new HalvenmarkResource::Material();
        material->AddSubMaterial(sub);
        material->SetShader(&shader);
        m_materials.push_back(material);
        mesh->m_material = material;
        // The vector holds pointers, so the returned reference stays valid when further meshes are
        // added.
        m_meshes.push_back(std::move(mesh));
        return *m_meshes.back();
    }

    Core::Ref<MeshTestHandler> m_handler;
    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::vector<std::unique_ptr<Mesh>> m_meshes;
    std::vector<HalvenmarkResource::Material*> m_materials;
    std::vector<HalvenmarkResource::SubMaterial*> m_subMaterials;
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
};

// At 0.15 s the plane shows frame 1: each pixel the plane colour times its
// own texel of the decoded lightmap, 180 darkened by a grain of 191/256 to
// 254/256, far from frame 0's 60.
TEST_F(BakedLightmapApplyGLTest, APlaneBelowTheNodeShowsTheFrameOfTheTime)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string path = folder.Write("light.bla", TwoFrameLightmap());
    // Declared before the node that will point into its data, so it is destroyed after that node.
    Core::Ref<FXBase::BakedLightmapAnimation> resource =
        Core::MakeRefAdopted(new FXBase::BakedLightmapAnimation(nullptr));
    ASSERT_TRUE(resource->Load(path));
    ASSERT_NE(resource->GetData(), nullptr);

    DefaultShaderInstance instance;
    const float points[12] = {-1, -1, 0.5f, 0.005f, -1, 3, 0.5f, 0.005f, 3, -1, 0.5f, 0.005f};
    // u and v reach the pixel centres with y down, so each pixel reads its
    // own lightmap texel.
    const float uvs[6] = {0, 1, 0, -1, 2, 1};
    const float corners[12] = {-1, -1, 0.5f, 1, -1, 3, 0.5f, 1, 3, -1, 0.5f, 1};
    // Three vertices of four floats, 16 bytes each; the texture coordinates below take two floats,
    // 8 bytes.
    m_ctx.m_objectDeformContext.m_deformedVertices = Structured(3, 16, corners);
    m_ctx.m_objectDeformContext.m_undeformedVertices = Structured(3, 16, points);
    // Across the triangle u = (x + 1) / 2 and v = (1 - y) / 2. Pixel column 0 has its centre at x
    // = -31/32, so u = 1/64, the centre of texel 0 of 32.
    m_ctx.m_objectDeformContext.m_uvs[0] = Structured(3, 8, uvs);
    m_ctx.m_surface.m_colour = kPlaneColour;
    // At 1 the lightmap is applied unscaled, as the expected colours assume.
    m_ctx.m_surface.m_bakedDiffuseIntensity = 1.0f;
    // 0.15 * 10 frames a second is 1.5, the middle of frame 1, so a small rounding error cannot
    // select another frame.
    m_ctx.m_time = 0.15f;

    ApplyBakedLightmapNode apply;
    apply.m_lightmapAnimation = resource->GetData();
    PlaneSubmitter plane(BuildPlane(instance.Get()));
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&apply), static_cast<Scenegraph::BaseNode*>(&plane)})
    {
        // Both nodes need to be active and within their time span, or nothing would be submitted.
        node->SetActiveFlag(true);
        node->m_endTime = 1000;
    }
    apply.AddChild(&plane);
    // Called once the child is attached, so that the paths take it in.
    apply.BuildTransformPaths(nullptr);
    apply.Render(nullptr, m_ctx, m_manager.get());
    // The texture is already gone from the context here, although the drawing comes later, so the
    // submitted element must have taken it at submission.
    EXPECT_EQ(m_ctx.m_lightmapTexture, nullptr) << "the lightmap was the children's only";
    // Drops the context's references before the draw; the fixture's list still holds the buffers.
    m_ctx.m_objectDeformContext.Reset();
    m_manager->PrepareFrame(m_ctx);
    EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, 0), 1);

    D3D11::Texture* lightmap = apply.GetAnimationTexture();
    ASSERT_NE(lightmap, nullptr);
    EXPECT_EQ(lightmap->m_desc.format, Platform::Gpu::Format::R8_Unorm);
    const std::vector<uint8_t> texels = Read(*lightmap);
    // 1024 bytes, one per texel with no padding between rows, which the y * 32 + x lookup below
    // depends on.
    ASSERT_EQ(texels.size(), size_t(kPlaneSize) * kPlaneSize);
    // The recorded move was (1, 2, 3); its x comes back as 1 and its y as -0.5.
    EXPECT_FLOAT_EQ(apply.GetLightmapTransform().m[3][0], 1.0f) << "frame 1's transform, scaled and offset";
    EXPECT_FLOAT_EQ(apply.GetLightmapTransform().m[3][1], -0.5f);

    ReadTarget();
    const uint8_t material[3] = {51, 102, 204};
    int wrong = 0;
    for (uint32_t y = 0; y < kPlaneSize; ++y)
        for (uint32_t x = 0; x < kPlaneSize; ++x)
        {
            // The bounds work out as 34380 >> 8 = 134 and 45720 >> 8 = 178, so frame 0's level of
            // 60 falls well outside.
            const uint8_t texel = texels[y * kPlaneSize + x];
            // The counter rises only for a bad value. Texels and channels share it, and after five
            // messages the failures are only counted, for the total checked at the end.
            if ((texel < (180 * 191) >> 8 || texel > (180 * 254) >> 8) && ++wrong <= 5)
                ADD_FAILURE() << "texel " << x << ", " << y << " is " << int(texel);
            for (uint32_t k = 0; k < 3; ++k)
            {
                // For example, a texel of 150 under the blue 204 gives 204 * 150 / 255 = 120. The
                // tolerance of 1.5 leaves room for rounding when the target stores the colour.
                const float want = float(material[k]) * float(texel) / 255.0f;
                if (std::fabs(float(Channel(x, y, k)) - want) > 1.5f && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k << " is "
                                  << int(Channel(x, y, k)) << ", want " << want;
            }
        }
    EXPECT_EQ(wrong, 0);
    // The plane was declared after the node and is destroyed before it, so it has to be detached
    // first.
    apply.ClearChildren();
    // Drops the submitted elements while the node and its texture still exist, since both end with
    // this test and the manager lives on until TearDown.
    m_manager->ResetFrame();
}

} // namespace
} // namespace Halvenmark::Fwd
