/*
 * Lights a frame by tracing rays through a triangle grid that is rebuilt at each execution.
 * SubmitRenderJobs picks the effect and queues the job ahead of the transparent pass; Execute then
 * runs the numbered steps in a fixed order: grid, particles and lights, direct light and bounces
 * in an atlas, and last the trace and its copy to the composition buffer. Illumination carries the
 * atlas-sized scratch resources between the steps of one execution. The output buffer, the normal,
 * depth and ray targets and the previous camera matrices outlive it, since the next trace takes
 * them as its history.
 */
#include "Fwd/GlobalIllumination/FinalGatheringNode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Core/System/BaseNode.h"
#include "Core/System/NodeInput.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/AreaLightRecords.h"
#include "Fwd/GlobalIllumination/RaytracerSeed.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFinalGatherShader;
extern const size_t kFinalGatherShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr const char* kEffectKey = "FinalGatheringNode/builtInShader";
constexpr Format kLightingFormat = Format::R16G16B16A16_Float;
constexpr uint32_t kTriangleList = 4;
constexpr uint32_t kPointList = 1;
constexpr uint32_t kParticleSystemPrime = ParticleGPUNode::m_nodeTypeId;

// The parameters that hold this execution's scratch resources, unbound
// before the resources go back to the cache.
constexpr const char* kScratchBindings[] = {
    "LIGHTINGFRONTBUFFER", "LIGHTINGBACKBUFFER", "ATLASBUFFER",     "FRONTILLUMINATIONBUFFER",
    "BACKILLUMINATIONBUFFER", "BLURSOURCEBUFFER",  "UVBUFFER",        "PREVIOUSNORMALBUFFER",
    "PREVIOUSDEPTHBUFFER",    "PREVIOUSRAYBUFFER", "NORMALBUFFER",    "DEPTHBUFFER",
};

ParticleGPUNode* AsParticleSystem(Core::BaseNode* node)
{
    return node && node->IsAKindOf(kParticleSystemPrime) ? dynamic_cast<ParticleGPUNode*>(node) : nullptr;
}

void UnbindTexture(BaseShader& shader, const char* semantic)
{
    // The cast picks the texture overload; a bare nullptr would not say which SetParam is meant.
    shader.SetParam(semantic, static_cast<D3D11::Texture*>(nullptr));
}

// A target's texture as the readable parameter; null unbinds.
void BindTarget(BaseShader& shader, const char* semantic, D3D11::RenderTarget* target)
{
    shader.SetParam(semantic, target ? target->m_texture.Get() : static_cast<D3D11::Texture*>(nullptr));
}

// A whole target, depth 0..1.
Platform::Gpu::Viewport ViewportOf(uint32_t width, uint32_t height)
{
    return Platform::Gpu::Viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
}

} // namespace

// The atlas-sized resources of one execution.
struct FinalGatheringNode::Illumination
{
    // The leases go back to the cache when this object ends, so whatever binds them has to be
    // cleared from the effect before then.
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    // The accumulation pair gets a composite of the direct light and of each bounce; the lighting
    // pair holds the light of the latest step, which feeds the next bounce.
    D3D11::RenderTargetLease m_backAccumulation;
    D3D11::RenderTargetLease m_frontAccumulation;
    D3D11::RenderTargetLease m_lightingFront;
    D3D11::RenderTargetLease m_lightingBack;
    D3D11::RenderTargetLease m_atlas;
    D3D11::StructuredBufferLease m_points;
};

// The streamless geometries start with a topology alone; their vertex and primitive counts are set
// later, from the triangles, particles, grid resolution or volume depth at hand.
FinalGatheringNode::FinalGatheringNode()
    : m_boxGeometry(Core::MakeRefAdopted(CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f))),
      m_triangleGeometry(CreateStreamlessGeometry(kTriangleList)),
      m_particleGeometry(CreateStreamlessGeometry(kPointList)),
      m_gridGeometry(CreateStreamlessGeometry(kTriangleList)),
      m_sliceGeometry(CreateStreamlessGeometry(kTriangleList))
{
    m_postOperation->m_order = kJobOrder;
    // BindGrid reads these before any execution has stored a camera, so the first one reprojects
    // with identity.
    m_previousView.SetIdentity();
    m_previousProjection.SetIdentity();
}

FinalGatheringNode::~FinalGatheringNode()
{
    // The context may still hold the last draw's buffers and layouts, which
    // may be this node's geometries' or its built-in effect's to free.
    BaseGeometry::UnbindAll();
    // m_shader is a plain pointer and may point at the built-in effect; it is cleared before the
    // reference goes, so that it does not dangle.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* FinalGatheringNode::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kFinalGatherShader,
                                                               EmbeddedEffectBlob::kFinalGatherShaderSize);
    return m_builtInShader.Get();
}

