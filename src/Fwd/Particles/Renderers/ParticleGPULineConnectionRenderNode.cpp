/*
 * Keeps a table of line connections on the GPU and draws it, in two phases that meet only through
 * member buffers. PostLightingRender runs the update: it selects particles, optionally sorts them
 * into grid cells, swaps in new tables, carries old connections over and searches new ones. Render
 * and RenderShadows later cull the current table and draw the survivors through CullAndDraw. Both
 * phases dispatch with the indirect arguments that SelectParticles wrote, so nothing is drawn
 * until an update has produced a line table. Working buffers are leased from the render target
 * cache, and must be unbound from the effect before they go back.
 */
#include "Fwd/Particles/Renderers/ParticleGPULineConnectionRenderNode.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Particles/Renderers/ParticleRenderViews.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleLineConnectionRenderShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// These two values are Direct3D's own primitive topology numbers for line lists and triangle
// lists, so they can't be renumbered.
constexpr uint32_t kLineListTopology = 2;
constexpr uint32_t kTriangleListTopology = 4;
constexpr uint32_t kThinLineVertices = 2;
// A thick line is a quad built from two triangles without an index buffer, hence six vertices.
constexpr uint32_t kThickLineVertices = 6;
// The 64 x 64 x 64 grid has 262144 cells. The integer division drops a remainder, so the group
// size has to divide that number for the groups to cover the whole grid.
constexpr uint32_t kCellGroups = ParticleGPULineConnectionRenderNode::kGridCells / ShaderStructures::kParticleGroupSize;
constexpr uint32_t kLineSlotBytes = 16;
// A cell place: the displaced position's bits and the particle's index.
constexpr uint32_t kCellPointBytes = 16;
// Shared by two tables: the offset and count of a grid cell, and the connection record of a
// particle. Changing it resizes both.
constexpr uint32_t kConnectionBytes = 8;
constexpr uint32_t kWordBytes = 4;

// A null view clears the slot. Effects that lack the semantic are skipped, so callers may set both
// depth variants without checking.
void SetDepthView(BaseShader& shader, const char* semantic, Platform::Gpu::ShaderResourceView* view)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view);
}

// With append set, the buffer carries a hidden counter that has to be reset before it is filled.
// The lease can come back empty, so callers test it before use.
D3D11::StructuredBufferLease Take(D3D11::RenderTargetCache& cache, uint32_t count, uint32_t size, bool append = false)
{
    return cache.LeaseStructuredBuffer(count, size, append, false);
}

// The layer whose depth the soft variant fades against: the context's
// current one, else the manager's first.
RenderLayer* SoftDepthLayer(const RenderContext& ctx)
{
    if (!ctx.m_renderManager || ctx.m_renderManager->m_renderLayers.GetCount() == 0)
        return nullptr;
    // The context's current layer is considered only once the manager is known to have at least
    // one layer. A null result makes Draw fall back to the technique without depth fading.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : ctx.m_renderManager->m_renderLayers[0];
    if (!layer || !layer->m_depthStencil || !layer->m_depthStencil->m_texture)
        return nullptr;
    return layer;
}

} // namespace

ParticleGPULineConnectionRenderNode::ParticleGPULineConnectionRenderNode()
{
    m_boundingBox.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_affectedCentre.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    // The three jobs hold a plain pointer to this node, which is why the destructor detaches them
    // before anything else.
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPULineConnectionPreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPULineConnectionPostLightingRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPULineConnectionPostRender(this));
    m_requiresPreRender = true;
    // Without render services the built-in effect stays null. GetShader then returns null unless a
    // user effect is set, and the update and draw paths leave early.
    if (RenderServices* services = RenderServices::Current())
        m_builtInShader =
            services->SharedEffect("ParticleGPULineConnectionRenderNode/lineConnectionEffect", kShaderName,
                                   EmbeddedEffectText::kParticleLineConnectionRenderShaderSource);
    m_lineGeometry = Core::MakeRefAdopted(new BaseGeometry);
    m_lineGeometry->m_topology = kLineListTopology;
}

