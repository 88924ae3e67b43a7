/*
 * Simulates a store of particles kept per grid cell on the GPU and draws it as point sprites, one
 * for an active cell with a tile. PostLightingRender advances the simulation: it sums the velocity
 * inputs, allocates cells, shadows and depth-sorts them, updates and spawns particles, then swaps
 * the new leases in for the previous ones. Render draws the tiles of that update into the scene
 * and marches volumetric light into the first layer's composite image. Both work under the grid's
 * world matrix, bind through BindParameters and put the context's matrix back. Render draws
 * nothing until an update has succeeded, and ReleaseState returns the simulation to its empty
 * start.
 */
#include "Fwd/Particles/Renderers/ParticleGPUStochasticRenderNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Text/BitmapText.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUFlipAffectorNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleStochasticRenderShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kActiveEntryBytes = 8;
// Direct3D 11 takes at most 65535 thread groups on one axis of a dispatch; CellGroups folds larger
// counts onto a second axis to stay within it.
constexpr uint32_t kMaxGroupsAxis = 65535;
// A fixed group count: the pass that spawns from particles does not scale with the system's
// capacity, which the shader gets as MAXNUMPARTICLES.
constexpr uint32_t kFromParticlesGroups = 16384;
// Must stay equal to the 262144 that BindParameters uses for DEPTHSORTSCALE and
// DEPTHSORTNUMBUCKETS: the bucket count buffer is leased with this many words, and a larger number
// there would give bucket indices past its end.
constexpr uint32_t kDepthBuckets = 262144;
// Also the length of the block sum buffer, one word a group. 262144 buckets over 1024 groups come
// to 256 buckets a group, so the two constants have to change together with the shader.
constexpr uint32_t kBucketGroups = 1024;

constexpr const char* kMetricsFont = "Courier New";
constexpr uint32_t kMetricsGlyphHeight = 20;

// A semantic the effect does not have is passed over, so a user's effect need not declare
// everything that BindParameters sets.
void SetVector3(BaseShader& shader, const char* semantic, const Core::Vector3& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void SetVector4(BaseShader& shader, const char* semantic, const Core::Vector4& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

// The layer the scattering is marched into: the manager's first, when it
// has its composite image.
RenderLayer* FirstCompositeLayer(const RenderContext& ctx)
{
    RenderManager* manager = ctx.m_renderManager;
    if (!manager || manager->m_renderLayers.GetCount() == 0)
        return nullptr;
    // Only the first layer is looked at: a later layer with a composite image does not stand in
    // for it, and on null Render draws nothing in the main pass.
    RenderLayer* layer = manager->m_renderLayers[0];
    return layer && layer->m_compositionBuffer ? layer : nullptr;
}

// A null view unbinds the slot, which the march relies on to let go of the scene depth after its
// draw.
void SetDepthView(BaseShader& shader, const char* semantic, Platform::Gpu::ShaderResourceView* view)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view);
}

// The bit count must be 1 to 31, since 0 would shift right by 32, which is undefined for a 32-bit
// value. Rotating 0x80000001 by 6 gives 0x40 from the left shift and 0x20 from the right one,
// together 0x60.
uint32_t RotateLeft(uint32_t value, uint32_t bits)
{
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

// A store of 0 words is raised to 1 so that the buffer lease has at least one element. Without
// render services the built-in effect stays null; unless a user's effect is set, GetShader then
// returns null and no jobs are submitted.
ParticleGPUStochasticRenderNode::ParticleGPUStochasticRenderNode(uint32_t storeWords)
    : m_storeWords(std::max(storeWords, 1u))
{
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUStochasticPreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUStochasticPostLightingRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUStochasticPostRender(this));
    m_boundingBox.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_sourceField.AddAllowedNodeType(FieldNode::m_nodeTypeId);
    // Accepting a type here does not make it contribute: ComposeVelocity handles fields, FLIP
    // affectors and other GPU affectors, and a node that fits none of these branches adds nothing.
    for (uint32_t prime : {FieldNode::m_nodeTypeId, 1559u, 1861u, ParticleGPUAffectorNode::m_nodeTypeId, 1493u})
        m_velocityField.AddAllowedNodeType(prime);
    // Only the topology is fixed here. Render writes the vertex and primitive counts before its
    // draw, because they follow the grid size.
    m_tilePoints = Core::MakeRefAdopted(new BaseGeometry);
    m_tilePoints->m_topology = GeometryTopology::kPointList;
    if (RenderServices* services = RenderServices::Current())
        m_builtInShader = services->SharedEffect("ParticleGPUStochasticRenderNode/stochasticEffect", kShaderName,
                                                  EmbeddedEffectText::kParticleStochasticRenderShaderSource);
}

ParticleGPUStochasticRenderNode::~ParticleGPUStochasticRenderNode()
{
    // A render list may still hold a job for the rest of the frame: it must
    // not reach back into a renderer that is gone.
    DetachJobs();
    ReleaseState();
    // SubmitRenderJobs may have copied the built-in effect into m_shader, so the copy is cleared
    // before the reference that keeps the effect alive is dropped. A user's effect is left as it
    // is.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    // The context keeps the last draw's input layout, which the effect owns.
    BaseGeometry::UnbindAll();
    m_builtInShader.Reset();
    m_tilePoints = nullptr;
    m_quad = nullptr;
    m_text.Reset();
}

// Word 0 of the counters is the allocated total, word 1 the number of cells and word 2 the active
// particles; word 3 is not shown. The millions are whole ones: 2500000 active prints as "2500000
// (2 million)".
std::array<std::string, 3> ParticleGPUStochasticRenderNode::MetricsTexts(const uint32_t counters[4])
{
    // The longest text, with an eleven-character number and a four-digit count of millions, takes
    // about 41 characters, so 96 leaves room; snprintf would cut a longer one short instead of
    // writing past the end.
    char line[96];
    std::array<std::string, 3> texts;
    std::snprintf(line, sizeof(line), "Num active: %d (%d million)", int32_t(counters[2]),
                  int32_t(counters[2] / 1000000));
    texts[0] = line;
    std::snprintf(line, sizeof(line), "Num allocated: %d (%d million)", int32_t(counters[0]),
                  int32_t(counters[0] / 1000000));
    texts[1] = line;
    std::snprintf(line, sizeof(line), "Num cells: %d", int32_t(counters[1]));
    texts[2] = line;
    return texts;
}

