/*
 * Builds a mesh on the GPU from a live particle set and feeds it to the renderer as a triangle
 * element and a line element. SubmitRenderJobs adds the elements before their contents exist;
 * OnParticlesUpdated then stores the particle set and starts the chain in PostLightingRender,
 * where screen keys lead to links, edges, primitives, vertices and lastly indices. Sizes stay on
 * the GPU: compute passes write counters, which become indirect dispatch and draw arguments.
 * Buffers are leases of three lifetimes: one generation (Generation), until the next generation
 * (m_outputs), and carried from one generation to the next (m_links, m_linkAges). The draw
 * callbacks fetch the finished buffers and report false when generation left none.
 */
#include "Fwd/Particles/Renderers/ParticleGPUMeshWrapRenderNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Geometry/LineSettings.h"
#include "Fwd/Geometry/LinkedMaterial.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleEffectParams.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleMeshWrapShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// These are the D3D11 primitive topology values for a line list and a triangle list, so they can't
// be renumbered freely.
constexpr uint32_t kLineListTopology = 2;
constexpr uint32_t kTriangleListTopology = 4;
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kPairBytes = 8;
constexpr uint32_t kVectorBytes = 16;
constexpr uint32_t kCountWords = 4;
constexpr uint32_t kLineEnds = 2;
constexpr uint32_t kTriangleCorners = 3;

// UnbindAll clears just the semantics named in these two lists. A pass that binds a new view must
// have its semantic added here, or that view stays bound into the following passes.
const char* const kWritableSemantics[] = {
    "RWPOLARINDEXTEXTURE",      "RWREDUCEDINDEXBUFFER",     "RWINDEXOFFSETCOUNTBUFFER", "RWCOUNTERBUFFER",
    "RWCONNECTEDPARTICLESBUFFER", "RWCONNECTIONAGESBUFFER", "RWCONNECTIONCOUNTSBUFFER", "RWCONNECTIONOFFSETSBUFFER",
    "RWEDGECONNECTIONBUFFER",   "RWUSEDPARTICLECOUNTSBUFFER", "RWINDEXBUFFER",          "RWPRIMITIVECOUNTBUFFER",
    "RWPRIMITIVEALPHABUFFER",   "RWPOSITIONBUFFER",         "RWNORMALBUFFER",           "RWCOLOURBUFFER",
    "RWUVBUFFER",               "RWREMAPINDEXBUFFER",       "RWPRIMITIVECOLOURBUFFER",
};
const char* const kReadableSemantics[] = {
    "POLARINDEXTEXTURE",       "REDUCEDINDEXBUFFER",    "INDEXOFFSETCOUNTBUFFER", "CONNECTEDPARTICLESBUFFER",
    "NEWCONNECTEDPARTICLESBUFFER", "CONNECTIONAGESBUFFER", "CONNECTIONCOUNTSBUFFER", "CONNECTIONOFFSETSBUFFER",
    "EDGECONNECTIONBUFFER",    "USEDPARTICLECOUNTSBUFFER", "GENERATEDINDEXBUFFER", "PRIMITIVEALPHABUFFER",
    "POSITIONBUFFER",          "VERTEXCOLOURBUFFER",          "REMAPINDEXBUFFER",       "PRIMITIVECOUNTBUFFER",
};

// Every view unbound, so that one pass's targets are never the next one's
// sources.
void UnbindAll(BaseShader& shader)
{
    // Writable views go first. D3D11 refuses to have one resource bound for reading and writing at
    // once, and the chain keeps turning one pass's output into the next pass's input.
    for (const char* semantic : kWritableSemantics)
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : kReadableSemantics)
        SetReadable(shader, semantic, nullptr);
    SetWritableIndexView(shader, "RWRENDERINDEXBUFFER", nullptr);
}

// Runs the technique over `x` by `y` groups; false when the effect lacks it.
bool Run(RenderContext& ctx, BaseShader& shader, const char* technique, uint32_t x, uint32_t y)
{
    if (!SelectTechnique(shader, technique))
        return false;
    shader.Dispatch(ctx, x, y, 1);
    return true;
}

// Sizes the dispatch from the particle capacity, not from a live count, so slots without a living
// particle are visited too. The shader is told the x group count, as the groups may be spread over
// more than one dimension.
bool RunPerParticle(RenderContext& ctx, BaseShader& shader, const char* technique, uint32_t capacity)
{
    const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(capacity);
    SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
    if (!SelectTechnique(shader, technique))
        return false;
    shader.Dispatch(ctx, groups.x, groups.y, groups.z);
    return true;
}

// The group count is read from the argument buffer by the GPU, so GenerateDispatch must have
// filled that buffer earlier in the same generation.
bool RunIndirect(RenderContext& ctx, BaseShader& shader, const char* technique,
                 D3D11::DrawIndirectArgumentBuffer& arguments)
{
    if (!SelectTechnique(shader, technique))
        return false;
    shader.DispatchIndirect(ctx, arguments);
    return true;
}

} // namespace

