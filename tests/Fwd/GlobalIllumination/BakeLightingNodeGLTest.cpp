/*
 * Runs light baking on a GL device at two levels. The first fixture builds a render manager, a
 * node and a context by hand and calls single bake passes, so a test can feed exact buffers or
 * ready-made results. The second renders two frames of a scene and looks at what the group kept.
 * Baked textures and buffers are leases from the device's render target cache, so both fixtures
 * give them back while the device is still up.
 */
#include "Fwd/GlobalIllumination/BakeLightingNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/Scene.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredLightingReference.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/TestNodes.h"

// The vertex bake on the software rasteriser: one quad of two triangles
// under a white point light, two samples an index, against the CPU's
// lighting of the same samples; and the results one owner's elements share.

namespace Halvenmark::Fwd {
namespace {

using Test::F3;

// The samples' spread as the G-buffer pass draws it: the integer hash of
// the seed, in [-1, 1).
float SpreadHash(uint32_t x)
{
    // Unsigned arithmetic wraps here by design. The mask keeps 31 bits, dividing by 2^30 scales
    // them to about 0 to 2, and the subtraction centres them on zero. For x = 0 the product
    // vanishes, leaving 1376312589 / 2^30 - 1, about 0.28.
    x = x ^ (x << 13);
    x = x * (x * x * 15731u + 789221u) + 1376312589u;
    return float(x & 0x7fffffffu) / 1073741824.0f - 1.0f;
}

F3 Cross(F3 a, F3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

class BakeLightingNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Leaving here keeps m_manager and m_node null, which is why TearDown tests both before
        // using them.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        DeferredRenderer* renderer = m_manager->GetDeferredRenderer();
        ASSERT_TRUE(renderer->EnsureResources());
        // No scene frame runs in this fixture, so the lighting shader, and below it the node's
        // active shader, are chosen by hand.
        renderer->m_lightingShader = renderer->m_defaultLightingShader;
        m_node = std::make_unique<BakeLightingNode>();
        m_node->m_endTime = Scenegraph::Testing::kLongTime;
        ASSERT_NE(m_node->m_sharedShader, nullptr);
        m_node->m_activeShader = m_node->m_sharedShader.Get();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_view = Core::Matrix();
        m_ctx.m_projection = Fwd::Test::Projection();
        // The view and projection have to be set before this call, which combines them.
        m_ctx.UpdateViewProjection();
        m_node->m_bakeLayer.m_deferred = true;
        // The list gets the address of a layer that lives inside m_node, so TearDown must empty
        // the list before it resets the node.
        m_manager->m_renderLayers.Add(&m_node->m_bakeLayer);
    }

    void TearDown() override
    {
        if (m_manager)
        {
            m_manager->m_renderLayers.Clear();
            m_manager->m_meshElements.Clear();
            m_ctx.m_lightList.Clear();
            // Gathers once more from the list just emptied, so the renderer is not left with the
            // test's lights.
            m_manager->GetDeferredRenderer()->GatherLights(m_ctx);
        }
        if (m_node)
        {
            // The results and the layer's targets go back first, then the node, the buffers and
            // the manager are destroyed, and the base class ends the device last.
            m_node->ReleaseBakeResults();
            m_node->m_bakeLayer.ReleaseTargets();
            m_node->m_bakeLayer.ReleaseFrameResources();
        }
        m_node.reset();
        m_buffers.clear();
        m_manager.reset();
        D3D11GLTest::TearDown();
    }