void ParticleGPUStochasticRenderNode::ReadMetrics()
{
    // Cleared before anything can fail, so that after a failed lock DrawMetrics shows nothing
    // instead of the numbers of an earlier update.
    m_metricsQueued = false;
    if (!m_showMetrics || !m_counters)
        return;
    // A blocking read: the counters of this update, once the GPU is done.
    const auto* read = static_cast<const uint32_t*>(m_counters->LockDebugBuffer());
    if (!read)
        return;
    // The words are copied out before Unlock, after which the locked pointer must not be read.
    uint32_t counters[4] = {read[0], read[1], read[2], read[3]};
    if (m_counters->m_debugBuffer)
        m_counters->m_debugBuffer->Unlock();
    m_metricsTexts = MetricsTexts(counters);
    m_metricsQueued = true;
}

// Shows the texts of the last update that was read back. ReadMetrics fills them at the end of
// PostLightingRender, so a Render without a further update repeats the same numbers.
void ParticleGPUStochasticRenderNode::DrawMetrics()
{
    if (!m_showMetrics || !m_metricsQueued)
        return;
    RenderServices* services = RenderServices::Current();
    // The text object is made at the first draw that needs it and shared under this key. While
    // m_text is still empty, the next draw asks for it again.
    if (!m_text && services)
        m_text = services->Shared<D3D11::BitmapText>("ParticleGPUStochasticRenderNode/stochasticText", [] {
            auto text = Core::MakeRefAdopted(new D3D11::BitmapText());
            // Detach gives up the local reference without releasing the object, so its ownership
            // passes to the caller of the lambda; when Create fails, the local reference frees the
            // object and null is returned.
            return text->Create(kMetricsFont, kMetricsGlyphHeight) ? text.Detach() : nullptr;
        });
    if (!m_text)
        return;
    const Core::Colour colour(0.6f, 1.0f, 0.6f, 1.0f);
    const float rows[3] = {0.7f, 0.65f, 0.6f};
    for (int i = 0; i < 3; ++i)
        m_text->AddText(m_metricsTexts[i], Core::Vector2(-0.95f, rows[i]), colour, 1.0f);
    m_text->Render();
}

// A power curve over the slices, with z = 1 at the full kVolumetricDepthRange. Negative z is
// raised to 0 first, because pow of a negative base with a fractional exponent is not a number.
float ParticleGPUStochasticRenderNode::VolumetricSliceDepth(float z)
{
    return kVolumetricDepthRange * std::pow(std::max(z, 0.0f), kVolumetricDepthExponent);
}

uint32_t ParticleGPUStochasticRenderNode::TileRowsFor(uint32_t cells)
{
    // Cells beyond kMaxTiles get no tile; Render caps its point count with the same constant, and
    // the two must agree.
    const uint32_t tiles = std::min(cells, kMaxTiles);
    // Rounds up to whole rows: kTilesPerRow + 1 tiles make 2 x kTilesPerRow before the division,
    // hence 2 rows. At least one row is kept so that the tile texture never has a height of 0.
    return std::max((tiles + kTilesPerRow - 1) / kTilesPerRow, 1u);
}

int32_t ParticleGPUStochasticRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBox);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sourceField);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_velocityField);
    // The base class appends behind this node's own inputs, in whatever room is left. GetEnvelopes
    // goes the other way round, base first, so an index into one list says nothing about the
    // other.
    return count + ParticleGPURenderNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUStochasticRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_emissionRate, &m_alpha, &m_shadowAlpha, &m_decayRate, &m_falseColourBlend, &m_volumetricFalloff,
          &m_volumetricBrightness, &m_volumetricAlpha, &m_verticalAlphaFalloff})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// The lower bound of 1 matters as much as the upper one: BindParameters divides by these sizes,
// and the volumes of an update are leased with them.
void ParticleGPUStochasticRenderNode::SetGridSize(uint32_t width, uint32_t height, uint32_t depth)
{
    // A cell coordinate is stored in 8 bits.
    m_gridWidth = std::clamp(width, 1u, kMaxGridSize);
    m_gridHeight = std::clamp(height, 1u, kMaxGridSize);
    m_gridDepth = std::clamp(depth, 1u, kMaxGridSize);
}

// Hashes the time in whole hundredths of a second, so 1.234 and 1.239 both start from 123 and give
// the same seed. The cast through int64_t keeps a negative time well defined, and the unsigned
// multiplications wrap on purpose as part of the mixing.
uint32_t ParticleGPUStochasticRenderNode::SpawnRandomSeed(float time)
{
    const uint32_t t = static_cast<uint32_t>(static_cast<int64_t>(time * 100.0f));
    uint32_t f = (t ^ 0xBC602Fu) * 0x9E3779B9u;
    f = (f ^ RotateLeft(f, 6)) * 0x9E3779B9u;
    return f + ((f >> 12) ^ (f << 5));
}

// The life lost in this step, in 255ths and rounded down: a step of 1/60 s at rate 1 is 4.25 and
// gives 4, while a product below 1 gives 0.
uint32_t ParticleGPUStochasticRenderNode::DecayFor(float timeStep, float rate)
{
    const float decay = timeStep * 255.0f * rate;
    // Written as a negated comparison so that a NaN takes this exit too, along with zero and
    // negative rates.
    if (!(decay > 0.0f))
        return 0;
    // The float is capped before the cast because converting a float too large for int32_t is
    // undefined.
    return static_cast<uint32_t>(std::min(static_cast<int32_t>(std::min(decay, 255.0f)), 255));
}

// Packs the dominant axis (0 x, 1 y, 2 z) above a sign bit that is 1 for a positive component.
// (0.2, -0.9, 0.3) gives 1 << 1 | 0 = 2 and (0, 0, 1) gives 2 << 1 | 1 = 5. x is taken unless y or
// z is strictly the largest.
uint32_t ParticleGPUStochasticRenderNode::ReverseZDirection(const Core::Vector3& axis)
{
    const float x = std::fabs(axis.x), y = std::fabs(axis.y), z = std::fabs(axis.z);
    uint32_t dominant = 0;
    float component = axis.x;
    if (y > x && y > z)
    {
        dominant = 1;
        component = axis.y;
    }
    else if (z > x && z > y)
    {
        dominant = 2;
        component = axis.z;
    }
    return dominant << 1 | (component > 0.0f ? 1u : 0u);
}

