/*
 * Draws GPU particles as a lit volume by sorting them into a grid of 8-voxel tiles and compositing
 * that grid slab by slab. In the post-lighting job, PostLightingRender places the grid with
 * GetGridMatrix, BinParticles builds per-tile particle lists, and RenderSlabs voxelises and blends
 * one slab at a time into an off-screen target. That target is kept in m_outputTexture, and Render
 * later copies it over the scene in the main pass, so the post-lighting job has to run first. Both
 * steps load the effect through BindParameters, and working buffers are leased from the
 * render-target cache for one step only.
 */
#include "Fwd/Particles/Renderers/ParticleGPUVolumeRenderNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleVolumeRenderShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// Two triangles for each slice, which is why RenderSlabs sets twice as many primitives as slices.
constexpr uint32_t kVerticesPerSlice = 6;
constexpr uint32_t kScreenTriangleVertices = 3;
// Groups of 8 x 8 threads cover the tiles of a slab.
constexpr uint32_t kTileGroupEdge = 8;
// Size of one entry in the slab's tile list, which has room for every tile of a slab.
constexpr uint32_t kTileEntryBytes = 8;
// Start value of each shadow word, written once before the first slab.
constexpr uint32_t kFullLight = 0xffffffffu;
constexpr float kMinimumVoxelSize = 0.0001f;
constexpr float kMinimumFogRange = 0.0001f;
// Steps at or below this leave the stored frame rate alone, so a paused frame never divides by
// zero.
constexpr float kMinimumTimeStep = 0.0001f;

// An effect without the semantic is left as it is, so a user shader may omit parameters.
void SetVector(BaseShader& shader, const char* semantic, const Core::Vector4& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

// A null target binds a null texture, which is how Render drops its bindings after the draw.
void SetTargetReadable(BaseShader& shader, const char* semantic, D3D11::RenderTarget* target)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(target ? target->m_texture.Get() : static_cast<D3D11::Texture*>(nullptr));
}

Core::Ref<BaseGeometry> MakeGeometry()
{
    // No vertex or index buffer is attached here; topology and the counts set by the callers are
    // all that describe the draw.
    Core::Ref<BaseGeometry> geometry = Core::MakeRefAdopted(new BaseGeometry);
    geometry->m_topology = GeometryTopology::kTriangleList;
    return geometry;
}

// The camera's forward direction in world space: the view's z row inverted.
Core::Vector3 CameraForward(const RenderContext& ctx)
{
    Core::Matrix inverseView;
    // Vectors are rows here, so the third row of the inverted view is the camera's z axis
    // expressed in the world.
    inverseView.Invert(ctx.m_view, false);
    return inverseView.GetRow3(2);
}

} // namespace

// Scratch resources of one post-lighting step, all from the render-target
// cache and all returned before it ends.
struct ParticleGPUVolumeRenderNode::Scratch
{
    // One word per tile, filled by the first particle pass and cleared again before the second.
    D3D11::VolumeTextureLease tileCounts;
    // Two words per tile, written between the two particle passes and still needed while the slabs
    // are drawn.
    D3D11::VolumeTextureLease tileOffsetCounts;
    // Holds a single slab, reused for each one: at resolution 128 it is 128 x 128 x 8 voxels, a
    // sixteenth of the whole grid.
    D3D11::VolumeTextureLease voxelSlab;
    // One index for each particle of the capacity, grouped by tile.
    D3D11::StructuredBufferLease particleIndices;
    D3D11::StructuredBufferLease counter;
    // One word for each grid column along Z; it outlives the single slab, so shadow carries from
    // one slab to the next.
    D3D11::StructuredBufferLease shadowSlice;
    // The tiles listed for the current slab; its counter becomes the size of the voxel dispatch.
    D3D11::StructuredBufferLease sliceTiles;
    // Moved into m_outputTexture before the scratch is returned, so it lasts until the scene copy.
    D3D11::RenderTargetLease output;
};

