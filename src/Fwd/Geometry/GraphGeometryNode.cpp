/*
 * Turns a changing number into a mesh on the GPU and submits it for drawing, with an outline and
 * text labels. SubmitRenderJobs drives the work: it calls AdvanceFrame, which once per hierarchy
 * update pushes a sample into the history and rebuilds the frame buffers, and then passes
 * polygons, lines and labels to the render manager. The history and push counter live from frame
 * to frame, while the leases in m_frame and the two index buffers are replaced at each generation.
 * The accumulated time ties samples, buffers and labels together, so ResetState drops them all at
 * once.
 */
#include "Fwd/Geometry/GraphGeometryNode.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Deformers/FoldingNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeneratorEffect.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Geometry/LinkedMaterial.h"
#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/Geometry/TextNode.h"
#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/BaseGraphSourceNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kGraphGeometryShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

using Node = GraphGeometryNode;

constexpr uint32_t kCountElements = 4;
// One bit pattern serves both fields of a GraphSample: read as a float it is NaN, read as an
// int32_t it is -1.
constexpr uint32_t kAllBitsSet = 0xFFFFFFFFu;
// Labels keep this share of the window apart.
constexpr double kLabelSpacing = 0.1;
// LabelAlpha turns this into a share of the window: 0.05 for a window of 10 seconds.
constexpr double kFadeInSeconds = 0.5;

// Index buffers have their own setter because they are bound through the view they carry. A null
// buffer unbinds the semantic, and an effect without the semantic is left alone.
void SetRawWritable(BaseShader& shader, const char* semantic, D3D11::IndexBuffer* buffer)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(buffer ? buffer->m_unorderedAccessView.Get() : nullptr);
}

// Runs the technique over the whole history when the effect has it.
bool RunOverHistory(BaseShader& shader, const char* name)
{
    // The caller must have set all parameters before this, since the dispatch happens here.
    // kGroups is 16384 / 64 = 256, so a technique with 64 threads a group visits each history
    // entry once. False means nothing ran, and the target buffers then keep what they were cleared
    // to.
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    if (!technique)
        return false;
    shader.SetTechnique(technique);
    DispatchOnImmediateContext(shader, Node::kGroups, 1, 1);
    return true;
}

// Every view of the effect unbound, so that the next technique's views are
// the only ones in their registers.
void UnbindAll(BaseShader& shader)
{
    // D3D11 does not let one resource be bound for reading and for writing at the same time. The
    // passes here write a buffer and read it in the next pass, so this has to run between them. A
    // semantic that the effect lacks is skipped.
    for (const char* semantic :
         {"RWGRAPHBUFFER", "RWGRAPHCOUNTERBUFFER", "RWPOSITIONBUFFER", "RWNORMALBUFFER", "RWUVBUFFER",
          "RWCOLOURBUFFER", "RWVERTEXCOUNTBUFFER", "RWPOLYGONOFFSETCOUNTBUFFER", "RWPOLYGONINDEXBUFFER",
          "RWWINGEDEDGEBUFFER", "RWINDEXBUFFER"})
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
            param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    for (const char* semantic : {"GRAPHBUFFER", "WINGEDEDGEBUFFER", "POLYGONINDEXBUFFER", "POLYGONOFFSETCOUNTBUFFER"})
        SetReadable(shader, semantic, nullptr);
    // Clearing the parameters changes only what the effect will bind next, so the compute stage's
    // own slots are emptied on the context as well.
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        Platform::Gpu::UnorderedAccessView* none[Platform::Gpu::kUavSlots] = {};
        context->CSSetUnorderedAccessViews(0, Platform::Gpu::kUavSlots, none, nullptr);
    }
}

// Zeroed indices make the fixed draw counts workable: an entry the generation does not fill has
// all its corners at vertex 0, so the triangle has no area and the line has no length.
void ClearIndexBuffer(D3D11::IndexBuffer& buffer)
{
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        const uint32_t zero[4] = {};
        if (buffer.m_unorderedAccessView)
            context->ClearUnorderedAccessViewUint(buffer.m_unorderedAccessView.Get(), zero);
    }
}

// The record describes full capacity, 65,536 vertices and a fixed primitive count, and not what a
// frame really emitted. Bounds hold the minimum corner in the first three floats and the maximum
// in the last three. The index buffer is attached later, by GenerateGeometry.
Core::Ref<BaseGeometry> MakeGeometry(uint32_t topology, uint32_t primitives)
{
    auto geometry = Core::MakeRefAdopted(new BaseGeometry());
    geometry->m_bounds[0] = geometry->m_bounds[1] = geometry->m_bounds[2] = -1.0f;
    geometry->m_bounds[3] = geometry->m_bounds[4] = geometry->m_bounds[5] = 1.0f;
    geometry->m_vertexCount = Node::kVertexCapacity;
    geometry->m_primitiveCount = primitives;
    geometry->m_topology = topology;
    return geometry;
}