uint32_t ParticleGPUStochasticRenderNode::AllocationFor(uint32_t count, uint32_t neighbourMax, uint32_t spawn)
{
    // The comparison comes first because the operands are unsigned: with spawn below count the
    // subtraction would wrap to a huge allocation.
    const uint32_t extra = spawn > count ? spawn - count : 0;
    // Room for 7/12 of the fullest neighbour, or for the cell's own count if that is more, plus
    // the spawn surplus. A count of 10, a neighbour maximum of 60 and a spawn of 25 give max(20 +
    // 15, 10) + 15 = 50. The two divisions round down separately, so 7 gives 2 + 1 = 3.
    return std::max(neighbourMax / 3 + neighbourMax / 4, count) + extra;
}

// Halves x, rounding up, and doubles y until x fits one dispatch axis, so x times y never falls
// below the capped count. 100000 becomes 50000 x 2, and 131071 goes through 65536 x 2 to 32768 x
// 4, one group more than asked for. A count of 0 gives 0 x 1, a dispatch of nothing.
void ParticleGPUStochasticRenderNode::CellGroups(uint32_t count, uint32_t& x, uint32_t& y)
{
    x = std::min(count, kMaxCellGroups);
    y = 1;
    while (x > kMaxGroupsAxis)
    {
        x = (x + 1) / 2;
        y *= 2;
    }
}

// The effect set by the user goes before the built-in one. The result can be null, and the callers
// here check for that.
BaseShader* ParticleGPUStochasticRenderNode::GetShader()
{
    return m_shader ? m_shader : m_builtInShader.Get();
}

void ParticleGPUStochasticRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx,
                                                       Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    if (!m_preRender)
    {
        Core::LogMessage(Core::Assert, kReportFile, kMissingPreRenderLine, "m_preRender").Stream() << "m_preRender";
        return;
    }
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    // Dropped before the base class submits, so that a state left from an earlier frame is not
    // used: both PostLightingRender and Render return while it is null.
    m_particleState = nullptr;
    if (!GetShader())
        return;
    ParticleGPURenderNode::SubmitRenderJobs(ctx, rm);
}

Core::Matrix ParticleGPUStochasticRenderNode::GridWorldMatrix() const
{
    Core::Matrix unitToBox;
    // Takes the grid's unit cube 0..1 to the box's -1..1: a coordinate of 0.25 becomes 0.25 x 2 -
    // 1 = -0.5. The translation sits in the fourth row, as row vectors need.
    unitToBox.SetScaling(2.0f, 2.0f, 2.0f);
    unitToBox.m[3][0] = unitToBox.m[3][1] = unitToBox.m[3][2] = -1.0f;
    Core::Matrix box;
    // With nothing connected to the bounding box input, the box stays the identity.
    box.SetIdentity();
    if (const Core::BaseNode* node = m_boundingBox.GetNode(0))
        box = node->m_worldMatrix;
    Core::Matrix system;
    system.SetIdentity();
    if (m_particleState)
        system = m_particleState->m_worldMatrix;
    return system * unitToBox * box;
}

// Reads the context's world-view matrix for the depth sort and the camera axis, so the caller must
// have set the grid's world matrix and called UpdateWorldMatrices first. The update and the draw
// each bind afresh, since they may run with different views.
void ParticleGPUStochasticRenderNode::BindParameters(RenderContext& ctx, BaseShader& shader)
{
    const Core::Vector3 cells{float(m_gridWidth), float(m_gridHeight), float(m_gridDepth)};
    if (D3D11::ShaderParam* grid = shader.GetParamBySemantic("GRIDSIZE"))
        grid->Set(m_gridWidth, m_gridHeight, m_gridDepth);
    SetVector3(shader, "UNITTOCELLSCALE", cells);
    SetVector3(shader, "CELLTOUNITSCALE", Core::Vector3(1.0f / cells.x, 1.0f / cells.y, 1.0f / cells.z));
    // Fixed-point positions have 256 steps to a cell: halfway across a grid 64 cells wide is 0.5 x
    // 256 x 64 = 8192. FIXEDTOUNITSCALE is the exact inverse and has to change with it.
    SetVector3(shader, "UNITTOFIXEDSCALE", Core::Vector3(256.0f * cells.x, 256.0f * cells.y, 256.0f * cells.z));
    SetVector3(shader, "FIXEDTOUNITSCALE",
               Core::Vector3(1.0f / (256.0f * cells.x), 1.0f / (256.0f * cells.y), 1.0f / (256.0f * cells.z)));
    // Voxels are four to a cell edge, so halfway across 64 cells is voxel 128; VOXELTOUNITSCALE
    // undoes this with its factor of 0.25.
    SetVector3(shader, "UNITTOVOXELSCALE", Core::Vector3(4.0f * cells.x, 4.0f * cells.y, 4.0f * cells.z));
    SetVector3(shader, "VOXELTOUNITSCALE",
               Core::Vector3(0.25f / cells.x, 0.25f / cells.y, 0.25f / cells.z));
    SetVector3(shader, "INVGRIDSIZE", Core::Vector3(1.0f / cells.x, 1.0f / cells.y, 1.0f / cells.z));

    const float step = ctx.m_timeStep;
    // Multiplied by the time step so that the emission depends on the time passed and not on the
    // number of updates.
    SetFloat(shader, "VELOCITYTOPARTICLESPAWNSCALE", m_emissionRate.m_currentValue * step);
    SetUint(shader, "PARTICLEDECAY", DecayFor(step, m_decayRate.m_currentValue));
    SetFloat(shader, "ALPHASCALE", m_alpha.m_currentValue);
    SetFloat(shader, "SHADOWAMOUNT", m_shadowAlpha.m_currentValue);
    SetFloat(shader, "FALSECOLOURBLEND", m_falseColourBlend.m_currentValue);
    SetFloat(shader, "VOLUMETRICFALLOFF", m_volumetricFalloff.m_currentValue);
    SetFloat(shader, "VOLUMETRICBRIGHTNESS", m_volumetricBrightness.m_currentValue);
    SetFloat(shader, "VOLUMETRICALPHA", VolumetricAlphaWeight(m_volumetricAlpha.m_currentValue));
    SetFloat(shader, "VERTICALALPHAFALLOFF", m_verticalAlphaFalloff.m_currentValue);
    SetFloat(shader, "TIMEDELTA", step);
    SetUint(shader, "SPAWNRANDOMSEED", SpawnRandomSeed(ctx.m_time));
    // The shader's limit on particle storage; it has to match the length the store is leased with
    // in PostLightingRender, which is also m_storeWords.
    SetUint(shader, "NUMPARTICLESTOTAL", m_storeWords);
    SetUint(shader, "NUMPARTICLESTOSPAWNMAX", 100);
    SetUint(shader, "RENDEREDEMITTERMASK", static_cast<uint32_t>(GetRenderedEmitterMask()));

    // The camera's axis in grid space: the third row of the inverse
    // world-view matrix.
    Core::Matrix inverseWorldView;
    inverseWorldView.Invert(ctx.m_worldView, true);
    SetUint(
        shader, "REVERSEZDIRECTION",
        ReverseZDirection(Core::Vector3(inverseWorldView.m[2][0], inverseWorldView.m[2][1], inverseWorldView.m[2][2])));
    // Starts at 0, so a grid wholly behind the camera still gives a farthest depth that is not
    // negative.
    float farthest = 0.0f;
    for (int corner = 0; corner < 8; ++corner)
    {
        // The three bits of the corner number pick the ends of the axes: corner 5 is binary 101
        // and gives (1, 0, 1).
        const float p[3] = {float(corner & 1), float((corner >> 1) & 1), float((corner >> 2) & 1)};
        const Core::Matrix& m = ctx.m_worldView;
        const float depth = p[0] * m.m[0][2] + p[1] * m.m[1][2] + p[2] * m.m[2][2] + m.m[3][2];
        farthest = std::max(farthest, depth);
    }
    // The small addition avoids a division by zero and keeps the farthest corner inside the last
    // bucket: at a depth of 10 the scale is 262144 / 10.005, which puts that corner at about
    // 262013.
    SetFloat(shader, "DEPTHSORTSCALE", 262144.0f / (farthest + 0.005f));
    SetUint(shader, "DEPTHSORTNUMBUCKETS", 262144);
    SetUint(shader, "NUMRENDERTILESX", kTilesPerRow);
    SetUint(shader, "NUMRENDERTILESY", kTilesPerRow);
    SetFloat(shader, "INVNUMRENDERTILES", 1.0f / float(kTilesPerRow));

    if (ParticleBufferSet* state = m_particleState)
    {
        SetReadable(shader, "POSITIONLIFEBUFFER", state->m_positionLife);
        SetReadable(shader, "POSITIONLIFEPREVBUFFER", state->m_previousPositionLife);
        SetReadable(shader, "VELOCITYTIMEBUFFER", state->m_velocityTime);
        SetReadable(shader, "COLOURBUFFER", state->m_colour);
        SetReadable(shader, "PROPERTYBUFFER", state->m_property);
        SetReadable(shader, "SHADEDCOLOURBUFFER", state->m_shadedColour);
        SetReadable(shader, "DISPLACEMENTBUFFER", state->m_displacement);
        if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
            materials->Set(state->m_materialBuffer.Get());
        SetUint(shader, "MAXNUMPARTICLES", state->m_capacity);
    }
    const float focusRange = ctx.m_focusParameters[1];
    SetFloat(shader, "BLURFOCUSPLANEDEPTH", ctx.m_focusParameters[0]);
    SetFloat(shader, "BLURFOCUSRANGE", focusRange);
    // A focus range of 0 binds an inverse of 0 in place of an infinity.
    SetFloat(shader, "BLURINVFOCUSRANGE", focusRange != 0.0f ? 1.0f / focusRange : 0.0f);
    SetFloat(shader, "BLURINFOCUSRANGE", ctx.m_focusParameters[2]);
    SetFloat(shader, "DOFBLURPIXELSIZE", ctx.m_depthOfFieldBlurSize);
}