// The tables of one generation (cache entries), in the order they are taken.
struct ParticleGPUMeshWrapRenderNode::Generation
{
    // One word per key, written by OutputPolarIndices and read by the two passes after it; handed
    // back at the end of BuildScreenKeys.
    D3D11::StructuredBufferLease polar;
    D3D11::StructuredBufferLease cells;
    D3D11::StructuredBufferLease keys;
    // Leased twice: once for the key reduction and again for the edge allocation. It is cleared
    // each time, since a leased buffer may hold old contents.
    D3D11::StructuredBufferLease counter;
    D3D11::StructuredBufferLease newLinks;
    // Cleared in BuildScreenKeys, written by both the line pass and the triangle pass, then read
    // by GenerateVertices. It must therefore outlive the other link tables.
    D3D11::StructuredBufferLease useCounts;
    // Holds link counts until the edge slices are allocated, then is cleared and reused as the
    // fill position of each slice.
    D3D11::StructuredBufferLease linkCounts;
    D3D11::StructuredBufferLease linkOffsets;
    D3D11::StructuredBufferLease edges;
    D3D11::StructuredBufferLease lineParticles;
    D3D11::StructuredBufferLease lineAlpha;
    D3D11::StructuredBufferLease triangleParticles;
    D3D11::StructuredBufferLease triangleAlpha;
    // One word per particle slot, from particle number to vertex number. Slots that the vertex
    // pass leaves alone keep kNoLink.
    D3D11::StructuredBufferLease remap;
};

ParticleGPUMeshWrapRenderNode::ParticleGPUMeshWrapRenderNode()
{
    m_material.AddAllowedNodeType(kMaterialNodeType);
    m_material.AddAllowedNodeType(kMultiMaterialSelectType);
    // The job holds a plain pointer back to this node and can outlive it, which is why the
    // destructor clears that pointer.
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUMeshWrapPostLightingRender(this));
    m_requiresPostLightingRender = true;
    // Without render services there is neither a built-in shader nor, further down, any argument
    // buffer. The node can still be constructed, and EnsureDrawObjects later turns generation
    // away.
    if (RenderServices* services = RenderServices::Current())
        m_builtInShader = services->SharedEffect("ParticleGPUMeshWrapRenderNode/meshWrapEffect", kShaderName,
                                                  EmbeddedEffectText::kParticleMeshWrapShaderSource);
    m_triangleGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_triangleGeometry->m_topology = kTriangleListTopology;
    m_lineGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_lineGeometry->m_topology = kLineListTopology;
    if (RenderServices::Current())
    {
        // Triangles are drawn without an index buffer, their corner list being passed through the
        // deform context. Lines use a real index buffer, hence the indexed argument layout for
        // them.
        m_triangleDrawArguments =
            D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
        m_lineDrawArguments =
            D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
        m_lineDispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
        m_triangleDispatchArguments =
            D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    }
}

ParticleGPUMeshWrapRenderNode::~ParticleGPUMeshWrapRenderNode()
{
    // A render list may still hold the job for the rest of the frame: it
    // must not reach back into a renderer that is gone.
    if (m_postLightingRender)
        static_cast<ParticleGPURenderNodePostLightingRender*>(m_postLightingRender.Get())->m_node = nullptr;
    m_postLightingRender = nullptr;
    ResetState();
    // m_shader is a plain pointer that may alias the built-in shader. It is dropped before the
    // reference is released so that it can't dangle; a shader set from elsewhere is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    // Geometry is unbound from the device before the line geometry gives up its index buffer.
    BaseGeometry::UnbindAll();
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    m_builtInShader.Reset();
    m_defaultShader.reset();
}

int32_t ParticleGPUMeshWrapRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_material);
    return count + ParticleGPURenderNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUMeshWrapRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_depthBias, &m_connectionLifetime, &m_particleUseAmount,
                                           &m_minDistanceThreshold, &m_distanceThreshold, &m_visible})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    // The remaining room is held at zero once the count reaches the capacity: with room for 10 and
    // a count of 12 the call gets 0, not -2.
    count += m_lineParameters.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count + m_materialBlock.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
}

