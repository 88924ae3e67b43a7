#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUTrailRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/ParticleSimulationTestSupport.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Scene.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/TestNodes.h"
#include "Platform/Gpu/DeviceContext.h"

// The trail renderer on the software rasteriser: the per-particle ring of
// past points, the segments and fades made from it, the index order, the
// draws, and what its children may do to the history.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::kStep;

constexpr uint32_t kCapacity = 64;
constexpr uint32_t kSize = 32;

struct TrailVertex
{
    uint32_t colour;
    uint32_t spawn;
};

struct TrailInfo
{
    uint32_t lastSpawnPos;
    uint32_t lastSpawnIndex;
    float lastSpawnTime;
    uint32_t pad;
};

struct OutputVertex
{
    float x, y, z;
    uint32_t colour;
    uint32_t side[2];
};
static_assert(sizeof(OutputVertex) == 24);

uint32_t Alpha(uint32_t rgba8) { return rgba8 >> 24; }
uint32_t Red(uint32_t rgba8) { return rgba8 & 0xff; }

// Moves every stored point of particle 0 up by one unit: the affector
// child's trail step.
class LiftingAffector : public ParticleGPUAffectorNode
{
public:
    void GenerateTrailVelocities(RenderContext&, D3D11::StructuredBuffer* positions, D3D11::StructuredBuffer*) override
    {
        ++calls;
        std::vector<Float4> data =
            Platform::Gpu::Test::ReadBufferAs<Float4>(D3D11::GpuDevice(), D3D11::GpuContext(), positions->m_buffer.Get());
        for (uint32_t i = 0; i < length; ++i)
            data[i].y += 1.0f;
        D3D11::GpuContext()->UpdateSubresource(positions->m_buffer.Get(), 0, nullptr, data.data(), 0, 0);
    }
    uint32_t length = 4;
    int32_t calls = 0;
};

// Shifts the copied positions of particle 0 by +x: the deformer child.
class ShiftingDeformer : public BaseObjectDeformerNode
{
public:
    DeformBufferSet DeformObject(RenderContext&, const DeformBufferSet& buffers) override
    {
        seen = buffers.m_positions;
        std::vector<Float4> data = Platform::Gpu::Test::ReadBufferAs<Float4>(
            D3D11::GpuDevice(), D3D11::GpuContext(), buffers.m_positions->m_buffer.Get());
        for (uint32_t i = 0; i < length; ++i)
            data[i].x += 2.0f;
        D3D11::GpuContext()->UpdateSubresource(buffers.m_positions->m_buffer.Get(), 0, nullptr, data.data(), 0, 0);
        return buffers;
    }
    uint32_t length = 4;
    D3D11::StructuredBuffer* seen = nullptr;
};

// Paints the copied colours of particle 0 pure green: the shading child.
class TintingShadingNode : public ParticleGPUShadingNode
{
public:
    void PrepareShading(RenderContext&, ParticleGPURenderNode* renderer) override
    {
        auto* trail = static_cast<ParticleGPUTrailRenderNode*>(renderer);
        D3D11::StructuredBuffer* vertices = trail->m_trailVerticesCopy;
        ASSERT_NE(vertices, nullptr);
        std::vector<TrailVertex> data = Platform::Gpu::Test::ReadBufferAs<TrailVertex>(
            D3D11::GpuDevice(), D3D11::GpuContext(), vertices->m_buffer.Get());
        for (uint32_t i = 0; i < trail->m_trailLength; ++i)
            data[i].colour = 0xFF00FF00u;
        D3D11::GpuContext()->UpdateSubresource(vertices->m_buffer.Get(), 0, nullptr, data.data(), 0, 0);
        ++calls;
    }
    int32_t calls = 0;
};

// Looks down +z with x and y halved onto the target: the scene's camera
// for the frames whose pixels are read back.
class HalvingCamera : public Scenegraph::BaseCameraNode
{
public:
    HalvingCamera() { m_endTime = 100000; }
    void BuildProjection(float) override
    {
        m_view = Core::Matrix();
        m_projection = Core::Matrix();
        m_projection.m[0][0] = 0.5f;
        m_projection.m[1][1] = 0.5f;
        m_projection.m[2][2] = 0.25f;
        m_projection.m[3][2] = 0.5f;
    }
    void SetUpViews(Scenegraph::RenderContext& sceneCtx) override
    {
        CameraViewSet& views = static_cast<RenderContext&>(sceneCtx).m_cameraViewSet;
        views.Reset();
        views.m_viewCount = 1;
        views.m_views[0] = m_view;
        views.m_inverseViews[0] = m_view;
        views.m_projections[0] = m_projection;
        views.m_previousProjections[0] = m_projection;
        views.m_viewProjections[0] = m_projection;
        views.m_viewports[0] = {0.0f, 0.0f, float(kSize), float(kSize), 0.0f, 1.0f};
        views.m_nearClips[0] = GetNearClip();
        views.m_farClips[0] = GetFarClip();
    }
};

// A pixel centre on the target of the halving camera.
struct ScreenPoint
{
    float x, y;
};

ScreenPoint ProjectHalving(const Float4& v)
{
    return ScreenPoint{(0.5f * v.x + 1.0f) * 0.5f * float(kSize), (1.0f - 0.5f * v.y) * 0.5f * float(kSize)};
}

// The tubes one update made, as the frame's material element draws them.
struct TubeMesh
{
    std::vector<Float4> positions;
    std::vector<Float4> normals;
    std::vector<uint32_t> indices;
};