// Each byte becomes one wide character, without decoding multi-byte text. The step through
// unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes 0x00E9, where a signed char would
// be sign-extended. The text must not be null, as the loop reads it at once.
std::wstring Widen(const char* text)
{
    std::wstring out;
    for (const char* c = text; *c; ++c)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    return out;
}

} // namespace

// Each socket is told which node types it may hold before anything can be linked to it. The
// material socket is the one that takes two kinds, a material or a multi-material select.
GraphGeometryNode::GraphGeometryNode()
{
    m_graphInputSource.AddAllowedNodeType(kGraphSourcePrime);
    m_material.AddAllowedNodeType(kMaterialNodeType);
    m_material.AddAllowedNodeType(kMultiMaterialSelectType);
    m_colourRamp.AddAllowedNodeType(kColourRampPrime);
    m_textNode.AddAllowedNodeType(kTextNodePrime);
}

GraphGeometryNode::~GraphGeometryNode()
{
    ReleaseFrameBuffers();
    ReleaseHistory();
    if (m_cleanupJob)
        m_cleanupJob->Clear();
    m_defaultShader.reset();
    m_sharedGenerator.Reset();
}

// Fills one array from three sources in turn: the node's own sockets, the material block's slots,
// then the base class. Each later source starts at the running count, and its remaining room is
// held at zero or more, so a full array never passes a negative capacity on.
int32_t GraphGeometryNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_graphInputSource),
                                   static_cast<Core::NodeInput*>(&m_material),
                                   static_cast<Core::NodeInput*>(&m_colourRamp),
                                   static_cast<Core::NodeInput*>(&m_textNode)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The material block's texture slots, which the material group links.
    count += m_materialBlock.GetInputs(out + count, std::max(capacity - count, 0));
    return count + Scenegraph::Node::GetInputs(out + count, std::max(capacity - count, 0));
}

// Unlike the inputs, the base class's envelopes come first here, so the node's own start at
// whatever count the base returned. A new envelope has to be added to this list to be reported.
int32_t GraphGeometryNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_visible, &m_visibleDuration, &m_amplitudeScale, &m_graphInputValue, &m_minValue, &m_maxValue})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    count += m_lineParameters.GetEnvelopes(out + count, std::max(capacity - count, 0));
    return count + m_materialBlock.GetEnvelopes(out + count, std::max(capacity - count, 0));
}

BaseShader* GraphGeometryNode::GetGeneratorShader()
{
    return OverrideOrSharedEffect(m_generatorShader, m_sharedGenerator, "GraphGeometryNode/sharedGenerator",
                                  kShaderName, EmbeddedEffectText::kGraphGeometryShaderSource);
}

Shader* GraphGeometryNode::GetMaterialShader()
{
    return DefaultShaderInstance::ChosenOrShared(m_materialBlock.m_shader, m_defaultShader);
}

// Clearing the flag rearms AdvanceFrame. Until the next hierarchy update, further renders reuse
// the samples and geometry of the first one.
void GraphGeometryNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                        Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::UpdateHierarchy(parent, ctx, rm);
    m_updatedThisFrame = false;
}

// Time goes back to zero, so samples and labels stamped with the old, later times have to go with
// it. The next UpdateGraph creates an empty history again through CreateHistory.
void GraphGeometryNode::ResetState()
{
    m_accumulatedTime = 0.0;
    ReleaseFrameBuffers();
    ReleaseHistory();
    for (GraphLabel& label : m_labels)
        label = GraphLabel();
    // The labels were blanked above, and a zero count also lets the next label in without the
    // spacing test against an earlier one.
    m_labelCount = 0;
}

void GraphGeometryNode::ReleaseHistory()
{
    m_history.Reset();
    m_pushCounter.Reset();
}

// The two geometry records outlive the buffers, so their index buffers are detached as the leases
// end. Without that they would go on pointing at buffers that may have been given to another user
// of the cache. The published set in m_geometry is emptied for the same reason.
void GraphGeometryNode::ReleaseFrameBuffers()
{
    for (D3D11::StructuredBufferLease& buffer : m_frame)
        buffer.Reset();
    m_lineIndices.Reset();
    m_triangleIndices.Reset();
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    if (m_polygonGeometry)
        m_polygonGeometry->SetIndexBuffer(nullptr, false);
    m_geometry = GeometryBuffers();
}

// Safe to call each frame: buffers that exist are left as they are, and the clears run just after
// a lease is taken, so collected samples survive. If the second lease fails, the first is kept and
// the next call tries again for the missing one.
bool GraphGeometryNode::CreateHistory(D3D11::RenderTargetCache& cache)
{
    if (m_history && m_pushCounter)
        return true;
    if (!m_history)
    {
        m_history = cache.LeaseStructuredBuffer(kHistorySize, sizeof(GraphSample), false, false);
        if (!m_history)
            return false;
        // Never-written entries read as a NaN value at time -1.
        m_history->ClearUAVUint(kAllBitsSet);
    }
    if (!m_pushCounter)
    {
        m_pushCounter = cache.LeaseStructuredBuffer(kCountElements, 4, false, false);
        if (!m_pushCounter)
            return false;
        m_pushCounter->ClearUAVUint(0);
    }
    return true;
}