// Brings a user-animated value into the range the shader is given: 1.3 becomes 1 and -0.2 becomes
// 0.
float ParticleGPUMeshWrapRenderNode::ClampedFraction(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

BaseShader* ParticleGPUMeshWrapRenderNode::GetShader()
{
    return m_shader ? m_shader : m_builtInShader.Get();
}

// ---- Cache entries -------------------------------------------------------------

D3D11::StructuredBufferLease ParticleGPUMeshWrapRenderNode::Take(uint32_t count, uint32_t size, bool counter)
{
    // Without a cache the result is an empty lease. Callers test their leases before use, so a
    // failed lease and a missing cache take the same path.
    D3D11::RenderTargetCache* cache = RenderCache();
    return cache ? cache->LeaseStructuredBuffer(count, size, false, counter) : D3D11::StructuredBufferLease();
}

// The index buffer is detached from the line geometry before its lease is returned, otherwise the
// geometry would keep pointing at a buffer the cache can lend to someone else. Calling this with
// empty outputs is normal: it runs at the start of each generation and again after a failed one.
void ParticleGPUMeshWrapRenderNode::ReleaseFrameOutputs()
{
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    m_outputs.positions.Reset();
    m_outputs.normals.Reset();
    m_outputs.uvs.Reset();
    m_outputs.colours.Reset();
    m_outputs.triangleCorners.Reset();
    m_outputs.triangleColours.Reset();
    m_outputs.lineColours.Reset();
    m_outputs.triangleCount.Reset();
    m_outputs.lineCount.Reset();
    m_outputs.lineIndices.Reset();
}

// Dropping these makes the next UpdateLinks run without history, as if no particles had been
// linked before.
void ParticleGPUMeshWrapRenderNode::ReleasePersistent()
{
    m_links.Reset();
    m_linkAges.Reset();
}

void ParticleGPUMeshWrapRenderNode::ResetState()
{
    ParticleGPURenderNode::ResetState();
    ReleaseFrameOutputs();
    ReleasePersistent();
}

// Runs after success and failure alike. Many leases have been returned early by the stages, so
// resetting an empty one is expected here.
void ParticleGPUMeshWrapRenderNode::ReleaseGeneration(Generation& g)
{
    for (D3D11::StructuredBufferLease* buffer :
         {&g.polar, &g.cells, &g.keys, &g.counter, &g.newLinks, &g.useCounts, &g.linkCounts, &g.linkOffsets,
          &g.edges, &g.lineParticles, &g.lineAlpha, &g.triangleParticles, &g.triangleAlpha, &g.remap})
        buffer->Reset();
}

// ---- Submission ----------------------------------------------------------------

void ParticleGPUMeshWrapRenderNode::LoadDeformContext(RenderContext& ctx) const
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // During submission the outputs are those of the last generation, or empty. The coordinate
    // flag follows the lease, so a context without coordinates does not claim to have them.
    FillDeformContext(deform, m_outputs.uvs ? 1 : 0);
    // Set here and not in FillDeformContext, so HandOverToElements leaves the flag on the
    // element's stored context as it found it.
    deform.m_gpuDeformed = 1;
}

void ParticleGPUMeshWrapRenderNode::FillDeformContext(ObjectDeformContext& deform, int32_t hasVertexUvs) const
{
    // Current, previous and undeformed positions are the same buffer, so a per-vertex motion taken
    // from the difference of the first two comes out as zero.
    deform.m_deformedVertices = m_outputs.positions;
    deform.m_previousDeformedVertices = m_outputs.positions;
    deform.m_undeformedVertices = m_outputs.positions;
    deform.m_normals = m_outputs.normals;
    // Coordinates belong to the vertices the corner list names; normals stay
    // per corner, where the faces' normals are written.
    deform.m_vertexUvs = m_outputs.uvs;
    deform.m_uvs[0] = m_outputs.uvs;
    deform.m_hasVertexUvs = hasVertexUvs;
    deform.m_colours = m_outputs.colours;
    // These are the triangles' colours and corner list. Line drawing has to replace both after
    // this call.
    deform.m_indexColours = m_outputs.triangleColours;
    deform.m_indices = m_outputs.triangleCorners;
}

// Queues the job and the elements for one frame. Nothing is generated here; the elements carry
// callbacks and argument buffers whose contents are filled in later. The context is borrowed:
// manager and draw flag are put back, while the object states are reset.
void ParticleGPUMeshWrapRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                     Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    if (!m_postLightingRender)
    {
        Core::LogMessage(Core::Assert, kReportFile, kMissingPostLightingLine, "m_postLightingRender").Stream()
            << "m_postLightingRender";
        return;
    }
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    // The particle set and element pointers hold for one submission. If no OnParticlesUpdated
    // follows, PostLightingRender finds no particle set, releases the old outputs and stops, so an
    // outdated mesh is not drawn.
    m_particleState = nullptr;
    m_triangleElement = nullptr;
    m_lineElement = nullptr;
    auto* manager = dynamic_cast<RenderManager*>(rm);
    if (!manager || !m_shader)
        return;
    // A job already in use is not added a second time.
    if (m_postLightingRender->m_usageRefCount == 0)
    {
        if (RenderPass* pass = manager->FindRenderPass(kMainPass))
            pass->AddPreJob(m_postLightingRender.Get());
    }
    if (!sceneCtx.m_renderCoreContext)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    RenderManager* const savedManager = ctx.m_renderManager;
    ctx.m_renderManager = manager;

    // The elements are submitted with identity matrices. The node's own world matrix is put in
    // place during generation instead, by the WorldMatrixScope in PostLightingRender.
    ctx.m_objectRenderState.Reset();
    ctx.m_worldMatrix.SetIdentity();
    ctx.m_prevWorldMatrix.SetIdentity();
    ctx.UpdateWorldMatrices();
    ctx.m_objectDeformContext.Reset();
    LoadDeformContext(ctx);
    ctx.m_surface.Reset();
    // Has to follow the surface reset and come before the alpha test below, which reads the
    // surface colour.
    const HalvenmarkResource::MaterialParameters& block = ResolveLinkedMaterial(m_material, m_materialBlock, ctx);

    const int32_t savedDrawFlag = ctx.m_drawFlag;
    // An invisible mesh is still submitted, with its draw flag at 0, so the elements exist either
    // way.
    if (m_visible.GetCurrentValue() < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    Shader* shader = block.m_shader ? block.m_shader : DefaultShaderInstance::ChosenOrShared(nullptr, m_defaultShader);
    if (shader)
    {
        // Triangles must come before lines: AddLineElement overwrites the draw flag, the surface
        // colour and the blend mode in the shared context, and triangles added after it would take
        // on the lines' look and visibility.
        if (m_drawTriangles && ctx.m_surface.m_colour.w > 0.0f)
            AddTriangleElement(ctx, *manager, *shader, block);
        if (m_lineParameters.m_linesVisible.GetCurrentValue() > kLinesVisibleThreshold)
            AddLineElement(ctx, *manager, *shader, block);
    }
    ctx.m_objectDeformContext.Reset();
    ctx.m_objectRenderState.Reset();
    ctx.m_surface.Reset();
    // Advances even when no element was added, so the numbering of later objects does not depend
    // on this node's visibility settings.
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
    ctx.m_renderManager = savedManager;
}

