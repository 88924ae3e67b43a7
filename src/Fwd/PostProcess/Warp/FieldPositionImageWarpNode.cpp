/*
 * Warps an image or a volume by a position map that source fields push around over time. The map
 * lives from frame to frame: each frame the fields' velocities move it, a dampening pass follows,
 * offsets are generated from it, and the source is drawn through those offsets. Render keeps a 2D
 * map and ApplyToVolume a 3D one, and each discards the other's, so the node holds state for one
 * kind at a time. A pass never draws into the texture it reads; it fills a fresh target that then
 * replaces the old one.
 */
#include "Fwd/PostProcess/Warp/FieldPositionImageWarpNode.h"

#include <algorithm>
#include <new>
#include <utility>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldPositionBasedDeformerShader;
extern const size_t kFieldPositionBasedDeformerShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace FieldPositionWarpDetail {

// The comparison is strict, so a value of exactly 0.1 still runs. Only Render tests it.
constexpr float kActiveThreshold = 0.1f;

// The node's world matrix in the context for the life of the object; the
// context's world matrix, derived matrices and time come back after.
class WarpContextScope
{
public:
    // The old matrix and time are saved before the new matrix is written, and the derived matrices
    // are recomputed after it, since they follow from it.
    WarpContextScope(RenderContext& ctx, const Core::Matrix& world)
        : m_ctx(ctx), m_savedWorld(ctx.m_worldMatrix), m_savedTime(ctx.m_time)
    {
        m_ctx.m_worldMatrix = world;
        m_ctx.UpdateWorldMatrices();
    }
    // Runs on every way out of the passes, including the early returns after a failed lease.
    ~WarpContextScope()
    {
        m_ctx.m_time = m_savedTime;
        m_ctx.m_worldMatrix = m_savedWorld;
        m_ctx.UpdateWorldMatrices();
    }
    // A copy would restore the context a second time, so copying is ruled out.
    WarpContextScope(const WarpContextScope&) = delete;
    WarpContextScope& operator=(const WarpContextScope&) = delete;

private:
    // Not owned; the context must outlive the scope.
    RenderContext& m_ctx;
    Core::Matrix m_savedWorld;
    float m_savedTime;
};

// Zero or a negative request means the size of the source: 0 with a 1920 wide image gives 1920,
// while 256 gives 256 whatever the image.
uint32_t SimulationSide(int32_t requested, uint32_t fallback)
{
    return requested > 0 ? uint32_t(requested) : fallback;
}

// The size of one cell in 0..1 coordinates, 1/256 = 0.00390625 for a side of 256. A side of 0
// counts as 1 and avoids a division by zero.
float InverseSide(uint32_t side)
{
    return 1.0f / float(std::max(side, 1u));
}

// The effect on the node need not be the built-in one, so each pass is looked up by name before it
// is relied on.
bool Has(BaseShader& shader, const char* technique)
{
    return shader.GetTechniqueByName(technique) != nullptr;
}

// One full-grid pass into a fresh target of the size and format; empty
// when the cache gives none, the effect lacks the technique or nothing was
// drawn.
D3D11::RenderTargetLease DrawPass2D(RenderContext& ctx, BaseShader& shader, BaseGeometry* quad,
                                    const char* technique, uint32_t width, uint32_t height,
                                    Platform::Gpu::Format format)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    D3D11::RenderTargetLease target =
        cache ? cache->LeaseRenderTarget(width, height, format, 1) : D3D11::RenderTargetLease();
    // The tests run left to right: without a target no technique is selected, and without a
    // technique nothing is drawn. The caller sees an empty lease in each case and keeps what it
    // had.
    if (!target || !SelectTechnique(shader, technique) ||
        !DrawFieldQuad(ctx, quad, &shader, target.Get(), width, height))
        return {};
    return target;
}

// The same over the slices of a volume.
D3D11::VolumeTextureLease DrawPass3D(RenderContext& ctx, BaseShader& shader, BaseGeometry* quad,
                                     const char* technique, uint32_t width, uint32_t height, uint32_t depth,
                                     Platform::Gpu::Format format)
{
    // The cache may be null here as well; the draw goes to the render target that belongs to the
    // volume.
    D3D11::VolumeTextureLease volume = LeaseSliceVolume(RenderCache(ctx), width, height, depth, format);
    if (!volume || !SelectTechnique(shader, technique) ||
        !DrawVolumeSlices(ctx, quad, &shader, volume->m_renderTarget.Get(), width, height, depth))
        return {};
    return volume;
}

} // namespace FieldPositionWarpDetail

FieldPositionImageWarpNode::FieldPositionImageWarpNode()
{
    m_sourceFieldInput.AddAllowedNodeType(FieldNode::m_nodeTypeId);
}