int32_t FinalGatheringNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The node's own inputs take indices 0 to 3 and the base node's follow; the base writes after
    // them into what is left of the capacity.
    int32_t count = 0;
    for (Core::NodeInput* input : {&m_objectsInput, &m_lightsInput, &m_gridBoundsInput, &m_particleNodesInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t FinalGatheringNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_sssScatterScale, &m_directIlluminationScale, &m_indirectIlluminationScale, &m_directRayRandomBias})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Draws nothing itself: it queues the post operation as a pre-job of the transparent pass, and
// queues none when the node is inactive, the manager is of another kind, or the effect or the pass
// cannot be found.
void FinalGatheringNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag() || !m_postOperation)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader)
        return;
    // Handed over at each submission, so a changed grid shader reaches the next build. It may be
    // null, in which case FillVolumes draws no triangles.
    m_sceneGrid.m_shader.Reset(m_gridShader);
    RenderPass* transparentPass = renderManager->FindRenderPass(RenderPassId::kTransparent);
    if (!transparentPass)
        return;
    m_postOperation->m_order = kJobOrder;
    transparentPass->AddPreJob(m_postOperation.Get());
}

// The first connected node places the grid: its world matrix carries the cube -1..1 to the bounds.
// With no node the identity leaves the cube itself.
Core::Matrix FinalGatheringNode::GridBoundsMatrix() const
{
    Core::Matrix world;
    world.SetIdentity();
    if (m_gridBoundsInput.GetNumNodes() > 0)
        if (const Core::BaseNode* node = m_gridBoundsInput.GetNode(0))
            world = node->m_worldMatrix;
    return world;
}

// Axis-aligned box, minimum x, y, z then maximum x, y, z, around the eight moved corners of the
// cube -1..1. Testing all corners rather than two opposite ones keeps the box right under
// rotation: a 45 degree turn about z gives x from about -1.414 to 1.414.
void FinalGatheringNode::GridBounds(float out[6]) const
{
    const Core::Matrix world = GridBoundsMatrix();
    for (int a = 0; a < 3; ++a)
    {
        out[a] = 3.4028235e38f;
        out[a + 3] = -3.4028235e38f;
    }
    for (int corner = 0; corner < 8; ++corner)
    {
        // The three bits of the index choose the signs: corner 5, binary 101, is (1, -1, 1).
        const float p[3] = {corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f};
        for (int a = 0; a < 3; ++a)
        {
            // A row vector times the matrix, with the translation in row 3. Scale 2 and a shift of
            // 3 along x take x = -1 to 1 and x = 1 to 5.
            const float moved = p[0] * world.m[0][a] + p[1] * world.m[1][a] + p[2] * world.m[2][a] + world.m[3][a];
            out[a] = std::min(out[a], moved);
            out[a + 3] = std::max(out[a + 3], moved);
        }
    }
}

void FinalGatheringNode::RenderGizmo(Scenegraph::RenderContext& sceneCtx)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // The gizmo can be asked for before any job was submitted, so it falls back to the built-in
    // effect without storing it in m_shader.
    BaseShader* shader = m_shader ? m_shader : GetBuiltInShader();
    if (!shader || !m_boxGeometry || !SelectTechnique(*shader, "RenderBoundingBoxes"))
        return;
    // The caller's world matrix is put back after the draw, and the derived matrices are refreshed
    // both times so that they match it.
    const Core::Matrix saved = ctx.m_worldMatrix;
    ctx.m_worldMatrix = GridBoundsMatrix();
    ctx.UpdateWorldMatrices();
    (void)m_boxGeometry->Draw(ctx, shader);
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
}

bool FinalGatheringNode::FrameSize(const RenderContext& ctx, RenderLayer& layer, uint32_t& width, uint32_t& height)
{
    // The depth target sets the frame size, not the composition buffer. False means there is
    // nothing to trace: no depth target, or a side of 0.
    const D3D11::DepthStencil* depth = layer.GetDepthTarget(ctx);
    if (!depth)
        return false;
    width = depth->m_desc.width;
    height = depth->m_desc.height;
    return width > 0 && height > 0;
}