void ParticleGPUMeshWrapRenderNode::AddTriangleElement(RenderContext& ctx, RenderManager& manager, Shader& shader,
                                                       const HalvenmarkResource::MaterialParameters& block)
{
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_triangleGeometry.Get(), &shader);
    if (!element)
        return;
    element->m_node = this;
    // Alpha modes 0 and 1 count as opaque here; 2 and above make the element transparent.
    element->m_transparent = block.m_alphaMode > 1 ? 1 : 0;
    element->m_castsShadows = block.m_castsShadows != 0 ? 1 : 0;
    element->m_lit = block.m_lit != 0;
    // The element keeps a pointer to the argument buffer, not a count. GenerateDraw writes the
    // buffer later, so the number of triangles need not be known on the CPU.
    element->m_indirectArguments = m_triangleDrawArguments.Get();
    element->m_callback = &PrepareTriangleDraw;
    element->m_callbackData = this;
    m_triangleElement = element;
}

void ParticleGPUMeshWrapRenderNode::AddLineElement(RenderContext& ctx, RenderManager& manager, Shader& shader,
                                                   const HalvenmarkResource::MaterialParameters& block)
{
    const HalvenmarkResource::LineParameters& lines = m_lineParameters;
    // The line element shows whatever "Visible" said for the triangles.
    ctx.m_drawFlag = 1;
    // Line alpha is a product: a colour alpha of 0.5 with a lines alpha of 0.4 gives 0.2. This
    // replaces the material colour that the triangles used.
    ctx.m_surface.m_colour = Core::Vector4(lines.m_lineColour[0], lines.m_lineColour[1], lines.m_lineColour[2],
                                           lines.m_lineColour[3] * lines.m_linesAlpha.GetCurrentValue());
    ctx.m_surface.m_blendMode = lines.m_lineBlendMode;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    CopyLineSettings(lines, deform);
    // Fills the positions in only if the context has none at this point, so a buffer that is
    // already there is kept.
    if (!deform.m_deformedVertices)
        deform.m_deformedVertices = m_outputs.positions;
    deform.m_indexColours = m_outputs.lineColours;
    // The line indices name vertices directly: the triangle corner list
    // would send them to unrelated places.
    deform.m_indices = nullptr;
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_lineGeometry.Get(), &shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_transparent = block.m_alphaMode > 1 ? 1 : 0;
    // Both techniques use the same line list; the setting chooses how the shader draws it.
    element->m_techniqueName = lines.m_thickLines != 0 ? "LinesExpandedDefault" : "LinesDefault";
    element->m_indirectArguments = m_lineDrawArguments.Get();
    element->m_callback = &PrepareLineDraw;
    element->m_callbackData = this;
    m_lineElement = element;
}

// Runs at draw time, when the shared context may describe another object and the buffers from
// submission may have been replaced. It reloads the context from the current outputs and reports
// false if positions or corners are missing, as they are after a failed generation.
bool ParticleGPUMeshWrapRenderNode::PrepareTriangleDraw(void* data, EffectRenderElement* element, RenderContext& ctx,
                                                        RenderManager*, int32_t, BaseShader*)
{
    auto* self = static_cast<ParticleGPUMeshWrapRenderNode*>(data);
    if (!self || !self->m_outputs.positions || !self->m_outputs.triangleCorners)
        return false;
    self->LoadDeformContext(ctx);
    element->m_indirectArguments = self->m_triangleDrawArguments.Get();
    return true;
}

bool ParticleGPUMeshWrapRenderNode::PrepareLineDraw(void* data, EffectRenderElement* element, RenderContext& ctx,
                                                    RenderManager*, int32_t, BaseShader*)
{
    auto* self = static_cast<ParticleGPUMeshWrapRenderNode*>(data);
    if (!self || !self->m_outputs.positions || !self->m_outputs.lineIndices)
        return false;
    // The load fills in triangle colours and the triangle corner list, so the two overrides below
    // must come after it. With the corner list left in, line index 7 would pick whatever vertex
    // corner 7 of the triangles names.
    self->LoadDeformContext(ctx);
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.m_indexColours = self->m_outputs.lineColours;
    deform.m_indices = nullptr;
    element->m_indirectArguments = self->m_lineDrawArguments.Get();
    return true;
}

// ---- Generation ----------------------------------------------------------------

void ParticleGPUMeshWrapRenderNode::OnParticlesUpdated(RenderContext& ctx, ParticleBufferSet* state)
{
    // Stored first, because PostLightingRender takes the particle set from the member and not from
    // an argument.
    m_particleState = state;
    PostLightingRender(ctx, ctx.m_renderManager);
}

