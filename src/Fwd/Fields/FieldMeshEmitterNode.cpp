/*
 * Draws the linked objects into a voxel volume or generates their signed distance volume, then
 * runs a field pass that reads it into the target. Each Emit method asks BeginEmission for the
 * effect, GenerateVoxels for the bound volume, and Draw2D or Draw3D for the pass, which ends by
 * unbinding what was read. The volume is a lease held by the Emit method, so it must outlive the
 * draw and be off the effect before the lease ends. The effect, the blend mode and the filled flag
 * are shared state on the node. Voxelisation borrows the render context and the render manager and
 * puts their state back before returning.
 */
#include "Fwd/Fields/FieldMeshEmitterNode.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldSlots.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/Device.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldMeshEmitterShader;
extern const size_t kFieldMeshEmitterShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// The render manager's blend table whose alpha adds: the field-blend table.
constexpr int32_t kMeshEmitterBlendTable = 0;
// Upper end of the clamp in SetShaderParameters: a mode of 14 reads entry 11, and a negative one
// reads entry 0.
constexpr int32_t kMeshEmitterLastBlendMode = 11;
// The rasteriser only provides coverage for the voxel writes; more samples
// catch thinner triangles. Devices that offer fewer get the most they have.
constexpr uint32_t kVoxelCoverageSamples[] = {8u, 4u, 1u};

// What voxelisation changes on the context and the manager, put back on
// every path out of it.
class SavedVoxelisationState
{
public:
    // Copies the state before Voxelise changes it, so the object has to be constructed ahead of
    // the first write to the context or the manager.
    SavedVoxelisationState(RenderContext& ctx, RenderManager& manager)
        : m_ctx(ctx), m_manager(manager), m_viewSet(ctx.m_viewSet), m_world(ctx.m_worldMatrix), m_view(ctx.m_view),
          m_projection(ctx.m_projection), m_camera(ctx.m_camera), m_voxelTarget(ctx.m_voxelTarget),
          m_voxelising(ctx.m_voxelising), m_wireframe(manager.m_viewModeFlag), m_lighting(manager.m_lightingEnabled)
    {
    }
    // The matrices are written back before the two Update calls, because those recompute from
    // them. The deform context is reset rather than restored, so no deformation from the drawn
    // objects carries over.
    ~SavedVoxelisationState()
    {
        m_manager.m_viewModeFlag = m_wireframe;
        m_manager.m_lightingEnabled = m_lighting;
        m_ctx.m_camera = m_camera;
        m_ctx.m_voxelTarget = m_voxelTarget;
        m_ctx.m_voxelising = m_voxelising;
        m_ctx.m_objectDeformContext.Reset();
        m_ctx.m_worldMatrix = m_world;
        m_ctx.m_view = m_view;
        m_ctx.m_projection = m_projection;
        m_ctx.UpdateWorldMatrices();
        m_ctx.UpdateViewProjection();
        m_ctx.m_viewSet.CopyFrom(m_viewSet);
    }
    SavedVoxelisationState(const SavedVoxelisationState&) = delete;
    SavedVoxelisationState& operator=(const SavedVoxelisationState&) = delete;

    // The lighting flag as it was on entry, still readable after the manager's own flag has been
    // overwritten.
    bool Lighting() const { return m_lighting; }

private:
    RenderContext& m_ctx;
    RenderManager& m_manager;
    CameraViewSet m_viewSet;
    Core::Matrix m_world;
    Core::Matrix m_view;
    Core::Matrix m_projection;
    Scenegraph::BaseCameraNode* m_camera;
    D3D11::VolumeTexture* m_voxelTarget;
    int32_t m_voxelising;
    bool m_wireframe;
    bool m_lighting;
};

