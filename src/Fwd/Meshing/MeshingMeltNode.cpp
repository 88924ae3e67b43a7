/*
 * Builds a distance volume in one or more passes, where each pass reads the volume the last one
 * left and replaces it. PrepareGPUData guards against re-entry and calls Melt, which prepares the
 * children of the source root and then runs the passes. The first pass uses a shader generated
 * from the source's graph, the later ones the plain effect. Within a pass, RunPass first lists
 * coarse blocks and then dispatches fine work for the listed blocks only. m_meltVolume carries the
 * result between passes and from one call to the next, until ResetState drops it.
 */
#include "Fwd/Meshing/MeshingMeltNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingVolumeSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMeshingMeltShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// RunPass uses this with the coarse block counts for the listing and with the full grid size for
// the fine step. Both techniques read the same parameter names, so each needs its own call before
// its dispatch.
void BindGrid(BaseShader& shader, uint32_t w, uint32_t h, uint32_t d)
{
    SetInt(shader, "GRIDWIDTH", int32_t(w));
    SetInt(shader, "GRIDHEIGHT", int32_t(h));
    SetInt(shader, "GRIDDEPTH", int32_t(d));
    shader.SetParam("GRIDSIZE", Core::Vector3(float(w), float(h), float(d)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(w), 1.0f / float(h), 1.0f / float(d)));
}

} // namespace

MeshingMeltNode::MeshingMeltNode()
{
    m_boundingBoxInput.AddAllowedNodeType(Scenegraph::kTransformablePrime);
    m_sourceRootInput.AddAllowedNodeType(kRootPrime);
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect(kEffectKey, kEffectName, EmbeddedEffectText::kMeshingMeltShaderSource);
    m_template = GeneratedProceduralShader::SharedTemplate(kTemplateKey, kEffectName,
                                                          EmbeddedEffectText::kMeshingMeltShaderSource);
    m_shader = m_defaultShader.Get();
    auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
    // The default dispatch arguments: no group until a list is counted.
    if (RenderServices::Current() && arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
        m_dispatchArgs = std::move(arguments);
}

MeshingMeltNode::~MeshingMeltNode() = default;

void MeshingMeltNode::ResetState()
{
    MeshingBaseNode::ResetState();
    // After this the next first pass finds no earlier volume and binds null as VOXELTEXTURE.
    m_meltVolume.Reset();
}

int32_t MeshingMeltNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sourceRootInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingMeltNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_distanceOffset, &m_shellThickness, &m_iterations})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MeshingMeltNode::PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width,
                                     int32_t height, int32_t depth, int32_t outputPotentials, int32_t centredGrid)
{
    // Preparing the source's children can lead back to this node when the graph contains a loop.
    // The inner call then returns without work instead of recursing without end.
    if (m_preparing)
        return;
    // Set and cleared around the call rather than inside Melt, which has several early returns
    // that would otherwise leave the flag set.
    m_preparing = true;
    Melt(ctx, gridTransform, width, height, depth, outputPotentials, centredGrid);
    m_preparing = false;
}

void MeshingMeltNode::GetGridTransform(const Core::Matrix& parent, Core::Matrix& worldToGrid, float& scale) const
{
    const Scenegraph::Node* box =
        m_boundingBoxInput.GetNumNodes() > 0 ? Scenegraph::Node::AsTransformable(m_boundingBoxInput.GetNode(0))
                                             : nullptr;
    // The linked box places the grid if there is one, else the node's own bounds transform does.
    MeshingVolumeSupport::GridTransform(box ? box->m_worldMatrix : m_boundsTransform, parent, worldToGrid, scale);
    // The scale stays the placement's own, linked or not.
    scale = MeshingVolumeSupport::RowScale(m_boundsTransform);
}

BaseShader* MeshingMeltNode::GetTemplate() const
{
    // The built-in effect was compiled from the embedded text; the template
    // keeps that text. A replacement effect is its own template.
    return m_shader && m_shader != m_defaultShader.Get() ? m_shader : m_template.Get();
}

// Whole iterations plus one more pass for the fraction: 2.5 gives 3 passes, provided
// kMaxIterations allows it. Zero and negative values still give one pass, so the source is always
// sampled at least once.
int32_t MeshingMeltNode::PassCount(float iterations)
{
    const float v = std::clamp(iterations, 0.0f, kMaxIterations);
    return int32_t(std::floor(v)) + 1;
}

float MeshingMeltNode::PassBlend(float iterations, int32_t pass)
{
    const int32_t last = PassCount(iterations) - 1;
    if (pass < last)
        return 1.0f;
    // Clamped exactly as in PassCount; otherwise a value above the maximum would not fit the last
    // pass index.
    const float v = std::clamp(iterations, 0.0f, kMaxIterations);
    return std::clamp(v - float(last), 0.0f, 1.0f);
}

bool MeshingMeltNode::EnsureDispatchObjects()
{
    return MeshingVolumeSupport::EnsureIndirectDispatch(m_dispatchArgs.Get(), m_argumentGenerator, m_countStaging);
}