ParticleGPULineConnectionRenderNode::~ParticleGPULineConnectionRenderNode()
{
    // A render list may still hold a job for the rest of the frame: it must
    // not reach back into a renderer that is gone.
    DetachJobs();
    // Inside a destructor this call resolves to this class's own version, so the leased tables go
    // back while the members still exist.
    ResetState();
    // SubmitRenderJobs may have stored the built-in effect in this plain pointer. It is cleared
    // before the owning reference goes, while a user's effect is left alone because this node
    // doesn't own it.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    // The context keeps the last draw's input layout, which the effect owns.
    BaseGeometry::UnbindAll();
    m_builtInShader.Reset();
    m_lineGeometry = nullptr;
    m_drawCallGenerator = nullptr;
    m_dispatchArguments = nullptr;
    m_drawArguments = nullptr;
    m_selectedCount = nullptr;
}

// This node's two inputs come first and the base class fills the rest of the array. GetEnvelopes
// uses the opposite order, so indices can't be carried from one list to the other.
int32_t ParticleGPULineConnectionRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBox);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedCentre);
    return count + ParticleGPURenderNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPULineConnectionRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_particleSize,        &m_particleAlpha,        &m_shadowParticleSize,     &m_shadowParticleAlpha,
          &m_blurMipLevels,       &m_dofAmount,            &m_scaleWithFadeAmount,    &m_rotationRandomness,
          &m_screenSizeMin,       &m_screenSizeMax,        &m_randomiseDofAmount,     &m_depthBias,
          &m_noiseScale,          &m_distanceThreshold,    &m_minDistanceThreshold,   &m_particleUseAmount,
          &m_lineThickness,       &m_lineConnectionLifetime, &m_affectedRadius,       &m_maxXDifference,
          &m_maxYDifference,      &m_maxZDifference})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

uint32_t ParticleGPULineConnectionRenderNode::SearchedLinesPerParticle(uint32_t setting)
{
    // A setting of 0 gives 1, 5 gives 5 and 40 gives 16.
    return setting == 0 ? 1u : std::min(setting, kMaxSearchedLines);
}

uint32_t ParticleGPULineConnectionRenderNode::SlotsPerParticle(uint32_t setting)
{
    // Only the lower bound applies here: 4 gives 8 and 40 gives 40. The result is therefore never
    // below SearchedLinesPerParticle for the same setting, so a full search fits in a particle's
    // slots.
    return std::max(setting, kMinSlotsPerParticle);
}

float ParticleGPULineConnectionRenderNode::FractionToUse(float value)
{
    // An animated envelope can overshoot its range: 1.7 becomes 1 and -0.2 becomes 0.
    return std::clamp(value, 0.0f, 1.0f);
}

Core::Matrix ParticleGPULineConnectionRenderNode::GetCellTransform() const
{
    Core::Matrix transform;
    // Inverting the node's world matrix takes world positions into the box's local space, so
    // moving or scaling the node moves or scales the region that the grid covers.
    if (const Core::BaseNode* box = m_boundingBox.GetNode(0))
        transform.Invert(box->m_worldMatrix, false);
    return transform;
}

Core::Vector3 ParticleGPULineConnectionRenderNode::GetAffectedCentre() const
{
    if (const Core::BaseNode* centre = m_affectedCentre.GetNode(0))
        return centre->m_worldMatrix.GetTranslation();
    return Core::Vector3(0.0f, 0.0f, 0.0f);
}

float ParticleGPULineConnectionRenderNode::GetAffectedRadius() const
{
    // The envelope counts only while a centre node is connected. A radius of 5 without a node
    // still selects with the unbounded radius around the origin.
    return m_affectedCentre.GetNode(0) ? m_affectedRadius.m_currentValue : kUnboundedRadius;
}

void ParticleGPULineConnectionRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx,
                                                          Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    // Replaces a null effect with the built-in one for good, so from here on m_shader may alias
    // m_builtInShader.
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    // The jobs run after submission, when the context may hold another step, so the value is kept
    // for them now.
    m_submittedTimeStep = ctx.m_timeStep;
    ParticleGPURenderNode::SubmitRenderJobs(ctx, rm);
}

bool ParticleGPULineConnectionRenderNode::RendersInPass(int32_t passId) const
{
    // Adds the shadow pass to whatever the base class accepts; other passes are left to the base
    // class.
    if (passId == kShadowPass && m_castShadows)
        return true;
    return ParticleGPURenderNode::RendersInPass(passId);
}

BaseShader* ParticleGPULineConnectionRenderNode::GetShader()
{
    return m_shader ? m_shader : m_builtInShader.Get();
}