// Made once and then kept, with 16,384 lines and 32,768 triangles, two for each sample's quad.
// Only their index buffers change from frame to frame.
bool GraphGeometryNode::CreateGeometryRecords()
{
    if (!m_lineGeometry)
        m_lineGeometry = MakeGeometry(GeometryTopology::kLineList, kLineCount);
    if (!m_polygonGeometry)
        m_polygonGeometry = MakeGeometry(GeometryTopology::kTriangleList, kTriangleCount);
    return m_lineGeometry && m_polygonGeometry;
}

void GraphGeometryNode::LabelPosition(int32_t displayMode, double time, float duration, float amplitude, float value,
                                      float& x, float& y)
{
    if (displayMode == kRadial)
    {
        // Sine goes to x and cosine to y, so time runs clockwise from the top. With time 2.5,
        // duration 10, amplitude 1 and value 1, the angle is a quarter turn and r is 1.1 * 1 + 1.1
        // = 2.2, which puts the label at about (2.2, 0).
        const double angle = 2.0 * M_PI * time / duration;
        const float r = 1.1f * amplitude * (0.25f * value + 0.75f) + 1.1f;
        x = r * float(std::sin(angle));
        y = r * float(std::cos(angle));
        return;
    }
    // The whole part of the phase is dropped, so x runs from -1 up to 1 and starts over once per
    // window. Time 12.5 with duration 10 gives phase 1.25, fraction 0.25 and x = -0.5. Values from
    // -1 to 1 map to heights from 0 to the amplitude, raised by 0.1.
    const double phase = time / duration;
    x = float(2.0 * (phase - std::floor(phase)) - 1.0);
    y = (0.5f * value + 0.5f) * amplitude + 0.1f;
}

float GraphGeometryNode::LabelAlpha(double labelTime, double now, float duration)
{
    // Written as a negated test so that a NaN duration also ends here, along with zero and
    // negative ones, before the divisions below.
    if (!(duration > 0.0f))
        return 0.0f;
    // Here a is the label's place in the window, 0 at the old edge and 1 for right now, and h is
    // the part at the new end used for fading in.
    const double a = (labelTime - (now - duration)) / duration;
    const double h = kFadeInSeconds / duration;
    // A window no longer than the fade-in only fades in.
    if (h >= 1.0)
        return float(std::clamp(1.0 - a, 0.0, 1.0));
    // With a duration of 10, h is 0.05. A label 0.25 seconds old has a = 0.975 and alpha 1 - 0.025
    // / 0.05 = 0.5; one 5 seconds old has a = 0.5 and alpha 0.5 / 0.95, about 0.53. The early
    // return for h >= 1 keeps 1 - h above zero here.
    const double alpha = a > 1.0 - h ? 1.0 - (a - (1.0 - h)) / h : a / (1.0 - h);
    return float(std::clamp(alpha, 0.0, 1.0));
}

// m_labels is a ring, and m_labelCount counts the labels ever added since the last reset, so the
// count modulo 16 is the next slot and the seventeenth label replaces the first. With spacing of a
// tenth of the window, at most 11 labels fit into it while the duration stays constant, so the
// slot being replaced has already faded out.
void GraphGeometryNode::AddLabel(const char* text, float value)
{
    const float duration = m_visibleDuration.m_currentValue;
    const double now = m_accumulatedTime;
    if (m_labelCount > 0)
    {
        // With a 10 second window, a label that comes less than 1 second after the newest one is
        // dropped, not queued.
        const GraphLabel& newest = m_labels[(m_labelCount - 1) % kLabelSlots];
        if (newest.m_time > now - kLabelSpacing * duration)
            return;
    }
    GraphLabel& label = m_labels[m_labelCount % kLabelSlots];
    label.m_text = Widen(text);
    label.m_time = now;
    label.m_flags = 0;
    LabelPosition(m_displayMode, now, duration, m_amplitudeScale.m_currentValue, value, label.m_x, label.m_y);
    ++m_labelCount;
}