D3D11::StructuredBuffer* FinalGatheringNode::EnsureOutputBuffer(D3D11::RenderTargetCache& cache, uint32_t pixels)
{
    // A buffer of another frame size would be written past its end, or
    // hold pixels of another layout: a new one starts from zero.
    if (m_outputBuffer && m_outputBuffer->m_elementCount == pixels)
        return m_outputBuffer.Get();
    // Reached at the first trace and when the pixel count changes, say from 1920 x 1080 = 2073600
    // to 1280 x 720 = 921600. The old lease goes back first, so the two are not held at once.
    m_outputBuffer.Reset();
    m_outputBuffer = cache.LeaseStructuredBuffer(pixels, kOutputElementBytes, false, false);
    // The buffer lives across frames and the trace finds its earlier values in it; one fresh from
    // the cache may hold unrelated data and is zeroed once.
    if (m_outputBuffer)
        m_outputBuffer->ClearUAVUint(0);
    return m_outputBuffer.Get();
}

// ---- the steps ---------------------------------------------------------------------

bool FinalGatheringNode::DrawQuad(RenderContext& ctx, BaseShader& shader, const char* technique,
                                  D3D11::RenderTarget* const* targets, uint32_t count)
{
    // Draws one quad over the targets. The viewport comes from the first of them, so the others
    // should have its size. The push follows the other checks and is popped before returning, so
    // the caller's targets come back; false means nothing was drawn.
    RenderServices* services = ctx.Services();
    if (!services || !m_quad || !targets[0] || !SelectTechnique(shader, technique))
        return false;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(targets, count, nullptr, false))
        return false;
    (void)stack.SetViewport(ViewportOf(targets[0]->m_desc.width, targets[0]->m_desc.height));
    (void)stack.Apply();
    (void)m_quad->Draw(ctx, &shader);
    (void)stack.Pop();
    return true;
}

void FinalGatheringNode::Dispatch(RenderContext& ctx, BaseShader& shader, const char* technique, uint32_t width,
                                  uint32_t height)
{
    // The division rounds down, so a side shorter than one group gives 0 and nothing is
    // dispatched.
    const uint32_t groupsX = width / kGroupSide;
    const uint32_t groupsY = height / kGroupSide;
    if (groupsX == 0 || groupsY == 0 || !SelectTechnique(shader, technique))
        return;
    shader.Dispatch(ctx, groupsX, groupsY, 1);
}

void FinalGatheringNode::BuildGrid(RenderContext& ctx, RenderManager& renderManager)
{
    float bounds[6];
    GridBounds(bounds);
    m_sceneGrid.Gather(renderManager, m_objectsInput, bounds);
    m_sceneGrid.Build(ctx, uint32_t(std::max(m_gridResolution, 1)));
    const uint32_t triangles = m_sceneGrid.m_numTriangles;
    m_triangleGeometry->m_primitiveCount = triangles;
    m_triangleGeometry->m_vertexCount = 3 * triangles;
}

void FinalGatheringNode::SplatParticles(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache)
{
    // Looks for one particle system before leasing: without any, m_particleVolume stays empty and
    // FillVolumes leaves out its particle copy.
    bool anySystem = false;
    for (int32_t i = 0; i < m_particleNodesInput.GetNumNodes() && !anySystem; ++i)
        anySystem = AsParticleSystem(m_particleNodesInput.GetNode(i)) != nullptr;
    RenderServices* services = ctx.Services();
    if (!anySystem || !services)
        return;
    m_particleVolume = cache.LeaseVolumeTexture(kVolumeSize, kVolumeSize, kVolumeSize, kLightingFormat,
                                                kLightingFormat, 1, false, true);
    if (!m_particleVolume || !m_particleVolume->m_renderTarget)
        return;
    m_particleVolume->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // The points are placed in the grid built this frame.
    shader.SetMatrixParam("GRIDTRANSFORM", m_sceneGrid.m_gridTransform);
    D3D11::RenderTarget* const targets[1] = {m_particleVolume->m_renderTarget.Get()};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(targets, 1, nullptr, false))
        return;
    (void)stack.SetViewport(ViewportOf(kVolumeSize, kVolumeSize));
    (void)stack.Apply();
    // The systems share one volume, cleared once above and not between them, so their particles
    // end up together.
    for (int32_t i = 0; i < m_particleNodesInput.GetNumNodes(); ++i)
    {
        ParticleGPUNode* system = AsParticleSystem(m_particleNodesInput.GetNode(i));
        if (!system || !system->GetPositionLifeBuffer())
            continue;
        const ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
        if (!buffers.m_velocityTime || !buffers.m_colour)
            continue;
        // Never past the buffers the system holds.
        const uint32_t count = std::min({system->GetParticleCount(), buffers.m_positionLife->m_elementCount,
                                         buffers.m_velocityTime->m_elementCount, buffers.m_colour->m_elementCount});
        SetReadable(shader, "PARTICLEPOSITIONBUFFER", buffers.m_positionLife.Get());
        SetReadable(shader, "PARTICLEVELOCITYBUFFER", buffers.m_velocityTime.Get());
        SetReadable(shader, "PARTICLECOLOURBUFFER", buffers.m_colour.Get());
        SetUint(shader, "VOLUMEGRIDSIZE", kVolumeSize);
        if (count == 0 || !SelectTechnique(shader, "RenderParticlesToVolume"))
            continue;
        // One point per particle, up to the shortest buffer: 5000 particles with a colour buffer
        // of 4096 elements draw 4096 points.
        m_particleGeometry->m_topology = kPointList;
        m_particleGeometry->m_vertexCount = count;
        m_particleGeometry->m_primitiveCount = count;
        (void)m_particleGeometry->Draw(ctx, &shader);
    }
    (void)stack.Pop();
    for (const char* semantic : {"PARTICLEPOSITIONBUFFER", "PARTICLEVELOCITYBUFFER", "PARTICLECOLOURBUFFER"})
        SetReadable(shader, semantic, nullptr);
}