// Creates the long-lived GPU objects on first use and reports whether all of them are usable.
// Later calls only fill in what is still missing, so a failed creation is tried again next time.
// ResetState leaves these objects in place.
bool ParticleGPULineConnectionRenderNode::EnsureDrawObjects()
{
    if (!m_selectedCount)
    {
        Core::Ref<D3D11::RawBuffer> count = Core::MakeRefAdopted(new D3D11::RawBuffer);
        if (!count->Create(kSelectedCountBytes, true, false))
            return false;
        // Stored only after Create succeeded. Otherwise a buffer without storage would pass the
        // null test on the next call.
        m_selectedCount = std::move(count);
    }
    if (!m_dispatchArguments)
        m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    if (!m_drawArguments)
        m_drawArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    return m_dispatchArguments && m_drawArguments && m_drawCallGenerator->GetShader();
}

// Uploads the inputs that the update, the main draw and the shadow draw have in common. It runs at
// the start of each of them, and the steps that follow add their own tables.
void ParticleGPULineConnectionRenderNode::BindSharedParameters(const RenderContext& ctx, BaseShader& shader,
                                                              ParticleBufferSet& state, RenderManager* renderManager)
{
    SetReadable(shader, "POSITIONLIFEBUFFER", state.m_positionLife);
    SetReadable(shader, "POSITIONLIFEPREVBUFFER", state.m_previousPositionLife);
    SetReadable(shader, "VELOCITYTIMEBUFFER", state.m_velocityTime);
    SetReadable(shader, "COLOURBUFFER", state.m_colour);
    SetReadable(shader, "DISPLACEMENTBUFFER", state.m_displacement);
    SetReadable(shader, "PROPERTYBUFFER", state.m_property);
    SetReadable(shader, "SHADEDCOLOURBUFFER", state.m_shadedColour);
    if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
        materials->Set(state.m_materialBuffer.Get());

    SetFloat(shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue);
    // The system's size scale also applies to lines: a thickness of 2 with a scale of 0.5 gives 1.
    SetFloat(shader, "LINETHICKNESS", m_lineThickness.m_currentValue * state.m_sizeScale);
    SetFloat(shader, "DOFAMOUNT", m_dofAmount.m_currentValue);
    SetFloat(shader, "DISTANCETHRESHOLD", m_distanceThreshold.m_currentValue);
    SetFloat(shader, "MINDISTANCETHRESHOLD", m_minDistanceThreshold.m_currentValue);
    SetFloat(shader, "RENDERDEPTHBIAS", m_depthBias.m_currentValue);
    SetFloat(shader, "FRACTIONTOUSE", FractionToUse(m_particleUseAmount.m_currentValue));
    if (D3D11::ShaderParam* axes = shader.GetParamBySemantic("MAXAXISDIFFERENCE"))
        axes->Set(Core::Vector3(m_maxXDifference.m_currentValue, m_maxYDifference.m_currentValue,
                                m_maxZDifference.m_currentValue));
    SetFloat(shader, "LINECONNECTIONLIFETIME", m_lineConnectionLifetime.m_currentValue);
    if (D3D11::ShaderParam* centre = shader.GetParamBySemantic("AFFECTEDCENTREPOSITION"))
        centre->Set(GetAffectedCentre());
    SetFloat(shader, "AFFECTEDRADIUS", GetAffectedRadius());
    shader.SetMatrixBySemantic("CELLTRANSFORM", GetCellTransform());
    BindEmitterMask(shader);
    SetUint(shader, "GRIDSIZE", kGridSize);
    SetUint(shader, "MAXLINESPERPARTICLE", SearchedLinesPerParticle(m_maxLinesPerParticle));
    SetFloat(shader, "TIMEDELTA", m_submittedTimeStep);
    // This is the capacity of the buffers, not the number of living particles. The selection pass
    // runs over the whole capacity and picks from it.
    SetUint(shader, "NUMPARTICLES", state.m_capacity);
    // During an update this is still the size of the previous frame's table, because TakeNewTables
    // runs later. CarryConnections therefore sets it again.
    SetUint(shader, "LINESLOTS", m_lineSlots);
    // The camera's focus: plane depth, range, in-focus range and blur.
    const float* focus = ctx.m_focusParameters;
    SetFloat(shader, "BLURFOCUSPLANEDEPTH", focus[0]);
    SetFloat(shader, "BLURFOCUSRANGE", focus[1]);
    // A range of 4 gives 0.25, while a range of 0 gives 0 instead of dividing by zero.
    SetFloat(shader, "BLURINVFOCUSRANGE", focus[1] != 0.0f ? 1.0f / focus[1] : 0.0f);
    SetFloat(shader, "BLURINFOCUSRANGE", focus[2]);
    SetFloat(shader, "DOFBLURPIXELSIZE", ctx.m_depthOfFieldBlurSize);
    // Passing no manager leaves the effect's blend state untouched, which RenderShadows relies on.
    if (renderManager)
        BindBlendMode(shader, *renderManager, m_blendMode);
}