// The CPU's cover of a tube mesh's triangles: the signed distance in pixels
// of `p` from the nearest edge of the triangle it lies deepest in (positive
// inside); `nearest`, when given, takes the index of the front-most covering
// triangle and its barycentric weights.
float CoverDistance(const TubeMesh& tube, ScreenPoint p, size_t* nearest = nullptr, float* weights = nullptr)
{
    float best = -1e9f;
    float nearestDepth = 1e9f;
    for (size_t t = 0; t + 2 < tube.indices.size(); t += 3)
    {
        const Float4* corner[3] = {&tube.positions[tube.indices[t]], &tube.positions[tube.indices[t + 1]],
                                   &tube.positions[tube.indices[t + 2]]};
        const ScreenPoint a = ProjectHalving(*corner[0]), b = ProjectHalving(*corner[1]),
                          c = ProjectHalving(*corner[2]);
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (std::fabs(area) < 1e-6f)
            continue;
        const float sign = area > 0.0f ? 1.0f : -1.0f;
        float least = 1e9f;
        for (const auto& [u, v] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
        {
            const float length = std::hypot(v.x - u.x, v.y - u.y);
            least = std::min(least, sign * ((v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x)) / length);
        }
        best = std::max(best, least);
        if (nearest && least > 0.0f)
        {
            // The camera is orthographic: weights are linear on the target.
            const float wb = ((p.x - a.x) * (c.y - a.y) - (p.y - a.y) * (c.x - a.x)) / area;
            const float wc = ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / area;
            const float wa = 1.0f - wb - wc;
            const float depth = wa * corner[0]->z + wb * corner[1]->z + wc * corner[2]->z;
            if (depth < nearestDepth)
            {
                nearestDepth = depth;
                *nearest = t;
                weights[0] = wa;
                weights[1] = wb;
                weights[2] = wc;
            }
        }
    }
    return best;
}

// A directional light whose record the test writes.
class DirectionalLight : public Scenegraph::LightNode
{
public:
    DirectionalLight() { m_endTime = 100000; }
    void FillLightRecord(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager*,
                         Scenegraph::LightDescription& record) override
    {
        record = m_record;
        record.m_lightNode = this;
        record.m_owner = this;
    }
    Scenegraph::LightDescription m_record;
};

class ParticleTrailRendererGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        ASSERT_TRUE(m_buffers.Create(kCapacity));
        m_buffers.m_materials[0].m_particleSize = 1.0f;
        ASSERT_TRUE(m_buffers.UploadMaterials());
        m_positions.assign(kCapacity, Float4{0, 0, 0, -1.0f});
        m_properties.assign(kCapacity, ShaderStructures::ParticlePropertiesElement{0, 0, 0, 0});
        m_colours.assign(kCapacity, Colour(1, 1, 1, 1));
        m_renderer = std::make_unique<ParticleGPUTrailRenderNode>();
        m_renderer->m_trailDecay.m_currentValue = 1.0f;
        m_renderer->m_numTrailVertices = 4;
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, -10.0f);
        m_ctx.m_timeStep = kStep;
        m_ctx.m_renderManager = &m_manager;
    }

    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        m_renderer.reset();
        m_buffers.Release();
        m_buffers.m_materialBuffer = nullptr;
        DrawingGLTest::TearDown();
    }

    static std::array<uint32_t, 2> Colour(float r, float g, float b, float a)
    {
        const float value[4] = {r, g, b, a};
        std::array<uint32_t, 2> packed{};
        ShaderStructures::PackHalf4(value, packed.data());
        return packed;
    }

    void Upload()
    {
        m_context->UpdateSubresource(m_buffers.m_positionLife->m_buffer.Get(), 0, nullptr, m_positions.data(), 0, 0);
        m_context->UpdateSubresource(m_buffers.m_property->m_buffer.Get(), 0, nullptr, m_properties.data(), 0, 0);
        m_context->UpdateSubresource(m_buffers.m_shadedColour->m_buffer.Get(), 0, nullptr, m_colours.data(), 0, 0);
    }

    // One trail update with the system's current particles.
    void Update()
    {
        Upload();
        m_renderer->PrepareRenderStage1(m_ctx, &m_buffers);
        m_renderer->PostLightingRender(m_ctx, &m_manager);
    }

    // Particle `index` alive in spawn `spawn` at (x, y, z).
    void Place(uint32_t index, float x, float y, float z, uint32_t spawn = 1)
    {
        m_positions[index] = Float4{x, y, z, 1.0f};
        m_properties[index].m_spawnCount = spawn;
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // Segments of the last update, from its indexed-draw arguments.
    uint32_t Segments()
    {
        const std::vector<uint32_t> arguments =
            Read<uint32_t>(m_renderer->m_indexedDrawArguments->GetWritableBuffer());
        const uint32_t m =
            ParticleGPUTrailRenderNode::IndicesPerSegment(m_renderer->m_primitiveType, m_renderer->m_numRadialSegments);
        return arguments[0] / m;
    }

    std::vector<uint32_t> Indices()
    {
        const std::vector<uint32_t> all = Read<uint32_t>(m_renderer->m_indexStructured);
        const uint32_t m =
            ParticleGPUTrailRenderNode::IndicesPerSegment(m_renderer->m_primitiveType, m_renderer->m_numRadialSegments);
        return std::vector<uint32_t>(all.begin(), all.begin() + Segments() * m);
    }

    // A straight trail of particle 0 along +x, `points` updates 0.1 apart.
    void LayTrail(uint32_t points, float spacing)
    {
        for (uint32_t i = 0; i < points; ++i)
        {
            Place(0, spacing * float(i), 0.0f, 0.0f);
            Update();
        }
    }

    // One frame of `scene` at 1 + 0.1 frame seconds into a fresh target:
    // its pixels, and the tubes the frame's update made (read before the
    // frame's end gives its scratch back).
    void RenderFrame(Scene& scene, int frame, std::vector<uint8_t>& pixels, TubeMesh& tube)
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        D3D11::RenderTarget* target = cache.GetRenderTarget(kSize, kSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(target, nullptr);
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kSize;
        ctx.m_outputHeight = kSize;
        ctx.m_prevTime = 1.0f + 0.1f * float(frame - 1);
        ctx.m_time = 1.0f + 0.1f * float(frame);
        ctx.m_timeStep = 0.1f;
        scene.RenderScene(ctx, false);
        if (m_renderer->m_extrudedPositions && m_renderer->m_extrudedIndicesStructured)
        {
            tube.positions = Read<Float4>(m_renderer->m_extrudedPositions);
            tube.normals = Read<Float4>(m_renderer->m_extrudedNormals);
            tube.indices = Read<uint32_t>(m_renderer->m_extrudedIndicesStructured);
            tube.indices.resize(std::min<size_t>(
                tube.indices.size(), Read<uint32_t>(m_renderer->m_extrudedDrawArguments->GetWritableBuffer())[0]));
        }
        scene.EndFrame(ctx);
        pixels = D3D11GLTest::Read(*target->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        cache.UnlockRenderTarget(target);
    }

    ParticleBufferSet m_buffers;
    std::vector<Float4> m_positions;
    std::vector<ShaderStructures::ParticlePropertiesElement> m_properties;
    std::vector<std::array<uint32_t, 2>> m_colours;
    std::unique_ptr<ParticleGPUTrailRenderNode> m_renderer;
    RenderManager m_manager;
    RenderContext m_ctx;
};

TEST_F(ParticleTrailRendererGLTest, TheEffectHasEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_renderer->GetShader();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* name :
         {"UpdateTrail", "GenerateTrailLines", "GenerateTrailExtrudedLines", "CountSortElements", "CountSortBuckets",
          "AssignSortedLines", "AssignSortedLineQuads", "AssignSortedExtrudedLines", "AssignUnsortedLines",
          "AssignUnsortedLineQuads", "AssignUnsortedExtrudedLines", "GenerateExtrudedIndexCount", "RenderLines",
          "RenderThickLines", "RenderThickLinesSimplified"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
}

TEST_F(ParticleTrailRendererGLTest, TheRingTakesAPointEachAdvancingUpdateAndNoneWhenTimeStandsStill)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_numTrailVertices = 2;
    Place(0, 0.0f, 0.0f, 0.0f);
    Update();
    EXPECT_EQ(m_renderer->m_numTrailVertices, 4);
    EXPECT_EQ(m_renderer->m_trailLength, 4u);
    // The fresh table restarts the trail time at 0 and takes a first point.
    EXPECT_EQ(m_renderer->m_trailTime, 0.0f);
    std::vector<TrailInfo> info = Read<TrailInfo>(m_renderer->m_trailInfo);
    EXPECT_EQ(info[0].lastSpawnPos, 0u);
    EXPECT_EQ(info[0].lastSpawnIndex, 1u);

    for (uint32_t frame = 1; frame <= 5; ++frame)
    {
        Place(0, 0.1f * float(frame), 0.0f, 0.0f);
        Update();
        info = Read<TrailInfo>(m_renderer->m_trailInfo);
        EXPECT_EQ(info[0].lastSpawnPos, frame);
        EXPECT_NEAR(info[0].lastSpawnTime, kStep * float(frame), 1e-5f);
    }
    const std::vector<Float4> ring = Read<Float4>(m_renderer->m_trailPositions);
    // Points 2..5 in slots 2, 3, 0, 1.
    EXPECT_NEAR(ring[1].x, 0.5f, 1e-6f);
    EXPECT_NEAR(ring[0].x, 0.4f, 1e-6f);
    EXPECT_NEAR(ring[3].x, 0.3f, 1e-6f);
    EXPECT_NEAR(ring[2].x, 0.2f, 1e-6f);

    // A later motion-blur sample of the same frame and a zero step leave the
    // history alone, though the particle moved.
    Place(0, 3.0f, 0.0f, 0.0f);
    m_ctx.m_accumulatedFrames = 1;
    Update();
    m_ctx.m_accumulatedFrames = 0;
    m_ctx.m_timeStep = 0.0f;
    Update();
    info = Read<TrailInfo>(m_renderer->m_trailInfo);
    EXPECT_EQ(info[0].lastSpawnPos, 5u);
    EXPECT_NEAR(Read<Float4>(m_renderer->m_trailPositions)[1].x, 0.5f, 1e-6f);
    EXPECT_EQ(m_ctx.m_timeStep, 0.0f);
}

TEST_F(ParticleTrailRendererGLTest, ARestingParticleOrAShortSpacingMovesTheNewestPointInPlace)
{
    if (NoDevice())
        GTEST_SKIP();
    LayTrail(3, 0.1f);
    // At rest: no new point, the newest takes the new time.
    Update();
    std::vector<TrailInfo> info = Read<TrailInfo>(m_renderer->m_trailInfo);
    EXPECT_EQ(info[0].lastSpawnPos, 2u);
    EXPECT_NEAR(Read<Float4>(m_renderer->m_trailPositions)[2].w, 0.3f, 1e-5f);
    // A spacing of 0.25: moving every 0.1 s appends every third update.
    m_renderer->m_timeSpacing.m_currentValue = 0.25f;
    uint32_t appended = 0;
    for (uint32_t i = 0; i < 6; ++i)
    {
        Place(0, 1.0f + 0.1f * float(i), 0.0f, 0.0f);
        Update();
        const uint32_t n = Read<TrailInfo>(m_renderer->m_trailInfo)[0].lastSpawnPos;
        appended = n - 2;
    }
    EXPECT_EQ(appended, 2u);
    // The newest point follows the particle between appends.
    const uint32_t newest = Read<TrailInfo>(m_renderer->m_trailInfo)[0].lastSpawnPos % 4;
    EXPECT_NEAR(Read<Float4>(m_renderer->m_trailPositions)[newest].x, 1.5f, 1e-5f);
}

TEST_F(ParticleTrailRendererGLTest, ARespawnedSlotNeverJoinsOldPoints)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kLines;
    LayTrail(4, 0.1f);
    // Ages 0.3, 0.2, 0.1 and 0: the newest point fades in from 0, so the
    // segment to it has no key; two segments remain.
    EXPECT_EQ(Segments(), 2u);
    // At rest the newest point is rewritten in place: still two.
    Update();
    EXPECT_EQ(Segments(), 2u);
    // Respawned: the new spawn's first point joins nothing.
    Place(0, 5.0f, 5.0f, 0.0f, 2);
    Update();
    EXPECT_EQ(Segments(), 2u);
    uint32_t newest = Read<TrailInfo>(m_renderer->m_trailInfo)[0].lastSpawnPos % 4;
    EXPECT_EQ(Read<TrailVertex>(m_renderer->m_trailVertices)[newest].spawn, 2u);
    for (uint32_t index : Indices())
        EXPECT_NE(index, newest);
    Place(0, 5.0f, 6.0f, 0.0f, 2);
    Update();
    Place(0, 5.0f, 7.0f, 0.0f, 2);
    Update();
    // One old point is left and joins nothing; the new spawn has one
    // segment behind its fading-in newest point.
    const std::vector<TrailVertex> vertices = Read<TrailVertex>(m_renderer->m_trailVertices);
    const std::vector<uint32_t> indices = Indices();
    ASSERT_EQ(indices.size(), 2u);
    EXPECT_EQ(vertices[indices[0]].spawn, 2u);
    EXPECT_EQ(vertices[indices[1]].spawn, 2u);
    newest = Read<TrailInfo>(m_renderer->m_trailInfo)[0].lastSpawnPos % 4;
    EXPECT_EQ(indices[0], (newest + 3) % 4);
    EXPECT_EQ(indices[1], (newest + 2) % 4);
}