bool GraphGeometryNode::PushSample(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                   float& value, const char*& label)
{
    // A paused or almost stopped clock adds no sample, as it would only repeat the last time
    // stamp.
    if (ctx.m_timeStep < kMinTimeStep)
        return false;
    value = m_graphInputValue.m_currentValue;
    label = nullptr;
    // Without a connected source the envelope alone is the value and is always ready. An active
    // source adds to it, and can hold the sample back while its own value is not ready.
    bool running = true;
    if (m_graphInputSource.GetNumNodes() > 0)
    {
        Scenegraph::BaseGraphSourceNode* source =
            Scenegraph::BaseGraphSourceNode::AsGraphSource(m_graphInputSource.GetNode(0));
        if (source && source->HasActiveFlag())
        {
            value += source->GetGraphValue();
            label = source->GetGraphText();
            running = source->IsGraphValueReady();
        }
    }
    // The technique is looked for before a buffer is leased, because without it the new buffer
    // would never be written and must not replace the history.
    if (!running || !shader.GetTechniqueByName("UpdateGraphBufferHead"))
        return false;
    // The pass reads the old history while it writes the new one, so it needs a second buffer. If
    // none can be had, the old history stays and this sample is lost.
    D3D11::StructuredBufferLease next = cache.LeaseStructuredBuffer(kHistorySize, sizeof(GraphSample), false, false);
    if (!next)
        return false;
    const float minValue = m_minValue.m_currentValue;
    const float maxValue = m_maxValue.m_currentValue;
    // This form is defined for any order of the two limits, which std::clamp is not when the lower
    // one is above the upper. Only the shader receives the clamped number; the caller gets the
    // value as it was summed.
    const float clamped = minValue > value ? minValue : std::min(value, maxValue);
    UnbindAll(shader);
    SetReadable(shader, "GRAPHBUFFER", m_history);
    SetWritable(shader, "RWGRAPHCOUNTERBUFFER", m_pushCounter);
    SetWritable(shader, "RWGRAPHBUFFER", next);
    SetFloat(shader, "NEWVALUE", clamped);
    // Time is stored in whole hundredths of a second, cut off and not rounded: 12.345 seconds
    // becomes 1234. GenerateGeometry converts the current time in the same way, so that the two
    // can be compared.
    SetInt(shader, "NEWTIME", static_cast<int32_t>(m_accumulatedTime * 100.0));
    SetFloat(shader, "MAXVALUE", maxValue);
    SetFloat(shader, "MINVALUE", minValue);
    (void)RunOverHistory(shader, "UpdateGraphBufferHead");
    UnbindAll(shader);
    // The new buffer becomes the history only after the dispatch that filled it and after its
    // write view is unbound.
    m_history = std::move(next);
    return true;
}

// On failure the leases taken so far stay in m_frame, and the caller has to release them. That
// keeps the set whole: outside the generation, either all the slots are filled or none is.
bool GraphGeometryNode::TakeFrameBuffers(D3D11::RenderTargetCache& cache)
{
    struct Request
    {
        FrameBuffer slot;
        uint32_t count;
        uint32_t size;
        bool counter;
    };
    // The columns are slot, element count, bytes per element and whether the buffer has a hidden
    // counter. The polygon offsets and the edges have one; the vertex counter is an ordinary
    // four-element buffer that the shader writes itself.
    const Request requests[] = {
        {kPositions, kVertexCapacity, 16, false},      {kNormals, kVertexCapacity, 16, false},
        {kUvs, kVertexCapacity, 8, false},             {kColours, kVertexCapacity, 4, false},
        {kVertexCounter, kCountElements, 4, false},    {kPolygonOffsets, kPolygonCapacity, 8, true},
        {kPolygonIndices, kPolygonIndexCapacity, 4, false}, {kWingedEdges, kEdgeCapacity, 16, true},
        {kEdgeCount, kCountElements, 4, false},        {kPolygonCount, kCountElements, 4, false},
    };
    for (const Request& r : requests)
    {
        m_frame[r.slot] = cache.LeaseStructuredBuffer(r.count, r.size, false, r.counter);
        if (!m_frame[r.slot])
            return false;
        // A buffer from the cache may still hold another user's data, so it is cleared before use.
        // Clearing the contents does not touch the hidden counter, which is why that is reset
        // separately.
        m_frame[r.slot]->ClearUAVUint(0);
        if (r.counter)
            m_frame[r.slot]->ResetCounter();
    }
    // Sizes are in bytes, with four to an index: 16384 * 2 * 4 = 131,072 for the lines and 32768 *
    // 3 * 4 = 393,216 for the triangles.
    m_lineIndices = cache.LeaseIndexBuffer(kLineCount * 2 * 4);
    m_triangleIndices = cache.LeaseIndexBuffer(kTriangleCount * 3 * 4);
    if (!m_lineIndices || !m_triangleIndices)
        return false;
    ClearIndexBuffer(*m_lineIndices);
    ClearIndexBuffer(*m_triangleIndices);
    return true;
}

// The first active ramp whose time window holds the given time decides. If that one gives no
// texture the answer is null, and later ramps are not tried.
D3D11::Texture* GraphGeometryNode::FindColourRampTexture(float time) const
{
    for (int32_t i = 0; i < m_colourRamp.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_colourRamp.GetNode(i);
        auto* ramp = dynamic_cast<Scenegraph::BaseNode*>(node);
        if (!ramp || !ramp->HasActiveFlag() || !ramp->IsAKindOf(kColourRampPrime) ||
            !Scenegraph::IsInWindowAt(*ramp, time))
            continue;
        D3D11::Texture* texture = nullptr;
        if (TextureFromNode(node, texture) && texture)
            return texture;
        return nullptr;
    }
    return nullptr;
}