void ParticleGPUStochasticRenderNode::AddVolume(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTexture* target,
                                                D3D11::VolumeTexture* source, const Core::Vector4& scale)
{
    // A null source is a normal case, which ComposeVelocity uses for nodes that have no volume to
    // give; the target is then left as it is.
    if (!target || !source || !SelectTechnique(shader, "AddVelocityField"))
        return;
    SetVector4(shader, "VELOCITYVALUESCALE", scale);
    SetReadableVolume(shader, "SOURCEVOLUMETEXTURE", source);
    SetWritableVolume(shader, "RWVELOCITYFIELDTEXTURE", target);
    // Rounds up to blocks of four cells so that the edge of the grid is covered: a width of 30
    // takes 33 / 4 = 8 groups.
    shader.Dispatch(ctx, (m_gridWidth + 3) / 4, (m_gridHeight + 3) / 4, (m_gridDepth + 3) / 4);
    // Direct3D 11 does not keep a resource bound for reading and writing at once, so the target is
    // let go here before a later pass reads it.
    SetWritableVolume(shader, "RWVELOCITYFIELDTEXTURE", nullptr);
    SetReadableVolume(shader, "SOURCEVOLUMETEXTURE", nullptr);
}

// Returns the summed velocity of this update and, through source, the result volume of a source
// field. If the lease fails, source is left untouched, so the caller has to start it at null.
D3D11::VolumeTextureLease ParticleGPUStochasticRenderNode::ComposeVelocity(RenderContext& ctx, BaseShader& shader,
                                                                           D3D11::VolumeTexture*& source)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    // Fields add by dispatch, affectors by drawing into its slices: the
    // volume takes both.
    D3D11::VolumeTextureLease velocity = cache->LeaseVolumeTexture(m_gridWidth, m_gridHeight, m_gridDepth,
                                                                   Format::R32G32B32A32_Float,
                                                                   Format::R32G32B32A32_Float, 1, true, true);
    if (!velocity)
        return velocity;
    // A leased volume can still hold what its last user wrote, and what follows adds to it.
    velocity->ClearUAVFloat(0.0f);
    // The fourth component is a weight: plain fields add none of it, while the FLIP velocity below
    // is added with its weight at full scale.
    const Core::Vector4 plain(1.0f, 1.0f, 1.0f, 0.0f);
    for (int32_t i = 0; i < m_velocityField.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_velocityField.GetNode(i));
        if (!node || !node->HasActiveFlag())
            continue;
        if (node->IsAKindOf(FieldNode::m_nodeTypeId))
            AddVolume(ctx, shader, velocity,
                      dynamic_cast<FieldNode*>(node) ? dynamic_cast<FieldNode*>(node)->GetVelocityVolume() : nullptr,
                      plain);
        else if (node->IsAKindOf(ParticleGPUFlipAffectorNode::m_nodeTypeId))
        {
            // The fluid's solved grid velocity, weight and all; a FLIP
            // affector that has not stepped yet has none and adds nothing.
            auto* flip = dynamic_cast<ParticleGPUFlipAffectorNode*>(node);
            AddVolume(ctx, shader, velocity, flip ? flip->GetVelocityVolume() : nullptr,
                      Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
        }
        else if (auto* affector = dynamic_cast<ParticleGPUAffectorNode*>(node))
        {
            // The affector's field pass leaves its own world matrix in the
            // context, which every later pass of this update would bind.
            const Core::Matrix gridWorld = ctx.m_worldMatrix;
            affector->GenerateField3DVelocities(ctx, velocity);
            ctx.m_worldMatrix = gridWorld;
            ctx.UpdateWorldMatrices();
        }
        // Flow-field and field affector nodes have no volume to give in this
        // build: they add nothing.
    }
    source = nullptr;
    for (int32_t i = 0; i < m_sourceField.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_sourceField.GetNode(i));
        if (!node || !node->HasActiveFlag() || !node->IsAKindOf(FieldNode::m_nodeTypeId))
            continue;
        auto* field = dynamic_cast<FieldNode*>(node);
        if (!field || !field->GetVelocityVolume())
            continue;
        AddVolume(ctx, shader, velocity, field->GetVelocityVolume(), plain);
        // With several active source fields the velocities add up, but the last one handled
        // decides the source volume. A field without a velocity volume was passed over above, its
        // result included.
        source = field->GetResultVolume();
    }
    if (m_velocity)
    {
        // Feeds back the previous update's velocity at nine tenths, with a tenth of its weight, so
        // motion fades out after its inputs stop. The factors apply once an update, whatever the
        // time step. The old volume is then returned, as the new one takes its place.
        AddVolume(ctx, shader, velocity, m_velocity, Core::Vector4(0.9f, 0.9f, 0.9f, 0.1f));
        m_velocity.Reset();
    }
    return velocity;
}