FieldPositionImageWarpNode::~FieldPositionImageWarpNode()
{
    // The maps are given back first, then the context's bindings are cleared, and the effect's
    // reference is dropped last.
    m_positions2D.Reset();
    m_positions3D.Reset();
    BaseGeometry::UnbindAll();
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* FieldPositionImageWarpNode::GetBuiltInShader()
{
    // One class-wide effect for this warp and the position-based deformer,
    // which run the same passes.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(
            kEffectName, EmbeddedEffectBlob::kFieldPositionBasedDeformerShader,
            EmbeddedEffectBlob::kFieldPositionBasedDeformerShaderSize);
    return m_builtInShader.Get();
}

// Drops the accumulated motion. The next render finds no map and starts from newly generated
// initial positions. Render and ApplyToVolume call this themselves on a restart, a change of size
// or a switch between 2D and 3D.
void FieldPositionImageWarpNode::ResetState()
{
    BasePostProcessNode::ResetState();
    m_positions2D.Reset();
    m_positions3D.Reset();
}

int32_t FieldPositionImageWarpNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_simulationSpeed, &m_velocityScale, &m_displacementScale, &m_velocityDampening, &m_brightness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t FieldPositionImageWarpNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The field input comes first and the base's inputs follow in the remaining space.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sourceFieldInput);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

Core::BaseNode* FieldPositionImageWarpNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(FieldPositionImageWarpNode));
    return memory ? new (memory) FieldPositionImageWarpNode() : nullptr;
}

void FieldPositionImageWarpNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // No effect test here: Render resolves the effect itself.
    ExecuteStandard(ctx, renderManager, false);
}

// Visits the connected fields in input order, which matters because each one moves the map that
// the previous one left behind.
template <typename Visit>
void FieldPositionImageWarpNode::ForEachSourceField(const RenderContext& ctx, Visit&& visit)
{
    for (int32_t i = 0; i < m_sourceFieldInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_sourceFieldInput.GetNode(i);
        // The time window is tested at the context's own time; the simulation speed scales the
        // step and not this time.
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_time))
            continue;
        // A node of another kind gives null and is passed over.
        if (auto* field = AsKind<FieldNode>(node))
            visit(*field);
    }
}

void FieldPositionImageWarpNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace FieldPositionWarpDetail;
    // Leaving here does not touch the map, so a node that becomes active again goes on from its
    // last positions unless the time has restarted.
    if (!HasActiveFlag() || m_active.m_currentValue < kActiveThreshold || !inOut || !inOut->m_texture)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    D3D11::RenderTargetCache* const cache = RenderCache(ctx);
    if (!shader || !cache)
        return;
    const uint32_t width = SimulationSide(m_simulationWidth, inOut->m_desc.width);
    const uint32_t height = SimulationSide(m_simulationHeight, inOut->m_desc.height);
    // A speed of 0.5 with a time step of 0.04 moves the map by 0.02.
    const float step = m_simulationSpeed.m_currentValue * ctx.m_timeStep;
    // A 3D map means the node last worked on a volume. Times below the restart limit discard the
    // map on each render, so the motion begins afresh from there.
    if (m_positions3D || ctx.m_time < kRestartTime)
        ResetState();
    // The map is not resampled to a new size. With no simulation size set, a change of the image
    // from 1920 x 1080 to 1280 x 720 therefore restarts the motion.
    if (m_positions2D && (m_positions2D->m_desc.width != width || m_positions2D->m_desc.height != height))
        ResetState();

    const WarpContextScope scope(ctx, m_worldMatrix);
    BaseGeometry* const quad = m_quad.Get();
    if (!m_positions2D)
    {
        // The map is leased once and held across frames. If the lease fails, the image stays as it
        // is and the next render tries again.
        m_positions2D = cache->LeaseRenderTarget(width, height, kPositionFormat2D, 1);
        if (!m_positions2D)
            return;
        // A cached target can hold old contents, so it is cleared in case the effect has no pass
        // for the initial positions.
        m_positions2D->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        if (Has(*shader, "GenerateInitialPositions2D") && SelectTechnique(*shader, "GenerateInitialPositions2D"))
            (void)DrawFieldQuad(ctx, quad, shader, m_positions2D.Get(), width, height);
    }
    // Copied and not referenced, because the passes below replace m_positions2D and with it the
    // descriptor.
    const Platform::Gpu::Texture2DDesc mapDesc = m_positions2D->m_desc;
    SetFloat(*shader, "TIMEDELTA", step);
    shader->SetParam("INVGRIDSIZE", Core::Vector3(InverseSide(mapDesc.width), InverseSide(mapDesc.height), 0.0f));
    SetFloat(*shader, "DAMPENING", m_velocityDampening.m_currentValue);
    SetFloat(*shader, "DISPLACEMENTSCALE", m_displacementScale.m_currentValue);

    // Each pass reads the map and draws its successor, which replaces it.
    const auto replaceMap = [&](const char* technique) {
        // Reads m_positions2D anew on each call, so consecutive passes chain: the second one reads
        // what the first one drew.
        SetTexture(*shader, "POSITIONBUFFER2D", m_positions2D->m_texture.Get());
        D3D11::RenderTargetLease next =
            DrawPass2D(ctx, *shader, quad, technique, mapDesc.width, mapDesc.height, mapDesc.format);
        SetTexture(*shader, "POSITIONBUFFER2D", nullptr);
        // If the pass failed, the old map stays and only this pass's motion is lost.
        if (next)
            m_positions2D = std::move(next);
    };
    // With time standing still or a negative speed the map is left alone, but the image is still
    // warped by it below.
    if (step > 0.0f)
    {
        if (Has(*shader, "ApplyVelocities2D"))
            ForEachSourceField(ctx, [&](FieldNode& field) {
                // The pass needs both velocity and colour, so a field lacking either 2D target is
                // skipped.
                if (!field.m_colourTarget2D || !field.m_velocityTarget2D)
                    return;
                SetTexture(*shader, "VELOCITYBUFFER2D", field.m_velocityTarget2D->m_texture.Get());
                SetTexture(*shader, "COLOURBUFFER2D", field.m_colourTarget2D->m_texture.Get());
                replaceMap("ApplyVelocities2D");
                // Taken off again so that the field can draw into its own targets later without
                // them still being bound as inputs.
                SetTexture(*shader, "VELOCITYBUFFER2D", nullptr);
                SetTexture(*shader, "COLOURBUFFER2D", nullptr);
            });
        // Runs once per step, after all the fields, however many there are.
        if (Has(*shader, "DampenPositions2D"))
            replaceMap("DampenPositions2D");
    }

    // The map has already advanced by now, so an effect without these passes still keeps the
    // motion going while the image stays unchanged.
    if (!Has(*shader, "ApplyDeformer2D") || !Has(*shader, "GenerateOffsets2D"))
        return;
    SetTexture(*shader, "POSITIONBUFFER2D", m_positions2D->m_texture.Get());
    // The offsets go to a target that lasts for this render. They do not replace the map, which
    // must keep positions for the next frame.
    D3D11::RenderTargetLease offsets =
        DrawPass2D(ctx, *shader, quad, "GenerateOffsets2D", mapDesc.width, mapDesc.height, mapDesc.format);
    SetTexture(*shader, "POSITIONBUFFER2D", nullptr);
    if (!offsets)
        return;
    // The two buffer names change their meaning here: the colour buffer is now the image instead
    // of a field's colour, and the position buffer holds the offsets instead of the map.
    SetTexture(*shader, "COLOURBUFFER2D", inOut->m_texture.Get());
    SetTexture(*shader, "POSITIONBUFFER2D", offsets->m_texture.Get());
    SetFloat(*shader, "BLENDAMOUNT", m_blendAmount.m_currentValue);
    // Drawn at the image's own size and format. The map may be smaller, so a 256 x 256 simulation
    // can warp a 1920 x 1080 image.
    D3D11::RenderTargetLease warped = DrawPass2D(ctx, *shader, quad, "ApplyDeformer2D", inOut->m_desc.width,
                                                 inOut->m_desc.height, inOut->m_desc.format);
    // Both inputs are unbound before the chain's image is exchanged, so the effect does not hold
    // on to the old one.
    SetTexture(*shader, "COLOURBUFFER2D", nullptr);
    SetTexture(*shader, "POSITIONBUFFER2D", nullptr);
    if (warped)
        ReplaceChainImage(*cache, inOut, warped);
}