void GraphGeometryNode::GenerateGeometry(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache)
{
    // The last generation's buffers are given back first, so the cache can hand out the same ones
    // again instead of holding two sets. Any early return below leaves m_frame empty, which
    // SubmitRenderJobs takes as nothing to draw.
    ReleaseFrameBuffers();
    if (!m_history || !CreateGeometryRecords())
        return;
    if (!TakeFrameBuffers(cache))
    {
        ReleaseFrameBuffers();
        return;
    }
    UnbindAll(shader);
    SetInt(shader, "NEWTIME", static_cast<int32_t>(m_accumulatedTime * 100.0));
    SetReadable(shader, "GRAPHBUFFER", m_history);
    SetInt(shader, "GRAPHADDMODE", m_addMode);
    SetFloat(shader, "AMPLITUDESCALE", m_amplitudeScale.m_currentValue);
    SetFloat(shader, "MAXDISPLAYTIME", m_visibleDuration.m_currentValue);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("BOTTOMCOLOUR"))
        param->Set(Core::Vector4(m_bottomColour[0], m_bottomColour[1], m_bottomColour[2], m_bottomColour[3]));
    SetFloat(shader, "MAXVALUE", m_maxValue.m_currentValue);
    SetFloat(shader, "MINVALUE", m_minValue.m_currentValue);
    // The flag set below tells the shader whether a ramp was bound, so a null ramp is a normal
    // case.
    D3D11::Texture* ramp = FindColourRampTexture(ctx.m_sceneTime);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("COLOURRAMPTEXTURE"))
        param->Set(ramp);
    SetUint(shader, "USECOLOURRAMPTEXTURE", ramp ? 1u : 0u);
    SetWritable(shader, "RWPOSITIONBUFFER", m_frame[kPositions]);
    SetWritable(shader, "RWNORMALBUFFER", m_frame[kNormals]);
    SetWritable(shader, "RWUVBUFFER", m_frame[kUvs]);
    SetWritable(shader, "RWCOLOURBUFFER", m_frame[kColours]);
    SetWritable(shader, "RWVERTEXCOUNTBUFFER", m_frame[kVertexCounter]);
    SetWritable(shader, "RWPOLYGONOFFSETCOUNTBUFFER", m_frame[kPolygonOffsets]);
    SetWritable(shader, "RWPOLYGONINDEXBUFFER", m_frame[kPolygonIndices]);
    SetWritable(shader, "RWWINGEDEDGEBUFFER", m_frame[kWingedEdges]);
    (void)RunOverHistory(shader, m_displayMode == kRadial ? "GenerateGeometryRadial" : "GenerateGeometryLinear");
    UnbindAll(shader);
    // The effect may be shared with other nodes, so it should not keep hold of this node's texture
    // after the dispatch.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("COLOURRAMPTEXTURE"))
        param->Set(static_cast<D3D11::Texture*>(nullptr));
    // The hidden counters are copied into plain buffers, where the number of emitted edges and
    // polygons can be read like other data. This has to follow the dispatch that raises them.
    m_frame[kWingedEdges]->CopyCountToBuffer(m_frame[kEdgeCount]);
    m_frame[kPolygonOffsets]->CopyCountToBuffer(m_frame[kPolygonCount]);
    BuildIndexBuffers(shader);
    m_lineGeometry->SetIndexBuffer(m_lineIndices, false);
    m_polygonGeometry->SetIndexBuffer(m_triangleIndices, false);
    PublishGeometryBuffers();
}

// Two passes turn the edges into line indices and the polygons into triangle indices. They read
// buffers that the generation has just written, so they depend on its views being unbound and must
// run after it.
void GraphGeometryNode::BuildIndexBuffers(BaseShader& shader)
{
    UnbindAll(shader);
    SetRawWritable(shader, "RWINDEXBUFFER", m_lineIndices);
    SetReadable(shader, "WINGEDEDGEBUFFER", m_frame[kWingedEdges]);
    (void)RunOverHistory(shader, "GenerateLineIndexBuffer");
    UnbindAll(shader);
    SetRawWritable(shader, "RWINDEXBUFFER", m_triangleIndices);
    SetReadable(shader, "POLYGONINDEXBUFFER", m_frame[kPolygonIndices]);
    SetReadable(shader, "POLYGONOFFSETCOUNTBUFFER", m_frame[kPolygonOffsets]);
    (void)RunOverHistory(shader, "GenerateTriangleIndexBuffer");
    UnbindAll(shader);
}