// The alpha the segment generation gives each point of a straight trail,
// newest first, from the ages and the trail length as the walk counts it.
std::vector<float> ReferenceLengthFadeAlphas(const std::vector<float>& x, const std::vector<float>& ages, float maxLength,
                                             float range)
{
    const size_t n = x.size();
    std::vector<float> alphas(n, 0.0f);
    float lengthSoFar = 0.0f;
    bool previous = false;
    for (size_t v = 1; v <= n; ++v)
    {
        const size_t k = v % n;
        const bool joins = v < n;
        float alpha = std::clamp((maxLength - lengthSoFar - range) / range, 0.0f, 1.0f);
        alpha *= std::clamp(ages[k] * 30.0f, 0.0f, 1.0f);
        if (joins && previous)
            lengthSoFar += std::fabs(x[k] - x[k - 1]);
        alphas[k] = alpha;
        previous = joins;
    }
    return alphas;
}

TEST_F(ParticleTrailRendererGLTest, LengthFadeIsFullToSixTenthsAndGoneAtEightTenths)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_numTrailVertices = 12;
    m_renderer->m_trailFadeMode = 1;
    m_renderer->m_trailFadeLength.m_currentValue = 1.0f;
    m_renderer->m_trailFadeRange.m_currentValue = 0.2f;
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kLines;
    // Twelve points 0.1 apart moving towards -x: the newest is at -1.1.
    for (uint32_t i = 0; i < 12; ++i)
    {
        Place(0, -0.1f * float(i), 0.0f, 0.0f);
        Update();
    }
    const std::vector<OutputVertex> out = Read<OutputVertex>(m_renderer->m_outputVertices);
    std::vector<float> x, ages;
    for (uint32_t i = 0; i < 12; ++i)
    {
        // Newest first: slot 11 back to slot 0.
        const uint32_t slot = 11 - i;
        x.push_back(-0.1f * float(slot));
        ages.push_back(0.1f * float(i));
    }
    const std::vector<float> expected = ReferenceLengthFadeAlphas(x, ages, 1.0f, 0.2f);
    for (uint32_t i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        const uint32_t slot = 11 - i;
        EXPECT_NEAR(float(Alpha(out[slot].colour)) / 255.0f, expected[i], 1.5f / 255.0f);
    }
    // The counted length reaches 0.6 at the eighth point from the newest
    // (the first segment uncounted): full there, 0 from 0.8 on.
    EXPECT_EQ(Alpha(out[11 - 7].colour), 255u);
    EXPECT_NEAR(float(Alpha(out[11 - 9].colour)), 128.0f, 1.5f);
    EXPECT_EQ(Alpha(out[11 - 10].colour), 0u);
    EXPECT_EQ(Alpha(out[11 - 11].colour), 0u);
}