// Lets the GPU turn the counters into group and vertex counts, so the CPU never waits to learn how
// many cells are active. True means that both dispatch arguments can be used; the tile draw is
// reported apart, in m_tileDrawReady, so its failure does not stop the simulation.
bool ParticleGPUStochasticRenderNode::GenerateCellDispatches(RenderContext& ctx, BaseShader& shader,
                                                             D3D11::StructuredBuffer* counters)
{
    // The argument buffers are made once and kept. A failed Create leaves the reference empty, so
    // the next update tries again.
    auto make = [](Core::Ref<D3D11::DrawIndirectArgumentBuffer>& arguments, uint32_t type) {
        if (arguments)
            return true;
        auto made = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (!made->Create(type, nullptr))
            return false;
        arguments = std::move(made);
        return true;
    };
    using Arguments = D3D11::DrawIndirectArgumentBuffer;
    if (!make(m_cellDispatch, Arguments::kDispatch) || !make(m_spawnDispatch, Arguments::kDispatch) ||
        !make(m_tileDraw, Arguments::kDrawInstanced) || !SelectTechnique(shader, "GenerateCellDispatchArguments"))
        return false;
    SetReadable(shader, "COUNTERBUFFER", counters);
    SetWritable(shader, "RWCELLDISPATCHARGUMENTS", m_cellDispatch->GetWritableBuffer());
    SetWritable(shader, "RWSPAWNDISPATCHARGUMENTS", m_spawnDispatch->GetWritableBuffer());
    SetWritable(shader, "RWTILEDRAWARGUMENTS", m_tileDraw->GetWritableBuffer());
    shader.Dispatch(ctx, 1, 1, 1);
    // Unbound as writable before the dispatches and the tile draw take these buffers as their
    // arguments.
    SetWritable(shader, "RWCELLDISPATCHARGUMENTS", nullptr);
    SetWritable(shader, "RWSPAWNDISPATCHARGUMENTS", nullptr);
    SetWritable(shader, "RWTILEDRAWARGUMENTS", nullptr);
    SetReadable(shader, "COUNTERBUFFER", nullptr);
    m_tileDrawReady = m_tileDraw->UpdateCountBuffer(nullptr);
    return m_cellDispatch->UpdateCountBuffer(nullptr) && m_spawnDispatch->UpdateCountBuffer(nullptr);
}

// One simulation step. It reads the previous update's leases while writing new ones, and swaps
// them only at the end, so no pass reads the cell data it is replacing. The order of the passes is
// fixed by their data: allocation fills the counters and lists that the shadows, the sort and the
// indirect dispatches then read.
void ParticleGPUStochasticRenderNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!m_particleState || !shader || !cache || !ctx.Services())
        return;
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    ctx.m_worldMatrix = GridWorldMatrix();
    ctx.UpdateWorldMatrices();
    ComputeProfileLabel label("StochasticParticles");
    BindParameters(ctx, *shader);

    const uint32_t w = m_gridWidth, h = m_gridHeight, d = m_gridDepth;
    // With cell coordinates of 8 bits an axis has at most 256 cells, so the product is at most
    // 16777216 and fits.
    const uint32_t cells = w * h * d;
    D3D11::VolumeTexture* source = nullptr;
    D3D11::VolumeTextureLease velocity = ComposeVelocity(ctx, *shader, source);

    // This update's state and scratch.
    D3D11::VolumeTextureLease block =
        cache->LeaseVolumeTexture(w, h, d, Format::R32G32_Uint, Format::R32G32_Uint, 1, true);
    D3D11::VolumeTextureLease counts = cache->LeaseVolumeTexture(w, h, d, Format::R32_Uint, Format::R32_Uint, 1, true);
    D3D11::VolumeTextureLease filled =
        cache->LeaseVolumeTexture(w, h, d, Format::R32_Float, Format::R32_Float, 1, true);
    D3D11::StructuredBufferLease store = cache->LeaseStructuredBuffer(m_storeWords, kWordBytes, false, false);
    // Sized for the worst case of a fully active grid, as the number of active cells is known only
    // on the GPU.
    D3D11::StructuredBufferLease active = cache->LeaseStructuredBuffer(cells, kActiveEntryBytes, false, false);
    D3D11::StructuredBufferLease spawn = cache->LeaseStructuredBuffer(cells, kWordBytes, false, false);
    D3D11::StructuredBufferLease counters = cache->LeaseStructuredBuffer(kCounterWords, kWordBytes, false, false);
    D3D11::VolumeTextureLease shadow =
        cache->LeaseVolumeTexture(w, h, d, Format::R32_Float, Format::R32_Float, 1, true);
    // Each active entry's depth bucket; the entry's place in the bucket
    // rides in the entry itself.
    D3D11::StructuredBufferLease heads = cache->LeaseStructuredBuffer(cells, kWordBytes, false, false);
    D3D11::StructuredBufferLease bucketCounts = cache->LeaseStructuredBuffer(kDepthBuckets, kWordBytes, false, false);
    D3D11::StructuredBufferLease blockSums = cache->LeaseStructuredBuffer(kBucketGroups, kWordBytes, false, false);
    D3D11::StructuredBufferLease sorted = cache->LeaseStructuredBuffer(cells, kActiveEntryBytes, false, false);
    // The previous tiles go back first: the new ones may be the same.
    m_tiles.Reset();
    const uint32_t tileWidth = kTilesPerRow * kTileEdge, tileHeight = TileRowsFor(cells) * kTileEdge;
    D3D11::TextureLease tiles = cache->LeaseTexture(tileWidth, tileHeight, Format::R8G8B8A8_Unorm,
                                                    Format::R8G8B8A8_Unorm, 1, true, Format::R8G8B8A8_Unorm);
    // One missing lease abandons the step: the context's matrix is put back and the earlier cell
    // data stays for the next try. The old tiles are already gone by now, so Render draws nothing
    // until an update succeeds.
    if (!velocity || !block || !counts || !filled || !store || !active || !spawn || !counters || !shadow || !heads ||
        !bucketCounts || !blockSums || !sorted || !tiles)
    {
        ctx.m_worldMatrix = savedWorld;
        ctx.UpdateWorldMatrices();
        return;
    }
    // Leases come with unknown contents, and these buffers are read as counts or lists later in
    // this update, so they have to start from zero.
    counters->ClearUAVUint(0);
    counts->ClearUAVUint(0);
    bucketCounts->ClearUAVUint(0);
    sorted->ClearUAVUint(0);
    // Nothing of the previous update is read when there is none: every
    // count reads 0.
    const bool previous = m_cellOffsetCount && m_cellCount && m_particleData;
    SetUint(*shader, "HASPREVIOUSSTATE", previous ? 1u : 0u);
    SetUint(*shader, "HASSOURCEFIELD", source ? 1u : 0u);
    SetReadableVolume(*shader, "SOURCEFIELDTEXTURE", source);
    SetReadableVolume(*shader, "VELOCITYFIELDTEXTURE", velocity);
    SetReadableVolume(*shader, "CELLOFFSETCOUNTTEXTURE", previous ? m_cellOffsetCount.Get() : nullptr);
    SetReadableVolume(*shader, "CELLCOUNTTEXTURE", previous ? m_cellCount.Get() : nullptr);
    SetReadable(*shader, "PARTICLEDATABUFFER", previous ? m_particleData.Get() : nullptr);

    SetWritableVolume(*shader, "RWCELLOFFSETCOUNTTEXTURE", block);
    SetWritableVolume(*shader, "RWCELLFILLEDWEIGHTTEXTURE", filled);
    SetWritable(*shader, "RWCOUNTERBUFFER", counters);
    SetWritable(*shader, "RWACTIVECELLBUFFER", active);
    SetWritable(*shader, "RWSPAWNCELLBUFFER", spawn);
    SetWritable(*shader, "RWDEPTHBUCKETBUFFER", heads);
    SetWritable(*shader, "RWDEPTHBUCKETCOUNTBUFFER", bucketCounts);
    if (SelectTechnique(*shader, "AllocateCells"))
        shader->Dispatch(ctx, w / 4, h / 4, d / 4);
    // The outputs are unbound here because the shadow and sort passes bind several of these same
    // resources for reading.
    SetWritable(*shader, "RWDEPTHBUCKETBUFFER", nullptr);
    SetWritable(*shader, "RWDEPTHBUCKETCOUNTBUFFER", nullptr);
    SetWritableVolume(*shader, "RWCELLOFFSETCOUNTTEXTURE", nullptr);
    SetWritableVolume(*shader, "RWCELLFILLEDWEIGHTTEXTURE", nullptr);
    SetWritable(*shader, "RWCOUNTERBUFFER", nullptr);
    SetWritable(*shader, "RWACTIVECELLBUFFER", nullptr);
    SetWritable(*shader, "RWSPAWNCELLBUFFER", nullptr);

    // Shadows from the new filled weights, falling down the columns.
    SetReadableVolume(*shader, "CELLFILLEDWEIGHTTEXTURE", filled);
    SetWritableVolume(*shader, "RWCELLSHADOWTEXTURE", shadow);
    // The groups span width and depth only; the height is walked inside the shader, one column at
    // a time.
    if (SelectTechnique(*shader, "GenerateCellShadows"))
        shader->Dispatch(ctx, w / 8, d / 8, 1);
    SetWritableVolume(*shader, "RWCELLSHADOWTEXTURE", nullptr);
    SetReadableVolume(*shader, "CELLFILLEDWEIGHTTEXTURE", nullptr);

    // The active cells back to front: the groups' bucket totals, the groups'
    // and then the buckets' first places, and every entry copied to its
    // bucket's first place plus its place in the bucket.
    SetReadable(*shader, "COUNTERBUFFER", counters);
    SetReadable(*shader, "DEPTHBUCKETBUFFER", heads);
    SetReadable(*shader, "ACTIVECELLBUFFER", active);
    SetWritable(*shader, "RWDEPTHBUCKETCOUNTBUFFER", bucketCounts);
    SetWritable(*shader, "RWDEPTHBUCKETCOUNT2BUFFER", blockSums);
    // A counting sort whose four passes must run in this order. With bucket counts of 2, 0 and 3,
    // the first places are 0, 2 and 2, and the entry at place 1 of the third bucket lands at 2 + 1
    // = 3.
    if (SelectTechnique(*shader, "DepthBucketCountEntries"))
        shader->Dispatch(ctx, kBucketGroups, 1, 1);
    if (SelectTechnique(*shader, "DepthBucketCountEntries2"))
        shader->Dispatch(ctx, 1, 1, 1);
    if (SelectTechnique(*shader, "DepthBucketSortOffsets"))
        shader->Dispatch(ctx, kBucketGroups, 1, 1);
    SetWritable(*shader, "RWSORTEDCELLBUFFER", sorted);
    if (SelectTechnique(*shader, "DepthBucketSortEntries"))
        shader->Dispatch(ctx, kBucketGroups, 1, 1);
    SetWritable(*shader, "RWSORTEDCELLBUFFER", nullptr);
    SetWritable(*shader, "RWDEPTHBUCKETCOUNTBUFFER", nullptr);
    SetWritable(*shader, "RWDEPTHBUCKETCOUNT2BUFFER", nullptr);
    SetReadable(*shader, "ACTIVECELLBUFFER", nullptr);
    SetReadable(*shader, "DEPTHBUCKETBUFFER", nullptr);
    SetReadable(*shader, "COUNTERBUFFER", nullptr);

    // The per-cell passes' groups come from the counters.
    m_tileDrawReady = false;
    const bool indirect = GenerateCellDispatches(ctx, *shader, counters);
    {
        ComputeProfileLabel update("StochasticUpdateParticles");
        SetReadable(*shader, "COUNTERBUFFER", counters);
        // From here on the active cells are read from the sorted list. The same list becomes
        // m_activeCells below, so the tiles are written and drawn from one order.
        SetReadable(*shader, "ACTIVECELLBUFFER", sorted);
        SetReadable(*shader, "SPAWNCELLBUFFER", spawn);
        SetReadableVolume(*shader, "NEWCELLOFFSETCOUNTTEXTURE", block);
        SetWritableVolume(*shader, "RWCELLCOUNTTEXTURE", counts);
        SetWritable(*shader, "RWPARTICLEDATABUFFER", store);
        SetReadableVolume(*shader, "CELLSHADOWTEXTURE", shadow);
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RWTILERENDERTEXTURE"))
            param->Set(tiles->m_unorderedAccessView.Get());
        SetReadable(*shader, "CELLDISPATCHARGUMENTS", indirect ? m_cellDispatch->GetWritableBuffer() : nullptr);
        // Without a previous update there are no particles to carry over, and the spawn pass alone
        // fills the store.
        if (previous && indirect && SelectTechnique(*shader, "UpdateParticleCells"))
            shader->DispatchIndirect(ctx, *m_cellDispatch);
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RWTILERENDERTEXTURE"))
            param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
        SetReadableVolume(*shader, "CELLSHADOWTEXTURE", nullptr);
        // Spawning from particles has a fixed dispatch and works even when the indirect arguments
        // could not be made; spawning by cell needs them.
        if (m_emitFromParticles)
        {
            if (SelectTechnique(*shader, "SpawnParticlesFromParticles"))
                shader->Dispatch(ctx, kFromParticlesGroups, 1, 1);
        }
        else if (indirect && SelectTechnique(*shader, "SpawnParticles"))
        {
            // Replaces the cell arguments bound above, so that the shader reads the arguments this
            // dispatch is made with.
            SetReadable(*shader, "CELLDISPATCHARGUMENTS", m_spawnDispatch->GetWritableBuffer());
            shader->DispatchIndirect(ctx, *m_spawnDispatch);
        }
        SetReadable(*shader, "CELLDISPATCHARGUMENTS", nullptr);
        SetWritable(*shader, "RWPARTICLEDATABUFFER", nullptr);
        SetWritableVolume(*shader, "RWCELLCOUNTTEXTURE", nullptr);
        SetReadableVolume(*shader, "NEWCELLOFFSETCOUNTTEXTURE", nullptr);
        SetReadable(*shader, "SPAWNCELLBUFFER", nullptr);
        SetReadable(*shader, "ACTIVECELLBUFFER", nullptr);
        SetReadable(*shader, "COUNTERBUFFER", nullptr);
    }
    // The previous state is unbound before ReleaseState hands its leases back to the cache, where
    // the next user may want to write to them.
    SetReadableVolume(*shader, "SOURCEFIELDTEXTURE", nullptr);
    SetReadableVolume(*shader, "VELOCITYFIELDTEXTURE", nullptr);
    SetReadableVolume(*shader, "CELLOFFSETCOUNTTEXTURE", nullptr);
    SetReadableVolume(*shader, "CELLCOUNTTEXTURE", nullptr);
    SetReadable(*shader, "PARTICLEDATABUFFER", nullptr);

    ReleaseState();
    m_cellOffsetCount = std::move(block);
    m_cellCount = std::move(counts);
    m_cellFilledWeight = std::move(filled);
    m_particleData = std::move(store);
    m_cellShadow = std::move(shadow);
    m_tiles = std::move(tiles);
    m_activeCells = std::move(sorted);
    m_counters = std::move(counters);
    m_velocity = std::move(velocity);
    for (D3D11::StructuredBufferLease* scratch : {&spawn, &active, &heads, &bucketCounts, &blockSums})
        scratch->Reset();
    m_accumulatedTime += ctx.m_timeStep;
    // Has to follow the swap, since it reads m_counters, which now holds the counters of this
    // update.
    ReadMetrics();

    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