void GraphGeometryNode::PublishGeometryBuffers()
{
    m_geometry = GeometryBuffers();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kPositionRole] = m_frame[kPositions];
    // Both position roles get the same buffer. The mesh is built anew each time with vertices in
    // no fixed order, so there is no earlier position to pair with a vertex.
    m_geometry.m_vertexBuffers[ObjectDeformContext::kPreviousPositionRole] = m_frame[kPositions];
    m_geometry.m_vertexBuffers[ObjectDeformContext::kNormalRole] = m_frame[kNormals];
    m_geometry.m_vertexBuffers[ObjectDeformContext::kUvRole] = m_frame[kUvs];
    m_geometry.m_vertexBuffers[ObjectDeformContext::kColourRole] = m_frame[kColours];
    m_geometry.m_vertexCount = kVertexCapacity;
    m_geometry.m_primitiveCount = kTriangleCount * 3;
    m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
}

// The sample goes in before the geometry is generated, so a new value shows in the same frame.
// Generation runs even when no sample was taken, which lets changes to the amplitude, colours or
// mode show while time stands still.
void GraphGeometryNode::UpdateGraph(RenderContext& ctx)
{
    BaseShader* shader = GetGeneratorShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !D3D11::GpuContext() || !CreateHistory(*cache))
        return;
    float value = 0.0f;
    const char* label = nullptr;
    // A label needs both an accepted sample and a text from the source, so a paused graph gains
    // none.
    if (PushSample(ctx, *shader, *cache, value, label) && label)
        AddLabel(label, value);
    GenerateGeometry(ctx, *shader, *cache);
}

void GraphGeometryNode::AdvanceFrame(RenderContext& ctx)
{
    if (m_updatedThisFrame)
        return;
    // The step is added after the update, so the first sample after a reset is stamped with time
    // 0. The flag is set even if UpdateGraph gave up early, and the next attempt then waits for
    // the next hierarchy update.
    UpdateGraph(ctx);
    m_accumulatedTime += ctx.m_timeStep;
    m_updatedThisFrame = true;
}

void GraphGeometryNode::GetGeneratedBounds(float out[6]) const
{
    static constexpr float kUnit[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
        out[i] = m_lineGeometry ? m_lineGeometry->m_bounds[i] : kUnit[i];
}

// Works in two passes over the children: the first brings them up to date and collects them, the
// second runs them as a chain, each taking the buffers the one before it left. A true result means
// the context holds the copies, even if no child was inside its time window and they are still
// unbent.
bool GraphGeometryNode::ApplyDeformers(RenderContext& ctx, RenderManager* renderManager)
{
    D3D11::StructuredBuffer* positions = m_frame[kPositions];
    D3D11::StructuredBuffer* normals = m_frame[kNormals];
    D3D11::RenderTargetCache* cache = RenderCache();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!positions || !normals || !cache || !context)
        return false;
    // First pass: the children that take part bring themselves up to date.
    std::vector<Scenegraph::BaseNode*> deformers;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->m_enabled)
            continue;
        if (AsKind<FoldingNode>(child) || AsKind<BaseObjectDeformerNode>(child))
            child->EvaluateSubtree(this, ctx);
        else if (AsKind<SplineDeformerNode>(child))
        {
            // A spline deformer is evaluated with its start time added to the context's time. The
            // old time is put back at once, so the following children do not see the shift.
            const float saved = ctx.m_time;
            ctx.m_time += Scenegraph::StartTimeSeconds(*child);
            child->EvaluateSubtree(this, ctx);
            ctx.m_time = saved;
        }
        else if (!AsKind<ParticleMeshDeformerNode>(child))
            continue;
        deformers.push_back(child);
    }
    if (deformers.empty())
        return false;
    // Copies, so that the deformers never write the generation's buffers.
    D3D11::StructuredBuffer* copies[4] = {};
    // The last two are not tested because the frame buffers are taken all or none: with positions
    // present, the others are too.
    D3D11::StructuredBuffer* const sources[4] = {positions, normals, m_frame[kUvs], m_frame[kColours]};
    for (int i = 0; i < 4; ++i)
    {
        // CopyResource needs a target of the same size and layout, so the count and element size
        // come from the source. These are plain pointers and not leases, so each exit has to give
        // them back by hand.
        copies[i] = cache->GetStructuredBuffer(sources[i]->m_elementCount, sources[i]->m_elementSize, false, false);
        if (!copies[i])
        {
            // The copies made so far go back; they were the cache's only.
            for (D3D11::StructuredBuffer* copy : copies)
                ObjectDeformerCleanupJob::ReturnToCache(copy);
            return false;
        }
        context->CopyResource(copies[i]->m_buffer.Get(), sources[i]->m_buffer.Get());
    }
    DeformBufferSet set;
    set.m_positions = copies[0];
    set.m_normals = copies[1];
    set.m_thirdStream = copies[2];
    set.m_colours = copies[3];
    // Second pass: the children active now deform in child order.
    const bool renderAll = renderManager && renderManager->m_renderAll;
    for (Scenegraph::BaseNode* child : deformers)
    {
        // A child outside its time window is passed over and the buffers go on unchanged to the
        // next, unless the manager asks for everything to be rendered.
        if (!renderAll && !Scenegraph::IsInWindowAt(*child, ctx.m_sceneTime))
            continue;
        if (auto* deformer = AsKind<BaseObjectDeformerNode>(child))
        {
            const DeformBufferSet result = deformer->DeformObject(ctx, set);
            // A deformer that answers no buffer leaves the last one in place.
            if (result.m_positions)
                set.m_positions = result.m_positions;
            if (result.m_normals)
                set.m_normals = result.m_normals;
            if (result.m_thirdStream)
                set.m_thirdStream = result.m_thirdStream;
            if (result.m_colours)
                set.m_colours = result.m_colours;
        }
        else if (auto* spline = AsKind<SplineDeformerNode>(child))
            spline->Deform(ctx, set.m_positions, set.m_normals);
    }
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.m_deformedVertices = set.m_positions;
    // The undeformed slot keeps the generated positions, so the shape before bending stays
    // available beside the bent one.
    deform.m_undeformedVertices = positions;
    deform.m_normals = set.m_normals;
    deform.m_vertexNormals = set.m_normals;
    deform.m_uvs[0] = set.m_thirdStream;
    deform.m_vertexUvs = set.m_thirdStream;
    deform.m_colours = set.m_colours;
    deform.m_previousDeformedVertices = set.m_positions;
    deform.m_hasVertexNormals = 1;
    deform.m_hasVertexUvs = 1;
    deform.m_gpuDeformed = 1;
    if (!m_cleanupJob)
        m_cleanupJob = Core::MakeRefAdopted(new ObjectDeformerCleanupJob);
    // Without a render manager no post-render job runs: the copies wait in
    // the job until the node is next drawn or destroyed.
    if (renderManager && m_cleanupJob->m_usageRefCount <= 0)
        renderManager->AddPostRenderJob(m_cleanupJob.Get());
    // The four buffers taken here are handed over, and not the ones in the set, since a deformer
    // may have answered with buffers of its own.
    for (D3D11::StructuredBuffer* copy : copies)
        m_cleanupJob->Unlock(copy);
    return true;
}