// The box's z from -1..1 to depth 0..1; x and y stay.
Core::Matrix VoxelBoxProjection()
{
    // Vectors are rows here, so m[3][2] is the z offset: z' = 0.5 * z + 0.5, which takes -1 to 0,
    // 0 to 0.5 and 1 to 1.
    Core::Matrix projection;
    projection.SetIdentity();
    projection.m[2][2] = 0.5f;
    projection.m[3][2] = 0.5f;
    return projection;
}

// Walks the sample counts from high to low and returns the first target the cache can supply. An
// unsupported count and a failed lease both move on to the next one; an empty lease means that
// even a single sample failed.
D3D11::RenderTargetLease LeaseCoverageTarget(D3D11::RenderTargetCache& cache, uint32_t side)
{
    Platform::Gpu::Device* device = D3D11::GpuDevice();
    for (uint32_t samples : kVoxelCoverageSamples)
    {
        // One sample needs no query, so it starts at one quality level. The higher counts start at
        // 0 and are skipped unless the device reports support, which also covers having no device.
        uint32_t levels = samples == 1 ? 1u : 0u;
        if (samples > 1 && device)
            device->CheckMultisampleQualityLevels(Format::R8G8B8A8_Unorm, samples, &levels);
        if (levels == 0)
            continue;
        if (D3D11::RenderTargetLease target = cache.LeaseRenderTarget(side, side, Format::R8G8B8A8_Unorm, samples))
            return target;
    }
    return {};
}

// One viewport for each axis a triangle may be projected along: x onto
// (depth x height), y onto (width x depth), z onto (width x height).
void SetVoxelAxisViewports(uint32_t rx, uint32_t ry, uint32_t rz)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    // For a 64 x 32 x 16 volume the viewports are 16 x 32, 64 x 16 and 64 x 32. All start at the
    // corner of the same square target, whose side of 64 is the largest of the three sizes.
    const float x = float(rx), y = float(ry), z = float(rz);
    const Platform::Gpu::Viewport viewports[3] = {
        {0.0f, 0.0f, z, y, 0.0f, 0.0f}, {0.0f, 0.0f, x, z, 0.0f, 0.0f}, {0.0f, 0.0f, x, y, 0.0f, 0.0f}};
    context->RSSetViewports(3, viewports);
    // Each viewport is scissored to itself, not to the first one only.
    const Platform::Gpu::ScissorRect scissors[3] = {
        {0, 0, int32_t(rz), int32_t(ry)}, {0, 0, int32_t(rx), int32_t(rz)}, {0, 0, int32_t(rx), int32_t(ry)}};
    context->RSSetScissorRects(3, scissors);
}

// Size of one cell in 0..1 texture coordinates, such as 1/64 = 0.015625 for 64 cells. The sizes
// must not be zero.
Core::Vector3 InverseSize(uint32_t width, uint32_t height, uint32_t depth)
{
    return Core::Vector3(1.0f / float(width), 1.0f / float(height), 1.0f / float(depth));
}

} // namespace