// Without current render services the built-in effect stays empty; unless another shader is set,
// GetShader then gives null and both render steps return early.
ParticleGPUVolumeRenderNode::ParticleGPUVolumeRenderNode()
{
    m_lightNode.AddAllowedNodeType(Scenegraph::kLightPrime);
    m_boundingBox.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUVolumePostLightingRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUVolumePostRender(this));
    if (RenderServices* services = RenderServices::Current())
        m_builtInShader = services->SharedEffect("ParticleGPUVolumeRenderNode/volumeRenderEffect", kShaderName,
                                                  EmbeddedEffectText::kParticleVolumeRenderShaderSource);
    m_sliceGeometry = MakeGeometry();
    m_screenQuad = MakeGeometry();
    // One triangle is enough to cover the screen, despite the name of the member.
    m_screenQuad->m_vertexCount = kScreenTriangleVertices;
    m_screenQuad->m_primitiveCount = 1;
}

// The order matters: the jobs are cut off first, then m_shader lets go of the built-in effect, and
// the effect goes only after the context has been unbound from it.
ParticleGPUVolumeRenderNode::~ParticleGPUVolumeRenderNode()
{
    // A render list may still hold a job for the rest of the frame: it must
    // not reach back into a renderer that is gone.
    static_cast<ParticleGPURenderNodePostLightingRender*>(m_postLightingRender.Get())->m_node = nullptr;
    static_cast<ParticleGPURenderNodePostRender*>(m_postRender.Get())->m_node = nullptr;
    ReleaseOutput();
    // m_shader is a plain pointer and may point at the shared effect or at one set from outside;
    // only the first is cleared here.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    // The context keeps the last draw's input layout, which the effect owns.
    BaseGeometry::UnbindAll();
    m_builtInShader.Reset();
    m_sliceGeometry = nullptr;
    m_screenQuad = nullptr;
    m_drawCallGenerator = nullptr;
    m_tileDispatchArguments = nullptr;
}

int32_t ParticleGPUVolumeRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lightNode);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBox);
    // The base class writes behind the two inputs above, so the pointer moves on and the room
    // shrinks by the same count.
    return count + ParticleGPURenderNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUVolumeRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Base envelopes come first here, the reverse of GetInputs; anything that addresses envelopes
    // by position depends on this order.
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_particleSize, &m_rotationRandomness, &m_motionBlurAmount, &m_voxelSize,
                                           &m_particleAlpha, &m_shadowAlpha, &m_fogNearDistance, &m_fogRange})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUVolumeRenderNode::SetResolution(int32_t resolution)
{
    // Whole tiles only: the programs step through 8-voxel tiles and slabs.
    const int32_t tiles = std::clamp(resolution / static_cast<int32_t>(kTileSize), 1, 256);
    m_resolution = static_cast<uint32_t>(tiles) * kTileSize;
}

// Zero and negative sizes become the minimum, so the effect receives a positive voxel size.
float ParticleGPUVolumeRenderNode::VoxelSizeParameter(float value)
{
    return value <= kMinimumVoxelSize ? kMinimumVoxelSize : value;
}

// Turns the fog range into a factor to multiply by: a range of 4 gives 0.25, and zero or less
// gives about 10000, a nearly hard edge instead of a division by zero.
float ParticleGPUVolumeRenderNode::FogDistanceScale(float range)
{
    return 1.0f / std::max(range, kMinimumFogRange);
}

ShaderStructures::ParticleDispatch ParticleGPUVolumeRenderNode::ParticleDispatchSize(uint32_t capacity)
{
    return ShaderStructures::ParticleDispatchFor(capacity);
}

// Gives the index of the largest component by magnitude, 0 for x, 1 for y and 2 for z. Ties go to
// the earlier axis: (0, 1, -1) gives 1, and a zero vector gives 0.
uint32_t ParticleGPUVolumeRenderNode::SliceAxis(const Core::Vector3& d)
{
    const float x = std::fabs(d.x), y = std::fabs(d.y), z = std::fabs(d.z);
    if (x >= y && x >= z)
        return 0;
    return y >= z ? 1 : 2;
}