// Bends the geometry that already exists, without advancing the frame. With nothing generated yet,
// or no deforming children, the context stays as it was.
void GraphGeometryNode::RunDeformerPass(RenderContext& ctx)
{
    (void)ApplyDeformers(ctx, ctx.m_renderManager);
}

// Fills the context when ApplyDeformers returned false. Deformed, previous and undeformed
// positions are one and the same buffer here, as nothing has bent them.
void GraphGeometryNode::UseOwnBuffers(RenderContext& ctx)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.m_deformedVertices = m_frame[kPositions];
    deform.m_previousDeformedVertices = m_frame[kPositions];
    deform.m_undeformedVertices = m_frame[kPositions];
    deform.m_normals = m_frame[kNormals];
    deform.m_vertexNormals = m_frame[kNormals];
    deform.m_uvs[0] = m_frame[kUvs];
    deform.m_vertexUvs = m_frame[kUvs];
    deform.m_colours = m_frame[kColours];
    deform.m_indices = nullptr;
    deform.m_hasVertexNormals = 1;
    deform.m_hasVertexUvs = 1;
    deform.m_gpuDeformed = 1;
}

void GraphGeometryNode::SubmitElements(RenderContext& ctx, RenderManager& manager, Shader& shader)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // Both ways of filling the context below write only some of its fields, so leftovers from an
    // earlier object are removed first.
    deform.Reset();
    if (!ApplyDeformers(ctx, &manager))
        UseOwnBuffers(ctx);
    HalvenmarkResource::MaterialParameters& block = ResolveLinkedMaterial(m_material, m_materialBlock, ctx);
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    // An invisible graph still submits its polygon element, but with the draw flag at 0. The
    // outline sets the flag back to 1 further down, so it follows its own visibility envelope and
    // can show without the surface.
    if (m_visible.m_currentValue < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    if (m_showPolygons != 0)
        if (EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_polygonGeometry.Get(), &shader))
        {
            element->m_node = this;
            element->m_transparent = block.m_alphaMode > 1 ? 1 : 0;
            element->m_castsShadows = block.m_castsShadows != 0 ? 1 : 0;
            element->m_lit = block.m_lit != 0;
        }
    const HalvenmarkResource::LineParameters& lines = m_lineParameters;
    if (lines.m_linesVisible.m_currentValue > 0.001f && deform.m_deformedVertices)
    {
        // The line settings go into the shared context after the polygon element was added, so
        // that call does not see them. The width is in hundredths: 5 gives a thickness of 0.05.
        ctx.m_drawFlag = 1;
        ctx.m_surface.m_colour = Core::Vector4(lines.m_lineColour[0], lines.m_lineColour[1], lines.m_lineColour[2],
                                               lines.m_lineColour[3] * lines.m_linesAlpha.m_currentValue);
        ctx.m_surface.m_blendMode = lines.m_lineBlendMode;
        deform.m_lineThickness = lines.m_thickLineWidth.m_currentValue * 0.01f;
        deform.m_lineDepthBias = lines.m_lineDepthBias.m_currentValue;
        deform.m_lineMode = lines.m_lineFlags;
        deform.m_useVertexColours = lines.m_useVertexColours;
        deform.m_wingedEdges = m_frame[kWingedEdges];
        if (EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_lineGeometry.Get(), &shader))
        {
            element->m_node = this;
            element->m_techniqueName = lines.m_thickLines ? "LinesExpandedDefault" : "LinesDefault";
            // The outline is always submitted as transparent, whatever the material's alpha mode,
            // because its alpha is scaled by an envelope.
            element->m_transparent = 1;
        }
    }
    // The context goes on to other nodes, so the flag changed above must not leak to them.
    ctx.m_drawFlag = savedDrawFlag;
}