void ParticleGPULineConnectionRenderNode::PostLightingRender(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = GetShader();
    // Later motion-blur samples of a frame draw the connections the first
    // one made.
    if (!m_particleState || !shader || !m_particleState->IsCreated() || ctx.m_accumulatedFrames != 0)
        return;
    if (!EnsureDrawObjects() || !RenderCache())
        return;
    ComputeProfileLabel label("UpdateLineConnections");
    ParticleBufferSet& state = *m_particleState;
    // The dispatches below receive this context, so it carries the submitted step until the end of
    // the update. There must be no early return before the old value is put back.
    const float savedStep = ctx.m_timeStep;
    ctx.m_timeStep = m_submittedTimeStep;
    BindSharedParameters(ctx, *shader, state, renderManager ? renderManager : ctx.m_renderManager);

    GridBuffers grid;
    // The order of the conditions matters. The tables are exchanged last, so if selection or the
    // grid fails, the current connections survive and can still be drawn. With the grid switched
    // off, grid stays empty and the search takes its other technique.
    if (SelectParticles(ctx, *shader, state) && (!m_useLocalityGrid || BuildGrid(ctx, *shader, grid)) &&
        TakeNewTables(state.m_capacity))
    {
        CarryConnections(ctx, *shader);
        SearchPartners(ctx, *shader, grid);
    }
    // The cleanup runs whether or not the steps succeeded. Unbinding comes first, because the
    // cache may lease a returned buffer to someone else while the effect still refers to it.
    UnbindTables(*shader);
    ReturnGrid(grid);
    ReturnPreviousTables();
    ctx.m_timeStep = savedStep;
}

// Appends the indices of the chosen particles to a list, then lets the GPU turn the list's length
// into dispatch arguments, so the CPU never has to read the count back. The list, its count and
// the arguments stay valid after the update, since CullAndDraw uses them again.
bool ParticleGPULineConnectionRenderNode::SelectParticles(RenderContext& ctx, BaseShader& shader,
                                                         ParticleBufferSet& state)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    // The list is kept from frame to frame and replaced only when the system's capacity changes.
    if (m_selectedList && m_selectedList->m_elementCount != state.m_capacity)
        m_selectedList.Reset();
    if (!m_selectedList)
        m_selectedList = Take(*cache, state.m_capacity, kWordBytes, true);
    if (!m_selectedList || !SelectTechnique(shader, "GenerateActiveParticleList"))
        return false;
    // Without the reset, this frame's indices would be appended behind those of the last one.
    m_selectedList->ResetCounter();
    SetWritable(shader, "RWPARTICLEINDEXBUFFER", m_selectedList);
    const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(state.m_capacity);
    SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
    shader.Dispatch(ctx, groups.x, groups.y, groups.z);
    // Direct3D 11 doesn't allow a buffer to be bound for writing and reading at once, so the write
    // binding goes before the list is bound as input below.
    SetWritable(shader, "RWPARTICLEINDEXBUFFER", nullptr);

    // The append counter is hidden from shaders. Copying it to a raw buffer lets the argument
    // pass, and later the culling pass, read it.
    m_selectedList->CopyCountTo(m_selectedCount.Get());
    SetRaw(shader, "PARTICLEINDEXCOUNTBUFFER", m_selectedCount.Get());
    SetReadable(shader, "PARTICLEINDEXBUFFER", m_selectedList);
    if (!SelectTechnique(shader, "GenerateDispatchCall"))
        return false;
    SetWritable(shader, "RWDRAWCALLBUFFER", m_dispatchArguments->GetWritableBuffer());
    shader.Dispatch(ctx, 1, 1, 1);
    SetWritable(shader, "RWDRAWCALLBUFFER", nullptr);
    return m_dispatchArguments->UpdateCountBuffer(nullptr);
}

