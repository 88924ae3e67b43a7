/*
 * Warps an image or a volume with a grid of positions that persists between frames and is pushed
 * along by the velocities of linked fields. A call creates the grid when there is none, applies
 * each source field, dampens the result, turns the positions into offsets and redraws the input
 * through them. Every pass reads one texture and draws into a freshly leased one, which replaces
 * the old one only if the draw succeeded. A node holds either a 2D map or a 3D volume, and
 * switching between images and volumes restarts the simulation.
 */
#include "Fwd/Fields/FieldPositionBasedDeformerNode.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldPositionBasedDeformerShader;
extern const size_t kFieldPositionBasedDeformerShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// The quad is shared through the render services under this key, so nodes of this type need not
// each build their own.
constexpr const char* kPositionDeformerQuadKey = "FieldPositionBasedDeformerNode/quadGeometry";
// A 2D position fits in two channels. The volume needs three, and since DXGI has no three-channel
// 16-bit float format it uses four.
constexpr Format kPositionMapFormat = Format::R16G16_Float;
constexpr Format kPositionVolumeFormat = Format::R16G16B16A16_Float;
// The image is redrawn with the whole warp; the volume pass has no blend.
constexpr float kPositionWarpBlend = 1.0f;

// Listed in the order the passes run. ShaderWith checks the whole list before the first pass, so a
// name used by a pass has to be present here too.
constexpr const char* kPositionTechniques2D[5] = {"GenerateInitialPositions2D", "ApplyVelocities2D",
                                                  "DampenPositions2D", "GenerateOffsets2D", "ApplyDeformer2D"};
constexpr const char* kPositionTechniques3D[5] = {"GenerateInitialPositions3D", "ApplyVelocities3D",
                                                  "DampenPositions3D", "GenerateOffsets3D", "ApplyDeformer3D"};

// Sets the context's world matrix for the life of the object and puts the
// saved one back after.
class DeformerWorldScope
{
public:
    DeformerWorldScope(RenderContext& ctx, const Core::Matrix& world) : m_ctx(ctx), m_saved(ctx.m_worldMatrix)
    {
        m_ctx.m_worldMatrix = world;
        // The derived matrices must be refreshed with the world matrix, because BindStepParameters
        // reads the inverse world from the context.
        m_ctx.UpdateWorldMatrices();
    }
    ~DeformerWorldScope()
    {
        // Runs on each way out of the deform methods, including the early returns after a failed
        // pass.
        m_ctx.m_worldMatrix = m_saved;
        m_ctx.UpdateWorldMatrices();
    }
    // A copy would put the saved matrix back a second time, possibly over a newer one.
    DeformerWorldScope(const DeformerWorldScope&) = delete;
    DeformerWorldScope& operator=(const DeformerWorldScope&) = delete;

private:
    RenderContext& m_ctx;
    Core::Matrix m_saved;
};

// One full-grid pass into a fresh target of the size and format; empty
// when the cache gives none or the pass did not draw.
D3D11::RenderTargetLease DrawPositionPass2D(RenderContext& ctx, BaseShader& shader, BaseGeometry& quad,
                                            const char* technique, uint32_t width, uint32_t height, Format format)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    D3D11::RenderTargetLease target = cache ? cache->LeaseRenderTarget(width, height, format, 1)
                                            : D3D11::RenderTargetLease();
    // The push is tested last, so a failure in an earlier condition leaves no target on the stack
    // that would need a pop.
    if (!target || !SelectTechnique(shader, technique) || !PushAffectorTarget(target, width, height))
        return {};
    const bool drawn = quad.Draw(ctx, &shader);
    // Popped before the result is looked at, so push and pop stay paired when the draw fails.
    PopAffectorTarget();
    // A leased target holds unspecified content until it is drawn, so it is given up and the
    // caller sees an empty lease.
    if (!drawn)
        target.Reset();
    return target;
}

// The same for a volume, drawn slice by slice.
D3D11::VolumeTextureLease DrawPositionPass3D(RenderContext& ctx, BaseShader& shader, BaseGeometry& quad,
                                             const char* technique, uint32_t width, uint32_t height,
                                             uint32_t depth, Format format)
{
    D3D11::VolumeTextureLease volume = LeaseSliceVolume(RenderCache(ctx), width, height, depth, format);
    // DrawVolumeSlices receives the render target itself, so there is no push or pop here. Any
    // failure returns an empty lease, as in the 2D pass.
    if (!volume || !SelectTechnique(shader, technique) ||
        !DrawVolumeSlices(ctx, &quad, &shader, volume->m_renderTarget.Get(), width, height, depth))
        return {};
    return volume;
}