// Combines the bounding box's matrix with the light's orientation, so that the grid's Z follows
// the light and slabs can be shadowed in order. lightColour may be null when only the matrix is
// wanted.
Core::Matrix ParticleGPUVolumeRenderNode::GetGridMatrix(Core::Vector4* lightColour) const
{
    Core::Matrix grid;
    if (const Core::BaseNode* box = m_boundingBox.GetNode(0))
        grid = box->m_worldMatrix;
    const Core::BaseNode* first = m_lightNode.GetNode(0);
    // A null or unsuitable first node leaves light null, and the volume is then lit in plain
    // white.
    const auto* light = first && first->IsAKindOf(Scenegraph::kLightPrime)
                            ? dynamic_cast<const Scenegraph::LightNode*>(first)
                            : nullptr;
    if (light)
    {
        Core::Matrix rotation = light->m_worldMatrix;
        // Clearing the translation row keeps the light's position out of the grid; only its
        // orientation and any scale are applied.
        rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
        grid = grid * rotation;
        // Brightness scales the three colours and is also passed alone in w: colour (1, 0.5, 0.25)
        // at brightness 2 gives (2, 1, 0.5, 2).
        const float brightness = light->m_brightness.m_currentValue;
        if (lightColour)
            *lightColour = Core::Vector4(light->m_colourR.m_currentValue * brightness,
                                         light->m_colourG.m_currentValue * brightness,
                                         light->m_colourB.m_currentValue * brightness, brightness);
    }
    else if (lightColour)
    {
        *lightColour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    }
    return grid;
}

BaseShader* ParticleGPUVolumeRenderNode::GetShader()
{
    return m_shader ? m_shader : m_builtInShader.Get();
}

void ParticleGPUVolumeRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // An inactive renderer queues no jobs and leaves its shader and frame rate untouched.
    if (!HasActiveFlag())
        return;
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    // BindParameters multiplies the motion blur amount by this rate. A step of 0.02 gives 50, so
    // an amount of 0.5 reaches the effect as 25; a tiny step keeps the last rate.
    if (ctx.m_timeStep > kMinimumTimeStep)
        m_frameRate = 1.0f / ctx.m_timeStep;
    ParticleGPURenderNode::SubmitRenderJobs(ctx, rm);
}

void ParticleGPUVolumeRenderNode::RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx,
                                                 Scenegraph::BaseRenderManager* rm)
{
    // A light under the renderer lights the volume through "Light Node".
    RenderChildrenPlacingLights(ctx, rm);
}

// Makes the indirect-dispatch objects on first use and keeps them. False means this frame's volume
// is skipped, and the next frame tries again.
bool ParticleGPUVolumeRenderNode::EnsureDrawObjects()
{
    if (!m_tileDispatchArguments)
    {
        Core::Ref<D3D11::DrawIndirectArgumentBuffer> arguments =
            Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
            return false;
        // Stored only once Create has succeeded, so a failed buffer is never mistaken for a usable
        // one.
        m_tileDispatchArguments = std::move(arguments);
    }
    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    return m_drawCallGenerator->GetShader() != nullptr;
}

// Runs in both render steps because the built-in effect is shared, and its values may have changed
// between them. The world matrices must already be updated, and m_tileSize must be set before the
// first call.
void ParticleGPUVolumeRenderNode::BindParameters(const RenderContext& ctx, BaseShader& shader,
                                                 ParticleBufferSet& state)
{
    BindStateBuffers(shader, state);

    SetFloat(shader, "PARTICLESIZE", m_particleSize.m_currentValue);
    SetFloat(shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue);
    SetFloat(shader, "SHADOWALPHA", m_shadowAlpha.m_currentValue);
    SetFloat(shader, "SIZERANDOMISATION", 0.0f);
    SetFloat(shader, "ROTATIONRANDOMNESS", m_rotationRandomness.m_currentValue);
    SetFloat(shader, "LUMINANCERANDOMNESS", m_luminanceRandomness.m_currentValue);
    SetUint(shader, "ROTATIONFOLLOWSDIRECTION", m_rotationFollowsDirection);
    SetUint(shader, "NUMPARTICLES", state.m_capacity);
    SetUint(shader, "MAXSAMPLECOUNT", kMaxSampleCount);
    SetFloat(shader, "MOTIONBLURAMOUNT", m_motionBlurAmount.m_currentValue * m_frameRate);
    SetFloat(shader, "VOXELSIZE", VoxelSizeParameter(m_voxelSize.m_currentValue));
    SetFloat(shader, "PARTICLEFOGNEAR", m_fogNearDistance.m_currentValue);
    SetFloat(shader, "PARTICLEFOGDISTANCESCALE", FogDistanceScale(m_fogRange.m_currentValue));
    SetVector(shader, "PARTICLECOLOUR", m_particleColour);
    SetVector(shader, "PARTICLEFOGCOLOUR", m_fogColour);
    SetVector(shader, "PARTICLELIGHTABSORBCOLOUR", m_absorptionColour);
    SetUint(shader, "TILESIZE", m_tileSize);
    SetUint(shader, "GRIDSIZE", m_resolution);
    // Relies on a resolution above zero, which SetResolution keeps.
    SetFloat(shader, "INVGRIDSIZE", 1.0f / static_cast<float>(m_resolution));
    if (D3D11::ShaderParam* dimensions = shader.GetParamBySemantic("GRIDDIMENSIONS"))
        dimensions->Set(m_resolution, m_resolution, m_resolution);
    // A context that jitters its projection for antialiasing jitters the
    // particles' voxels too, so that the frames average the binning away.
    const bool jittering = ctx.m_jitter[0] != 0.0f || ctx.m_jitter[1] != 0.0f;
    SetFloat(shader, "AAJITTERAMOUNT", jittering ? kJitterAmount : 0.0f);
    // The seed follows the frame counter, so successive frames get different offsets; with a
    // jitter amount of 0 it has no offset to scale.
    SetUint(shader, "AAJITTERSEED", ctx.m_frameCounter * kJitterSeedScale);
}