// Only the default effect is fetched here. m_activeShader stays null until GenerateVoxels or
// BeginEmission falls back to the default, so an effect assigned before then wins.
FieldMeshEmitterNode::FieldMeshEmitterNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldMeshEmitterShader,
                                                           EmbeddedEffectBlob::kFieldMeshEmitterShaderSize))
{
    m_colourRampInput.AddAllowedNodeType(ColourRampNode::m_nodeTypeId);
    m_objectBoundsInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

FieldMeshEmitterNode::~FieldMeshEmitterNode()
{
    // m_activeShader is a plain pointer that may alias the default effect, so it is cleared before
    // the reference behind it goes.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    // Geometry bindings are dropped while the effect still exists; after the Reset below this node
    // no longer keeps it alive.
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

// This node's inputs come first, and the base class gets the rest of the array with the capacity
// reduced to match. GetEnvelopes uses the opposite order, base first.
int32_t FieldMeshEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input :
         {static_cast<Core::NodeInput*>(&m_objectInput), static_cast<Core::NodeInput*>(&m_colourRampInput),
          static_cast<Core::NodeInput*>(&m_objectBoundsInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + FieldEmitterNode::GetInputs(out + count, capacity - count);
}

int32_t FieldMeshEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_amount, &m_threshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Looks at the first link only. A linked object that is not a Scenegraph::Node falls back to this
// node's own matrix, just like an empty input.
Core::Matrix FieldMeshEmitterNode::VoxelBox() const
{
    if (m_objectBoundsInput.GetNumNodes() > 0)
        if (const auto* bounds = dynamic_cast<const Scenegraph::Node*>(m_objectBoundsInput.GetNode(0)))
            return bounds->m_worldMatrix;
    return m_worldMatrix;
}

void FieldMeshEmitterNode::SetShaderParameters(RenderContext& ctx)
{
    BaseShader* shader = m_activeShader;
    // Without an effect there is nothing to set. GenerateVoxels has already chosen one by the time
    // it calls this.
    if (!shader)
        return;
    SetFloat(*shader, "AMOUNT", m_amount.m_currentValue);
    shader->SetParam("MESHCOLOUR", Core::Vector4(m_meshColour[0], m_meshColour[1], m_meshColour[2], m_meshColour[3]));
    SetInt(*shader, "USEMESHCOLOURS", m_useMeshColours);
    SetFloat(*shader, "CURRENTTIME", ctx.m_time);

    // The first ramp that is of the right kind and live ends the search, even when it has no
    // texture; in that case the flag below becomes 0 and later ramps are not tried.
    D3D11::Texture* ramp = nullptr;
    for (int32_t i = 0; i < m_colourRampInput.GetNumNodes(); ++i)
    {
        auto* node = AsKind<ColourRampNode>(m_colourRampInput.GetNode(i));
        if (!node || !IsFieldNodeLive(*node, ctx))
            continue;
        // The texture is brought up to date before its pointer is taken, as the update may replace
        // it.
        node->UpdateRampTextures();
        ramp = node->m_rampTexture.Get();
        break;
    }
    SetInt(*shader, "USECOLOURRAMP", ramp ? 1 : 0);
    SetTexture(*shader, "COLOURRAMPTEXTURE", ramp);
    if (ctx.m_renderManager)
        shader->SetParamByName("CurrentBlendState",
                               ctx.m_renderManager->GetBlendState(
                                   kMeshEmitterBlendTable, std::clamp(m_blendMode, 0, kMeshEmitterLastBlendMode)));
}

// ---- Volumes -------------------------------------------------------------------------

D3D11::VolumeTextureLease FieldMeshEmitterNode::GenerateVoxels(RenderContext& ctx, RenderManager* renderManager,
                                                               uint32_t rx, uint32_t ry, uint32_t rz, bool distance)
{
    // This method is public and can run without BeginEmission, so it makes the same fallback to
    // the default effect.
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    if (!shader || !HasObjects())
        return {};
    const Core::Matrix box = VoxelBox();
    // A set resolution replaces all three sizes, even for a 2D field: 1920 x 1080 x 1 with a
    // setting of 128 becomes 128 x 128 x 128. A setting of 1000 is cut to 512.
    if (m_voxelResolution > 0)
        rx = ry = rz = uint32_t(std::min(m_voxelResolution, kMaxVoxelResolution));
    // Zero sizes stop here, before InverseSize would divide by them.
    if (rx == 0 || ry == 0 || rz == 0)
        return {};

    D3D11::VolumeTextureLease volume;
    // Filled emission and level sets need to know inside from outside, which the signed distances
    // give; plain emission needs only the voxels the surfaces touch. Each kind has its own shader
    // slot, and the caller must select a technique that reads the same one.
    if (m_filled != 0 || distance)
    {
        volume = GenerateDistanceVolume(ctx, box, rx, ry, rz);
        SetReadableVolume(*shader, "SDFVOXELBUFFER", volume);
    }
    else
    {
        ComputeProfileLabel label("FieldGenerateEmitMesh3D", this);
        // Voxelising draws through the manager, so without one the volume stays empty and the
        // caller emits nothing.
        if (renderManager)
            volume = Voxelise(ctx, *renderManager, box, rx, ry, rz);
        SetReadableVolume(*shader, "VOXELBUFFER", volume);
    }

    SetShaderParameters(ctx);
    // Row vectors pass through the left matrix first: from the field's box to the world, then into
    // the voxel box. Without a bounds node both boxes are the same and the product is the
    // identity; with one, the field samples only where the two overlap.
    Core::Matrix inverseBox;
    inverseBox.Invert(box, false);
    shader->SetMatrixParam("FIELDTOVOXELTRANSFORM", m_worldMatrix * inverseBox);
    // These are the sizes after the override above, so they describe the voxel volume and can
    // differ from the field's grid.
    shader->SetParam("VOXELRESOLUTION", Core::Vector3(float(rx), float(ry), float(rz)));
    shader->SetParam("INVVOXELRESOLUTION", InverseSize(rx, ry, rz));
    return volume;
}

D3D11::VolumeTextureLease FieldMeshEmitterNode::GenerateDistanceVolume(RenderContext& ctx, const Core::Matrix& box,
                                                                       uint32_t rx, uint32_t ry, uint32_t rz)
{
    ObjectGeometryDesc geometry;
    // No usable geometry among the links gives an empty lease, which the Emit methods take as
    // nothing to emit.
    if (!m_objectInput.ResolveAnyGeometry(geometry, ctx, true))
        return {};
    ObjectDistanceField field;
    // Built from the same box that GenerateVoxels inverts for the shader, so distances are looked
    // up where they were generated.
    const Core::Matrix volumeToWorld = MiddleSliceTransform(box, rz);
    if (!m_distanceFieldGenerator.Generate(field, geometry, ctx, rx, ry, rz, true, &volumeToWorld, false, false))
        return {};
    // Only the distances are read; the other volumes go back with `field`.
    D3D11::VolumeTextureLease distance = std::move(field.m_distance);
    return distance;
}

D3D11::VolumeTextureLease FieldMeshEmitterNode::Voxelise(RenderContext& ctx, RenderManager& renderManager,
                                                         const Core::Matrix& box, uint32_t rx, uint32_t ry,
                                                         uint32_t rz)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return {};
    // One unsigned 32-bit value per voxel, with coverage in the top byte and a colour byte in each
    // of the lower three. Full coverage with pure red is 0xFF0000FF.
    D3D11::VolumeTextureLease volume = cache->LeaseVolumeTexture(rx, ry, rz, Format::R32_Uint, Format::R32_Uint, 1, true);
    if (!volume)
        return {};
    // A leased texture may hold an earlier user's contents. Zero means no coverage, so voxels that
    // no triangle writes read as empty.
    volume->ClearUAVUint(0);

    bool drawn = false;
    {
        // The inner block ends this object's life before the volume is returned, so the caller
        // gets its context back on success and on failure alike.
        const SavedVoxelisationState saved(ctx, renderManager);
        ctx.m_viewSet.m_viewCount = 0;
        // The inverse of the box acts as the view matrix: a world point inside the box lands in
        // -1..1 on each axis. For a box scaled by 2 around the origin, world x = 2 becomes 1 and x
        // = -1 becomes -0.5.
        ctx.m_view.Invert(box, false);
        ctx.m_projection = VoxelBoxProjection();
        ctx.UpdateViewProjection();
        ctx.m_worldMatrix.SetIdentity();
        ctx.UpdateWorldMatrices();

        ComputeProfileLabel label("GenerateFieldMeshVoxels", this);
        // A square as wide as the largest size holds the viewport of each projection axis.
        D3D11::RenderTargetLease coverage = LeaseCoverageTarget(*cache, std::max({rx, ry, rz}));
        D3D11::RenderTarget* const targets[1] = {coverage};
        D3D11::RenderTargetStack& stack = services->TargetStack();
        // If the target is missing or cannot be pushed, nothing is drawn, the stack is not popped
        // and the result is an empty lease.
        if (coverage && stack.Push(targets, 1, nullptr, false))
        {
            coverage->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            // Set after the push, so the push cannot replace these viewports with its own.
            SetVoxelAxisViewports(rx, ry, rz);
            // A borrowed pointer: the lease stays with this method, and the saved state removes
            // the pointer from the context before the lease is handed out.
            ctx.m_voxelTarget = volume;
            ctx.m_voxelising = 1;
            ctx.m_camera = nullptr;
            renderManager.m_viewModeFlag = m_wireframe != 0;
            // The node can switch lighting off for its objects but cannot switch it on when the
            // manager had it off.
            renderManager.m_lightingEnabled = saved.Lighting() && m_objectLighting != 0;
            drawn = DrawObjects(ctx, renderManager);
            (void)stack.Pop();
        }
    }
    // Dropping the volume here tells the caller apart from one that was drawn into but has no
    // covered voxels.
    if (!drawn)
        return {};
    return volume;
}

// Returns true once a live node has been submitted, whether or not its triangles reach the box. A
// live object outside the box therefore yields a zeroed volume, not an empty lease.
bool FieldMeshEmitterNode::DrawObjects(RenderContext& ctx, RenderManager& renderManager)
{
    const int32_t pass = m_wireframe != 0 ? kVoxelWireframePass : kVoxelPass;
    bool drawn = false;
    for (int32_t i = 0; i < m_objectInput.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_objectInput.GetNode(i));
        if (!node || !IsFieldNodeLive(*node, ctx))
            continue;
        // Reset for each node, so a matrix left in the context by the previous one does not move
        // the next.
        ctx.m_worldMatrix.SetIdentity();
        ctx.UpdateWorldMatrices();
        renderManager.RenderElementsOfNode(ctx, node, pass, true, true);
        drawn = true;
    }
    return drawn;
}

// ---- Emission ------------------------------------------------------------------------

BaseShader* FieldMeshEmitterNode::BeginEmission()
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    if (!m_activeShader || !m_quadGeometry || EmittedOnce())
        return nullptr;
    return m_activeShader;
}