// Creates the argument generator on first use and checks everything the stages later use without
// testing: the argument buffers, which stay empty if the node was built without render services,
// and the cache, which BuildIndices dereferences directly.
bool ParticleGPUMeshWrapRenderNode::EnsureDrawObjects()
{
    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    return m_drawCallGenerator->GetShader() && m_triangleDrawArguments && m_lineDrawArguments &&
           m_lineDispatchArguments && m_triangleDispatchArguments && RenderCache();
}

// Bound once for the whole chain. None of these semantics is in the UnbindAll lists, so they
// survive the unbinding between passes; adding one of them there would cut later passes off from
// the particle data.
void ParticleGPUMeshWrapRenderNode::BindParameters(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state)
{
    SetReadable(shader, "POSITIONLIFEBUFFER", state.m_positionLife);
    SetReadable(shader, "POSITIONLIFEPREVBUFFER", state.m_previousPositionLife);
    SetReadable(shader, "VELOCITYTIMEBUFFER", state.m_velocityTime);
    SetReadable(shader, "DISPLACEMENTBUFFER", state.m_displacement);
    SetReadable(shader, "COLOURBUFFER", state.m_colour);
    SetReadable(shader, "PROPERTYBUFFER", state.m_property);
    SetReadable(shader, "SHADEDCOLOURBUFFER", state.m_shadedColour);
    // Looked up by parameter name, unlike the semantics around it, and skipped if the shader has
    // no such parameter.
    if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
        materials->Set(state.m_materialBuffer.Get());
    BindEmitterMask(shader);
    SetFloat(shader, "MINEDGELENGTH", m_minDistanceThreshold.GetCurrentValue());
    SetFloat(shader, "MAXEDGELENGTH", m_distanceThreshold.GetCurrentValue());
    SetFloat(shader, "CONNECTIONLIFETIME", m_connectionLifetime.GetCurrentValue());
    SetFloat(shader, "PARTICLEUSEAMOUNT", ClampedFraction(m_particleUseAmount.GetCurrentValue()));
    SetFloat(shader, "LUMINANCERANDOMNESS", ClampedFraction(m_luminanceRandomness.GetCurrentValue()));
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    SetUint(shader, "USEPARTICLECOLOURS", m_useParticleColours ? 1u : 0u);
    // The same resolution is passed as a float and as an integer; both must come from the one
    // constant so that they agree.
    SetFloat(shader, "POLARRESOLUTION", static_cast<float>(kPolarResolution));
    SetUint(shader, "POLARRESOLUTIONINT", kPolarResolution);
    SetUint(shader, "NUMPARTICLES", state.m_capacity);
}

void ParticleGPUMeshWrapRenderNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    // Comes before the checks, so that an early return leaves no mesh from an earlier generation
    // for the draw callbacks to find.
    ReleaseFrameOutputs();
    BaseShader* shader = GetShader();
    if (!m_particleState || !shader || !m_particleState->IsCreated() || m_particleState->m_capacity == 0)
        return;
    if (!EnsureDrawObjects())
        return;
    ComputeProfileLabel label("MeshWrapGeneration");
    ParticleBufferSet& state = *m_particleState;
    const uint32_t capacity = state.m_capacity;
    const WorldMatrixScope world(ctx, m_worldMatrix);
    BindParameters(ctx, *shader, state);
    for (BaseGeometry* geometry : {m_triangleGeometry.Get(), m_lineGeometry.Get()})
    {
        // Fixed figures for the CPU side. The amounts really drawn come from the indirect argument
        // buffers.
        geometry->m_vertexCount = kGeometryVertices;
        geometry->m_primitiveCount = kGeometryPrimitives;
    }

    Generation g;
    UnbindAll(*shader);
    // Each stage needs the tables of the one before, and the chain stops at the first that fails.
    // A stage may return with views still bound and leases still held, which is why the unbinding
    // and release below run in both cases.
    const bool done = BuildScreenKeys(ctx, *shader, g) && UpdateLinks(ctx, *shader, g, capacity) &&
                      GatherEdges(ctx, *shader, g, capacity) && BuildPrimitives(ctx, *shader, g, capacity) &&
                      BuildVertices(ctx, *shader, g, capacity) && BuildIndices(ctx, *shader, g);
    UnbindAll(*shader);
    ReleaseGeneration(g);
    // A partial result is dropped whole. The argument buffers may still hold counts from an
    // earlier generation, but with the outputs empty the draw callbacks refuse to draw.
    if (!done)
        ReleaseFrameOutputs();
    else
        HandOverToElements();
}