TEST_F(ParticleTrailRendererGLTest, DecayAgeFadeAndParticleUseAmountShapeTheAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kLines;
    m_renderer->m_trailDecay.m_currentValue = 0.5f;
    LayTrail(4, 0.1f);
    std::vector<OutputVertex> out = Read<OutputVertex>(m_renderer->m_outputVertices);
    // Slot 0 is 0.3 s old: 0.5^0.3 of the stored alpha (1.0).
    EXPECT_NEAR(float(Alpha(out[0].colour)) / 255.0f, std::pow(0.5f, 0.3f), 1.5f / 255.0f);
    EXPECT_EQ(Alpha(out[3].colour), 0u);
    // Age fade with age 0.35 and range 0.1: points of 0.1 s stay, 0.2 s fade
    // to half, 0.3 s are gone.
    m_renderer->m_trailFadeMode = 2;
    m_renderer->m_trailFadeAge.m_currentValue = 0.35f;
    m_renderer->m_trailFadeRange.m_currentValue = 0.1f;
    Place(0, 0.4f, 0.0f, 0.0f);
    Update();
    out = Read<OutputVertex>(m_renderer->m_outputVertices);
    // Slots by age: 0 newest (0.4), 3 at 0.1, 2 at 0.2, 1 at 0.3.
    EXPECT_EQ(Alpha(out[3].colour), 255u);
    EXPECT_NEAR(float(Alpha(out[2].colour)), 128.0f, 1.5f);
    EXPECT_EQ(Alpha(out[1].colour), 0u);
    EXPECT_EQ(Segments(), 1u);
    // No share of the particles takes part at a use amount of 0.
    m_renderer->m_particleUseAmount.m_currentValue = 0.0f;
    Update();
    EXPECT_EQ(Segments(), 0u);
}

TEST_F(ParticleTrailRendererGLTest, ColoursCarryLuminanceAndTheStoredQuarterScale)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kLines;
    m_colours[0] = Colour(0.5f, 0.25f, 2.0f, 1.0f);
    m_renderer->m_luminance.m_currentValue = 2.0f;
    LayTrail(3, 0.1f);
    const std::vector<TrailVertex> vertices = Read<TrailVertex>(m_renderer->m_trailVertices);
    // saturate(colour x 2 x 0.25) in RGBA8.
    EXPECT_EQ(vertices[0].colour & 0xff, 64u);
    EXPECT_EQ((vertices[0].colour >> 8) & 0xff, 32u);
    EXPECT_EQ((vertices[0].colour >> 16) & 0xff, 255u);
    EXPECT_EQ(vertices[0].colour >> 24, 128u);
    const std::vector<OutputVertex> out = Read<OutputVertex>(m_renderer->m_outputVertices);
    // Four times the stored value, saturated: 64 x 4 / 255 = 1.0.
    EXPECT_EQ(Red(out[0].colour), 255u);
    EXPECT_EQ((out[0].colour >> 8) & 0xff, 128u);
}

TEST_F(ParticleTrailRendererGLTest, SortedSegmentsComeFarthestFirst)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kLines;
    // Particle 1 far (z = 50), 3 between (z = 20), 2 near (z = 0); the
    // camera at z = -10. Three updates give each one drawn segment.
    for (bool sorted : {true, false})
    {
        SCOPED_TRACE(sorted);
        m_renderer->ResetState();
        m_renderer->m_sortParticles = sorted ? 1 : 0;
        for (uint32_t i = 0; i < 3; ++i)
        {
            Place(2, 0.1f * float(i), 0.0f, 0.0f);
            Place(1, 0.1f * float(i), 0.0f, 50.0f);
            Place(3, 0.1f * float(i), 0.0f, 20.0f);
            Update();
        }
        const std::vector<uint32_t> indices = Indices();
        ASSERT_EQ(indices.size(), 6u);
        std::vector<uint32_t> owners = {indices[0] / 4, indices[2] / 4, indices[4] / 4};
        if (sorted)
        {
            EXPECT_EQ(owners, (std::vector<uint32_t>{1, 3, 2}));
        }
        else
        {
            std::sort(owners.begin(), owners.end());
            EXPECT_EQ(owners, (std::vector<uint32_t>{1, 2, 3}));
        }
        for (size_t s = 0; s < indices.size(); s += 2)
            EXPECT_EQ(indices[s] / 4, indices[s + 1] / 4);
    }
}

TEST_F(ParticleTrailRendererGLTest, LinesAndRibbonsDrawWhereTheTrailIs)
{
    if (NoDevice())
        GTEST_SKIP();
    // A horizontal trail across the middle row, x from -0.8 to 0.8.
    struct Case
    {
        int32_t type;
        float thickness;
        uint32_t minRows;
        uint32_t maxRows;
    };
    const Case cases[] = {
        {ParticleGPUTrailRenderNode::kLines, 1.0f, 1, 1},
        // 72 / 360 either side of the line: 0.4 of clip space, 6.4 pixels.
        {ParticleGPUTrailRenderNode::kThickLinesSimplified, 72.0f, 5, 8},
        {ParticleGPUTrailRenderNode::kThickLines, 72.0f, 5, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        m_renderer = std::make_unique<ParticleGPUTrailRenderNode>();
        m_renderer->m_trailDecay.m_currentValue = 1.0f;
        m_renderer->m_numTrailVertices = 4;
        m_renderer->m_primitiveType = c.type;
        m_renderer->m_lineThickness.m_currentValue = c.thickness;
        m_renderer->m_trailFadeMode = 0;
        m_ctx.m_timeStep = 1.0f;
        for (uint32_t i = 0; i < 5; ++i)
        {
            Place(0, -0.8f + 0.4f * float(i), 0.03f, 0.5f);
            Update();
        }
        // Four points kept (-0.4 .. 0.8); the newest fades in and the two
        // segments behind it are drawn.
        ASSERT_EQ(Segments(), 2u);
        BindTarget(kSize, kSize);
        m_renderer->Render(m_ctx, 1);
        ReadTarget();
        uint32_t rows = 0;
        uint32_t widest = 0;
        for (uint32_t y = 0; y < kSize; ++y)
        {
            uint32_t touched = 0;
            for (uint32_t x = 0; x < kSize; ++x)
                touched += Channel(x, y, 0) > 0 ? 1 : 0;
            rows += touched > 0 ? 1 : 0;
            widest = std::max(widest, LitInRow(y));
        }
        EXPECT_GE(rows, c.minRows);
        EXPECT_LE(rows, c.maxRows);
        // From -0.4 to 0.4: 0.4 of the width.
        EXPECT_GE(widest, 11u);
        EXPECT_LE(widest, 15u);
        EXPECT_EQ(LitInRow(0), 0u);
        m_renderer->PostRender(m_ctx, &m_manager);
        EXPECT_EQ(m_renderer->m_outputVertices, nullptr);
        m_ctx.m_timeStep = kStep;
    }
}

TEST_F(ParticleTrailRendererGLTest, AnyBlendModeButLinearDrawsPremultipliedColour)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kLines;
    // A stored alpha of 0.125 reads back as 32 x 4 / 255.
    m_colours[0] = Colour(1.0f, 0.5f, 0.0f, 0.5f);
    m_ctx.m_timeStep = 1.0f;
    for (uint32_t i = 0; i < 4; ++i)
    {
        Place(0, -0.8f + 0.4f * float(i), 0.03f, 0.5f);
        Update();
    }
    const float alpha = 32.0f * 4.0f / 255.0f;
    for (int32_t mode : {1, 4})
    {
        SCOPED_TRACE(mode);
        m_renderer->m_blendMode = mode;
        BindTarget(kSize, kSize);
        m_renderer->Render(m_ctx, 1);
        ReadTarget();
        // Row 15 holds the line; its middle pixels are (rgb x alpha, 1) over
        // black, whichever of these blends is bound.
        const uint32_t y = 15;
        uint32_t checked = 0;
        for (uint32_t x = 10; x < 20; ++x)
        {
            if (Channel(x, y, 3) == 0)
                continue;
            EXPECT_NEAR(Channel(x, y, 0), 255.0f * alpha, 1.5f) << x;
            EXPECT_NEAR(Channel(x, y, 1), 255.0f * alpha * 128.0f / 255.0f, 1.5f) << x;
            EXPECT_EQ(Channel(x, y, 3), 255u) << x;
            ++checked;
        }
        EXPECT_GT(checked, 0u);
    }
}

TEST_F(ParticleTrailRendererGLTest, EachViewOfTheContextDrawsInItsOwnRectangle)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kLines;
    m_ctx.m_timeStep = 1.0f;
    for (uint32_t i = 0; i < 4; ++i)
    {
        Place(0, -0.8f + 0.4f * float(i), 0.03f, 0.5f);
        Update();
    }
    // Two views side by side; the second moves the trail down by 0.5.
    m_ctx.m_viewSet.m_viewCount = 2;
    m_ctx.m_viewSet.m_viewports[0] = ViewRect{0.0f, 0.0f, 16.0f, 32.0f, 0.0f, 1.0f};
    m_ctx.m_viewSet.m_viewports[1] = ViewRect{16.0f, 0.0f, 16.0f, 32.0f, 0.0f, 1.0f};
    m_ctx.m_viewSet.m_views[1].SetIdentity();
    m_ctx.m_viewSet.m_views[1].m[3][1] = -0.5f;
    BindTarget(kSize, kSize);
    m_renderer->Render(m_ctx, 1);
    ReadTarget();
    const auto litIn = [&](uint32_t y, uint32_t x0, uint32_t x1) {
        uint32_t lit = 0;
        for (uint32_t x = x0; x < x1; ++x)
            lit += Channel(x, y, 0) > 127 ? 1 : 0;
        return lit;
    };
    EXPECT_GT(litIn(15, 0, 16), 4u);
    EXPECT_EQ(litIn(15, 16, 32), 0u);
    // 0.53 below the centre: row 23.
    EXPECT_GT(litIn(23, 16, 32), 4u);
    EXPECT_EQ(litIn(23, 0, 16), 0u);
    m_ctx.m_viewSet.Reset();
}

TEST_F(ParticleTrailRendererGLTest, ChildrenMoveTheHistoryOrWorkOnTheFramesCopy)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kLines;
    LiftingAffector affector;
    ShiftingDeformer deformer;
    TintingShadingNode shading;
    for (Scenegraph::BaseNode* child : std::initializer_list<Scenegraph::BaseNode*>{&affector, &deformer, &shading})
    {
        child->SetEndTime(100000);
        m_renderer->AddChild(child);
    }
    LayTrail(3, 0.1f);
    // The affector moves the kept history each update; the deformer and the
    // shading node only the copy the segments are made from.
    const std::vector<Float4> ring = Read<Float4>(m_renderer->m_trailPositions);
    EXPECT_EQ(affector.calls, 3);
    EXPECT_NEAR(ring[0].y, 3.0f, 1e-5f);
    EXPECT_NEAR(ring[0].x, 0.0f, 1e-5f);
    EXPECT_EQ(deformer.seen, m_renderer->m_trailPositionsCopy);
    EXPECT_EQ(shading.calls, 3);
    const std::vector<OutputVertex> out = Read<OutputVertex>(m_renderer->m_outputVertices);
    EXPECT_NEAR(out[0].x, 2.0f, 1e-5f);
    EXPECT_NEAR(out[0].y, 3.0f, 1e-5f);
    EXPECT_EQ(Red(out[0].colour), 0u);
    EXPECT_EQ((out[0].colour >> 8) & 0xff, 255u);
    // A child switched off takes no part and, alone, needs no copy.
    affector.SetActiveFlag(false);
    deformer.SetActiveFlag(false);
    shading.SetActiveFlag(false);
    Update();
    EXPECT_EQ(affector.calls, 3);
    EXPECT_EQ(m_renderer->m_trailPositionsCopy, nullptr);
    for (Scenegraph::BaseNode* child : std::initializer_list<Scenegraph::BaseNode*>{&affector, &deformer, &shading})
        m_renderer->RemoveChild(child);
}