void GraphGeometryNode::RenderLabels(RenderContext& ctx, RenderManager* manager)
{
    if (m_textNode.GetNumNodes() == 0)
        return;
    auto* source = dynamic_cast<Scenegraph::TextNode*>(m_textNode.GetNode(0));
    if (!source || !source->IsAKindOf(kTextNodePrime) || !source->HasActiveFlag())
        return;
    const double now = m_accumulatedTime;
    const float duration = m_visibleDuration.m_currentValue;
    // Slots are visited in ring order, not by age. An empty text marks an unused slot, and labels
    // older than the window or later than now are left out.
    for (int32_t slot = 0; slot < kLabelSlots; ++slot)
    {
        const GraphLabel& label = m_labels[slot];
        if (label.m_text.empty() || label.m_time < now - duration || label.m_time > now)
            continue;
        if (!m_labelNodes[slot])
            m_labelNodes[slot] = std::make_unique<TextNode>();
        TextNode& text = *m_labelNodes[slot];
        // The connected node is copied in full each time, so edits to its style reach the labels.
        // The copy has to come before the assignments below, which would otherwise be overwritten.
        source->CopyTo(&text);
        const float alpha = LabelAlpha(label.m_time, now, duration);
        // Squaring softens the fade at its faint end: half opacity from LabelAlpha becomes 0.25,
        // while 0 and 1 stay as they are.
        text.m_alpha.m_value = alpha * alpha;
        text.m_transform[Scenegraph::Node::PositionX].m_value = label.m_x;
        text.m_transform[Scenegraph::Node::PositionY].m_value = label.m_y;
        text.m_transform[Scenegraph::Node::PositionZ].m_value = float(label.m_flags);
        // Around the circle the text grows away from the centre: labels on the left half end at
        // their point, those on the right half begin there.
        if (m_displayMode == kRadial)
            text.m_justification = label.m_x < 0.0f ? Scenegraph::TextNode::kJustifyRight
                                                    : Scenegraph::TextNode::kJustifyLeft;
        else
            text.m_justification = Scenegraph::TextNode::kJustifyCentre;
        text.SetText(label.m_text);
        text.Render(this, ctx, manager);
    }
}

void GraphGeometryNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (!m_enabled || !HasActiveFlag())
        return;
    // Without a shader the node leaves before AdvanceFrame, so no sample is taken and the
    // accumulated time stands still.
    Shader* shader = GetMaterialShader();
    if (!shader)
        return;
    PlaceNodeInContext(ctx, *this);
    // The history moves on before the manager is looked for, so samples are collected even in a
    // pass that can draw nothing.
    AdvanceFrame(ctx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!manager)
        manager = ctx.m_renderManager;
    if (!manager || !m_frame[kPositions])
        return;
    // The context carries the chosen manager while the node draws and gets its former one back at
    // the end. There is no return between the two, and one added there would have to restore it.
    RenderManager* const saved = ctx.m_renderManager;
    ctx.m_renderManager = manager;
    ctx.m_surface.Reset();
    SubmitElements(ctx, *manager, *shader);
    // The buffers and line settings belong to this object alone, so they are cleared before the
    // labels and later nodes use the same context.
    ctx.m_objectDeformContext.Reset();
    ctx.m_surface.Reset();
    ++ctx.m_objectIndex;
    RenderLabels(ctx, manager);
    ctx.m_renderManager = saved;
}

// Earlier boxes are cleared first so that they do not pile up from call to call. Before the first
// generation there is no line geometry, and nothing is drawn.
void GraphGeometryNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    m_boundingBoxRenderer.ClearDraws();
    if (m_lineGeometry)
        m_boundingBoxRenderer.DrawBounds(ctx, m_lineGeometry->m_bounds, m_worldMatrix);
}

} // namespace Halvenmark::Fwd
