/*
 * Runs whole frames through RenderManager and checks the pixels or buffer words that come out. A
 * test puts positions, clones, a surface or a lightmap into the shared RenderContext, adds
 * elements, empties the context, calls PrepareFrame and then draws one pass by its number.
 * Emptying the context in between shows that an element carries what it needs from the moment it
 * is added. The fixtures own the meshes, materials and buffers, which have to stay alive until the
 * manager is gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Cameras/ApplyBakedLightmapNode.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Shader.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/SubMaterial.h"
#include "Fwd/Render/ElementDrawTestShader.h"

// Mesh and effect elements submitted, prepared and drawn through the pass
// selection on the software rasteriser: the material colour read back, clones
// culled and drawn indirectly, views with their own viewports, scene-triangle
// capture.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::Test::MeshTestHandler;

// A plain effect for effect elements: streams in, a fixed colour out, and a
// capture kernel that counts its groups and the threads inside the count.
const char* kTestEffect = R"(
struct CloneRecord { float4 r0; float4 r1; float4 r2; float4 r3; };
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
StructuredBuffer<CloneRecord> Clones : CLONETRANSFORMBUFFER;
RWStructuredBuffer<uint> Counts : TESTCOUNTS;
uint NumTriangles : NUMTRIANGLES;
float4 Colour : TESTCOLOUR;
RasterizerState BothSides { CullMode = NONE; };

float4 PlainVS(float3 pos : POSITION) : SV_Position { return mul(float4(pos, 1), WorldViewProjection); }
float4 ClonedVS(float3 pos : POSITION, uint instance : SV_InstanceID) : SV_Position
{
    CloneRecord c = Clones[instance];
    return mul(mul(float4(pos, 1), float4x4(c.r0, c.r1, c.r2, c.r3)), WorldViewProjection);
}
float4 PS(float4 pos : SV_Position) : SV_Target { return Colour; }

[numthreads(64, 1, 1)]
void CountCS(uint index : SV_GroupIndex, uint3 thread : SV_DispatchThreadID)
{
    if (index == 0)
        InterlockedAdd(Counts[0], 1);
    if (thread.x < NumTriangles)
        InterlockedAdd(Counts[1], 1);
}

technique11 Plain
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, PlainVS()));
           SetPixelShader(CompileShader(ps_5_0, PS())); }
}
technique11 Cloned
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, ClonedVS()));
           SetPixelShader(CompileShader(ps_5_0, PS())); }
}
technique11 Capture { pass { SetComputeShader(CompileShader(cs_5_0, CountCS())); } }
)";

// The target is 16 by 16 pixels, so one pixel is 2 / 16 = 0.125 wide in clip space.
constexpr uint32_t kSize = 16;
// Exactly representable in eight bits a channel.
const Core::Vector4 kMaterialColour(51.0f / 255.0f, 102.0f / 255.0f, 204.0f / 255.0f, 1.0f);
// The same colour as a texel read back as one word, red in the lowest byte: 51, 102, 204 and 255
// pack to 0xFFCC6633.
constexpr uint32_t kMaterialTexel = 51u | 102u << 8 | 204u << 16 | 255u << 24;

// A triangle wider than clip space, and one that covers only the centre of
// the pixel it is moved to.
const float kFullTriangle[] = {-1, -1, 0.5f, 1, -1, 3, 0.5f, 1, 3, -1, 0.5f, 1};
// The slanted edge runs along x + y = 0.05, so the origin is inside, while the neighbouring pixel
// centres, 0.125 away, are all outside.
const float kDotTriangle[] = {-0.05f, -0.05f, 0.5f, 1, -0.05f, 0.1f, 0.5f, 1, 0.1f, -0.05f, 0.5f, 1};

// The translation that puts the origin on the centre of pixel (x, y).
Core::Matrix PixelCentre(uint32_t x, uint32_t y)
{
    // Clip-space y points up while pixel rows count down, hence the reversed sign. Pixel (2, 3)
    // gives x = 2.5 / 16 * 2 - 1 = -0.6875 and y = 1 - 3.5 / 16 * 2 = 0.5625.
    Core::Matrix m;
    m.SetTranslation((float(x) + 0.5f) / kSize * 2.0f - 1.0f, 1.0f - (float(y) + 0.5f) / kSize * 2.0f, 0.0f);
    return m;
}

// Base for all drawing tests here. Its helpers return raw pointers or references and keep the
// owner in a member, so what they return is valid until TearDown. m_ctx is one context for the
// whole test: whatever a test leaves in it is seen by the next element added or the next pass
// drawn.
class RenderElementDrawingGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new MeshTestHandler);
        m_manager = std::make_unique<RenderManager>();
        m_manager->ResetFrame();
        BindTarget(kSize, kSize);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, so the context can be null here. Clearing
        // its state unbinds what the draws left bound before the owners below let go.
        if (m_context)
            m_context->ClearState();
        m_ctx.m_cloneInstance.Reset();
        m_ctx.m_objectDeformContext.Reset();
        // The manager holds the submitted elements, so it goes before the meshes, materials and
        // buffers they were made from.
        m_manager.reset();
        // Materials and sub-materials are reference counted but held as raw pointers, so the
        // reference from their creation is given back by hand.
        for (HalvenmarkResource::Material* material : m_materials)
            material->Release();
        for (HalvenmarkResource::SubMaterial* sub : m_subMaterials)
            sub->Release();
        m_meshes.clear();
        m_buffers.clear();
        m_geometries.clear();
        if (m_uberShader)
            m_uberShader->Release();
        // Set only by EffectDrawingGLTest and null in the other tests. It is dropped here because
        // the base TearDown follows.
        m_effect = nullptr;
        m_handler = nullptr;
        DrawingGLTest::TearDown();
    }

    Shader& UberShader()
    {
        // Made on first use, so tests with another shader never create it. All meshes of a test
        // share this one shader, which is why its variant count speaks for the whole test.
        if (!m_uberShader)
            m_uberShader = new Shader(Fwd::Test::kElementUberShader, std::strlen(Fwd::Test::kElementUberShader));
        return *m_uberShader;
    }

    D3D11::StructuredBuffer* Structured(uint32_t count, uint32_t size, const void* data, bool writable = false)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, writable, data));
        // The fixture keeps a reference, so the raw pointer stays good even after the context that
        // used it has been reset.
        m_buffers.push_back(buffer);
        return buffer.Get();
    }

    // A mesh of one level whose geometry repeats the triangle `triangles`
    // times, with a material of one sub-material in the material colour
    // drawn by `shader`.
    Mesh& BuildMesh(Shader& shader, uint32_t triangles = 1)
    {
        auto mesh = std::make_unique<Mesh>();
        HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(mesh.get());
        mesh->m_levels.Add(level);
        level->m_geometries.Add(m_handler->MakeTriangles(*mesh, *level, {-1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f},
                                                         {0, 1, 2}, triangles));
        mesh->CreateGPUResources();
        mesh->BuildSourceIndexBuffers();
        // The box is set by hand and not computed from the triangle, so a test can change it after
        // BuildMesh to steer culling apart from what is visible.
        for (int i = 0; i < 3; ++i)
        {
            mesh->m_boundsMin[i] = -1.0f;
            mesh->m_boundsMax[i] = 1.0f;
        }

        // The creation reference stays with m_subMaterials until TearDown. The colour is set on
        // the sub-material before the material and mesh are put together.
        auto* sub = new HalvenmarkResource::SubMaterial();
        sub->m_surface.m_colour = kMaterialColour;
        m_subMaterials.push_back(sub);
        auto* material = new HalvenmarkResource::Material();
        material->AddSubMaterial(sub);
        material->SetShader(&shader);
        m_materials.push_back(material);
        mesh->m_material = material;
        m_meshes.push_back(std::move(mesh));
        return *m_meshes.back();
    }

    // The positions the next submitted mesh pulls its corners from.
    void UsePositions(const float (&corners)[12])
    {
        // Twelve floats make three elements of 16 bytes, one corner with four components each. The
        // buffer stays in the context for every mesh added until the deform context is reset.
        m_ctx.m_objectDeformContext.m_deformedVertices = Structured(3, 16, corners);
    }

    // Clone records at the pixels, with their count.
    CloneInstanceBuffers Clones(const std::vector<Core::Matrix>& transforms)
    {
        // The number of clones is the first of four words; the other three stay 0. Each transform
        // record is 64 bytes, one whole matrix, so the vector can be uploaded as it lies in
        // memory.
        const uint32_t count[4] = {static_cast<uint32_t>(transforms.size()), 0, 0, 0};
        CloneInstanceBuffers clones;
        clones.m_transformBuffer = Structured(static_cast<uint32_t>(transforms.size()), 64, transforms.data());
        clones.m_inverseTransposeBuffer = Structured(static_cast<uint32_t>(transforms.size()), 64, transforms.data());
        clones.m_countBuffer = Structured(4, 4, count);
        return clones;
    }

    // Texels whose colour is not the cleared black, by (x, y).
    std::set<std::pair<uint32_t, uint32_t>> Drawn(uint32_t expected, uint32_t compared = 0xFFFFFFFFu)
    {
        ReadTarget();
        std::set<std::pair<uint32_t, uint32_t>> drawn;
        for (uint32_t y = 0; y < m_height; ++y)
            for (uint32_t x = 0; x < m_width; ++x)
            {
                // A texel counts as untouched only when all four channels are 0, so the target has
                // to be cleared to transparent black. An opaque black pixel would still count as
                // drawn.
                const uint32_t texel = Texel(x, y);
                if (texel == 0)
                    continue;
                // Only the bits set in `compared` have to match; 0x00FFFFFF leaves alpha out. A
                // mismatch is reported but the texel is still inserted, so coverage and colour
                // fail separately.
                EXPECT_EQ(texel & compared, expected & compared) << x << ", " << y;
                drawn.insert({x, y});
            }
        return drawn;
    }

    std::vector<uint32_t> ReadWords(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, buffer->m_buffer.Get());
    }

    Core::Ref<MeshTestHandler> m_handler;
    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    Shader* m_uberShader = nullptr;
    Core::Ref<BaseShader> m_effect;
    std::vector<std::unique_ptr<Mesh>> m_meshes;
    std::vector<HalvenmarkResource::Material*> m_materials;
    std::vector<HalvenmarkResource::SubMaterial*> m_subMaterials;
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
    std::vector<Core::Ref<BaseGeometry>> m_geometries;
};

TEST_F(RenderElementDrawingGLTest, AMeshDrawsItsMaterialColourAndCapturesItsTrianglesAfterTheOthers)
{
    if (NoDevice())
        GTEST_SKIP();
    // Both meshes are added while the context holds these positions, and both keep them after the
    // Reset below.
    UsePositions(kFullTriangle);
    Mesh& first = BuildMesh(UberShader(), 3);
    Mesh& second = BuildMesh(UberShader(), 130);
    ASSERT_NE(m_manager->AddMeshRenderElement(m_ctx, &first), nullptr);
    ASSERT_NE(m_manager->AddMeshRenderElement(m_ctx, &second), nullptr);
    m_ctx.m_objectDeformContext.Reset();
    m_manager->PrepareFrame(m_ctx);

    // The result counts the elements selected for the pass, one for each mesh.
    EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, 0), 2);
    EXPECT_EQ(Drawn(kMaterialTexel).size(), size_t(kSize * kSize));
    // Both meshes need the same features, so the second draw reuses the variant made by the first.
    EXPECT_EQ(UberShader().GetNumVariants(), 1);
    EXPECT_EQ(UberShader().GetVariants()[0]->m_key.m_featureMask, 0u);
    EXPECT_EQ(m_ctx.m_cloneInstance.m_transformBuffer, nullptr);
    EXPECT_EQ(m_ctx.m_objectDeformContext.m_deformedVertices, nullptr);

    // A pass whose technique the shader lacks selects the meshes and draws
    // nothing.
    const float black[4] = {0, 0, 0, 0};
    // Without this clear the pixels of pass 0 would still be there and Drawn could not show that
    // pass -18 adds none.
    m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
    EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, -18), 2);
    EXPECT_TRUE(Drawn(kMaterialTexel).empty());

    // Each mesh writes its triangles behind the ranges of those before it.
    const std::vector<uint32_t> zeros(160, 0u);
    // The buffer has 160 words for 3 + 130 = 133 triangles. The first mesh fills words 0 to 2, the
    // second 3 to 132, and the 27 left over must stay 0. The second mesh needs three groups of 64,
    // or 192 threads, so this also catches threads past its last triangle that write.
    D3D11::StructuredBuffer* captured = Structured(160, 4, zeros.data(), true);
    m_ctx.m_sceneTriangleBuffer = captured;
    EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, -15), 2);
    m_ctx.m_sceneTriangleBuffer = nullptr;
    const std::vector<uint32_t> words = ReadWords(captured);
    ASSERT_EQ(words.size(), 160u);
    // A written word holds its index plus one, so even word 0 differs from the zero fill.
    for (uint32_t i = 0; i < 160; ++i)
        ASSERT_EQ(words[i], i < 133 ? i + 1 : 0u) << i;
}

TEST_F(RenderElementDrawingGLTest, MeshClonesAreCulledAndTheSurvivorsDrawnIndirectly)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_manager->m_cullingShader, nullptr);
    UsePositions(kDotTriangle);
    Mesh& mesh = BuildMesh(UberShader());
    // The culling tests the mesh's box, which lies half a unit to the right
    // of its triangle: a clone whose box leaves the view is not drawn even
    // though its triangle would show.
    mesh.m_boundsMin[0] = 0.5f;
    Core::Matrix outside = PixelCentre(4, 4);
    outside.SetTranslation(40.0f, 0.0f, 0.0f);
    // The box spans x from 0.5 to 1 around each clone. At pixel (15, 0) the clone sits at x =
    // 0.9375, so its box starts at 1.4375, beyond the edge at 1, and it is culled. At (10, 12) it
    // sits at 0.3125, its box starts at 0.8125 and it survives.
    m_ctx.m_cloneInstance = Clones({PixelCentre(2, 3), outside, PixelCentre(10, 12), PixelCentre(15, 0)});
    MeshRenderElement* element = m_manager->AddMeshRenderElement(m_ctx, &mesh);
    ASSERT_NE(element, nullptr);
    m_ctx.m_cloneInstance.Reset();
    m_ctx.m_objectDeformContext.Reset();
    m_manager->PrepareFrame(m_ctx);

    // Four clones are still one element, so the count is 1.
    EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, 0), 1);
    const std::set<std::pair<uint32_t, uint32_t>> expected = {{2, 3}, {10, 12}};
    EXPECT_EQ(Drawn(kMaterialTexel), expected);
    ASSERT_EQ(UberShader().GetNumVariants(), 1);
    // Drawing with clones asks for the variant with the instanced transform, and no plain variant
    // is made beside it.
    EXPECT_EQ(UberShader().GetVariants()[0]->m_key.m_featureMask, uint32_t(kFeatureInstancedTransform));
    // The culled set went back to the cache; the context holds no clones.
    EXPECT_EQ(m_ctx.m_cloneInstance.m_transformBuffer, nullptr);
}

TEST_F(RenderElementDrawingGLTest, ThreeViewsWithMaskFiveDrawViewsZeroAndTwoInTheirViewports)
{
    if (NoDevice())
        GTEST_SKIP();
    UsePositions(kFullTriangle);
    Mesh& mesh = BuildMesh(UberShader());
    ASSERT_NE(m_manager->AddMeshRenderElement(m_ctx, &mesh), nullptr);
    m_ctx.m_objectDeformContext.Reset();
    m_manager->PrepareFrame(m_ctx);

    // Three columns of the target; the middle view looks away from the mesh.
    CameraViewSet& views = m_ctx.m_viewSet;
    views.m_viewCount = 3;
    for (int32_t i = 0; i < 3; ++i)
    {
        // Each viewport is 5 pixels wide and starts at 5 * i, giving columns 0 to 4, 5 to 9 and 10
        // to 14. Column 15 belongs to no view and must stay clear.
        views.m_viewports[i] = {float(i) * 5.0f, 0.0f, 5.0f, float(kSize), 0.0f, 1.0f};
        // Moving the middle view by 100 units puts the mesh's box far outside it, which clears bit
        // 1 and leaves mask 5.
        if (i == 1)
            views.m_projections[i].SetTranslation(100.0f, 0.0f, 0.0f);
        views.m_viewProjections[i] = views.m_projections[i];
    }
    // Asked of the element directly first, so a wrong mask can be told from a draw that ignores a
    // right one. The views were set after PrepareFrame, so the mask has to follow the context as
    // it is now.
    ASSERT_EQ(m_manager->m_opaqueElements[0]->GetVisibleViewMask(m_ctx), 5u);
    EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, 0), 1);
    std::set<std::pair<uint32_t, uint32_t>> expected;
    // The full triangle covers every pixel of a viewport, so the expected set is the whole of the
    // first and last columns over all rows.
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x : {0u, 1u, 2u, 3u, 4u, 10u, 11u, 12u, 13u, 14u})
            expected.insert({x, y});
    EXPECT_EQ(Drawn(kMaterialTexel), expected);
    // The draw steps through the views by way of the context, and later elements read the same
    // context, so the count and the current eye must be as they were.
    EXPECT_EQ(views.m_viewCount, 3);
    EXPECT_EQ(m_ctx.m_currentEye, 0);
    // Each view set its own projection; the draw put the context's back.
    const Core::Matrix identity;
    EXPECT_EQ(std::memcmp(&m_ctx.m_projection, &identity, sizeof(identity)), 0);
}

// Adds an effect compiled from kTestEffect, whose techniques the tests pick by name. Here the
// pixel colour comes from an effect parameter and the corners from a vertex stream, not from a
// material and a structured buffer as with meshes.
class EffectDrawingGLTest : public RenderElementDrawingGLTest
{
protected:
    void SetUp() override
    {
        RenderElementDrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_effect = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(m_effect->CreateFromMemory("elements.fx", kTestEffect, std::strlen(kTestEffect), nullptr, nullptr,
                                               0))
            << m_effect->GetLastError();
        m_effect->GetParamBySemantic("TESTCOLOUR")->Set(kMaterialColour);
    }

    // A non-indexed geometry of `triangles` copies of the triangle.
    BaseGeometry* Geometry(const float (&corners)[12], uint32_t triangles)
    {
        std::vector<float> positions;
        // The fourth component of each corner is dropped, since the stream holds three floats, 12
        // bytes, a vertex. The copies lie on top of each other, so more triangles change the
        // counts but not the coverage.
        for (uint32_t t = 0; t < triangles; ++t)
            for (int v = 0; v < 3; ++v)
                positions.insert(positions.end(), {corners[v * 4], corners[v * 4 + 1], corners[v * 4 + 2]});
        auto buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
        EXPECT_TRUE(buffer->Create(static_cast<uint32_t>(positions.size() * 4), false, positions.data()));
        auto geometry = Core::MakeRefAdopted(new BaseGeometry);
        BaseGeometry::StreamDescription stream;
        stream.element.semanticName = "POSITION";
        stream.element.format = Platform::Gpu::Format::R32G32B32_Float;
        stream.element.alignedByteOffset = 0;
        stream.stride = 12;
        geometry->AddVertexStream(buffer.Get(), stream);
        geometry->m_primitiveCount = triangles;
        geometry->m_vertexCount = triangles * 3;
        // The extent of kDotTriangle, as minimum then maximum. It is not derived from `corners`.
        const float bounds[6] = {-0.05f, -0.05f, 0.5f, 0.1f, 0.1f, 0.5f};
        std::copy_n(bounds, 6, geometry->m_bounds);
        m_geometries.push_back(geometry);
        return geometry.Get();
    }
};

TEST_F(EffectDrawingGLTest, CaptureDispatchesGroupsOfSixtyFourAndAdvancesTheTriangleOffset)
{
    if (NoDevice())
        GTEST_SKIP();
    EffectRenderElement* element = m_manager->AddEffectRenderElement(m_ctx, Geometry(kFullTriangle, 130), m_effect.Get());
    // This test draws the element directly, without PrepareFrame or a pass selection, so it sets
    // the technique itself.
    element->m_technique = m_effect->GetTechniqueByName("Capture");
    const uint32_t zeros[2] = {};
    D3D11::StructuredBuffer* counts = Structured(2, 4, zeros, true);
    m_effect->GetParamBySemantic("TESTCOUNTS")->Set(counts->m_unorderedAccessView.Get());
    // Starting at 20 shows that the draw adds its 130 triangles to the offset, giving 150, and
    // does not overwrite it.
    m_ctx.m_sceneTriangleIndexOffset = 20;
    element->Draw(m_ctx, m_manager.get(), -15);
    EXPECT_EQ(m_ctx.m_sceneTriangleIndexOffset, 150);
    // 130 triangles take three groups, and of their 192 threads exactly 130 lie below
    // NumTriangles. The second number is right only if the draw passed the triangle count to the
    // kernel.
    EXPECT_EQ(ReadWords(counts), (std::vector<uint32_t>{3, 130}));
}

TEST_F(EffectDrawingGLTest, ClonedEffectsDrawWithGeneratedArgumentsAndCallbacksRunWithoutGeometry)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Matrix outside;
    outside.SetTranslation(0.0f, -40.0f, 0.0f);
    // The middle clone lies far below the view, so it must add no pixel, and the clone after it
    // must still draw with its own record.
    m_ctx.m_cloneInstance = Clones({PixelCentre(1, 1), outside, PixelCentre(7, 9)});
    EffectRenderElement* cloned = m_manager->AddEffectRenderElement(m_ctx, Geometry(kDotTriangle, 1), m_effect.Get());
    // Reset before the second element is added, so that one gets no clones.
    m_ctx.m_cloneInstance.Reset();
    cloned->m_technique = m_effect->GetTechniqueByName("Cloned");
    cloned->m_frustumTest = 0;

    // The callback reaches this through a raw pointer, so it has to live until the pass has been
    // drawn.
    struct Calls
    {
        int count = 0;
        int32_t pass = 0;
        BaseShader* shader = nullptr;
    } calls;
    // With null geometry the element has nothing to draw itself; it is there to run its callback.
    EffectRenderElement* callbackOnly = m_manager->AddEffectRenderElement(m_ctx, nullptr, m_effect.Get());
    callbackOnly->m_techniqueName = "Plain";
    callbackOnly->m_callbackData = &calls;
    // The lambda captures nothing and finds its state through the data pointer. It records the
    // pass and shader it was given, so the checks below can compare them with those of the draw.
    callbackOnly->m_callback = [](void* data, EffectRenderElement*, RenderContext&, RenderManager*, int32_t pass,
                                  BaseShader* shader) {
        auto* c = static_cast<Calls*>(data);
        ++c->count;
        c->pass = pass;
        c->shader = shader;
        return true;
    };
    m_manager->PrepareFrame(m_ctx);

    // Effect elements are transparent: pass 1 draws both.
    EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, 1), 2);
    const std::set<std::pair<uint32_t, uint32_t>> expected = {{1, 1}, {7, 9}};
    EXPECT_EQ(Drawn(kMaterialTexel), expected);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.pass, 1);
    EXPECT_EQ(calls.shader, m_effect.Get());
    EXPECT_EQ(m_ctx.m_cloneInstance.m_transformBuffer, nullptr);
}

// The program's own material shader draws a mesh in its material colour.
TEST_F(RenderElementDrawingGLTest, TheMainMaterialShaderDrawsAnUnlitMeshInItsMaterialColour)
{
    if (NoDevice())
        GTEST_SKIP();
    DefaultShaderInstance instance;
    UsePositions(kFullTriangle);
    // Without deformers the material shader reads the undeformed points,
    // four floats each as object layers write them.
    const float points[12] = {-1, -1, 0.5f, 0.005f, -1, 3, 0.5f, 0.005f, 3, -1, 0.5f, 0.005f};
    m_ctx.m_objectDeformContext.m_undeformedVertices = Structured(3, 16, points);
    // The element keeps the surface the context holds when it is added.
    m_ctx.m_surface.m_colour = kMaterialColour;
    Mesh& mesh = BuildMesh(instance.Get());
    ASSERT_NE(m_manager->AddMeshRenderElement(m_ctx, &mesh), nullptr);
    m_ctx.m_objectDeformContext.Reset();
    m_manager->PrepareFrame(m_ctx);
    EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, 0), 1);

    ShaderVariant* variant = nullptr;
    // The shader may hold more than one variant, so the plain one is looked up by its key and not
    // by position. Its absence would mean the draw went through another one.
    for (ShaderVariant* candidate : instance.Get().GetVariants())
        if (candidate->m_key.m_featureMask == 0 && candidate->m_key.m_value == 0)
            variant = candidate;
    ASSERT_NE(variant, nullptr) << "the draw did not make its variant";
    ASSERT_NE(variant->GetTechniqueForPass(0), nullptr);
    ASSERT_NE(variant->m_shader->GetParamBySemantic("SOURCEVERTEXINDEXBUFFER"), nullptr);
    // The colour channels only: element draws blend through the manager's
    // second table, which composes alpha as the target's alpha times the
    // source's transparency, so an opaque draw over a target cleared to 0
    // leaves alpha 0.
    EXPECT_EQ(Drawn(kMaterialTexel, 0x00FFFFFFu).size(), size_t(kSize * kSize));
}

// A node that submits its mesh when it renders, as an object node does.
class MeshSubmitter : public Scenegraph::BaseNode
{
public:
    explicit MeshSubmitter(Mesh& mesh) : m_mesh(mesh) {}
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override
    {
        static_cast<RenderManager*>(rm)->AddMeshRenderElement(static_cast<RenderContext&>(ctx), &m_mesh);
    }
    Mesh& m_mesh;
};

// The main material shader multiplies the colour of the meshes below an
// apply-baked-lightmap node by the lightmap at their diffuse-map
// coordinates, scaled by the baked diffuse intensity.
TEST_F(RenderElementDrawingGLTest, MaterialsBelowABakedLightmapAreLitByIt)
{
    if (NoDevice())
        GTEST_SKIP();
    DefaultShaderInstance instance;
    const float points[12] = {-1, -1, 0.5f, 0.005f, -1, 3, 0.5f, 0.005f, 3, -1, 0.5f, 0.005f};
    // u and v reach the pixel centres at (x + 0.5) / kSize, (y + 0.5) / kSize
    // with y down, so each pixel reads its own lightmap texel.
    const float uvs[6] = {0, 1, 0, -1, 2, 1};
    // Fills the maps and later gives the expected light, so both follow one formula. The sum can
    // pass 255 and wraps: (15, 15) in channel 0 is 320, stored as 64. One row further changes the
    // value by 7, which is 5.6 levels in blue at full intensity, so reading the wrong texel
    // exceeds the tolerance below.
    auto level = [](uint32_t x, uint32_t y, uint32_t channel) {
        return uint8_t((x * 13 + y * 7 + channel * 40 + 20) & 0xFF);
    };
    std::vector<uint8_t> grey(kSize * kSize), colour(kSize * kSize * 4);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            grey[y * kSize + x] = level(x, y, 0);
            for (uint32_t c = 0; c < 4; ++c)
                colour[(y * kSize + x) * 4 + c] = level(x, y, c);
        }
    auto greyMap = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(greyMap->Create(kSize, kSize, 1, Platform::Gpu::Format::R8_Unorm, false, grey.data(), kSize));
    auto colourMap = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(
        colourMap->Create(kSize, kSize, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, colour.data(), kSize * 4));

    struct Case
    {
        const char* name;
        D3D11::Texture* lightmap;
        int32_t applyType;
        float intensity;
        // Which lightmap channel lights each colour channel; -1 none.
        int channels[3];
    };
    const Case cases[] = {
        {"a one-channel map is grey light", greyMap.Get(), 0, 1.0f, {0, 0, 0}},
        {"a colour map at half intensity", colourMap.Get(), 0, 0.5f, {0, 1, 2}},
        {"a projected apply hides the map", greyMap.Get(), 1, 1.0f, {-1, -1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindTarget(kSize, kSize);
        // Drops the elements of the case before, which would otherwise be drawn again into this
        // target.
        m_manager->ResetFrame();
        UsePositions(kFullTriangle);
        m_ctx.m_objectDeformContext.m_undeformedVertices = Structured(3, 16, points);
        // Two floats a corner, 8 bytes, in the first coordinate set.
        m_ctx.m_objectDeformContext.m_uvs[0] = Structured(3, 8, uvs);
        m_ctx.m_surface.m_colour = kMaterialColour;
        m_ctx.m_surface.m_bakedDiffuseIntensity = c.intensity;

        RenderToTextureNode bake;
        // The fallback texture supplies the lightmap, so the test decides every texel and needs no
        // bake.
        bake.m_fallbackTexture = c.lightmap;
        ApplyBakedLightmapNode apply;
        apply.m_lightmapTextureInput.AddNode(&bake);
        apply.m_applyType = c.applyType;
        MeshSubmitter child(BuildMesh(instance.Get()));
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&apply),
                                           static_cast<Scenegraph::BaseNode*>(&child)})
        {
            // Both nodes are made active over a time range set by hand so that Render gets through
            // to the child.
            node->SetActiveFlag(true);
            node->m_endTime = 1000;
        }
        apply.AddChild(&child);
        // Built once the child is attached, so that the paths cover both nodes.
        apply.BuildTransformPaths(nullptr);
        // The child submits its mesh during this call, while the lightmap is in the context. The
        // draw comes later, when the context no longer has it, so the element must have kept it.
        apply.Render(nullptr, m_ctx, m_manager.get());
        // The lightmap was the children's only.
        EXPECT_EQ(m_ctx.m_lightmapTexture, nullptr);
        m_ctx.m_objectDeformContext.Reset();
        m_manager->PrepareFrame(m_ctx);
        EXPECT_EQ(m_manager->RenderDrawcallsForRenderPass(m_ctx, 0), 1);

        ReadTarget();
        const uint8_t material[3] = {51, 102, 204};
        int wrong = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                for (uint32_t k = 0; k < 3; ++k)
                {
                    // At half intensity, green at pixel (0, 0) reads channel 1, level 60: 60 / 255
                    // * 0.5 of 102 is 12. With channel -1 the light is 1 and the plain material
                    // colour is wanted.
                    const float light = c.channels[k] < 0 ? 1.0f
                                                          : float(level(x, y, uint32_t(c.channels[k]))) / 255.0f *
                                                                c.intensity;
                    const float want = float(material[k]) * light;
                    // `wrong` goes up only for a channel outside the tolerance. The first five are
                    // reported in detail, and the check after the loops still fails with the full
                    // number.
                    if (std::fabs(float(Channel(x, y, k)) - want) > 1.5f && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k << " is "
                                      << int(Channel(x, y, k)) << ", want " << want;
                }
        EXPECT_EQ(wrong, 0);
        // The nodes are locals of this round and the child is destroyed before its parent, so the
        // links are cut while all of them are alive.
        apply.ClearChildren();
        apply.m_lightmapTextureInput.ClearNodes();
        m_manager->ResetFrame();
    }
}

} // namespace
} // namespace Halvenmark::Fwd