TEST_F(ParticleTrailRendererGLTest, ExtrudedGeometryIsAFlatRibbonForOneRadialSegmentAndDrawsFromTheSecondFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kExtrudedGeometry;
    m_renderer->m_numRadialSegments = 1;
    // 100 x the extruded scale of 0.01: a half width of 1 x the point's fade.
    m_renderer->m_lineThickness.m_currentValue = 100.0f;
    m_renderer->SetEndTime(100000);
    const auto submit = [&] {
        m_manager.ResetFrame();
        m_renderer->SubmitRenderJobs(m_ctx, &m_manager);
        return m_manager.m_effectElements.GetCount();
    };
    // The first frame has no buffers to draw yet, and no line element.
    EXPECT_EQ(submit(), 0);
    EXPECT_EQ(m_manager.m_particleElements.GetCount(), 0);
    Place(0, 0.0f, 0.0f, 0.0f);
    Update();
    EXPECT_EQ(m_renderer->m_numRadialSegments, 2);
    ASSERT_NE(m_renderer->m_extrudedPositions, nullptr);
    for (uint32_t i = 1; i < 4; ++i)
    {
        ASSERT_EQ(submit(), 1);
        Place(0, 0.1f * float(i), 0.0f, 0.0f);
        Update();
    }
    const auto* element = static_cast<const EffectRenderElement*>(m_manager.m_effectElements[0]);
    EXPECT_EQ(element->m_node, m_renderer.get());
    EXPECT_EQ(element->m_indirectArguments, m_renderer->m_extrudedDrawArguments.Get());
    EXPECT_EQ(element->m_state.m_deformContext.m_deformedVertices, m_renderer->m_extrudedPositions);
    EXPECT_EQ(element->m_state.m_deformContext.m_normals, m_renderer->m_extrudedNormals);
    // Drawn without an index buffer: the vertices are looked up through the
    // structured indices.
    EXPECT_EQ(element->m_geometry->m_indexBuffer, nullptr);
    ASSERT_NE(m_renderer->m_extrudedIndicesStructured, nullptr);
    EXPECT_EQ(element->m_state.m_deformContext.m_indices, m_renderer->m_extrudedIndicesStructured);
    EXPECT_EQ(m_renderer->m_indexStructured, nullptr);

    // Two vertices a point, either side of it along the carried up vector,
    // both with the side vector as normal; the newest point (age 0) has no
    // width. Ages 0.3, 0.2, 0.1, 0 in slots 0 .. 3.
    const std::vector<Float4> positions = Read<Float4>(m_renderer->m_extrudedPositions);
    const std::vector<Float4> normals = Read<Float4>(m_renderer->m_extrudedNormals);
    const std::vector<float> uvs = Read<float>(m_renderer->m_extrudedUvs);
    for (uint32_t slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE(slot);
        const float x = 0.1f * float(slot);
        const float width = slot == 3 ? 0.0f : 64.0f * 4.0f / 255.0f;
        const Float4& a = positions[slot * 2];
        const Float4& b = positions[slot * 2 + 1];
        EXPECT_NEAR(a.x, x, 1e-5f);
        EXPECT_NEAR(b.x, x, 1e-5f);
        EXPECT_NEAR(std::fabs(a.y), width, 1e-3f);
        EXPECT_NEAR(a.y + b.y, 0.0f, 1e-5f);
        EXPECT_NEAR(a.z, 0.0f, 1e-5f);
        EXPECT_EQ(a.w, 1.0f);
        for (uint32_t r = 0; r < 2; ++r)
        {
            const Float4& n = normals[slot * 2 + r];
            EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-5f);
            EXPECT_EQ(n.w, 0.0f);
            EXPECT_NEAR(uvs[(slot * 2 + r) * 2], 0.5f * float(r), 1e-6f);
        }
        // Visits from the second newest (slot 2) at 0 to the newest at 3.
        EXPECT_NEAR(uvs[slot * 4 + 1], float((2 - slot + 4) % 4) / 4.0f, 1e-6f);
    }
    // Two segments of 2 x 6 vertices, the same count in the index count.
    const std::vector<uint32_t> arguments = Read<uint32_t>(m_renderer->m_extrudedDrawArguments->GetWritableBuffer());
    EXPECT_EQ(arguments[0], 24u);
    EXPECT_EQ(Read<uint32_t>(m_renderer->m_extrudedIndexCount.Get())[0], 24u);
    const std::vector<uint32_t> indices = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, m_renderer->m_extrudedIndices->m_indexBuffer.Get());
    // The first segment joins slot 2 (newer) to slot 1 around the ring.
    std::vector<uint32_t> first(indices.begin(), indices.begin() + 12);
    std::vector<uint32_t> second(indices.begin() + 12, indices.begin() + 24);
    const std::vector<uint32_t> segment21 = {4, 5, 2, 2, 5, 3, 5, 4, 3, 3, 4, 2};
    const std::vector<uint32_t> segment10 = {2, 3, 0, 0, 3, 1, 3, 2, 1, 1, 2, 0};
    EXPECT_TRUE((first == segment21 && second == segment10) || (first == segment10 && second == segment21));
    // Lines and ribbons are not drawn by this renderer in the passes.
    BindTarget(kSize, kSize);
    m_renderer->Render(m_ctx, 1);
    ReadTarget();
    EXPECT_EQ(LitCount(), 0u);
}

TEST_F(ParticleTrailRendererGLTest, TheScenesFramesFeedTheTrailThroughItsJobs)
{
    if (NoDevice())
        GTEST_SKIP();
    Scene scene;
    Scenegraph::Testing::TestCamera camera;
    ParticleGPUNode root;
    ParticleGPUPrimitiveEmitterNode emitter;
    for (Scenegraph::BaseNode* node :
         std::initializer_list<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter, m_renderer.get()})
        node->SetEndTime(100000);
    emitter.m_maxParticleCount.m_currentValue = 32.0f;
    emitter.m_emissionRate.m_currentValue = 100.0f;
    emitter.m_lifeRandomness.m_currentValue = 0.0f;
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(m_renderer.get());
    root.CreateRenderJobs(kCapacity);
    scene.RebuildTransformPaths();
    ASSERT_EQ(root.m_renderers.GetCount(), 1);

    RenderContext ctx;
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    for (int frame = 0; frame < 3; ++frame)
    {
        ctx.m_prevTime = ctx.m_time;
        ctx.m_time = 1.0f + float(frame) / 60.0f;
        ctx.m_timeStep = 1.0f / 60.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        // The post-render job gave the frame's line list back.
        EXPECT_EQ(m_renderer->m_outputVertices, nullptr);
    }
    EXPECT_EQ(m_renderer->m_preRenderOrder, 109);
    ASSERT_NE(m_renderer->m_trailInfo, nullptr);
    EXPECT_EQ(m_renderer->m_trailLength, 4u);
    // Every live particle has a trail of its own spawn, its newest point
    // where the particle is.
    ParticleBufferSet& buffers = root.m_preRenderJob->m_buffers;
    const std::vector<Float4> particles = Read<Float4>(buffers.m_positionLife);
    const std::vector<ShaderStructures::ParticlePropertiesElement> properties =
        Read<ShaderStructures::ParticlePropertiesElement>(buffers.m_property);
    const std::vector<TrailInfo> info = Read<TrailInfo>(m_renderer->m_trailInfo);
    const std::vector<Float4> ring = Read<Float4>(m_renderer->m_trailPositions);
    uint32_t live = 0;
    for (uint32_t i = 0; i < kCapacity; ++i)
    {
        if (particles[i].w <= 0.0f)
            continue;
        ++live;
        EXPECT_EQ(info[i].lastSpawnIndex, properties[i].m_spawnCount) << i;
        const Float4& newest = ring[i * 4 + info[i].lastSpawnPos % 4];
        EXPECT_NEAR(newest.x, particles[i].x, 1e-4f) << i;
        EXPECT_NEAR(newest.y, particles[i].y, 1e-4f) << i;
    }
    EXPECT_GT(live, 0u);
    scene.m_root.ClearChildren();
    root.ClearChildren();
    emitter.ClearChildren();
}