// Follows the same steps as Render over the slices of a volume, but without testing the node's
// activity. The volume passed in is replaced on success and left as it is on each early return.
void FieldPositionImageWarpNode::ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void*)
{
    using namespace FieldPositionWarpDetail;
    if (!volume)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    D3D11::RenderTargetCache* const cache = RenderCache(ctx);
    if (!shader || !cache)
        return;
    // A copy of the description, which the final pass needs to give the result the source's size
    // and format.
    const auto source = volume->m_desc;
    const uint32_t width = SimulationSide(m_simulationWidth, source.width);
    const uint32_t height = SimulationSide(m_simulationHeight, source.height);
    const uint32_t depth = SimulationSide(m_simulationDepth, source.depth);
    const float step = m_simulationSpeed.m_currentValue * ctx.m_timeStep;
    // The counterpart of the test in Render: a 2D map means that the node last worked on an image.
    if (m_positions2D || ctx.m_time < kRestartTime)
        ResetState();
    // A change in any one of the three sides discards the map.
    if (m_positions3D && (m_positions3D->m_desc.width != width || m_positions3D->m_desc.height != height ||
                          m_positions3D->m_desc.depth != depth))
        ResetState();

    const WarpContextScope scope(ctx, m_worldMatrix);
    BaseGeometry* const quad = m_quad.Get();
    // The slice passes place each slice by the inverse depth of the volume
    // they draw.
    shader->SetParam("INVGRIDSIZE", Core::Vector3(InverseSide(width), InverseSide(height), InverseSide(depth)));
    if (!m_positions3D)
    {
        m_positions3D = LeaseSliceVolume(cache, width, height, depth, kPositionFormat3D);
        // The volume stays unwarped, and the next call tries the lease again.
        if (!m_positions3D)
            return;
        // Gives defined contents to a volume from the cache, even if the effect cannot generate
        // initial positions.
        m_positions3D->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        if (Has(*shader, "GenerateInitialPositions3D") && SelectTechnique(*shader, "GenerateInitialPositions3D"))
            (void)DrawVolumeSlices(ctx, quad, shader, m_positions3D->m_renderTarget.Get(), width, height, depth);
    }
    SetFloat(*shader, "TIMEDELTA", step);
    SetFloat(*shader, "DAMPENING", m_velocityDampening.m_currentValue);
    SetFloat(*shader, "DISPLACEMENTSCALE", m_displacementScale.m_currentValue);

    const auto replaceVolume = [&](const char* technique) {
        SetReadableVolume(*shader, "POSITIONBUFFER3D", m_positions3D.Get());
        // The sides match the held map, since a map of another size was discarded above.
        D3D11::VolumeTextureLease next =
            DrawPass3D(ctx, *shader, quad, technique, width, height, depth, kPositionFormat3D);
        SetReadableVolume(*shader, "POSITIONBUFFER3D", nullptr);
        // A failed pass leaves the previous volume in place as the state.
        if (next)
            m_positions3D = std::move(next);
    };
    // As in 2D, a step of zero or less freezes the positions but not the warp.
    if (step > 0.0f)
    {
        if (Has(*shader, "ApplyVelocities3D"))
            ForEachSourceField(ctx, [&](FieldNode& field) {
                // A field that has no colour or velocity volume, such as one with only 2D targets,
                // adds nothing here.
                if (!field.m_colourVolume || !field.m_velocityVolume)
                    return;
                SetReadableVolume(*shader, "VELOCITYBUFFER3D", field.m_velocityVolume.Get());
                SetReadableVolume(*shader, "COLOURBUFFER3D", field.m_colourVolume.Get());
                replaceVolume("ApplyVelocities3D");
                SetReadableVolume(*shader, "VELOCITYBUFFER3D", nullptr);
                SetReadableVolume(*shader, "COLOURBUFFER3D", nullptr);
            });
        if (Has(*shader, "DampenPositions3D"))
            replaceVolume("DampenPositions3D");
    }

    if (!Has(*shader, "ApplyDeformer3D") || !Has(*shader, "GenerateOffsets3D"))
        return;
    // Reads the map after the last replacement, so the offsets include this frame's motion.
    SetReadableVolume(*shader, "POSITIONBUFFER3D", m_positions3D.Get());
    D3D11::VolumeTextureLease offsets =
        DrawPass3D(ctx, *shader, quad, "GenerateOffsets3D", width, height, depth, kPositionFormat3D);
    SetReadableVolume(*shader, "POSITIONBUFFER3D", nullptr);
    if (!offsets)
        return;
    // The result has the source's shape: its slices are placed by its own
    // depth.
    shader->SetParam("INVGRIDSIZE",
                     Core::Vector3(InverseSide(source.width), InverseSide(source.height), InverseSide(source.depth)));
    SetReadableVolume(*shader, "COLOURBUFFER3D", volume);
    SetReadableVolume(*shader, "POSITIONBUFFER3D", offsets.Get());
    // Must follow the change of INVGRIDSIZE above. With a simulation depth of 32 and a source
    // depth of 64, the slice spacing goes from 1/32 to 1/64.
    D3D11::VolumeTextureLease warped = DrawPass3D(ctx, *shader, quad, "ApplyDeformer3D", source.width,
                                                  source.height, source.depth, source.format);
    SetReadableVolume(*shader, "COLOURBUFFER3D", nullptr);
    SetReadableVolume(*shader, "POSITIONBUFFER3D", nullptr);
    if (!warped)
        return;
    // Reached with the inputs already unbound, so neither the old volume nor the offsets remain on
    // the effect.
    ReplaceChainVolume(*cache, volume, warped);
}

} // namespace Halvenmark::Fwd