void FinalGatheringNode::BindLights(BaseShader& shader)
{
    m_areaLights = AreaLightRecords::FromInput(m_lightsInput);
    if (!m_areaLightBuffer)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer());
        // Stored only once created: after a failure m_areaLightBuffer stays null and the next
        // execution tries again.
        if (buffer->Create(kAreaLightBufferBytes))
            m_areaLightBuffer = buffer;
    }
    // The copy takes the whole of m_areaLights, so kAreaLightBufferBytes must be at least its
    // size; a change to the records has to keep the two in step.
    if (m_areaLightBuffer)
        (void)m_areaLightBuffer->WriteMapped(
            [this](void* data) { std::memcpy(data, &m_areaLights, sizeof(m_areaLights)); });
    shader.SetParamByName("AreaLightConstantBuffer", m_areaLightBuffer.Get());
    shader.SetParam("GLOBALBACKGROUNDCOLOUR", Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
}

void FinalGatheringNode::BindGrid(BaseShader& shader, RenderManager& renderManager)
{
    const SceneGrid& grid = m_sceneGrid;
    shader.SetMatrixParam("GRIDTRANSFORM", grid.m_gridTransform);
    SetFloat(shader, "SINGLESHEETSCATTERSCALE", m_sssScatterScale.m_currentValue);
    SetFloat(shader, "DIRECTILLUMINATIONSCALE", m_directIlluminationScale.m_currentValue);
    SetFloat(shader, "INDIRECTILLUMINATIONSCALE", m_indirectIlluminationScale.m_currentValue);
    SetFloat(shader, "DIRECTLIGHTRAYRANDOMBIAS", m_directRayRandomBias.m_currentValue);
    // Row vectors go through the view first, then the projection. Both are still the last
    // execution's camera here; Execute replaces them at its end.
    shader.SetMatrixParam("REPROJECTVIEWPROJECTION", m_previousView * m_previousProjection);
    shader.SetMatrixParam("REPROJECTVIEW", m_previousView);
    Core::Matrix gridToWorld;
    gridToWorld.Invert(grid.m_gridTransform, false);
    shader.SetMatrixParam("INVGRIDTRANSFORM", gridToWorld);
    SetUint(shader, "GRIDRESOLUTION", uint32_t(std::max(m_gridResolution, 0)));
    SetReadable(shader, "MATERIALPARAMETERSBUFFER", renderManager.m_materialBuffer.Get());
    SetReadable(shader, "TRIANGLEBUFFER", grid.m_triangleBuffer.Get());
    SetReadable(shader, "GRIDTRIANGLECOUNTBUFFER", grid.m_cellOccupyCountBuffer.Get());
    SetReadable(shader, "GRIDTRIANGLEINDEXBUFFER", grid.m_cellIndexBuffer.Get());
    SetReadable(shader, "DIRECTIONALTRIANGLECOUNTBUFFER", grid.m_directionalOccupyCountBuffer.Get());
    SetReadable(shader, "DIRECTIONALTRIANGLEINDEXBUFFER", grid.m_directionalIndexBuffer.Get());
    SetReadableVolume(shader, "CELLOFFSETBUFFER", grid.m_cellOffsetPyramid.Get());
    SetReadableVolume(shader, "CELLCOUNTBUFFER", grid.m_cellCountPyramid.Get());
}