// Tubes of a scene's emitter, drawn with the default (unlit) material
// through the frame: pixels reach the output, and only around the trails
// this frame's update made.
TEST_F(ParticleTrailRendererGLTest, ExtrudedTubesOfASceneReachTheFramesPixels)
{
    if (NoDevice())
        GTEST_SKIP();
    Scene scene;
    HalvingCamera camera;
    ParticleGPUNode root;
    ParticleGPUPrimitiveEmitterNode emitter;
    for (Scenegraph::BaseNode* node :
         std::initializer_list<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter, m_renderer.get()})
        node->SetEndTime(100000);
    // The scene's frames evaluate the envelopes from their stored values.
    emitter.m_maxParticleCount.m_value = 32.0f;
    emitter.m_emissionRate.m_value = 20.0f;
    emitter.m_lifeRandomness.m_value = 0.0f;
    m_renderer->m_trailDecay.m_value = 1.0f;
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kExtrudedGeometry;
    m_renderer->m_numRadialSegments = 6;
    m_renderer->m_lineThickness.m_value = 20.0f;
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(m_renderer.get());
    root.CreateRenderJobs(kCapacity);
    scene.RebuildTransformPaths();
    scene.m_options.m_clearEnabled = true;

    std::vector<uint8_t> pixels;
    TubeMesh drawn, previous;
    for (int frame = 0; frame < 8; ++frame)
    {
        previous = std::move(drawn);
        drawn = {};
        RenderFrame(scene, frame, pixels, drawn);
        // Every live particle steps along +x between frames, so each trail
        // gains a point a frame.
        D3D11::StructuredBuffer* live = root.m_preRenderJob->m_buffers.m_positionLife;
        std::vector<Float4> moved = Read<Float4>(live);
        for (Float4& p : moved)
            p.x += p.w > 0.0f ? 0.15f : 0.0f;
        m_context->UpdateSubresource(live->m_buffer.Get(), 0, nullptr, moved.data(), 0, 0);
    }
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
    ASSERT_GE(drawn.indices.size(), 3u);
    // Unlit white: every pixel well inside a triangle is exact white, none
    // well outside every triangle is touched.
    uint32_t inside = 0, newOnly = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const uint8_t* p = &pixels[(size_t(y) * kSize + x) * 4];
            const ScreenPoint centre{float(x) + 0.5f, float(y) + 0.5f};
            const float d = CoverDistance(drawn, centre);
            if (d > 0.05f)
            {
                ++inside;
                EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << "pixel " << x << ", " << y << " in a tube";
                if (CoverDistance(previous, centre) < -0.05f)
                    ++newOnly;
            }
            else if (d < -0.05f)
            {
                EXPECT_EQ(p[0] + p[1] + p[2], 0) << "pixel " << x << ", " << y << " outside the tubes";
            }
        }
    EXPECT_GT(inside, 20u);
    // The trails grew this frame: some of what is drawn lies outside the
    // tubes of the update before.
    EXPECT_GT(newOnly, 0u);
    scene.m_root.ClearChildren();
    root.ClearChildren();
    emitter.ClearChildren();
    m_context->ClearState();
}

// The emitter itself moves between frames and its particles follow it: the
// opaque tubes of every frame end where this frame's particles are, and the
// pixels show exactly those tubes.
TEST_F(ParticleTrailRendererGLTest, OpaqueTubesShowTheTrailOfTheFrameTheEmitterMovedIn)
{
    if (NoDevice())
        GTEST_SKIP();
    Scene scene;
    HalvingCamera camera;
    ParticleGPUNode root;
    ParticleGPUPrimitiveEmitterNode emitter;
    for (Scenegraph::BaseNode* node :
         std::initializer_list<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter, m_renderer.get()})
        node->SetEndTime(100000);
    emitter.m_emitterType = ParticleGPUPrimitiveEmitterNode::kPoint;
    emitter.m_maxParticleCount.m_value = 4.0f;
    emitter.m_emissionRate.m_value = 20.0f;
    emitter.m_lifeRandomness.m_value = 0.0f;
    emitter.m_parentTransformWeight.m_value = 1.0f;
    m_renderer->m_trailDecay.m_value = 1.0f;
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kExtrudedGeometry;
    m_renderer->m_numRadialSegments = 4;
    m_renderer->m_lineThickness.m_value = 20.0f;
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(m_renderer.get());
    root.CreateRenderJobs(kCapacity);
    scene.RebuildTransformPaths();
    scene.m_options.m_clearEnabled = true;

    uint32_t checkedFrames = 0, insideAll = 0;
    for (int frame = 0; frame < 7; ++frame)
    {
        SCOPED_TRACE(frame);
        // Up and to the right, a step a frame.
        emitter.GetTransformEnvelope(Scenegraph::Node::PositionX)->SetValue(-1.2f + 0.3f * float(frame));
        emitter.GetTransformEnvelope(Scenegraph::Node::PositionY)->SetValue(-0.9f + 0.25f * float(frame));
        std::vector<uint8_t> pixels;
        TubeMesh drawn;
        RenderFrame(scene, frame, pixels, drawn);
        if (drawn.indices.size() < 3)
            continue;
        ++checkedFrames;
        // The newest point of every live trail is where its particle is now.
        ParticleBufferSet& buffers = root.m_preRenderJob->m_buffers;
        const std::vector<Float4> particles = Read<Float4>(buffers.m_positionLife);
        const std::vector<TrailInfo> info = Read<TrailInfo>(m_renderer->m_trailInfo);
        const uint32_t length = m_renderer->m_trailLength;
        const uint32_t rings = m_renderer->m_extrudedRadialSegments > 0 ? m_renderer->m_extrudedRadialSegments : 4u;
        for (uint32_t i = 0; i < kCapacity; ++i)
        {
            if (particles[i].w <= 0.0f)
                continue;
            const uint32_t slot = i * length + info[i].lastSpawnPos % length;
            // The newest point has no width yet: its ring sits on the point.
            const Float4& head = drawn.positions[slot * rings];
            EXPECT_NEAR(head.x, particles[i].x, 1e-3f) << i;
            EXPECT_NEAR(head.y, particles[i].y, 1e-3f) << i;
        }
        uint32_t inside = 0, wrong = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const uint8_t* p = &pixels[(size_t(y) * kSize + x) * 4];
                const float d = CoverDistance(drawn, ScreenPoint{float(x) + 0.5f, float(y) + 0.5f});
                if (d > 0.05f)
                {
                    ++inside;
                    if (!(p[0] == 255 && p[1] == 255 && p[2] == 255) && ++wrong <= 4)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " in a tube is " << int(p[0]);
                }
                else if (d < -0.05f && p[0] + p[1] + p[2] != 0 && ++wrong <= 4)
                {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " outside the tubes is lit";
                }
            }
        EXPECT_EQ(wrong, 0u);
        insideAll += inside;
    }
    EXPECT_GE(checkedFrames, 4u);
    EXPECT_GT(insideAll, 20u);
    scene.m_root.ClearChildren();
    root.ClearChildren();
    emitter.ClearChildren();
    m_context->ClearState();
}