float InverseSide(uint32_t side)
{
    // A side of 0 counts as 1 and gives 1.0, which avoids a division by zero; 128 gives 0.0078125.
    return 1.0f / float(std::max(side, 1u));
}

uint32_t GridSide(int32_t requested, uint32_t fallback)
{
    // Zero or a negative setting means the size of the input: 0 with a 512 wide image gives 512,
    // while 64 gives 64.
    return requested > 0 ? uint32_t(requested) : fallback;
}

} // namespace

FieldPositionBasedDeformerNode::FieldPositionBasedDeformerNode()
{
    m_sourceFieldInput.AddAllowedNodeType(FieldNode::m_nodeTypeId);
    // Without a GPU device or render services the quad stays empty. ShaderWith then returns null
    // and the deform methods leave their input as it is.
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_quadGeometry = services->Shared<BaseGeometry>(kPositionDeformerQuadKey,
                                                        [] { return CreateQuadGeometry(false, false, false); });
}

FieldPositionBasedDeformerNode::~FieldPositionBasedDeformerNode()
{
    m_positionMap.Reset();
    m_positionVolume.Reset();
    // Bindings are cleared while the shader and quad are still held, and the borrowed shader
    // pointer is nulled before its owner lets go.
    if (m_quadGeometry || m_sharedShader)
        BaseGeometry::UnbindAll();
    m_currentShader = nullptr;
    m_sharedShader.Reset();
    m_quadGeometry.Reset();
}

void FieldPositionBasedDeformerNode::ResetState()
{
    BaseObjectDeformerNode::ResetState();
    // Dropping the grids is what restarts the warp: the next deform call finds none and draws the
    // initial positions again.
    m_positionMap.Reset();
    m_positionVolume.Reset();
}

int32_t FieldPositionBasedDeformerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sourceFieldInput);
    return count + BaseObjectDeformerNode::GetInputs(out + count, capacity - count);
}

int32_t FieldPositionBasedDeformerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseObjectDeformerNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_simulationSpeed, &m_velocityScale, &m_displacementScale, &m_velocityDampening, &m_brightness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

template <size_t N>
BaseShader* FieldPositionBasedDeformerNode::ShaderWith(const char* const (&techniques)[N])
{
    // The built-in effect is fetched on first use and kept. If that fails, the pointer stays null
    // and the next call tries again.
    if (!m_currentShader)
    {
        if (!m_sharedShader)
            m_sharedShader = RenderServices::CurrentBuiltInEffect(
                kShaderName, EmbeddedEffectBlob::kFieldPositionBasedDeformerShader,
                EmbeddedEffectBlob::kFieldPositionBasedDeformerShaderSize);
        m_currentShader = m_sharedShader.Get();
    }
    if (!m_currentShader || !m_quadGeometry)
        return nullptr;
    // One missing technique rejects the shader as a whole, so a warp does not stop halfway with
    // the grid already advanced.
    for (const char* technique : techniques)
        if (!m_currentShader->GetTechniqueByName(technique))
            return nullptr;
    return m_currentShader;
}

template <typename Visit>
void FieldPositionBasedDeformerNode::ForEachSourceField(RenderContext& ctx, Visit&& visit)
{
    for (int32_t i = 0; i < m_sourceFieldInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_sourceFieldInput.GetNode(i);
        // Start times are stored in hundredths of the context's time unit: a start of 250 at time
        // 4.0 asks whether the node is active at 1.5. Empty links and disabled nodes are passed
        // over.
        if (!node || !node->m_enabled || !node->IsActiveAt(ctx.m_time - float(node->m_startTime) * 0.01f) ||
            !node->IsAKindOf(FieldNode::m_nodeTypeId))
            continue;
        if (auto* field = dynamic_cast<FieldNode*>(node))
            visit(*field);
    }
}

void FieldPositionBasedDeformerNode::BindStepParameters(RenderContext& ctx, BaseShader& shader, float step,
                                                       float invWidth, float invHeight, float invDepth)
{
    shader.SetMatrixParam("WORLD", ctx.m_worldMatrix);
    shader.SetMatrixParam("WORLDINVERSE", ctx.m_inverseWorld);
    SetFloat(shader, "CURRENTTIME", ctx.m_time);
    // The step already includes the simulation speed, so it can differ from the frame's own time
    // step.
    SetFloat(shader, "TIMEDELTA", step);
    shader.SetParam("INVGRIDSIZE", Core::Vector3(invWidth, invHeight, invDepth));
    SetFloat(shader, "DAMPENING", m_velocityDampening.m_currentValue);
    SetFloat(shader, "DISPLACEMENTSCALE", m_displacementScale.m_currentValue);
    SetFloat(shader, "BLENDAMOUNT", kPositionWarpBlend);
}

void FieldPositionBasedDeformerNode::DeformImage2D(RenderContext& ctx, D3D11::RenderTargetLease& image, int32_t)
{
    // The image is replaced only at the very end; each earlier return leaves the caller's lease
    // untouched.
    if (!image || !image->m_texture)
        return;
    BaseShader* shader = ShaderWith(kPositionTechniques2D);
    if (!shader)
        return;
    const uint32_t width = GridSide(m_gridWidth, image->m_desc.width);
    const uint32_t height = GridSide(m_gridHeight, image->m_desc.height);
    // Speed 2 with a time step of 0.02 gives a step of 0.04; speed 0 freezes the map.
    const float step = m_simulationSpeed.m_currentValue * ctx.m_timeStep;
    // The simulation restarts when the last input was a volume, when time is before kRestartTime,
    // or when the grid size has changed. Positions from another grid cannot be carried over.
    if (m_positionVolume || ctx.m_time < kRestartTime ||
        (m_positionMap && (m_positionMap->m_desc.width != width || m_positionMap->m_desc.height != height)))
        ResetState();

    const DeformerWorldScope world(ctx, m_worldMatrix);
    BaseGeometry& quad = *m_quadGeometry;
    if (!m_positionMap)
    {
        m_positionMap = DrawPositionPass2D(ctx, *shader, quad, "GenerateInitialPositions2D", width, height,
                                           kPositionMapFormat);
        if (!m_positionMap)
            return;
    }
    // From here on the successors copy the size and format of the map itself, which need not match
    // the image.
    const uint32_t mapWidth = m_positionMap->m_desc.width, mapHeight = m_positionMap->m_desc.height;
    const Format mapFormat = m_positionMap->m_desc.format;
    BindStepParameters(ctx, *shader, step, InverseSide(mapWidth), InverseSide(mapHeight), 0.0f);
    // Each pass reads the map and draws its successor, which replaces it.
    const auto replaceMap = [&](const char* technique) {
        SetTexture(*shader, "POSITIONBUFFER2D", m_positionMap->m_texture.Get());
        D3D11::RenderTargetLease next =
            DrawPositionPass2D(ctx, *shader, quad, technique, mapWidth, mapHeight, mapFormat);
        // Unbound before the move, since replacing the map gives up the lease on the texture that
        // was just read.
        SetTexture(*shader, "POSITIONBUFFER2D", nullptr);
        // After a failed pass the old map stays, so one step is lost but not the accumulated
        // positions.
        if (next)
            m_positionMap = std::move(next);
    };
    // With time stopped the map does not change, yet the passes below still run, so a paused image
    // keeps its warp.
    if (step > 0.0f)
    {
        // Fields act one after another, each on the map its predecessor left. Two usable fields
        // therefore mean three replacements, the last one being the single dampening pass.
        ForEachSourceField(ctx, [&](FieldNode& field) {
            if (!field.m_outputTarget2D || !field.m_velocityTarget2D)
                return;
            SetTexture(*shader, "VELOCITYBUFFER2D", field.m_velocityTarget2D->m_texture.Get());
            SetTexture(*shader, "COLOURBUFFER2D", field.m_outputTarget2D->m_texture.Get());
            replaceMap("ApplyVelocities2D");
            SetTexture(*shader, "VELOCITYBUFFER2D", nullptr);
            SetTexture(*shader, "COLOURBUFFER2D", nullptr);
        });
        replaceMap("DampenPositions2D");
    }

    SetTexture(*shader, "POSITIONBUFFER2D", m_positionMap->m_texture.Get());
    // The offsets go into a temporary lease, so the map itself continues unchanged into the next
    // frame.
    D3D11::RenderTargetLease offsets =
        DrawPositionPass2D(ctx, *shader, quad, "GenerateOffsets2D", mapWidth, mapHeight, mapFormat);
    SetTexture(*shader, "POSITIONBUFFER2D", nullptr);
    if (!offsets)
        return;
    SetTexture(*shader, "COLOURBUFFER2D", image->m_texture.Get());
    // The same shader slot now carries the offsets instead of the positions. The draw uses the
    // image's own size and format, so a 256 x 256 map can warp a 1920 x 1080 image.
    SetTexture(*shader, "POSITIONBUFFER2D", offsets->m_texture.Get());
    D3D11::RenderTargetLease warped = DrawPositionPass2D(ctx, *shader, quad, "ApplyDeformer2D", image->m_desc.width,
                                                         image->m_desc.height, image->m_desc.format);
    SetTexture(*shader, "COLOURBUFFER2D", nullptr);
    SetTexture(*shader, "POSITIONBUFFER2D", nullptr);
    if (warped)
        image = std::move(warped);
}