// Fills both volumes in one pass over the two targets: the grid shader draws the scene's triangles
// with the front and back light textures, then the splatted particles are copied over them.
// RunBounces passes the latest light, TraceFrame the accumulated light.
void FinalGatheringNode::FillVolumes(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTexture& front,
                                     D3D11::VolumeTexture& back, D3D11::Texture* frontSource,
                                     D3D11::Texture* backSource)
{
    RenderServices* services = ctx.Services();
    if (!services || !front.m_renderTarget || !back.m_renderTarget)
        return;
    front.m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    back.m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[2] = {front.m_renderTarget.Get(), back.m_renderTarget.Get()};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(targets, 2, nullptr, false))
        return;
    (void)stack.SetViewport(ViewportOf(front.m_desc.width, front.m_desc.height));
    (void)stack.Apply();
    if (BaseShader* gridShader = m_sceneGrid.m_shader.Get())
    {
        // The grid's technique takes the textures and the volume's sizes;
        // its triangles then draw into the bound slices.
        // The build lets go of its triangles when it ends: the draw takes
        // them again, with the grid's placement.
        m_sceneGrid.RenderTrianglesToGridTextured(front, ctx, frontSource, backSource);
        if (gridShader->GetTechniqueByName("RenderTrianglesToGridTextured") && m_sceneGrid.m_numTriangles > 0 &&
            m_sceneGrid.m_triangleGeometry)
        {
            SetReadable(*gridShader, "TRIANGLEBUFFER", m_sceneGrid.m_triangleBuffer.Get());
            gridShader->SetMatrixParam("GRIDTRANSFORM", m_sceneGrid.m_gridTransform);
            (void)m_sceneGrid.m_triangleGeometry->Draw(ctx, gridShader);
            SetReadable(*gridShader, "TRIANGLEBUFFER", nullptr);
        }
        // The sources can be render targets that RunBounces draws into next, and D3D11 does not
        // let a texture be read and rendered to at once.
        SetTexture(*gridShader, "FRONTTEXTURE", nullptr);
        SetTexture(*gridShader, "BACKTEXTURE", nullptr);
    }
    if (m_particleVolume && SelectTechnique(shader, "CopyParticleVolume"))
    {
        SetReadableVolume(shader, "FRONTVOLUMETEXTURE", m_particleVolume.Get());
        const uint32_t depth = front.m_desc.depth;
        // One quad, two triangles, for each depth slice: a depth of 64 gives 384 vertices and 128
        // triangles.
        m_sliceGeometry->m_vertexCount = 6 * depth;
        m_sliceGeometry->m_primitiveCount = 2 * depth;
        (void)m_sliceGeometry->Draw(ctx, &shader);
        // Callers bind their own front volume to this same parameter, so they have to do it after
        // this call, or it would be cleared here.
        SetReadableVolume(shader, "FRONTVOLUMETEXTURE", nullptr);
    }
    (void)stack.Pop();
}

// Lights the atlas directly and prepares what the bounces start from. False means that a lease
// failed; Execute then skips the bounces, and the leases already taken go back with lit.
bool FinalGatheringNode::LightAtlas(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                    Illumination& lit)
{
    // 6.
    lit.m_width = AtlasSide(m_sceneGrid.m_atlasWidth);
    lit.m_height = AtlasSide(m_sceneGrid.m_atlasHeight);
    const uint32_t w = lit.m_width, h = lit.m_height;
    lit.m_backAccumulation = cache.LeaseRenderTarget(w, h, kLightingFormat, 1);
    lit.m_frontAccumulation = cache.LeaseRenderTarget(w, h, kLightingFormat, 1);
    lit.m_lightingFront = cache.LeaseRenderTarget(w, h, kLightingFormat, 1);
    lit.m_lightingBack = cache.LeaseRenderTarget(w, h, kLightingFormat, 1);
    lit.m_atlas = cache.LeaseRenderTarget(w, h, Format::R32G32B32A32_Float, 1);
    lit.m_points = cache.LeaseStructuredBuffer(w * h, kPointIlluminationBytes, false, false);
    if (!lit.m_backAccumulation || !lit.m_frontAccumulation || !lit.m_lightingFront || !lit.m_lightingBack ||
        !lit.m_atlas || !lit.m_points)
        return false;
    // CopyCompositedLighting draws into this pair here and again at each bounce with no clear
    // between, so it has to start from zero.
    lit.m_backAccumulation->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    lit.m_frontAccumulation->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    BindTarget(shader, "LIGHTINGFRONTBUFFER", lit.m_lightingFront.Get());
    BindTarget(shader, "LIGHTINGBACKBUFFER", lit.m_lightingBack.Get());
    lit.m_atlas->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // The atlas pass is the objects' to draw into; the node only prepares
    // it, so the atlas keeps its cleared coverage.
    if (RenderServices* services = ctx.Services())
    {
        D3D11::RenderTarget* const atlas[1] = {lit.m_atlas.Get()};
        if (services->TargetStack().Push(atlas, 1, nullptr, false))
        {
            (void)SelectTechnique(shader, "RenderTrianglePointPositions");
            (void)services->TargetStack().Pop();
        }
    }
    BindTarget(shader, "ATLASBUFFER", lit.m_atlas.Get());

    // 7.
    SetWritable(shader, "RWPOINTILLUMINATIONBUFFER", lit.m_points.Get());
    Dispatch(ctx, shader, "DirectIlluminatePointCache", w, h);
    // The point buffer is writable for the dispatch and readable after it; D3D11 does not allow
    // both at once, so the writable binding goes first.
    SetWritable(shader, "RWPOINTILLUMINATIONBUFFER", nullptr);
    SetReadable(shader, "POINTILLUMINATIONBUFFER", lit.m_points.Get());

    // 8.
    D3D11::RenderTarget* const lighting[2] = {lit.m_lightingFront.Get(), lit.m_lightingBack.Get()};
    D3D11::RenderTarget* const accumulation[2] = {lit.m_frontAccumulation.Get(), lit.m_backAccumulation.Get()};
    (void)DrawQuad(ctx, shader, "CopyBufferToTexture", lighting, 2);
    (void)DrawQuad(ctx, shader, "CopyCompositedLighting", accumulation, 2);
    return true;
}

void FinalGatheringNode::BlurLighting(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                      Illumination& lit)
{
    // Blurs each texture in place, across into a temporary and then down into the texture again,
    // as a texture cannot be the source and the target of one draw. A failed lease ends the blur
    // and leaves the remaining light unblurred.
    for (D3D11::RenderTarget* target : {lit.m_lightingFront.Get(), lit.m_lightingBack.Get()})
    {
        D3D11::RenderTargetLease temporary = cache.LeaseRenderTarget(lit.m_width, lit.m_height, kLightingFormat, 1);
        if (!temporary)
            return;
        D3D11::RenderTarget* const across[1] = {temporary.Get()};
        D3D11::RenderTarget* const back[1] = {target};
        BindTarget(shader, "BLURSOURCEBUFFER", target);
        (void)DrawQuad(ctx, shader, "SeparableBlurX", across, 1);
        BindTarget(shader, "BLURSOURCEBUFFER", temporary.Get());
        (void)DrawQuad(ctx, shader, "SeparableBlurY", back, 1);
        BindTarget(shader, "BLURSOURCEBUFFER", nullptr);
    }
}

// Adds the indirect light one bounce at a time. A turn reads the points of the previous step,
// writes new ones, and turns those into the lighting textures, which are the source of the next
// turn's volumes; the accumulation pair gathers the results.
void FinalGatheringNode::RunBounces(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                    Illumination& lit)
{
    if (!shader.GetTechniqueByName("BounceIlluminatePointCache"))
        return;
    // Both halves or none: the second pass reads what the first one wrote.
    const bool blur = shader.GetTechniqueByName("SeparableBlurX") && shader.GetTechniqueByName("SeparableBlurY");
    D3D11::RenderTarget* const lighting[2] = {lit.m_lightingFront.Get(), lit.m_lightingBack.Get()};
    D3D11::RenderTarget* const accumulation[2] = {lit.m_frontAccumulation.Get(), lit.m_backAccumulation.Get()};
    // Negative settings mean no bounce and large ones stop at kMaxBounces, which bounds the cost
    // of a frame.
    const int32_t bounces = std::clamp(m_numBounces, 0, kMaxBounces);
    for (int32_t i = 0; i < bounces; ++i)
    {
        // 1.
        D3D11::StructuredBufferLease next =
            cache.LeaseStructuredBuffer(lit.m_width * lit.m_height, kPointIlluminationBytes, false, false);
        if (!next)
            return;
        SetReadable(shader, "POINTILLUMINATIONBUFFER", lit.m_points.Get());
        SetWritable(shader, "RWPOINTILLUMINATIONBUFFER", next.Get());
        SetUint(shader, "BOUNCEINDEX", uint32_t(i + 1));
        // 2.
        D3D11::VolumeTextureLease front = cache.LeaseVolumeTexture(kVolumeSize, kVolumeSize, kVolumeSize,
                                                                   kLightingFormat, kLightingFormat, 1, false, true);
        D3D11::VolumeTextureLease back = cache.LeaseVolumeTexture(kVolumeSize, kVolumeSize, kVolumeSize,
                                                                  kLightingFormat, kLightingFormat, 1, false, true);
        if (front && back)
            FillVolumes(ctx, shader, *front, *back, lit.m_lightingFront->m_texture.Get(),
                        lit.m_lightingBack->m_texture.Get());
        SetReadableVolume(shader, "FRONTVOLUMETEXTURE", front.Get());
        SetReadableVolume(shader, "BACKVOLUMETEXTURE", back.Get());
        // 3.
        Dispatch(ctx, shader, "BounceIlluminatePointCache", lit.m_width, lit.m_height);
        SetWritable(shader, "RWPOINTILLUMINATIONBUFFER", nullptr);
        // The old points go back to the cache with this move, so the effect is then pointed at the
        // new buffer, which the next turn reads as well.
        lit.m_points = std::move(next);
        SetReadable(shader, "POINTILLUMINATIONBUFFER", lit.m_points.Get());
        // 4. to 6.: the blur comes before the composite.
        (void)DrawQuad(ctx, shader, "CopyBufferToTexture", lighting, 2);
        if (blur)
            BlurLighting(ctx, shader, cache, lit);
        (void)DrawQuad(ctx, shader, "CopyCompositedLighting", accumulation, 2);
        SetReadableVolume(shader, "FRONTVOLUMETEXTURE", nullptr);
        SetReadableVolume(shader, "BACKVOLUMETEXTURE", nullptr);
    }
}

// Traces the frame from the finished light and leaves its surfaces as history. The early returns
// come before the history is touched, so a failed lease keeps the targets of the last complete
// trace.
void FinalGatheringNode::TraceFrame(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                    RenderLayer& layer, Illumination& lit)
{
    RenderServices* services = ctx.Services();
    uint32_t width = 0, height = 0;
    if (!services || !FrameSize(ctx, layer, width, height))
        return;
    D3D11::DepthStencil* const depthStencil = layer.GetDepthTarget(ctx);
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // 11.
    D3D11::StructuredBuffer* output = EnsureOutputBuffer(cache, width * height);
    if (!output)
        return;
    // 12.
    D3D11::VolumeTextureLease front = cache.LeaseVolumeTexture(kVolumeSize, kVolumeSize, kVolumeSize,
                                                               kLightingFormat, kLightingFormat, 1, false, true);
    D3D11::VolumeTextureLease back = cache.LeaseVolumeTexture(kVolumeSize, kVolumeSize, kVolumeSize, kLightingFormat,
                                                              kLightingFormat, 1, false, true);
    if (front && back && lit.m_frontAccumulation && lit.m_backAccumulation)
        FillVolumes(ctx, shader, *front, *back, lit.m_frontAccumulation->m_texture.Get(),
                    lit.m_backAccumulation->m_texture.Get());
    SetReadableVolume(shader, "FRONTVOLUMETEXTURE", front.Get());
    SetReadableVolume(shader, "BACKVOLUMETEXTURE", back.Get());

    // 13. The objects draw their surfaces into these; the node prepares the
    // pass only, so the depth stays at its cleared distance.
    D3D11::RenderTargetLease normal = cache.LeaseRenderTarget(width, height, kLightingFormat, 1);
    D3D11::RenderTargetLease depth = cache.LeaseRenderTarget(width, height, Format::R32_Float, 1);
    D3D11::RenderTargetLease uv = cache.LeaseRenderTarget(width, height, Format::R32G32_Float, 1);
    if (!normal || !depth || !uv)
        return;
    normal->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    depth->Clear(kClearedDepth, kClearedDepth, kClearedDepth, kClearedDepth);
    uv->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const gbuffer[3] = {normal.Get(), depth.Get(), uv.Get()};
    if (stack.Push(gbuffer, 3, depthStencil, false))
    {
        (void)SelectTechnique(shader, "RenderTriangles");
        (void)stack.Pop();
    }

    // 14.
    BindTarget(shader, "PREVIOUSNORMALBUFFER", m_normalTarget.Get());
    BindTarget(shader, "PREVIOUSDEPTHBUFFER", m_depthTarget.Get());
    // The three history targets are null at the first execution; BindTarget then unbinds the
    // parameter.
    BindTarget(shader, "PREVIOUSRAYBUFFER", m_rayTarget.Get());
    BindTarget(shader, "NORMALBUFFER", normal.Get());
    BindTarget(shader, "DEPTHBUFFER", depth.Get());
    BindTarget(shader, "UVBUFFER", uv.Get());

    // 15.
    {
        ComputeProfileLabel label("RaytraceGBuffer", this);
        // The buffer still holds the previous trace's values here, as it is neither replaced nor
        // cleared while the pixel count stays.
        SetWritable(shader, "RWOUTPUTBUFFER", output);
        Dispatch(ctx, shader, "RaytraceGBuffer", width, height);
        SetWritable(shader, "RWOUTPUTBUFFER", nullptr);
        SetReadable(shader, "OUTPUTBUFFER", output);
    }

    // 16.
    UnbindTexture(shader, "PREVIOUSRAYBUFFER");
    // The cache may hand the returned target straight back for the new lease. It must be off
    // PREVIOUSRAYBUFFER by then, since the quad below renders into it.
    m_rayTarget.Reset();
    m_rayTarget = cache.LeaseRenderTarget(width, height, kLightingFormat, 1);
    if (m_rayTarget)
    {
        D3D11::RenderTarget* const ray[1] = {m_rayTarget.Get()};
        (void)DrawQuad(ctx, shader, "CopyRayTarget", ray, 1);
    }

    // 17.
    D3D11::RenderTarget* const screen[1] = {layer.m_compositionBuffer.Get()};
    const bool pushed = screen[0] && stack.Push(screen, 1, depthStencil, false);
    // The composition buffer can differ in size from the depth target, so the viewport follows the
    // buffer; the frame size stands in when there is none.
    const D3D11::RenderTarget* sized = screen[0];
    (void)stack.SetViewport(sized ? ViewportOf(sized->m_desc.width, sized->m_desc.height)
                                  : ViewportOf(width, height));
    (void)stack.Apply();
    if (SelectTechnique(shader, "CopyToScreen") && m_quad)
        (void)m_quad->Draw(ctx, &shader);
    // Drawn after the copy so that the grid lies over the picture; an effect without this
    // technique leaves it out.
    if (SelectTechnique(shader, "VisualiseGrid"))
    {
        const uint32_t resolution = uint32_t(std::max(m_gridResolution, 0));
        m_gridGeometry->m_primitiveCount = GridPrimitiveCount(resolution);
        m_gridGeometry->m_vertexCount = 3 * GridPrimitiveCount(resolution);
        (void)m_gridGeometry->Draw(ctx, &shader);
    }
    if (pushed)
        (void)stack.Pop();

    // 18. The new surfaces are the next execution's history.
    SetReadableVolume(shader, "FRONTVOLUMETEXTURE", nullptr);
    SetReadableVolume(shader, "BACKVOLUMETEXTURE", nullptr);
    SetReadable(shader, "OUTPUTBUFFER", nullptr);
    for (const char* semantic : kScratchBindings)
        UnbindTexture(shader, semantic);
    // What was bound as NORMALBUFFER and DEPTHBUFFER serves next time as PREVIOUSNORMALBUFFER and
    // PREVIOUSDEPTHBUFFER. The moves send the old targets back to the cache, hence the unbinding
    // above; the ray target was already replaced in step 16, and uv is not kept.
    m_normalTarget = std::move(normal);
    m_depthTarget = std::move(depth);
}

// Runs one frame. The order carries dependencies: the particles and BindGrid use the transform
// that BuildGrid makes, the bounces start from LightAtlas, and the trace reads the light
// accumulated by both. Without an effect, a first layer or a cache it does nothing and keeps the
// history.
void FinalGatheringNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* layer = renderManager->m_renderLayers[0];
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!layer || !cache)
        return;
    BaseShader& shader = *m_shader;
    // 1. to 5.
    BuildGrid(ctx, *renderManager);
    SplatParticles(ctx, shader, *cache);
    BindLights(shader);
    m_randomSeed = RaytracerSeed::Next(m_randomSeed);
    SetUint(shader, "BASERANDOMSEED", RaytracerSeed::BaseSeed(m_randomSeed));
    BindGrid(shader, *renderManager);
    // 6. to 10.
    Illumination lit;
    {
        ComputeProfileLabel label("IlluminatePoints", this);
        if (LightAtlas(ctx, shader, *cache, lit))
            RunBounces(ctx, shader, *cache, lit);
        // Bound after the bounces, when the pair is complete; a lease that failed is null and
        // unbinds the parameter.
        BindTarget(shader, "FRONTILLUMINATIONBUFFER", lit.m_frontAccumulation.Get());
        BindTarget(shader, "BACKILLUMINATIONBUFFER", lit.m_backAccumulation.Get());
    }
    // 11. to 18.
    TraceFrame(ctx, shader, *cache, *layer, lit);
    SetReadable(shader, "POINTILLUMINATIONBUFFER", nullptr);
    // TraceFrame clears these itself when it runs to its end, but not when it returns early, so it
    // is repeated before lit's leases go back.
    for (const char* semantic : kScratchBindings)
        UnbindTexture(shader, semantic);
    // Released with the frame; otherwise a later execution without particle systems would still
    // copy these particles.
    m_particleVolume.Reset();
    // Stored last, since BindGrid needs the previous camera for this frame's reprojection.
    m_previousView = ctx.m_view;
    m_previousProjection = ctx.m_projection;
}

} // namespace Halvenmark::Fwd