// Builds the volume image for this frame. The context's world matrix, time and step are saved
// first and put back at the end, since later jobs use the same context.
void ParticleGPUVolumeRenderNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    BaseShader* shader = GetShader();
    if (!m_particleState || !shader || !m_particleState->m_positionLife || !ctx.Services())
        return;
    // Drops the previous image before anything below can fail, so a failed setup leaves Render
    // with nothing to copy rather than an old frame.
    ReleaseOutput();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || !EnsureDrawObjects())
        return;
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    const float savedTime = ctx.m_time;
    const float savedStep = ctx.m_timeStep;

    Core::Vector4 lightColour;
    const Core::Matrix grid = GetGridMatrix(&lightColour);
    // The grid becomes the world matrix, so the derived matrices have to be refreshed before the
    // effect is dispatched.
    ctx.m_worldMatrix = grid;
    ctx.UpdateWorldMatrices();
    m_tileSize = kTileSize;
    BindParameters(ctx, *shader, *m_particleState);
    SetVector(*shader, "VOLUMELIGHTCOLOUR", lightColour);

    Scratch scratch;
    // Slabs need the tile lists, so they are skipped when the binning buffers could not be leased.
    if (BinParticles(ctx, *shader, scratch, m_particleState->m_capacity))
        RenderSlabs(ctx, *shader, scratch, grid);
    // Has to come before ReturnScratch, which would otherwise give the finished image back to the
    // cache.
    m_outputTexture = std::move(scratch.output);
    ReturnScratch(scratch);

    ctx.m_worldMatrix = savedWorld;
    ctx.m_time = savedTime;
    ctx.m_timeStep = savedStep;
    ctx.UpdateWorldMatrices();
}