// Groups the selected particles by cell in three passes: count the particles per cell, give the
// cells their ranges, then write the particles into those ranges. On failure some leases may
// already be held in grid; the caller returns them in either case.
bool ParticleGPULineConnectionRenderNode::BuildGrid(RenderContext& ctx, BaseShader& shader, GridBuffers& grid)
{
    D3D11::RenderTargetCache& cache = *RenderCache();
    grid.cellCounts = Take(cache, kGridCells, kWordBytes);
    grid.cellOffsetCounts = Take(cache, kGridCells, kConnectionBytes);
    // An effect of the earlier form lists only the particles' indices per
    // cell place, and reads their positions in the search.
    grid.indexOnly = !shader.GetParamBySemantic("RWCELLPOINTBUFFER");
    // Sized for the whole capacity, because the number of selected particles is known only on the
    // GPU. For 1000 particles this takes 4000 bytes with indices alone and 16000 bytes with
    // positions.
    grid.cellPoints = Take(cache, m_particleState->m_capacity, grid.indexOnly ? kWordBytes : kCellPointBytes);
    grid.counter = Take(cache, kCounterWords, kWordBytes);
    if (!grid.cellCounts || !grid.cellOffsetCounts || !grid.cellPoints || !grid.counter)
        return false;
    // All three techniques are checked before any work starts, which is why the SelectTechnique
    // results below can be ignored.
    if (!shader.GetTechniqueByName("CountCellParticles") || !shader.GetTechniqueByName("GenerateCellOffsets") ||
        !shader.GetTechniqueByName("GenerateParticleCellBuffer"))
        return false;

    grid.cellCounts->ClearUAVUint(0);
    SetWritable(shader, "RWCELLCOUNTBUFFER", grid.cellCounts);
    SelectTechnique(shader, "CountCellParticles");
    // Runs over the selected particles only, whereas the offsets pass below has a fixed size
    // because it visits cells.
    shader.DispatchIndirect(ctx, *m_dispatchArguments);

    grid.counter->ClearUAVUint(0);
    SetWritable(shader, "RWCOUNTERBUFFER", grid.counter);
    SetWritable(shader, "RWCELLOFFSETCOUNTBUFFER", grid.cellOffsetCounts);
    SelectTechnique(shader, "GenerateCellOffsets");
    shader.Dispatch(ctx, kCellGroups, 1, 1);
    // The ranges become an input of the fill pass, so their write binding has to end here. The
    // cell counts stay bound for writing, as the fill pass goes on using them.
    SetWritable(shader, "RWCELLOFFSETCOUNTBUFFER", nullptr);
    SetWritable(shader, "RWCOUNTERBUFFER", nullptr);

    // The offsets pass left every count at 0.
    SetReadable(shader, "CELLOFFSETCOUNTBUFFER", grid.cellOffsetCounts);
    SetWritable(shader, grid.indexOnly ? "RWCELLPARTICLEBUFFER" : "RWCELLPOINTBUFFER", grid.cellPoints);
    SelectTechnique(shader, "GenerateParticleCellBuffer");
    shader.DispatchIndirect(ctx, *m_dispatchArguments);
    SetWritable(shader, grid.indexOnly ? "RWCELLPARTICLEBUFFER" : "RWCELLPOINTBUFFER", nullptr);
    SetWritable(shader, "RWCELLCOUNTBUFFER", nullptr);
    return true;
}

// Makes the current tables the previous ones and installs fresh ones, all or nothing. With a
// capacity of 1000 and a setting of 4, each particle gets 8 slots, so the line table has 8000
// slots of 16 bytes.
bool ParticleGPULineConnectionRenderNode::TakeNewTables(uint32_t capacity)
{
    D3D11::RenderTargetCache& cache = *RenderCache();
    const uint32_t slots = capacity * SlotsPerParticle(m_maxLinesPerParticle);
    D3D11::StructuredBufferLease lines = Take(cache, slots, kLineSlotBytes);
    D3D11::StructuredBufferLease connections = Take(cache, capacity, kConnectionBytes);
    D3D11::StructuredBufferLease count = Take(cache, kCounterWords, kWordBytes);
    // Nothing has been exchanged yet at this point, so a failed lease leaves last frame's tables
    // and slot count as they were.
    if (!lines || !connections || !count)
    {
        lines.Reset();
        connections.Reset();
        count.Reset();
        return false;
    }
    connections->ClearUAVUint(0);
    count->ClearUAVUint(0);
    // The line slots are cleared only when there is no earlier table, on the first update or after
    // a reset. The test has to come before the moves below, which empty m_connectionTable. In
    // other updates the shaders can't count on unwritten slots being zero.
    if (!m_connectionTable)
        lines->ClearUAVUint(0);
    m_previousLineTable = std::move(m_lineTable);
    m_previousConnectionTable = std::move(m_connectionTable);
    m_previousLineCount = std::move(m_lineCount);
    // The old size is kept apart because the capacity or the line setting may have changed since
    // that table was made.
    m_previousLineSlots = m_lineSlots;
    m_lineTable = std::move(lines);
    m_connectionTable = std::move(connections);
    m_lineCount = std::move(count);
    m_lineSlots = slots;
    return true;
}