    // Returns a plain pointer that stays valid until TearDown, because m_buffers keeps a
    // reference. A failed Create is recorded as a test failure, but the pointer is returned all
    // the same, since a fatal assertion cannot be used in a function that returns a value.
    D3D11::StructuredBuffer* Upload(const void* data, uint32_t count, uint32_t size)
    {
        Core::Ref<D3D11::StructuredBuffer> buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<BakeLightingNode> m_node;
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
};

TEST_F(BakeLightingNodeGLTest, AVertexBakeOfALitQuadGivesTheCpusBytes)
{
    if (NoDevice())
        return;
    // A quad at depth 3 facing the eye at the origin, lit from just in front.
    const F3 corners[4] = {{-0.5f, -0.5f, 3.0f}, {0.5f, -0.5f, 3.0f}, {0.5f, 0.5f, 3.0f}, {-0.5f, 0.5f, 3.0f}};
    // Two triangles that share the edge from corner 0 to corner 2, so those corners are named
    // twice and the six indices cover four vertices.
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::vector<float> positions, normals;
    for (const F3& c : corners)
    {
        positions.insert(positions.end(), {c.x, c.y, c.z, 1.0f});
        normals.insert(normals.end(), {0.0f, 0.0f, -1.0f, 0.0f});
    }
    ObjectGeometryDesc desc;
    desc.m_vertexCount = 4;
    desc.m_triangleCount = 2;
    desc.m_buffers[ObjectGeometryDesc::kPositionSlot] = Upload(positions.data(), 4, 16);
    desc.m_buffers[ObjectGeometryDesc::kIndexSlot] = Upload(indices, 6, 4);
    desc.m_buffers[ObjectGeometryDesc::kFirstRoleSlot + 3] = Upload(normals.data(), 4, 16);

    Scenegraph::LightDescription light;
    // The light stands one unit in front of the quad, and its point is written both to the
    // position and to the transform. The corners lie about 1.1 to 1.4 units away, between the
    // inner attenuation of 0.5 and the attenuation of 4, so the falloff takes part in the
    // comparison.
    light.m_lightType = 1;
    light.m_position = Core::Vector3(0.2f, 0.1f, 2.0f);
    light.m_transform.SetTranslation(0.2f, 0.1f, 2.0f);
    for (int c = 0; c < 3; ++c)
        light.m_colour[c] = 1.0f;
    light.m_innerAttenuation = 0.5f;
    light.m_attenuation = 4.0f;
    light.m_falloffPower = 1.5f;
    m_ctx.m_lightList.Add(light);
    DeferredRenderer* renderer = m_manager->GetDeferredRenderer();
    renderer->GatherLights(m_ctx);
    ShaderStructures::DeferredLight record{};
    // The CPU side below evaluates this record, built from the same light and context as the bake,
    // so a difference in the result comes from the lighting and not from the input.
    renderer->BuildDeferredLight(record, light, m_ctx);

    constexpr uint32_t kSamples = 2;
    constexpr float kSpread = 0.05f;
    m_node->m_samplesPerVertex = int32_t(kSamples);
    m_node->m_sampleSpreadArea.m_currentValue = kSpread;
    D3D11::StructuredBufferLease colours = m_node->BakeVertexColours(m_ctx, m_manager.get(), desc, 0);
    ASSERT_TRUE(colours);
    // The bake writes one colour per index, not per vertex: 2 triangles times 3 corners.
    ASSERT_EQ(colours->m_elementCount, 6u);
    const std::vector<uint32_t> got = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                                 colours->m_buffer.Get());
    // The normal (0, 0, -1) builds its tangents from the y axis.
    const F3 n{0.0f, 0.0f, -1.0f};
    // Cross of the y axis and n gives (-1, 0, 0), scaled to a length of 0.05. The second cross
    // product is normalised again, which removes the scale t already carries, and gives (0, 0.05,
    // 0).
    const F3 t = Fwd::Test::Normalise(Cross({0.0f, 1.0f, 0.0f}, n)) * kSpread;
    const F3 b = Fwd::Test::Normalise(Cross(n, t)) * kSpread;
    bool anyLit = false;
    for (uint32_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const uint32_t v = indices[i];
        F3 sum;
        for (uint32_t k = 0; k < kSamples; ++k)
        {
            // The seed comes from the vertex, not the index, so both uses of a shared corner get
            // the same samples. For vertex 2 and k = 1, s is 5 and the hashes are seeded with 88
            // and 174.
            const uint32_t s = v * kSamples + k;
            // The first sample sits exactly on the vertex; only later ones are moved along the
            // tangents.
            const float h1 = k == 0 ? 0.0f : SpreadHash(17u * s + 3u);
            const float h2 = k == 0 ? 0.0f : SpreadHash(31u * s + 19u);
            Fwd::Test::Surface surface;
            surface.position = corners[v] + t * h1 + b * h2;
            surface.normal = n;
            surface.albedo = {1.0f, 1.0f, 1.0f};
            surface.specular = {0.0f, 0.0f, 0.0f};
            surface.roughness = 0.0f;
            sum = sum + Fwd::Test::PointSpotLight(record, surface, {});
        }
        const float channels[3] = {sum.x / kSamples, sum.y / kSamples, sum.z / kSamples};
        for (int c = 0; c < 3; ++c)
        {
            // The cast cuts off the fraction, so 0.5 becomes 127 and only a full 1.0 gives 255.
            const int want = int(Fwd::Test::Saturate(channels[c]) * 255.0f);
            // Red is in the lowest byte, then green and blue. The top byte is not compared.
            const int byte = int((got[i] >> (8 * c)) & 0xFFu);
            // The lighting travels as half floats: a byte may land one step
            // lower or higher than the CPU's.
            EXPECT_NEAR(byte, want, 1) << "channel " << c;
            anyLit = anyLit || byte > 0;
        }
    }
    // Without this check, an all-black bake would pass if the CPU's lighting were black too.
    EXPECT_TRUE(anyLit);
}

// Elements of one owner: the first to bake leaves its result, the second
// takes the same; the kept result is reattached on the next frame.
TEST_F(BakeLightingNodeGLTest, TwoElementsOfOneOwnerShareOneResult)
{
    if (NoDevice())
        return;
    Scenegraph::Testing::LiveRoot owner;
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    BakeLightingResult kept;
    kept.m_owner = &owner;
    kept.m_lightingTexture = cache.LeaseRenderTarget(8, 8, Platform::Gpu::Format::R16G16B16A16_Float, 1);
    kept.m_vertexColours = cache.LeaseStructuredBuffer(6, 4, false, false);
    ASSERT_TRUE(kept.m_lightingTexture && kept.m_vertexColours);
    // Taken before the result is moved into the node's list, because the move empties the leases
    // held by kept.
    D3D11::Texture* texture = kept.m_lightingTexture->m_texture.Get();
    D3D11::StructuredBuffer* buffer = kept.m_vertexColours.Get();
    m_node->m_bakeResults.push_back(std::move(kept));
    MeshRenderElement first, second;
    for (MeshRenderElement* element : {&first, &second})
    {
        element->m_node = &owner;
        element->m_renderLayer = &m_node->m_bakeLayer;
        m_manager->m_meshElements.Add(element);
    }
    // The node already holds a result for this owner, so both passes are expected to attach it to
    // the two elements and, as the size check below shows, add no second entry.
    m_node->BakeTextures(m_ctx, m_manager.get());
    EXPECT_EQ(first.m_state.m_lightmapTexture, texture);
    EXPECT_EQ(second.m_state.m_lightmapTexture, texture);
    EXPECT_EQ(m_node->m_lastBakedTexture, m_node->m_bakeResults[0].m_lightingTexture.Get());
    m_node->BakeVertexColourPass(m_ctx, m_manager.get());
    EXPECT_EQ(first.m_state.m_deformContext.m_bakeColours, buffer);
    EXPECT_EQ(second.m_state.m_deformContext.m_bakeColours, buffer);
    EXPECT_EQ(m_node->m_bakeResults.size(), 1u);
    // After the bake the elements draw in the layer the group draws into.
    RenderLayer parent;
    m_node->m_parentLayer = &parent;
    m_node->Bake(m_ctx, m_manager.get());
    EXPECT_EQ(first.m_renderLayer, &parent);
    EXPECT_EQ(second.m_renderLayer, &parent);
    // The list holds pointers to the two local elements, so it is emptied here while they still
    // exist; TearDown would come too late.
    m_manager->m_meshElements.Clear();
}

// The player's road: one deferred scene frame of a Bake Lighting group
// holding the quad object, with an omni light on "Bake Lights". The frame
// bakes the quad once, keeps the result under the object, moves the quad's
// elements back to the scene's layer and tells the light which object is
// baked.
class BakeLightingSceneGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    // Target 0 bakes into a texture and the callers' other value, 1, into vertex colours. The
    // function renders two frames: the first has to bake, the second has to keep what the first
    // made.
    void BakeOneFrame(int32_t bakeTarget)
    {
        Fwd::Test::QuadObjectNode quad;
        LightNode light;
        light.m_endTime = Scenegraph::Testing::kLongTime;
        light.m_lightType = Scenegraph::LightNode::Omni;
        BakeLightingNode bake;
        bake.m_endTime = Scenegraph::Testing::kLongTime;
        bake.m_bakeTarget = bakeTarget;
        bake.m_width = 16;
        bake.m_height = 16;
        // Zero turns continuous baking off; otherwise the second frame would bake again and the
        // reuse checks below would not hold.
        bake.m_continuousBaking.m_currentValue = 0.0f;
        bake.m_bakeLights.AddNode(&light);
        {
            Scene scene;
            scene.m_options.m_deferredRendering = true;
            scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
            // The camera hangs under the root and not under the group, because a baking group
            // hides the cameras below it.
            scene.m_root.AddChild(&quad.camera);
            // The light is in the scene as a node of its own and is also linked to the group as a
            // bake light.
            scene.m_root.AddChild(&light);
            scene.m_root.AddChild(&bake);
            bake.AddChild(&quad.object);
            scene.RebuildTransformPaths();
            D3D11::RenderTargetCache& targets = *m_renderDevice->m_renderTargetCache;
            D3D11::RenderTargetLease frame = targets.LeaseRenderTarget(
                Fwd::Test::kFrameSize, Fwd::Test::kFrameSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
            D3D11::RenderTarget* target = frame.Get();
            ASSERT_NE(target, nullptr);
            // Pushed once for both frames and popped after the second, so the stack ends as it
            // began.
            ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
            RenderContext ctx;
            ctx.m_outputWidth = Fwd::Test::kFrameSize;
            ctx.m_outputHeight = Fwd::Test::kFrameSize;
            ctx.m_time = 1.0f;
            scene.RenderScene(ctx, false);
            ASSERT_EQ(bake.m_bakeResults.size(), 1u);
            EXPECT_EQ(bake.m_bakeResults[0].m_owner, &quad.object);
            if (bakeTarget == 0)
            {
                ASSERT_TRUE(bake.m_bakeResults[0].m_lightingTexture);
                EXPECT_EQ(bake.m_bakeResults[0].m_lightingTexture->m_desc.width, 16u);
                EXPECT_EQ(bake.m_lastBakedTexture, bake.m_bakeResults[0].m_lightingTexture.Get());
            }
            else
            {
                ASSERT_TRUE(bake.m_bakeResults[0].m_vertexColours);
                EXPECT_EQ(bake.m_bakeResults[0].m_vertexColours->m_elementCount, 6u);
            }
            // Which bit is set depends on the object's index in the frame, so the test only asks
            // that some object is excluded.
            EXPECT_NE(light.m_excludedObjectsMask, 0);
            scene.EndFrame(ctx);
            // Without continuous baking the next frame reattaches the kept
            // result instead of baking again.
            const D3D11::StructuredBuffer* keptColours = bake.m_bakeResults[0].m_vertexColours.Get();
            const D3D11::RenderTarget* keptTexture = bake.m_bakeResults[0].m_lightingTexture.Get();
            ctx.m_time = 1.1f;
            scene.RenderScene(ctx, false);
            ASSERT_EQ(bake.m_bakeResults.size(), 1u);
            EXPECT_EQ(bake.m_bakeResults[0].m_vertexColours.Get(), keptColours);
            EXPECT_EQ(bake.m_bakeResults[0].m_lightingTexture.Get(), keptTexture);
            scene.EndFrame(ctx);
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
            // The nodes outlive the scene's block, so the links are undone by hand while the scene
            // exists: first the leased results, then the group's child and light, then the root's
            // children.
            bake.ReleaseBakeResults();
            bake.ClearChildren();
            bake.m_bakeLights.ClearNodes();
            scene.m_root.ClearChildren();
        }
    }
};

TEST_F(BakeLightingSceneGLTest, AFrameBakesTheQuadOnceIntoVertexColours)
{
    if (NoDevice())
        GTEST_SKIP();
    // Takes the vertex colour branch, which expects six colours for the quad's six indices.
    BakeOneFrame(1);
}

TEST_F(BakeLightingSceneGLTest, AFrameBakesTheQuadOnceIntoATexture)
{
    if (NoDevice())
        GTEST_SKIP();
    // Takes the texture branch, which expects a texture 16 texels wide, as set on the group.
    BakeOneFrame(0);
}

} // namespace
} // namespace Halvenmark::Fwd