// Sorts particles by tile in three dispatches: count the particles of each tile, turn the counts
// into places in one shared index list, then write each particle's index to its tile's part of
// that list. Returns false, with nothing dispatched, when a lease fails; the caller returns
// whatever was leased.
bool ParticleGPUVolumeRenderNode::BinParticles(RenderContext& ctx, BaseShader& shader, Scratch& scratch,
                                               uint32_t capacity)
{
    D3D11::RenderTargetCache& cache = *RenderCache();
    const uint32_t tiles = m_resolution / kTileSize;
    scratch.tileCounts = cache.LeaseVolumeTexture(tiles, tiles, tiles, Format::R32_Uint, Format::R32_Uint, 1, true);
    scratch.tileOffsetCounts =
        cache.LeaseVolumeTexture(tiles, tiles, tiles, Format::R32G32_Uint, Format::R32G32_Uint, 1, true);
    scratch.particleIndices = cache.LeaseStructuredBuffer(capacity, ShaderStructures::kWordBytes, false, false);
    scratch.counter = cache.LeaseStructuredBuffer(kCounterWords, ShaderStructures::kWordBytes, false, false);
    if (!scratch.tileCounts || !scratch.tileOffsetCounts || !scratch.particleIndices || !scratch.counter)
        return false;

    // Both particle passes use the same group counts, so they visit the same particles and the
    // counts match the indices written.
    const ShaderStructures::ParticleDispatch groups = ParticleDispatchSize(capacity);
    SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
    // Rounded up so that a partial group still covers the last tiles: 12 tiles take 2 groups a
    // side, and 256 take 32.
    const uint32_t tileGroups = (tiles + kTileGroupEdge - 1) / kTileGroupEdge;

    scratch.tileCounts->ClearUAVUint(0);
    SetWritableVolume(shader, "RWTILECOUNTTEXTURE", scratch.tileCounts);
    if (SelectTechnique(shader, "GenerateTilePointParticleCounts"))
    {
        ComputeProfileLabel label("GenerateTileParticleCounts");
        shader.Dispatch(ctx, groups.x, groups.y, groups.z);
    }

    // The running total has to start at zero, or the first tile's indices would not begin at the
    // start of the list.
    scratch.counter->ClearUAVUint(0);
    SetWritable(shader, "RWCOUNTERBUFFER", scratch.counter);
    SetWritableVolume(shader, "RWTILEOFFSETCOUNTTEXTURE", scratch.tileOffsetCounts);
    // X and Y are covered by groups of 8, while Z gets one group for each tile layer.
    if (SelectTechnique(shader, "GenerateTileOffsetCountBuffer"))
        shader.Dispatch(ctx, tileGroups, tileGroups, tiles);
    SetWritable(shader, "RWCOUNTERBUFFER", nullptr);

    // The counts are emptied because the fill pass counts again from zero to place each index
    // inside its tile; the totals it needs are already in the offset texture, and the count
    // texture is still bound.
    scratch.tileCounts->ClearUAVUint(0);
    SetWritable(shader, "RWPARTICLEINDEXBUFFER", scratch.particleIndices);
    if (SelectTechnique(shader, "GenerateTilePointParticleBuffers"))
    {
        ComputeProfileLabel label("GenerateTileParticleBuffers");
        shader.Dispatch(ctx, groups.x, groups.y, groups.z);
    }
    // Unbound from writing because RenderSlabs reads this buffer, and D3D11 does not allow a
    // resource to be bound for reading and writing at once.
    SetWritable(shader, "RWPARTICLEINDEXBUFFER", nullptr);
    SetWritableVolume(shader, "RWTILECOUNTTEXTURE", nullptr);
    return true;
}