// Finds the first linked root that takes part at the current scene time and prepares its meshing
// children. Later roots are ignored. Null means there is no usable source, and Melt then leaves
// the old volume in place.
Scenegraph::BaseNode* MeshingMeltNode::PrepareSource(RenderContext& ctx, const Core::Matrix& gridTransform,
                                                     int32_t width, int32_t height, int32_t depth,
                                                     int32_t outputPotentials, int32_t centredGrid)
{
    for (int32_t i = 0; i < m_sourceRootInput.GetNumNodes(); ++i)
    {
        auto* root = static_cast<Scenegraph::BaseNode*>(m_sourceRootInput.GetNode(i));
        if (!root || !MeshingVolumeSupport::TakesPart(*root, ctx.m_sceneTime) || !root->IsAKindOf(kRootPrime))
            continue;
        for (int32_t c = 0; c < root->GetNumChildren(); ++c)
        {
            Scenegraph::BaseNode* child = root->GetChild(c);
            auto* meshing = child && child->IsAKindOf(MeshingBaseNode::m_nodeTypeId)
                                ? dynamic_cast<MeshingBaseNode*>(child)
                                : nullptr;
            // Children of other kinds have no volume data to prepare and are skipped.
            if (meshing)
                MeshingVolumeSupport::PrepareShifted(*meshing, *this, ctx, gridTransform, width, height, depth,
                                                     outputPotentials, centredGrid);
        }
        return root;
    }
    return nullptr;
}

void MeshingMeltNode::Melt(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                           int32_t depth, int32_t outputPotentials, int32_t centredGrid)
{
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    if (!m_shader)
        return;
    Core::Matrix worldToGrid;
    float scale = 1.0f;
    GetGridTransform(Core::Matrix(), worldToGrid, scale);
    Core::Matrix gridToWorld;
    gridToWorld.Invert(worldToGrid, false);

    // The children's data must be ready before pass 0, whose shader evaluates the graph of this
    // root.
    Scenegraph::BaseNode* root =
        PrepareSource(ctx, gridTransform, width, height, depth, outputPotentials, centredGrid);
    if (!root)
        return;

    const float iterations = m_iterations.GetCurrentValue();
    const int32_t passes = PassCount(iterations);
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        BaseShader* shader = m_shader;
        if (pass == 0)
        {
            BaseShader* graphTemplate = GetTemplate();
            // Compiling is costly, so it happens only when the template or the graph calls for it.
            if (m_generatedShader.NeedsRebuild(graphTemplate, root))
                m_generatedShader.CompileForInput(graphTemplate, root, false, true);
            shader = m_generatedShader.GetCompiledShader();
        }
        // A failed pass ends the run. m_meltVolume then still holds the result of the last pass
        // that finished.
        if (!shader || !RunPass(ctx, *shader, pass == 0, PassBlend(iterations, pass), gridToWorld))
            return;
    }
}

bool MeshingMeltNode::RunPass(RenderContext& ctx, BaseShader& shader, bool first, float blend,
                              const Core::Matrix& gridToWorld)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache || !EnsureDispatchObjects())
        return false;
    const uint32_t cw = m_gridWidth / kBlockEdge, ch = m_gridHeight / kBlockEdge, cd = m_gridDepth / kBlockEdge;
    // At least 1, so that a grid smaller than one block doesn't ask for an empty buffer. The list
    // has room for every coarse block, so it can't overflow.
    const uint32_t coarseCells = std::max(cw * ch * cd, 1u);
    D3D11::StructuredBufferLease list = cache->LeaseStructuredBuffer(coarseCells, 8, true, false);
    // A new volume for each pass, because m_meltVolume is being read while this one is written.
    D3D11::VolumeTextureLease fine =
        cache->LeaseVolumeTexture(m_gridWidth, m_gridHeight, m_gridDepth, Format::R16_Float, Format::R16_Float, 1, true);
    if (!list || !fine)
        return false;

    SetReadableVolume(shader, "VOXELTEXTURE", m_meltVolume.Get());
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("RWACTIVECELLBUFFER"))
        param->Set(list->m_unorderedAccessView.Get(), 0);
    shader.SetMatrixParam("GRIDTOWORLD", gridToWorld);
    // Only the generated shader contains the graph, so only the first pass has graph parameters to
    // bind.
    if (first)
        m_generatedShader.BindParams(ctx, &shader, false);
    if (SelectTechnique(shader, "GenerateVoxelsLow"))
    {
        BindGrid(shader, cw, ch, cd);
        shader.Dispatch(ctx, cw / kBlockEdge, ch / kBlockEdge, cd / kBlockEdge);
    }
    // The list must be released for writing before it is bound below as ACTIVECELLBUFFER.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("RWACTIVECELLBUFFER"))
        param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));

    // One blur group per listed block, folded into rows past one axis.
    list->CopyCountTo(m_countStaging.Get());
    // Direct3D 11 allows at most 65535 groups along one axis, so a list of 70000 blocks would not
    // fit in a single row. The shader gets the true count separately as ACTIVECELLCOUNT.
    m_argumentGenerator->GenerateFoldedDispatchRaw(m_dispatchArgs.Get(), m_countStaging.Get(), 1, coarseCells);
    SetReadable(shader, "ACTIVECELLBUFFER", list.Get());
    SetRaw(shader, "ACTIVECELLCOUNT", m_countStaging.Get());

    // The fine step visits only listed blocks; all other cells keep this value.
    fine->ClearUAVFloat(kClearDistance);
    SetWritableVolume(shader, "RWVOXELTEXTURE", fine.Get());
    if (SelectTechnique(shader, "GenerateVoxels"))
    {
        SetFloat(shader, "LEVELBLENDAMOUNT", blend);
        BindGrid(shader, m_gridWidth, m_gridHeight, m_gridDepth);
        shader.DispatchIndirect(ctx, *m_dispatchArgs);
    }
    // Unbound here because the next pass reads this volume as VOXELTEXTURE.
    SetWritableVolume(shader, "RWVOXELTEXTURE", nullptr);
    SetReadable(shader, "ACTIVECELLBUFFER", nullptr);
    SetRaw(shader, "ACTIVECELLCOUNT", nullptr);
    SetReadableVolume(shader, "VOXELTEXTURE", nullptr);
    // Only now does the new volume replace the old one, whose read binding was cleared just above.
    m_meltVolume = std::move(fine);
    return true;
}

} // namespace Halvenmark::Fwd