void FieldPositionBasedDeformerNode::DeformVolume3D(RenderContext& ctx, D3D11::VolumeTextureLease& volume, int32_t)
{
    if (!volume)
        return;
    BaseShader* shader = ShaderWith(kPositionTechniques3D);
    if (!shader)
        return;
    // This is a reference into the current volume, valid until the lease is replaced at the end of
    // the method.
    const auto& source = volume->m_desc;
    const uint32_t width = GridSide(m_gridWidth, source.width);
    const uint32_t height = GridSide(m_gridHeight, source.height);
    const uint32_t depth = GridSide(m_gridDepth, source.depth);
    const float step = m_simulationSpeed.m_currentValue * ctx.m_timeStep;
    // The 3D counterpart of the restart test: here a leftover 2D map is the sign that the kind of
    // input has changed, and the depth must match as well.
    if (m_positionMap || ctx.m_time < kRestartTime ||
        (m_positionVolume && (m_positionVolume->m_desc.width != width || m_positionVolume->m_desc.height != height ||
                              m_positionVolume->m_desc.depth != depth)))
        ResetState();

    const DeformerWorldScope world(ctx, m_worldMatrix);
    BaseGeometry& quad = *m_quadGeometry;
    // The slice pass places each slice by the inverse depth of the volume
    // it draws.
    BindStepParameters(ctx, *shader, step, InverseSide(width), InverseSide(height), InverseSide(depth));
    if (!m_positionVolume)
    {
        m_positionVolume = DrawPositionPass3D(ctx, *shader, quad, "GenerateInitialPositions3D", width, height,
                                              depth, kPositionVolumeFormat);
        if (!m_positionVolume)
            return;
    }
    const auto replaceVolume = [&](const char* technique) {
        SetReadableVolume(*shader, "POSITIONBUFFER3D", m_positionVolume);
        D3D11::VolumeTextureLease next =
            DrawPositionPass3D(ctx, *shader, quad, technique, width, height, depth, kPositionVolumeFormat);
        // The binding is cleared while m_positionVolume still owns the volume that was read; the
        // move below may give it back to the cache.
        SetReadableVolume(*shader, "POSITIONBUFFER3D", nullptr);
        if (next)
            m_positionVolume = std::move(next);
    };
    if (step > 0.0f)
    {
        ForEachSourceField(ctx, [&](FieldNode& field) {
            if (!field.m_outputVolume || !field.m_velocityVolume)
                return;
            SetReadableVolume(*shader, "VELOCITYBUFFER3D", field.m_velocityVolume);
            SetReadableVolume(*shader, "COLOURBUFFER3D", field.m_outputVolume);
            replaceVolume("ApplyVelocities3D");
            SetReadableVolume(*shader, "VELOCITYBUFFER3D", nullptr);
            SetReadableVolume(*shader, "COLOURBUFFER3D", nullptr);
        });
        // Runs once per step, after the fields and even when none was usable, so existing
        // displacement is still dampened.
        replaceVolume("DampenPositions3D");
    }

    SetReadableVolume(*shader, "POSITIONBUFFER3D", m_positionVolume);
    D3D11::VolumeTextureLease offsets =
        DrawPositionPass3D(ctx, *shader, quad, "GenerateOffsets3D", width, height, depth, kPositionVolumeFormat);
    SetReadableVolume(*shader, "POSITIONBUFFER3D", nullptr);
    if (!offsets)
        return;
    // The result has the source's shape: its slices are placed by its own
    // depth.
    shader->SetParam("INVGRIDSIZE",
                     Core::Vector3(InverseSide(source.width), InverseSide(source.height), InverseSide(source.depth)));
    SetReadableVolume(*shader, "COLOURBUFFER3D", volume);
    SetReadableVolume(*shader, "POSITIONBUFFER3D", offsets);
    // With a grid 64 cells deep and a source of 32 slices, INVGRIDSIZE z was 1/64 for the earlier
    // passes and is 1/32 for this one.
    D3D11::VolumeTextureLease warped = DrawPositionPass3D(ctx, *shader, quad, "ApplyDeformer3D", source.width,
                                                          source.height, source.depth, source.format);
    SetReadableVolume(*shader, "COLOURBUFFER3D", nullptr);
    SetReadableVolume(*shader, "POSITIONBUFFER3D", nullptr);
    // If the last pass fails the caller keeps its unwarped volume, while the advanced positions
    // remain for the next frame.
    if (warped)
        volume = std::move(warped);
}

} // namespace Halvenmark::Fwd