void ParticleGPULineConnectionRenderNode::CarryConnections(RenderContext& ctx, BaseShader& shader)
{
    // If the effect lacks this technique, the new connection table stays at zero and the search
    // starts without carried connections.
    if (!SelectTechnique(shader, "UpdateLineConnections"))
        return;
    SetUint(shader, "LINESLOTS", m_lineSlots);
    SetUint(shader, "PREVIOUSLINESLOTS", m_previousLineSlots);
    // Tells the shader whether the two read tables hold anything. It is 0 on the first update and
    // after a reset, when null buffers are bound below.
    SetUint(shader, "HASPREVIOUSLINES", m_previousConnectionTable && m_previousLineTable ? 1u : 0u);
    // During the update these semantics name the previous tables, but in CullAndDraw they name the
    // current ones.
    SetReadable(shader, "LINEINDEXBUFFER", m_previousLineTable);
    SetReadable(shader, "LINEPARTICLECOUNTBUFFER", m_previousConnectionTable);
    SetWritable(shader, "RWLINEINDEXBUFFER", m_lineTable);
    SetWritable(shader, "RWLINEPARTICLECOUNTBUFFER", m_connectionTable);
    SetWritable(shader, "RWLINECOUNTBUFFER", m_lineCount);
    shader.DispatchIndirect(ctx, *m_dispatchArguments);
    SetReadable(shader, "LINEINDEXBUFFER", nullptr);
    SetReadable(shader, "LINEPARTICLECOUNTBUFFER", nullptr);
    // Only the line count is released here. The two writable tables stay bound, as the search adds
    // to them.
    SetWritable(shader, "RWLINECOUNTBUFFER", nullptr);
}

// Adds new partners to the tables that CarryConnections has just filled, so it has to run after
// it. The grid buffers must stay leased until this dispatch is issued.
void ParticleGPULineConnectionRenderNode::SearchPartners(RenderContext& ctx, BaseShader& shader,
                                                        const GridBuffers& grid)
{
    const bool useGrid = m_useLocalityGrid && grid.cellOffsetCounts;
    if (!SelectTechnique(shader, useGrid ? "GenerateLines" : "GenerateLinesNoGrid"))
        return;
    SetReadable(shader, "CELLOFFSETCOUNTBUFFER", grid.cellOffsetCounts);
    SetReadable(shader, grid.indexOnly ? "CELLPARTICLEBUFFER" : "CELLPOINTBUFFER", grid.cellPoints);
    SetWritable(shader, "RWLINEINDEXBUFFER", m_lineTable);
    SetWritable(shader, "RWLINEPARTICLECOUNTBUFFER", m_connectionTable);
    shader.DispatchIndirect(ctx, *m_dispatchArguments);
}

// Clears the bindings of all update steps, including both forms of the cell list, so it is right
// after an update that stopped halfway as well as after a complete one.
void ParticleGPULineConnectionRenderNode::UnbindTables(BaseShader& shader)
{
    for (const char* semantic :
         {"RWLINEINDEXBUFFER", "RWLINEPARTICLECOUNTBUFFER", "RWLINECOUNTBUFFER", "RWCELLCOUNTBUFFER",
          "RWCELLOFFSETCOUNTBUFFER", "RWCELLPOINTBUFFER", "RWCELLPARTICLEBUFFER", "RWCOUNTERBUFFER",
          "RWPARTICLEINDEXBUFFER", "RWCULLEDINDEXBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"CELLOFFSETCOUNTBUFFER", "CELLPOINTBUFFER", "CELLPARTICLEBUFFER",
                                 "LINEINDEXBUFFER", "LINEPARTICLECOUNTBUFFER", "CULLEDINDEXBUFFER"})
        SetReadable(shader, semantic, nullptr);
}

void ParticleGPULineConnectionRenderNode::ReturnGrid(GridBuffers& grid)
{
    grid.cellCounts.Reset();
    grid.cellOffsetCounts.Reset();
    grid.cellPoints.Reset();
    grid.counter.Reset();
}