// Works in three passes: particles write their indices into a polar table, the table is reduced to
// a compact key list with an offset and count per cell, and new links are then found from the
// cells. The order is fixed, as each pass reads what the previous one wrote.
bool ParticleGPUMeshWrapRenderNode::BuildScreenKeys(RenderContext& ctx, BaseShader& shader, Generation& g)
{
    const uint32_t capacity = m_particleState->m_capacity;
    g.polar = Take(kMaxKeys, kWordBytes);
    if (!g.polar)
        return false;
    g.polar->ClearUAVUint(0);
    SetWritable(shader, "RWPOLARINDEXTEXTURE", g.polar);
    if (!RunPerParticle(ctx, shader, "OutputPolarIndices", capacity))
        return false;
    UnbindAll(shader);

    // A pair of words for each cell of the grid. The two passes that use it dispatch one group per
    // cell, kCellGrid by kCellGrid.
    g.cells = Take(kCellGrid * kCellGrid, kPairBytes);
    g.keys = Take(kMaxKeys, kWordBytes);
    g.counter = Take(kCountWords, kWordBytes);
    if (!g.cells || !g.keys || !g.counter)
        return false;
    g.counter->ClearUAVUint(0);
    SetReadable(shader, "POLARINDEXTEXTURE", g.polar);
    SetWritable(shader, "RWINDEXOFFSETCOUNTBUFFER", g.cells);
    SetWritable(shader, "RWREDUCEDINDEXBUFFER", g.keys);
    SetWritable(shader, "RWCOUNTERBUFFER", g.counter);
    if (!Run(ctx, shader, "ReducePolarIndices", kCellGrid, kCellGrid))
        return false;
    UnbindAll(shader);
    // Returned at once; GatherEdges leases its own counter later.
    g.counter.Reset();

    // Sixteen bytes per particle make four link words. All start as kNoLink, because clearing to 0
    // would read as a link to particle 0.
    g.newLinks = Take(capacity, kVectorBytes);
    g.useCounts = Take(capacity, kWordBytes);
    if (!g.newLinks || !g.useCounts)
        return false;
    g.newLinks->ClearUAVUint(kNoLink);
    g.useCounts->ClearUAVUint(0);
    SetReadable(shader, "POLARINDEXTEXTURE", g.polar);
    SetReadable(shader, "INDEXOFFSETCOUNTBUFFER", g.cells);
    SetReadable(shader, "REDUCEDINDEXBUFFER", g.keys);
    SetWritable(shader, "RWCONNECTEDPARTICLESBUFFER", g.newLinks);
    // The result is held back so that the unbinding and the early returns of leases happen even if
    // the technique is missing.
    const bool ran = Run(ctx, shader, "GenerateConnections", kCellGrid, kCellGrid);
    UnbindAll(shader);
    g.polar.Reset();
    g.cells.Reset();
    g.keys.Reset();
    return ran;
}

bool ParticleGPUMeshWrapRenderNode::UpdateLinks(RenderContext& ctx, BaseShader& shader, Generation& g,
                                                uint32_t capacity)
{
    // The new tables are local at first because the pass reads last generation's m_links and
    // m_linkAges while writing these. If a lease fails, the members stay untouched and the history
    // is kept for the next attempt.
    D3D11::StructuredBufferLease links = Take(capacity, kVectorBytes);
    D3D11::StructuredBufferLease ages = Take(capacity, kWordBytes);
    g.linkCounts = Take(capacity, kWordBytes);
    if (!links || !ages || !g.linkCounts)
    {
        links.Reset();
        ages.Reset();
        return false;
    }
    ages->ClearUAVUint(0);
    g.linkCounts->ClearUAVUint(0);
    // Tables of another capacity belong to another system size: start over.
    const bool previous = m_links && m_linkAges && m_links->m_elementCount == capacity;
    // Tells the shader whether the two history buffers hold anything, since they are bound as null
    // when there is no usable history.
    SetUint(shader, "HASPREVIOUSCONNECTIONS", previous ? 1u : 0u);
    SetReadable(shader, "CONNECTEDPARTICLESBUFFER", previous ? m_links.Get() : nullptr);
    SetReadable(shader, "CONNECTIONAGESBUFFER", previous ? m_linkAges.Get() : nullptr);
    SetReadable(shader, "NEWCONNECTEDPARTICLESBUFFER", g.newLinks);
    SetWritable(shader, "RWCONNECTEDPARTICLESBUFFER", links);
    SetWritable(shader, "RWCONNECTIONAGESBUFFER", ages);
    SetWritable(shader, "RWCONNECTIONCOUNTSBUFFER", g.linkCounts);
    const bool ran = RunPerParticle(ctx, shader, "UpdateConnections", capacity);
    UnbindAll(shader);
    // Last generation's tables are let go after the pass has read them and the views are unbound;
    // the new ones then take their place as the history for the next generation.
    ReleasePersistent();
    g.newLinks.Reset();
    m_links = std::move(links);
    m_linkAges = std::move(ages);
    return ran;
}

bool ParticleGPUMeshWrapRenderNode::GatherEdges(RenderContext& ctx, BaseShader& shader, Generation& g,
                                                uint32_t capacity)
{
    g.linkOffsets = Take(capacity, kWordBytes);
    g.counter = Take(kCountWords, kWordBytes);
    if (!g.linkOffsets || !g.counter)
        return false;
    g.counter->ClearUAVUint(0);
    SetReadable(shader, "CONNECTIONCOUNTSBUFFER", g.linkCounts);
    SetWritable(shader, "RWCONNECTIONOFFSETSBUFFER", g.linkOffsets);
    SetWritable(shader, "RWCOUNTERBUFFER", g.counter);
    // Needs the real link counts, so it must run before the counts are cleared for their second
    // use.
    if (!RunPerParticle(ctx, shader, "AllocateEdgeBuffers", capacity))
        return false;
    UnbindAll(shader);

    // The counts now serve as each slice's fill position.
    g.linkCounts->ClearUAVUint(0);
    // Sized for a fixed number of edges per particle, because the actual total is known to the GPU
    // alone.
    g.edges = Take(kEdgesPerParticle * capacity, kPairBytes);
    if (!g.edges)
        return false;
    // These are already this generation's links, moved into the members at the end of UpdateLinks.
    SetReadable(shader, "CONNECTEDPARTICLESBUFFER", m_links);
    SetReadable(shader, "CONNECTIONAGESBUFFER", m_linkAges);
    SetReadable(shader, "CONNECTIONOFFSETSBUFFER", g.linkOffsets);
    SetWritable(shader, "RWCONNECTIONCOUNTSBUFFER", g.linkCounts);
    SetWritable(shader, "RWEDGECONNECTIONBUFFER", g.edges);
    const bool ran = RunPerParticle(ctx, shader, "GatherEdges", capacity);
    UnbindAll(shader);
    return ran;
}

bool ParticleGPUMeshWrapRenderNode::BuildPrimitives(RenderContext& ctx, BaseShader& shader, Generation& g,
                                                    uint32_t capacity)
{
    g.lineParticles = Take(kMaxPlaces, kWordBytes);
    g.lineAlpha = Take(kMaxPlaces, kWordBytes);
    m_outputs.lineCount = Take(kCountWords, kWordBytes);
    if (!g.lineParticles || !g.lineAlpha || !m_outputs.lineCount)
        return false;
    m_outputs.lineCount->ClearUAVUint(0);
    // Used before both passes, as UnbindAll between them takes these views away. The use counts
    // are not cleared in between, so particles used by lines and by triangles are recorded in one
    // table for GenerateVertices.
    auto bindSlices = [&] {
        SetReadable(shader, "CONNECTIONOFFSETSBUFFER", g.linkOffsets);
        SetReadable(shader, "CONNECTIONCOUNTSBUFFER", g.linkCounts);
        SetReadable(shader, "EDGECONNECTIONBUFFER", g.edges);
        SetWritable(shader, "RWUSEDPARTICLECOUNTSBUFFER", g.useCounts);
    };
    bindSlices();
    SetWritable(shader, "RWINDEXBUFFER", g.lineParticles);
    SetWritable(shader, "RWPRIMITIVECOUNTBUFFER", m_outputs.lineCount);
    SetWritable(shader, "RWPRIMITIVEALPHABUFFER", g.lineAlpha);
    if (!RunPerParticle(ctx, shader, "GenerateConnectedLines", capacity))
        return false;
    UnbindAll(shader);
    // One thread a line: a group covers 64 lines, 128 line ends.
    m_drawCallGenerator->GenerateDispatch(m_lineDispatchArguments.Get(), m_outputs.lineCount, 0,
                                          ShaderStructures::kParticleGroupSize * kLineEnds, kMaxPlaces);

    g.triangleParticles = Take(kMaxPlaces, kWordBytes);
    g.triangleAlpha = Take(kMaxPlaces, kWordBytes);
    m_outputs.triangleCount = Take(kCountWords, kWordBytes);
    if (!g.triangleParticles || !g.triangleAlpha || !m_outputs.triangleCount)
        return false;
    m_outputs.triangleCount->ClearUAVUint(0);
    bindSlices();
    SetWritable(shader, "RWINDEXBUFFER", g.triangleParticles);
    SetWritable(shader, "RWPRIMITIVECOUNTBUFFER", m_outputs.triangleCount);
    SetWritable(shader, "RWPRIMITIVEALPHABUFFER", g.triangleAlpha);
    if (!RunPerParticle(ctx, shader, "GenerateConnectedTriangles", capacity))
        return false;
    UnbindAll(shader);
    // The count is in corners and a group covers 64 triangles, so 192 corners: 1000 triangles are
    // 3000 corners and need 16 groups. This must be written before BuildIndices dispatches from
    // it.
    m_drawCallGenerator->GenerateDispatch(m_triangleDispatchArguments.Get(), m_outputs.triangleCount, 0,
                                          ShaderStructures::kParticleGroupSize * kTriangleCorners, kMaxPlaces);
    // Both primitive passes have read the slices by now. The particle lists and alphas stay
    // leased, as BuildIndices still reads them.
    g.linkCounts.Reset();
    g.linkOffsets.Reset();
    g.counter.Reset();
    g.edges.Reset();
    return true;
}