// The leased volumes go back for reuse when the Emit method returns, so the effect must not keep
// pointing at them.
void FieldMeshEmitterNode::UnbindVolumes(BaseShader& shader)
{
    SetReadableVolume(shader, "VOXELBUFFER", nullptr);
    SetReadableVolume(shader, "SDFVOXELBUFFER", nullptr);
    SetTexture(shader, "COLOURRAMPTEXTURE", nullptr);
}

void FieldMeshEmitterNode::Draw2D(RenderContext& ctx, BaseShader& shader, const char* technique,
                                  D3D11::RenderTarget* target)
{
    if (SelectTechnique(shader, technique))
    {
        // Voxelise has put the caller's world matrix back, so the node's own is set again for the
        // quad.
        ctx.m_worldMatrix = m_worldMatrix;
        ctx.UpdateWorldMatrices();
        shader.SetMatrixParam("WORLD", ctx.m_worldMatrix);
        if (PushAffectorTarget(target, target->m_desc.width, target->m_desc.height))
        {
            (void)m_quadGeometry->Draw(ctx, &shader);
            PopAffectorTarget();
        }
        // Counted whenever the technique exists; an effect without it leaves the count unchanged.
        ++m_emitCount;
    }
    UnbindVolumes(shader);
}

void FieldMeshEmitterNode::Draw3D(RenderContext& ctx, BaseShader& shader, const char* technique,
                                  D3D11::VolumeTexture* volume)
{
    const auto& desc = volume->m_desc;
    if (SelectTechnique(shader, technique))
    {
        ComputeProfileLabel label("FieldEmitMesh3D", this);
        // Refers to the target's grid, not the voxel volume's: a field of 128 read from 64 voxels
        // has 1/128 here and 1/64 in INVVOXELRESOLUTION.
        shader.SetParam("INVGRIDSIZE", InverseSize(desc.width, desc.height, desc.depth));
        SetFloat(shader, "DISTANCETHRESHOLD", m_threshold.m_currentValue);
        ctx.m_worldMatrix = m_worldMatrix;
        ctx.UpdateWorldMatrices();
        shader.SetMatrixParam("WORLD", ctx.m_worldMatrix);
        (void)DrawVolumeSlices(ctx, m_quadGeometry.Get(), &shader, volume->m_renderTarget.Get(), desc.width,
                               desc.height, desc.depth);
        ++m_emitCount;
    }
    UnbindVolumes(shader);
}