// Two generations of tables exist only while an update runs; between frames just the current one
// is held.
void ParticleGPULineConnectionRenderNode::ReturnPreviousTables()
{
    m_previousLineTable.Reset();
    m_previousConnectionTable.Reset();
    m_previousLineCount.Reset();
    m_previousLineSlots = 0;
}

// Forgets all connections. The missing line table keeps Render from drawing, and the next update
// finds no earlier table and starts from cleared slots.
void ParticleGPULineConnectionRenderNode::ResetState()
{
    ParticleGPURenderNode::ResetState();
    m_lineTable.Reset();
    m_connectionTable.Reset();
    m_lineCount.Reset();
    m_selectedList.Reset();
    ReturnPreviousTables();
    m_lineSlots = 0;
}

// Collects the visible lines in a temporary list, builds the draw arguments from its length and
// draws. The list belongs to a single call, so separate views are culled separately.
bool ParticleGPULineConnectionRenderNode::CullAndDraw(RenderContext& ctx, BaseShader& shader,
                                                     const Core::Matrix& projection2, const char* technique,
                                                     ParticleRenderViews* eyePair)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || !SelectTechnique(shader, "CullParticles"))
        return false;
    // One entry per line slot covers the case where all of them survive the culling.
    D3D11::StructuredBufferLease culled = Take(*cache, m_lineSlots, kWordBytes, true);
    D3D11::RawBufferLease culledCount = cache->LeaseRawBuffer(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes);
    bool drawn = false;
    if (culled && culledCount)
    {
        culled->ResetCounter();
        SetUint(shader, "LINESLOTS", m_lineSlots);
        SetRaw(shader, "PARTICLEINDEXCOUNTBUFFER", m_selectedCount.Get());
        // The tables are bound again because UnbindTables cleared the line bindings at the end of
        // the update.
        SetReadable(shader, "PARTICLEINDEXBUFFER", m_selectedList);
        SetReadable(shader, "LINEINDEXBUFFER", m_lineTable);
        SetReadable(shader, "LINEPARTICLECOUNTBUFFER", m_connectionTable);
        SetWritable(shader, "RWCULLEDINDEXBUFFER", culled);
        // For a single view, callers pass that view's own projection, so both culling tests agree.
        shader.SetMatrixBySemantic("PROJECTION2", projection2);
        shader.DispatchIndirect(ctx, *m_dispatchArguments);
        SetWritable(shader, "RWCULLEDINDEXBUFFER", nullptr);

        // Any name other than this one counts as thick. Another thin technique would have to be
        // added here, or it would be drawn with six vertices and as triangles.
        const bool thick = std::string_view(technique) != "RenderLines";
        culled->CopyCountTo(culledCount);
        // With 500 surviving lines, the draw covers 3000 vertices as quads or 1000 as thin lines.
        m_drawCallGenerator->GenerateDrawRaw(m_drawArguments.Get(), culledCount,
                                             thick ? kThickLineVertices : kThinLineVertices);
        if (SelectTechnique(shader, technique))
        {
            SetReadable(shader, "CULLEDINDEXBUFFER", culled);
            // Both line forms share one geometry object, so its topology is set before each draw.
            m_lineGeometry->m_topology = thick ? kTriangleListTopology : kLineListTopology;
            m_lineGeometry->m_vertexCount = m_particleState->m_capacity;
            m_lineGeometry->m_primitiveCount = m_particleState->m_capacity;
            // A pair of eyes culled together draws once per eye.
            for (int32_t eye = 0; eye < (eyePair ? 2 : 1); ++eye)
            {
                if (eyePair)
                    eyePair->Apply(eye);
                // The call stands to the left of the operator on purpose: the other way round, a
                // successful first eye would skip drawing the second.
                drawn = m_lineGeometry->DrawIndirect(ctx, &shader, nullptr, m_drawArguments.Get()) || drawn;
            }
            // The culled list goes back to the cache below, so the effect must let go of it first.
            SetReadable(shader, "CULLEDINDEXBUFFER", nullptr);
        }
    }
    culled.Reset();
    culledCount.Reset();
    return drawn;
}

void ParticleGPULineConnectionRenderNode::Render(RenderContext& ctx, int32_t passId)
{
    if (passId == kShadowPass)
    {
        RenderShadows(ctx);
        return;
    }
    if (passId != kMainPass)
        return;
    BaseShader* shader = GetShader();
    // The line table is null until an update has succeeded, and again after ResetState.
    if (!shader || !m_particleState || !m_particleState->m_positionLife || !m_lineTable || !EnsureDrawObjects())
        return;
    Draw(ctx, *shader);
}