bool ParticleGPUMeshWrapRenderNode::BuildVertices(RenderContext& ctx, BaseShader& shader, Generation& g,
                                                  uint32_t capacity)
{
    // The one lease taken with a counter. The tables here are sized per particle, except the
    // normals, which are per corner and so need kMaxPlaces entries.
    m_outputs.positions = Take(capacity, kVectorBytes, true);
    m_outputs.normals = Take(kMaxPlaces, kVectorBytes);
    m_outputs.colours = Take(capacity, kWordBytes);
    m_outputs.uvs = Take(capacity, kPairBytes);
    g.remap = Take(capacity, kWordBytes);
    if (!m_outputs.positions || !m_outputs.normals || !m_outputs.colours || !m_outputs.uvs || !g.remap)
        return false;
    g.remap->ClearUAVUint(kNoLink);
    SetReadable(shader, "USEDPARTICLECOUNTSBUFFER", g.useCounts);
    // Bound by hand to pass a starting value of 0 for the buffer's hidden counter. Without it, a
    // reused buffer could carry on from its previous count and the vertex numbers would not start
    // at zero.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("RWPOSITIONBUFFER"))
        param->Set(m_outputs.positions->m_unorderedAccessView.Get(), 0u);
    SetWritable(shader, "RWNORMALBUFFER", m_outputs.normals);
    SetWritable(shader, "RWCOLOURBUFFER", m_outputs.colours);
    SetWritable(shader, "RWUVBUFFER", m_outputs.uvs);
    SetWritable(shader, "RWREMAPINDEXBUFFER", g.remap);
    const bool ran = RunPerParticle(ctx, shader, "GenerateVertices", capacity);
    UnbindAll(shader);
    g.useCounts.Reset();
    return ran;
}

bool ParticleGPUMeshWrapRenderNode::BuildIndices(RenderContext& ctx, BaseShader& shader, Generation& g)
{
    D3D11::RenderTargetCache& cache = *RenderCache();
    // A real index buffer, unlike the triangle corners below, which are a structured buffer read
    // by the shader.
    m_outputs.lineIndices = cache.LeaseIndexBuffer(kMaxPlaces * kWordBytes);
    m_outputs.lineColours = Take(kMaxPlaces, kWordBytes);
    if (!m_outputs.lineIndices || !m_outputs.lineColours)
        return false;
    SetReadable(shader, "GENERATEDINDEXBUFFER", g.lineParticles);
    SetReadable(shader, "PRIMITIVEALPHABUFFER", g.lineAlpha);
    SetReadable(shader, "PRIMITIVECOUNTBUFFER", m_outputs.lineCount);
    // The generated lists still name particles; the remap table turns those names into vertex
    // numbers, so BuildVertices must have run.
    SetReadable(shader, "REMAPINDEXBUFFER", g.remap);
    SetReadable(shader, "VERTEXCOLOURBUFFER", m_outputs.colours);
    SetWritableIndexView(shader, "RWRENDERINDEXBUFFER", m_outputs.lineIndices);
    SetWritable(shader, "RWPRIMITIVECOLOURBUFFER", m_outputs.lineColours);
    if (!RunIndirect(ctx, shader, "GenerateLineIndices", *m_lineDispatchArguments))
        return false;
    UnbindAll(shader);
    // Attached after the unbinding, since D3D11 doesn't allow a buffer to be written by a shader
    // and used as index input at the same time. If the triangle half below fails,
    // ReleaseFrameOutputs detaches it again.
    m_lineGeometry->SetIndexBuffer(m_outputs.lineIndices, false);

    m_outputs.triangleCorners = Take(kMaxPlaces, kWordBytes);
    m_outputs.triangleColours = Take(kMaxPlaces, kWordBytes);
    if (!m_outputs.triangleCorners || !m_outputs.triangleColours)
        return false;
    SetReadable(shader, "GENERATEDINDEXBUFFER", g.triangleParticles);
    SetReadable(shader, "PRIMITIVEALPHABUFFER", g.triangleAlpha);
    SetReadable(shader, "PRIMITIVECOUNTBUFFER", m_outputs.triangleCount);
    SetReadable(shader, "REMAPINDEXBUFFER", g.remap);
    SetReadable(shader, "VERTEXCOLOURBUFFER", m_outputs.colours);
    SetReadable(shader, "POSITIONBUFFER", m_outputs.positions);
    SetWritable(shader, "RWINDEXBUFFER", m_outputs.triangleCorners);
    // The normals are bound for writing a second time, after the vertex pass. This pass knows the
    // triangles and has the positions to read, which face normals need.
    SetWritable(shader, "RWNORMALBUFFER", m_outputs.normals);
    SetWritable(shader, "RWPRIMITIVECOLOURBUFFER", m_outputs.triangleColours);
    if (!RunIndirect(ctx, shader, "GenerateIndices", *m_triangleDispatchArguments))
        return false;
    UnbindAll(shader);
    // Turns the GPU counters into draw arguments once the index passes are done. Lines get the
    // same kMaxPlaces figure that sized their index buffer.
    m_drawCallGenerator->GenerateDraw(m_triangleDrawArguments.Get(), m_outputs.triangleCount, 1);
    m_drawCallGenerator->GenerateDrawIndexed(m_lineDrawArguments.Get(), m_outputs.lineCount, 0, 1, kMaxPlaces);
    return true;
}

// Reached after a complete generation, so the coordinates are known to exist and the flag is
// passed as 1. The line element is not updated here; it gets its buffers from PrepareLineDraw at
// draw time.
void ParticleGPUMeshWrapRenderNode::HandOverToElements()
{
    // An element slot is reused by other nodes in later frames: only one
    // that is still this renderer's takes the buffers.
    if (m_triangleElement && m_triangleElement->m_callbackData == this)
    {
        FillDeformContext(m_triangleElement->m_state.m_deformContext, 1);
        m_triangleElement->m_indirectArguments = m_triangleDrawArguments.Get();
        m_triangleElement->m_callback = &PrepareTriangleDraw;
    }
}

} // namespace Halvenmark::Fwd