void FieldMeshEmitterNode::Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease&)
{
    BaseShader* shader = BeginEmission();
    if (!shader || !colour)
        return;
    const auto& desc = colour->m_desc;
    // A 2D field is treated as a volume one slice deep, unless the voxel resolution overrides the
    // depth as well.
    D3D11::VolumeTextureLease voxels = GenerateVoxels(ctx, ctx.m_renderManager, desc.width, desc.height, 1, false);
    if (!voxels)
        return;
    // Colours are written only to a four-channel half-float target; any other format gets 0.
    SetInt(*shader, "OUTPUTCOLOURS", desc.format == Format::R16G16B16A16_Float ? 1 : 0);
    // Reads the same flag that GenerateVoxels used to pick the volume, so technique and bound
    // buffer match.
    Draw2D(ctx, *shader, m_filled != 0 ? "EmitMeshFilled2D" : "EmitMesh2D", colour);
}

void FieldMeshEmitterNode::Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease&)
{
    BaseShader* shader = BeginEmission();
    // The slices are drawn through the volume's render target, so a volume without one cannot be
    // filled.
    if (!shader || !colour || !colour->m_renderTarget)
        return;
    const auto& desc = colour->m_desc;
    D3D11::VolumeTextureLease voxels =
        GenerateVoxels(ctx, ctx.m_renderManager, desc.width, desc.height, desc.depth, false);
    if (!voxels)
        return;
    SetInt(*shader, "OUTPUTCOLOURS", desc.format == Format::R16G16B16A16_Float ? 1 : 0);
    Draw3D(ctx, *shader, m_filled != 0 ? "EmitMeshFilled3D" : "EmitMesh3D", colour);
}

void FieldMeshEmitterNode::EmitLevelSet2D(RenderContext& ctx, D3D11::RenderTargetLease& levelSet,
                                          D3D11::RenderTargetLease&)
{
    BaseShader* shader = BeginEmission();
    if (!shader)
        return;
    // A level set is always written from distances; the flag stays set
    // until the document side writes it again.
    m_filled = 1;
    if (!levelSet)
        return;
    const auto& desc = levelSet->m_desc;
    // Passing true selects the distance path regardless of the filled flag.
    D3D11::VolumeTextureLease distances = GenerateVoxels(ctx, ctx.m_renderManager, desc.width, desc.height, 1, true);
    if (!distances)
        return;
    Draw2D(ctx, *shader, "EmitMeshLevelSet2D", levelSet);
}

void FieldMeshEmitterNode::EmitLevelSet3D(RenderContext& ctx, D3D11::VolumeTextureLease& levelSet,
                                          D3D11::VolumeTextureLease&)
{
    BaseShader* shader = BeginEmission();
    if (!shader || !levelSet || !levelSet->m_renderTarget)
        return;
    const auto& desc = levelSet->m_desc;
    D3D11::VolumeTextureLease distances =
        GenerateVoxels(ctx, ctx.m_renderManager, desc.width, desc.height, desc.depth, true);
    if (!distances)
        return;
    // The threshold set in Draw3D applies to this pass too, as it shares that method with Emit3D.
    Draw3D(ctx, *shader, "EmitMeshLevelSet3D", levelSet);
}

} // namespace Halvenmark::Fwd