void ParticleGPULineConnectionRenderNode::Draw(RenderContext& ctx, BaseShader& shader)
{
    RenderServices* services = ctx.Services();
    ParticleBufferSet& state = *m_particleState;
    // The scope has to be a named local. A temporary would be destroyed at the end of the
    // statement, before anything is drawn.
    const WorldMatrixScope world(ctx, state.m_worldMatrix);
    BindSharedParameters(ctx, shader, state, ctx.m_renderManager);

    // Depth fading needs thick lines, a context without a view set and a layer with a depth
    // texture. If one of these is missing, the plain technique is used.
    RenderLayer* softLayer = m_useThickLines && ctx.m_viewSet.m_viewCount == 0 ? SoftDepthLayer(ctx) : nullptr;
    bool pushed = false;
    if (softLayer)
    {
        // Sample 0 of a multisampled depth, or the depth itself.
        const D3D11::Texture& texture = *softLayer->m_depthStencil->m_texture;
        const bool multisampled = texture.m_multisampleView != nullptr;
        SetDepthView(shader, multisampled ? "DEPTHBUFFERMS" : "DEPTHBUFFER",
                     multisampled ? texture.m_multisampleView.Get() : texture.m_textureView.Get());
        SetUint(shader, "DEPTHBUFFERISMS", multisampled ? 1u : 0u);
        D3D11::RenderTarget* composite = softLayer->m_compositionBuffer;
        // Remembers whether a target was really pushed, so that the pop below stays balanced when
        // there is no composition buffer or no services.
        if (composite && services)
            pushed = services->TargetStack().Push(&composite, 1, softLayer->m_depthStencil, true);
    }
    const char* technique =
        softLayer ? "RenderThickLinesSoftZ" : (m_useThickLines ? "RenderThickLines" : "RenderLines");
    {
        // The inner braces end the life of views before the target is popped and the depth views
        // are cleared.
        ParticleRenderViews views(ctx);
        if (views.IsEyePair())
        {
            // One visible eye is enough. The pair shares a single culled list, and CullAndDraw
            // then draws both eyes from it.
            if (views.IsVisible(this, 0) || views.IsVisible(this, 1))
            {
                // The first eye supplies the context's matrices for the culling pass, while the
                // second contributes only the projection passed along.
                views.Apply(0);
                CullAndDraw(ctx, shader, views.GetProjection(1), technique, &views);
            }
        }
        else
        {
            for (int32_t i = 0; i < views.GetCount(); ++i)
            {
                if (!views.IsVisible(this, i))
                    continue;
                views.Apply(i);
                CullAndDraw(ctx, shader, ctx.m_projection, technique, nullptr);
            }
        }
    }
    if (pushed)
        services->TargetStack().Pop();
    if (softLayer)
    {
        // Clears both depth semantics, whichever was used, so the effect no longer reads the depth
        // texture when later passes use it.
        SetDepthView(shader, "DEPTHBUFFER", nullptr);
        SetDepthView(shader, "DEPTHBUFFERMS", nullptr);
    }
}

// Draws the same connections as the main pass but never with depth fading, and with the context's
// projection alone instead of a loop over views. It repeats Render's checks because Render hands
// over before making them.
void ParticleGPULineConnectionRenderNode::RenderShadows(RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    if (!m_castShadows || !shader || !m_particleState || !m_particleState->m_positionLife || !m_lineTable ||
        !EnsureDrawObjects())
        return;
    ComputeProfileLabel label("RenderLineConnectionsShadow");
    ParticleBufferSet& state = *m_particleState;
    const WorldMatrixScope world(ctx, state.m_worldMatrix);
    // The shadow pass keeps its own blend state.
    BindSharedParameters(ctx, *shader, state, nullptr);
    // The effect is shared with the main pass, whose blend state may still be set on it. Null
    // selects Direct3D's default state.
    if (D3D11::ShaderParam* blend = shader->GetParamByName("CurrentBlendState"))
        blend->Set(static_cast<Platform::Gpu::BlendState*>(nullptr));
    CullAndDraw(ctx, *shader, ctx.m_projection, m_useThickLines ? "RenderThickLines" : "RenderLines", nullptr);
}

} // namespace Halvenmark::Fwd