// Handles each slab in turn: list its occupied tiles, voxelise the particles of those tiles, then
// draw slices through the voxels into the output. Only one slab of voxels exists at a time, so a
// slab must be drawn before the next one overwrites it.
void ParticleGPUVolumeRenderNode::RenderSlabs(RenderContext& ctx, BaseShader& shader, Scratch& scratch,
                                              const Core::Matrix& grid)
{
    D3D11::RenderTargetCache& cache = *RenderCache();
    D3D11::RenderDevice& device = ctx.Services()->Device();
    const uint32_t tiles = m_resolution / kTileSize;
    const Platform::Gpu::Viewport viewport = device.m_viewport;
    // An empty viewport still gives a target of at least 1 x 1.
    const uint32_t width = std::max(1u, static_cast<uint32_t>(viewport.width));
    const uint32_t height = std::max(1u, static_cast<uint32_t>(viewport.height));
    scratch.output = cache.LeaseRenderTarget(width, height, Format::R8G8B8A8_Unorm, 1);
    scratch.voxelSlab = cache.LeaseVolumeTexture(m_resolution, m_resolution, kTileSize, Format::R8G8B8A8_Unorm,
                                                 Format::R8G8B8A8_Unorm, 1, true);
    scratch.shadowSlice =
        cache.LeaseStructuredBuffer(m_resolution * m_resolution, ShaderStructures::kWordBytes, false, false);
    scratch.sliceTiles = cache.LeaseStructuredBuffer(tiles * tiles, kTileEntryBytes, true, false);
    if (!scratch.output || !scratch.voxelSlab || !scratch.shadowSlice || !scratch.sliceTiles)
        return;
    // Starts from transparent black because the slabs blend into this target one after another.
    scratch.output->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // Done once, outside the loop: clearing it for each slab would lose the shadow cast by the
    // slabs nearer the light.
    scratch.shadowSlice->ClearUAVUint(kFullLight);

    // Slices face the axis the camera looks along most; along the grid's Z
    // a slab holds eight, one per voxel layer, else one per voxel column.
    Core::Matrix inverseGrid;
    inverseGrid.Invert(grid, false);
    Core::Vector3 forward = CameraForward(ctx);
    Core::Vector3 direction;
    // The camera direction is taken into grid space, because slices and slabs are laid out along
    // the grid's own axes.
    Core::Vector3TransformNormal(direction, forward, inverseGrid);
    const uint32_t axis = SliceAxis(direction);
    const uint32_t slices = axis == 2 ? kTileSize : m_resolution;
    // Looking along Z gives 8 slices, so 48 vertices and 16 triangles; at resolution 128 the other
    // two axes give 128 slices, so 768 vertices and 256 triangles for each slab.
    m_sliceGeometry->m_vertexCount = slices * kVerticesPerSlice;
    m_sliceGeometry->m_primitiveCount = slices * 2;
    SetUint(shader, "SLICEAXIS", axis);
    SetUint(shader, "NUMSLICES", slices);
    SetReadable(shader, "SLICETILEBUFFER", scratch.sliceTiles);
    SetWritableVolume(shader, "RWTILEOFFSETCOUNTTEXTURE", scratch.tileOffsetCounts);
    SetReadable(shader, "PARTICLEINDEXBUFFER", scratch.particleIndices);
    SetWritable(shader, "RWSHADOWSLICEBUFFER", scratch.shadowSlice);

    // Slabs go in increasing Z, along the light. Looking along +Z they come
    // front to back and are composited under what is already there (the
    // reverse technique); looking along -Z back to front, over it. Within
    // a slab the slices follow the same order.
    const float along[3] = {direction.x, direction.y, direction.z};
    const bool reverseTechnique = direction.z > 0.0f;
    // For axis 2 both tests look at z, so this is false. For a direction of (0.9, 0, -0.3) the
    // axis is 0, the normal technique is used, and positive x differs from it, so the slices are
    // reversed to run back to front like the slabs.
    const bool reverseSlices = (along[axis] > 0.0f) != reverseTechnique;
    const uint32_t tileGroups = (tiles + kTileGroupEdge - 1) / kTileGroupEdge;
    ComputeProfileLabel label("RenderSlices");
    for (uint32_t slab = 0; slab < tiles; ++slab)
    {
        SetUint(shader, "CURRENTSLICE", slab);
        // The list is filled by appending, so its count has to return to zero or tiles of the
        // previous slab would be counted again.
        scratch.sliceTiles->ResetCounter();
        SetWritable(shader, "RWSLICETILEBUFFER", scratch.sliceTiles);
        // Empties the voxels of the tiles it does not list.
        SetWritableVolume(shader, "RWVOXELSLABTEXTURE", scratch.voxelSlab);
        if (SelectTechnique(shader, "GenerateActiveTiles"))
            shader.Dispatch(ctx, tileGroups, tileGroups, 1);
        // Writing must end before the list is bound for reading below.
        SetWritable(shader, "RWSLICETILEBUFFER", nullptr);

        // The dispatch size is taken from the list's counter on the GPU, so voxel work follows the
        // number of occupied tiles without a read-back to the CPU.
        m_drawCallGenerator->GenerateDispatchFromCounter(m_tileDispatchArguments.Get(), scratch.sliceTiles, 1,
                                                         tiles * tiles);
        SetReadable(shader, "SLICETILEBUFFER", scratch.sliceTiles);
        SetWritableVolume(shader, "RWVOXELSLABTEXTURE", scratch.voxelSlab);
        if (SelectTechnique(shader, "RenderPointParticlesToTile"))
            shader.DispatchIndirect(ctx, *m_tileDispatchArguments);
        // Released from writing so the slice draw can sample the same texture.
        SetWritableVolume(shader, "RWVOXELSLABTEXTURE", nullptr);

        SetUint(shader, "REVERSESLICES", reverseSlices ? 1u : 0u);
        // Without the technique this slab adds nothing to the image; the voxel texture has not
        // been bound for reading yet, so there is nothing to undo.
        if (!SelectTechnique(shader, reverseTechnique ? "RenderColourTilesReverse" : "RenderColourTiles"))
            continue;
        SetReadableVolume(shader, "VOXELSLABTEXTURE", scratch.voxelSlab);
        D3D11::RenderTarget* targets[1] = {scratch.output};
        // If the push fails the draw is left out, and the texture is still unbound below.
        if (device.m_renderTargetStack.Push(targets, 1, nullptr, false))
        {
            Platform::Gpu::Viewport outputViewport;
            outputViewport.width = static_cast<float>(width);
            outputViewport.height = static_cast<float>(height);
            outputViewport.minDepth = 0.0f;
            outputViewport.maxDepth = 1.0f;
            device.m_renderTargetStack.SetViewport(outputViewport);
            (void)m_sliceGeometry->Draw(ctx, &shader);
            device.m_renderTargetStack.Pop();
        }
        // The next slab writes to this texture, so its read binding ends with the draw.
        SetReadableVolume(shader, "VOXELSLABTEXTURE", nullptr);
    }
    SetWritable(shader, "RWSHADOWSLICEBUFFER", nullptr);
    SetWritableVolume(shader, "RWTILEOFFSETCOUNTTEXTURE", nullptr);
    SetReadable(shader, "PARTICLEINDEXBUFFER", nullptr);
    SetReadable(shader, "SLICETILEBUFFER", nullptr);
    // Puts back the viewport read at the start, as the loop sets one of the output's size.
    device.m_viewport = viewport;
}