void ParticleGPUStochasticRenderNode::Render(RenderContext& ctx, int32_t passId)
{
    if (passId == kShadowPass)
    {
        RenderShadows(ctx);
        return;
    }
    BaseShader* shader = GetShader();
    RenderLayer* layer = FirstCompositeLayer(ctx);
    // Besides the effect and the layer, this asks for the results of a completed update; after a
    // reset or a failed step the pass draws nothing.
    if (passId != kMainPass || !shader || !m_particleState || !m_particleState->m_positionLife || !layer ||
        !m_cellOffsetCount || !m_particleData || !m_tiles || !m_activeCells || !m_counters)
        return;
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    ctx.m_worldMatrix = GridWorldMatrix();
    ctx.UpdateWorldMatrices();
    ComputeProfileLabel label("StochasticRenderParticles");
    BindParameters(ctx, *shader);
    if (SelectTechnique(*shader, "RenderTiles"))
    {
        SetReadable(*shader, "COUNTERBUFFER", m_counters);
        SetReadable(*shader, "ACTIVECELLBUFFER", m_activeCells);
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("TILERENDERTEXTURE"))
            param->Set(m_tiles);
        // Reciprocals of the real texture size, whose height follows the number of rows and so
        // differs from the width on small grids.
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("TILETEXTURESCALE"))
            param->Set(Core::Vector2(1.0f / float(m_tiles->m_desc.width), 1.0f / float(m_tiles->m_desc.height)));
        // One point an active cell with a tile, from the update's counters;
        // without them every tile's point, those past the count drawing
        // nothing.
        const uint32_t points = std::min(m_gridWidth * m_gridHeight * m_gridDepth, kMaxTiles);
        m_tilePoints->m_vertexCount = points;
        m_tilePoints->m_primitiveCount = points;
        if (m_tileDraw && m_tileDrawReady)
            (void)m_tilePoints->DrawIndirect(ctx, shader, nullptr, m_tileDraw.Get());
        else
            (void)m_tilePoints->Draw(ctx, shader);
        // Released after the draw, because the next update may lease the same texture again and
        // write to it.
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("TILERENDERTEXTURE"))
            param->Set(static_cast<D3D11::Texture*>(nullptr));
        SetReadable(*shader, "ACTIVECELLBUFFER", nullptr);
        SetReadable(*shader, "COUNTERBUFFER", nullptr);
    }
    // Marched after the tiles are drawn, and run even when the tile technique could not be
    // selected.
    RenderVolumetric(ctx, *shader, *layer);
    DrawMetrics();
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

void ParticleGPUStochasticRenderNode::RenderVolumetric(RenderContext& ctx, BaseShader& shader, RenderLayer& layer)
{
    // Returned first, so that the new lease may reuse the same volume and an early return leaves
    // no buffer of an earlier frame behind.
    m_volumetricBuffer.Reset();
    // With no weight the march adds nothing: neither pass is run.
    if (VolumetricAlphaWeight(m_volumetricAlpha.m_currentValue) == 0.0f || !m_cellShadow || !m_cellFilledWeight)
        return;
    if (GenerateVolumetricBuffer(ctx, shader))
        RaymarchVolumetricLighting(ctx, shader, layer);
}

// Fills a view-sized volume from the cells' shadows and filled weights for the march to read.
// False, for an output size that yields 0, a missing technique or a failed lease, means that the
// march must not run.
bool ParticleGPUStochasticRenderNode::GenerateVolumetricBuffer(RenderContext& ctx, BaseShader& shader)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    const uint32_t a = VolumetricSizeFor(ctx.m_outputWidth), b = VolumetricSizeFor(ctx.m_outputHeight);
    if (!cache || a == 0 || b == 0 || !SelectTechnique(shader, "GenerateVolumetricBuffer"))
        return false;
    m_volumetricBuffer = cache->LeaseVolumeTexture(a, b, kVolumetricSlices, Format::R8G8B8A8_Unorm,
                                                   Format::R8G8B8A8_Unorm, 1, true);
    if (!m_volumetricBuffer)
        return false;
    // Overwrites the grid's own value from BindParameters with that of this buffer. It stays so
    // through the march, until the next BindParameters call sets it back.
    SetVector3(shader, "INVGRIDSIZE", Core::Vector3(1.0f / float(a), 1.0f / float(b), 1.0f / float(kVolumetricSlices)));
    if (D3D11::ShaderParam* size = shader.GetParamBySemantic("VOLUMETRICSIZE"))
        size->Set(a, b, kVolumetricSlices);
    SetReadableVolume(shader, "CELLSHADOWTEXTURE", m_cellShadow);
    SetReadableVolume(shader, "CELLFILLEDWEIGHTTEXTURE", m_cellFilledWeight);
    SetWritableVolume(shader, "RWVOLUMETRICBUFFERTEXTURE", m_volumetricBuffer);
    // Groups of 8 x 8 across the view, rounded up, with one group a slice: a width of 100 takes
    // 107 / 8 = 13 groups.
    shader.Dispatch(ctx, (a + 7) / 8, (b + 7) / 8, kVolumetricSlices);
    SetWritableVolume(shader, "RWVOLUMETRICBUFFERTEXTURE", nullptr);
    SetReadableVolume(shader, "CELLFILLEDWEIGHTTEXTURE", nullptr);
    SetReadableVolume(shader, "CELLSHADOWTEXTURE", nullptr);
    return true;
}

void ParticleGPUStochasticRenderNode::RaymarchVolumetricLighting(RenderContext& ctx, BaseShader& shader,
                                                                 RenderLayer& layer)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTarget* composite = layer.m_compositionBuffer;
    if (!services || !SelectTechnique(shader, "RaymarchVolumetricLighting"))
        return;
    // Made at the first march: it needs the device.
    if (!m_quad)
        m_quad = Core::MakeRefAdopted(CreateQuadGeometry(false, false, false));
    // A failed creation only skips this march; the empty reference makes the next one try again.
    if (!m_quad)
        return;
    // Sample 0 of a multisampled depth, or the depth itself.
    const D3D11::Texture* depth = layer.GetDepthTexture(ctx);
    const bool multisampled = depth && depth->m_multisampleView;
    // Multisampled and plain textures are different resource types in a shader, so each has its
    // own slot and the one not in use is set to null. Without any depth both are null and
    // HASSCENEDEPTH is 0.
    SetDepthView(shader, "DEPTHBUFFER", depth && !multisampled ? depth->m_textureView.Get() : nullptr);
    SetDepthView(shader, "DEPTHBUFFERMS", multisampled ? depth->m_multisampleView.Get() : nullptr);
    SetUint(shader, "DEPTHBUFFERISMS", multisampled ? 1u : 0u);
    SetUint(shader, "HASSCENEDEPTH", depth ? 1u : 0u);
    SetReadableVolume(shader, "VOLUMETRICBUFFERTEXTURE", m_volumetricBuffer);
    if (D3D11::ShaderParam* size = shader.GetParamBySemantic("VOLUMETRICTARGETSIZE"))
        size->Set(Core::Vector2(float(composite->m_desc.width), float(composite->m_desc.height)));
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // Popped only after a successful push; an unmatched Pop would take away the targets the caller
    // had set.
    if (stack.Push(&composite, 1, nullptr, false))
    {
        (void)m_quad->Draw(ctx, &shader);
        stack.Pop();
    }
    // The depth must not stay bound for reading, or Direct3D 11 could not bind it as the depth
    // target of later draws.
    SetReadableVolume(shader, "VOLUMETRICBUFFERTEXTURE", nullptr);
    SetDepthView(shader, "DEPTHBUFFER", nullptr);
    SetDepthView(shader, "DEPTHBUFFERMS", nullptr);
}

// Gives the leases of the last update back to the cache and leaves the members empty, which the
// next update takes as having no previous state. The effect, the geometry and the argument buffers
// are kept. PostLightingRender calls it just before moving the new leases in.
void ParticleGPUStochasticRenderNode::ReleaseState()
{
    for (D3D11::VolumeTextureLease* volume :
         {&m_volumetricBuffer, &m_cellOffsetCount, &m_cellCount, &m_cellFilledWeight, &m_cellShadow, &m_velocity})
        volume->Reset();
    for (D3D11::StructuredBufferLease* buffer : {&m_particleData, &m_activeCells, &m_counters})
        buffer->Reset();
    m_tiles.Reset();
}

// Restarts the simulation: the next update runs with HASPREVIOUSSTATE at 0 and without velocity
// feedback, so it begins with no particles of its own.
void ParticleGPUStochasticRenderNode::ResetState()
{
    ParticleGPURenderNode::ResetState();
    ReleaseState();
    m_accumulatedTime = 0.0f;
}

} // namespace Halvenmark::Fwd