// One particle's flat ribbon and round tube, lit by one directional light
// through the forward material pipeline: each pixel is the matte colour
// times the light times the cosine of the normal interpolated at it.
TEST_F(ParticleTrailRendererGLTest, LitTubesFollowLambertsCosineOfTheirInterpolatedNormals)
{
    if (NoDevice())
        GTEST_SKIP();
    const float albedo[3] = {0.8f, 0.6f, 0.4f};
    const float lightColour[3] = {1.0f, 0.9f, 0.5f};
    constexpr float kCameraZ = -100.0f;
    struct Case
    {
        int32_t radialSegments;
        Core::Vector3 direction;
        bool deferred;
    };
    // The ribbon faces the camera (normal -z) under a light shining down
    // and away (cosine 0.6); the tube is lit from straight behind the camera.
    const Case cases[] = {{2, Core::Vector3(0.0f, -0.8f, 0.6f), false},
                          {6, Core::Vector3(0.0f, 0.0f, 1.0f), false},
                          {6, Core::Vector3(0.0f, 0.0f, 1.0f), true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.radialSegments) + (c.deferred ? " deferred" : " forward"));
        m_renderer = std::make_unique<ParticleGPUTrailRenderNode>();
        m_renderer->m_trailDecay.m_value = 1.0f;
        m_renderer->m_numTrailVertices = 6;
        m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kExtrudedGeometry;
        m_renderer->m_numRadialSegments = c.radialSegments;
        m_renderer->m_lineThickness.m_value = 80.0f;
        HalvenmarkResource::MaterialParameters& block = m_renderer->m_materialBlock;
        block.m_lit = 1;
        block.m_specularity.m_value = 0.0f;
        block.m_specularity.m_currentValue = 0.0f;
        for (auto [envelope, value] : {std::pair{&block.m_colourR, albedo[0]}, std::pair{&block.m_colourG, albedo[1]},
                                       std::pair{&block.m_colourB, albedo[2]}})
        {
            envelope->m_value = value;
            envelope->m_currentValue = value;
        }
        Scene scene;
        HalvingCamera camera;
        // Far behind the target: the lighting sees every pixel head on (the
        // camera's own projection ignores where it stands).
        camera.GetTransformEnvelope(Scenegraph::Node::PositionZ)->SetValue(kCameraZ);
        ParticleGPUNode root;
        ParticleGPUPrimitiveEmitterNode emitter;
        DirectionalLight light;
        light.m_record.m_lightType = 0;
        std::copy(lightColour, lightColour + 3, light.m_record.m_colour);
        light.m_record.m_colour[3] = 1.0f;
        light.m_record.m_direction = c.direction;
        light.m_record.m_direction.Normalise();
        for (Scenegraph::BaseNode* node :
             std::initializer_list<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter, m_renderer.get()})
            node->SetEndTime(100000);
        emitter.m_emitterType = ParticleGPUPrimitiveEmitterNode::kPoint;
        emitter.m_maxParticleCount.m_value = 1.0f;
        emitter.m_emissionRate.m_value = 20.0f;
        emitter.m_lifeRandomness.m_value = 0.0f;
        // Full alpha from the start: the alpha sets the tube's width.
        emitter.m_fadeInTime.m_value = 0.0f;
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&light);
        scene.m_root.AddChild(&root);
        root.AddChild(&emitter);
        emitter.AddChild(m_renderer.get());
        root.CreateRenderJobs(kCapacity);
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;
        scene.m_options.m_deferredRendering = c.deferred;

        std::vector<uint8_t> pixels;
        TubeMesh drawn;
        for (int frame = 0; frame < 8; ++frame)
        {
            drawn = {};
            RenderFrame(scene, frame, pixels, drawn);
            // The particle steps along +x between frames: a straight trail
            // whose segments point along -x, so the ribbon's normal is -z.
            D3D11::StructuredBuffer* live = root.m_preRenderJob->m_buffers.m_positionLife;
            std::vector<Float4> moved = Read<Float4>(live);
            for (Float4& p : moved)
                p.x += p.w > 0.0f ? 0.25f : 0.0f;
            m_context->UpdateSubresource(live->m_buffer.Get(), 0, nullptr, moved.data(), 0, 0);
        }
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
        ASSERT_GE(drawn.indices.size(), 3u);
        uint32_t checked = 0, wrong = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                size_t t = 0;
                float w[3] = {};
                if (CoverDistance(drawn, ScreenPoint{float(x) + 0.5f, float(y) + 0.5f}, &t, w) <= 0.3f)
                    continue;
                Core::Vector3 n(0.0f, 0.0f, 0.0f);
                for (int k = 0; k < 3; ++k)
                {
                    const Float4& v = drawn.normals[drawn.indices[t + k]];
                    n = n + Core::Vector3(v.x, v.y, v.z) * w[k];
                }
                n.Normalise();
                const Core::Vector3& l = light.m_record.m_direction;
                const float cosine = std::max(0.0f, -(n.x * l.x + n.y * l.y + n.z * l.z));
                // A matte surface still loses the grazing Fresnel share of
                // its diffuse light; from far behind the target it is tiny.
                Core::Vector3 at(0.0f, 0.0f, 0.0f);
                for (int k = 0; k < 3; ++k)
                {
                    const Float4& v = drawn.positions[drawn.indices[t + k]];
                    at = at + Core::Vector3(v.x, v.y, v.z) * w[k];
                }
                Core::Vector3 view = Core::Vector3(0.0f, 0.0f, kCameraZ) - at;
                view.Normalise();
                Core::Vector3 half = view - l;
                half.Normalise();
                const float m = 1.0f - std::clamp(view.x * half.x + view.y * half.y + view.z * half.z, 0.0f, 1.0f);
                const float diffuse = cosine * (1.0f - m * m * m * m * m);
                const uint8_t* p = &pixels[(size_t(y) * kSize + x) * 4];
                for (int ch = 0; ch < 3; ++ch)
                {
                    const int expected = int(std::lround(std::clamp(albedo[ch] * lightColour[ch] * diffuse, 0.0f, 1.0f) * 255.0f));
                    if (std::abs(int(p[ch]) - expected) > 3 && ++wrong <= 6)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << ch << " is " << int(p[ch])
                                      << ", expected " << expected;
                }
                ++checked;
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(checked, 40u);
        scene.m_root.ClearChildren();
        root.ClearChildren();
        emitter.ClearChildren();
        m_context->ClearState();
    }
}

TEST_F(ParticleTrailRendererGLTest, AParticleOfAnEmitterOutsideTheMaskHasNoTrail)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 3;
    m_renderer->m_boundEmitter = &emitter;
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kLines;
    m_properties[1].m_materialIndex = 3;
    for (uint32_t i = 0; i < 4; ++i)
    {
        Place(0, 0.1f * float(i), 0.0f, 0.0f);
        Place(1, 0.1f * float(i), 0.5f, 0.0f);
        Update();
    }
    const std::vector<TrailInfo> info = Read<TrailInfo>(m_renderer->m_trailInfo);
    EXPECT_EQ(info[0].lastSpawnPos, 0xFFFFFFFFu);
    EXPECT_EQ(info[1].lastSpawnPos, 3u);
    const std::vector<uint32_t> indices = Indices();
    ASSERT_EQ(indices.size(), 4u);
    for (uint32_t index : indices)
        EXPECT_EQ(index / 4, 1u);
    m_renderer->m_boundEmitter = nullptr;
}

TEST_F(ParticleTrailRendererGLTest, ShadowsDrawOnlyWhenCast)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_primitiveType = ParticleGPUTrailRenderNode::kLines;
    m_ctx.m_timeStep = 1.0f;
    for (uint32_t i = 0; i < 4; ++i)
    {
        Place(0, -0.8f + 0.4f * float(i), 0.03f, 0.5f);
        Update();
    }
    for (uint8_t cast : {uint8_t(0), uint8_t(1)})
    {
        SCOPED_TRACE(int(cast));
        m_renderer->m_castShadows = cast;
        BindTarget(kSize, kSize);
        m_renderer->Render(m_ctx, -7);
        ReadTarget();
        EXPECT_EQ(LitCount() > 0, cast != 0);
    }
}

TEST_F(ParticleTrailRendererGLTest, ResetStateGivesTheHistoryBack)
{
    if (NoDevice())
        GTEST_SKIP();
    LayTrail(3, 0.1f);
    ASSERT_NE(m_renderer->m_trailPositions, nullptr);
    m_renderer->ResetState();
    EXPECT_EQ(m_renderer->m_trailPositions, nullptr);
    EXPECT_EQ(m_renderer->m_trailInfo, nullptr);
    EXPECT_EQ(m_renderer->m_trailTime, 0.0f);
    // A new capacity bound changes the length and rebuilds the tables.
    Update();
    EXPECT_EQ(Read<TrailInfo>(m_renderer->m_trailInfo)[0].lastSpawnPos, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