// Empties each lease whether or not it was filled, so it also serves a step that stopped halfway.
// By then the output has been moved out.
void ParticleGPUVolumeRenderNode::ReturnScratch(Scratch& scratch)
{
    for (D3D11::VolumeTextureLease* volume : {&scratch.tileCounts, &scratch.tileOffsetCounts, &scratch.voxelSlab})
        volume->Reset();
    for (D3D11::StructuredBufferLease* buffer :
         {&scratch.particleIndices, &scratch.counter, &scratch.shadowSlice, &scratch.sliceTiles})
        buffer->Reset();
    scratch.output.Reset();
}

void ParticleGPUVolumeRenderNode::ReleaseOutput()
{
    m_outputTexture.Reset();
}

// The image is dropped along with the particle state, so no volume from before the reset can be
// copied to the scene.
void ParticleGPUVolumeRenderNode::ResetState()
{
    ParticleGPURenderNode::ResetState();
    ReleaseOutput();
}

// Copies the finished volume image over the scene, in the main pass only. It does nothing without
// an image from PostLightingRender or without a scene target.
void ParticleGPUVolumeRenderNode::Render(RenderContext& ctx, int32_t passId)
{
    RenderServices* services = ctx.Services();
    if (passId != kMainPass)
        return;
    BaseShader* shader = GetShader();
    D3D11::RenderTarget* scene =
        services ? services->TargetStack().GetRenderTarget(0) : nullptr;
    if (!m_particleState || !shader || !m_particleState->m_positionLife || !scene || !m_outputTexture)
        return;
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    // Uses the bounding box's matrix, or the renderer's own when no box is connected; the light's
    // rotation is not applied because the volume is already an image.
    if (const Core::BaseNode* box = m_boundingBox.GetNode(0))
        ctx.m_worldMatrix = box->m_worldMatrix;
    else
        ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // Loaded again for this step, with the world matrices just updated.
    BindParameters(ctx, *shader, *m_particleState);
    SetTargetReadable(*shader, "BACKBUFFERTEXTURE", scene);
    SetTargetReadable(*shader, "OUTPUTTEXTURE", m_outputTexture);
    if (SelectTechnique(*shader, "CopyToScreen"))
        (void)m_screenQuad->Draw(ctx, shader);
    // Both textures are released after the draw, since the output goes back to the cache and the
    // scene target goes on being drawn to.
    SetTargetReadable(*shader, "OUTPUTTEXTURE", nullptr);
    SetTargetReadable(*shader, "BACKBUFFERTEXTURE", nullptr);
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd
