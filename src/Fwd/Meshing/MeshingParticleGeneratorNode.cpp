#include "Fwd/Meshing/MeshingParticleGeneratorNode.h"

#include <cmath>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMeshingParticleGeneratorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

constexpr uint32_t kGroupSide = 4;
constexpr float kCellRadiusSpan = 1.2f;
constexpr int32_t kRefinement = 4;
constexpr uint32_t kCountElements = 4;

BaseShader* g_generatorTemplate = nullptr;

void GiveBack(D3D11::StructuredBuffer*& buffer)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (buffer && cache)
        cache->UnlockEntry(cache->m_structuredBuffers, buffer);
    buffer = nullptr;
}

void SetInt(BaseShader& shader, const char* semantic, int32_t value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void SetFloat(BaseShader& shader, const char* semantic, float value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void SetVector(BaseShader& shader, const char* semantic, const Core::Vector3& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void SetVolume(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume, bool writable)
{
    D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
    if (!param)
        return;
    if (writable)
        param->Set(volume ? volume->m_unorderedAccessView.Get() : nullptr);
    else
        param->Set(volume ? volume->m_textureView.Get() : nullptr);
}

} // namespace

MeshingParticleGeneratorNode::MeshingParticleGeneratorNode()
{
    if (!D3D11::g_renderDevice)
        return;
    m_templateShader = TakeSharedComputeEffect(g_generatorTemplate, kTemplateName,
                                               EmbeddedEffectText::kMeshingParticleGeneratorShaderSource, nullptr);
    auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
    if (arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
        m_arguments = std::move(arguments);
    m_drawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
}

MeshingParticleGeneratorNode::~MeshingParticleGeneratorNode()
{
    ReleaseResults();
    DropSharedComputeEffect(m_templateShader, g_generatorTemplate);
}

float MeshingParticleGeneratorNode::CellRadiusOf(const Core::Matrix& grid, int32_t width, int32_t height,
                                                 int32_t depth)
{
    if (width <= 0 || height <= 0 || depth <= 0)
        return 0.0f;
    const float v[3] = {kCellRadiusSpan / float(width), kCellRadiusSpan / float(height), kCellRadiusSpan / float(depth)};
    float length = 0.0f;
    for (int column = 0; column < 3; ++column)
    {
        const float t = v[0] * grid.m[0][column] + v[1] * grid.m[1][column] + v[2] * grid.m[2][column];
        length += t * t;
    }
    return std::sqrt(length);
}

uint32_t MeshingParticleGeneratorNode::GetEmissionCellCapacity() const
{
    return m_emissionCells ? m_emissionCells->m_elementCount : 0u;
}

void MeshingParticleGeneratorNode::ReleaseResults()
{
    GiveBack(m_level0Cells);
    GiveBack(m_level1Cells);
    GiveBack(m_emissionCells);
    GiveBack(m_emissionCellCount);
}

void MeshingParticleGeneratorNode::ResetState()
{
    MeshingBaseRootNode::ResetState();
    ReleaseResults();
}

void MeshingParticleGeneratorNode::Generate(RenderContext& ctx, const Core::Matrix& grid, float alphaScale,
                                            Scenegraph::BaseNode* root)
{
    if (!m_templateShader || !root)
        return;
    GeneratedProceduralShader& generated = m_generatedShader;
    int32_t count = 0;
    const bool changed = generated.HasLayoutChangedForInput(root, count, true);
    if (changed || !generated.GetCompiledShader() ||
        generated.GetTemplateText() != EmbeddedEffectText::kMeshingParticleGeneratorShaderSource ||
        count != m_parameterCount)
    {
        (void)generated.CompileForInput(kTemplateName, EmbeddedEffectText::kMeshingParticleGeneratorShaderSource,
                                        root, true);
        m_parameterCount = count;
    }
    if (!generated.GetCompiledShader())
        return;
    GenerateDistanceFieldVolume(ctx, grid, alphaScale, root);
}

void MeshingParticleGeneratorNode::RunLevel(BaseShader& shader, const char* technique, int32_t scale,
                                            const Core::Matrix& grid, D3D11::StructuredBuffer* written,
                                            D3D11::StructuredBuffer* read, bool indirect, RenderContext& ctx)
{
    D3D11::ShaderTechnique* found = shader.GetTechniqueByName(technique);
    if (!found || !shader.SetTechnique(found))
        return;
    const int32_t w = m_width * scale;
    const int32_t h = m_height * scale;
    const int32_t d = m_depth * scale;
    SetFloat(shader, "GRIDCELLRADIUS", CellRadiusOf(grid, w, h, d));
    SetInt(shader, "GRIDWIDTH", w);
    SetInt(shader, "GRIDHEIGHT", h);
    SetInt(shader, "GRIDDEPTH", d);
    SetVector(shader, "GRIDSIZE", Core::Vector3(float(w), float(h), float(d)));
    SetVector(shader, "INVGRIDSIZE", Core::Vector3(1.0f / float(w), 1.0f / float(h), 1.0f / float(d)));
    SetWritable(shader, "RWCELLINDEXBUFFER", written);
    SetUint(shader, "CELLINDEXCAPACITY", written ? written->m_elementCount : 0u);
    SetReadable(shader, "CELLINDEXBUFFER", read);
    if (!indirect)
        shader.Dispatch(ctx, (uint32_t(w) + kGroupSide - 1) / kGroupSide, (uint32_t(h) + kGroupSide - 1) / kGroupSide,
                        (uint32_t(d) + kGroupSide - 1) / kGroupSide);
    else if (m_arguments && m_drawCall && read)
    {
        // One group per listed cell of the level before.
        m_drawCall->GenerateDispatchFromCounter(m_arguments.Get(), read, 1, kMaxGroups);
        shader.DispatchIndirect(ctx, *m_arguments);
    }
    SetWritable(shader, "RWCELLINDEXBUFFER", nullptr);
    SetReadable(shader, "CELLINDEXBUFFER", nullptr);
}

void MeshingParticleGeneratorNode::GenerateDistanceFieldVolume(RenderContext& ctx, const Core::Matrix& grid,
                                                               float alphaScale, Scenegraph::BaseNode* root)
{
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !root || !cache || m_width <= 0 || m_height <= 0 || m_depth <= 0)
        return;
    // Later motion-blur sub-frames keep the first one's cells.
    if (ctx.m_accumulate && ctx.m_accumulatedFrames > 0)
        return;
    ReleaseResults();

    const Core::Matrix saved = ctx.m_worldMatrix;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    for (int32_t i = 0; i < root->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = root->GetChild(i);
        if (!child || !child->IsAKindOf(MeshingBaseNode::m_nodeTypeId) || !Scenegraph::IsInWindowAt(*child, ctx.m_time))
            continue;
        if (auto* node = dynamic_cast<MeshingBaseNode*>(child))
            node->PrepareGPUData(ctx, grid, m_width * 16, m_height * 16, m_depth * 16, 0, 0);
    }
    ctx.m_worldMatrix = grid;
    ctx.UpdateWorldMatrices();
    m_generatedShader.BindParams(ctx, root);
    m_gridTransform = grid;
    shader->SetMatrixParam("WORLD", grid);
    {
        ComputeProfileLabel label("GenerateDistanceFieldVolume");
        const uint32_t cells = uint32_t(m_width) * uint32_t(m_height) * uint32_t(m_depth);
        D3D11::VolumeTexture* cellIndex = cache->GetVolumeTexture(uint32_t(m_width), uint32_t(m_height),
                                                                  uint32_t(m_depth), Format::R32_Uint,
                                                                  Format::R32_Uint, 1, true);
        m_level0Cells = cache->GetStructuredBuffer(cells, 4, false, true);
        m_emissionCells = cache->GetStructuredBuffer(cells * kEmissionEntriesPerCell, 4, false, true);
        m_level1Cells = cache->GetStructuredBuffer(cells * kLevel1EntriesPerCell, 4, false, true);
        D3D11::StructuredBuffer* listIndex = cache->GetStructuredBuffer(cells * kLevel1EntriesPerCell, 4, false, false);
        m_emissionCellCount = cache->GetStructuredBuffer(kCountElements, 4, false, false);
        if (cellIndex && m_level0Cells && m_emissionCells && m_level1Cells && listIndex && m_emissionCellCount)
        {
            m_level0Cells->ResetCounter();
            m_level1Cells->ResetCounter();
            m_emissionCells->ResetCounter();
            SetFloat(*shader, "ALPHADISTANCESCALE", AlphaScaleOf(alphaScale));
            SetWritable(*shader, "RWEMISSIONCELLBUFFER", m_emissionCells);
            SetUint(*shader, "EMISSIONCELLCAPACITY", m_emissionCells->m_elementCount);

            SetVolume(*shader, "RWGRIDCELLINDEXTEXTURE", cellIndex, true);
            RunLevel(*shader, "GenerateDistanceFieldLevel0", 1, grid, m_level0Cells, nullptr, false, ctx);
            SetVolume(*shader, "RWGRIDCELLINDEXTEXTURE", nullptr, true);

            SetWritable(*shader, "RWCELLLISTINDEXBUFFER", listIndex);
            RunLevel(*shader, "GenerateDistanceFieldLevelN", kRefinement, grid, m_level1Cells, m_level0Cells, true,
                     ctx);
            SetWritable(*shader, "RWCELLLISTINDEXBUFFER", nullptr);

            SetVolume(*shader, "GRIDCELLINDEXTEXTURE", cellIndex, false);
            SetReadable(*shader, "CELLLISTINDEXBUFFER", listIndex);
            RunLevel(*shader, "GenerateDistanceFieldLevelLast", kRefinement * kRefinement, grid, nullptr,
                     m_level1Cells, true, ctx);
            SetVolume(*shader, "GRIDCELLINDEXTEXTURE", nullptr, false);
            SetReadable(*shader, "CELLLISTINDEXBUFFER", nullptr);
            SetWritable(*shader, "RWEMISSIONCELLBUFFER", nullptr);

            m_emissionCells->CopyCountToBuffer(m_emissionCellCount);
        }
        else
            ReleaseResults();
        GiveBack(listIndex);
        if (cellIndex)
            cache->UnlockEntry(cache->m_volumeTextures, cellIndex);
    }
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
}

void MeshingParticleGeneratorNode::EvaluateParticleColour(RenderContext& /*ctx*/, ParticleBufferSet& /*buffers*/,
                                                          D3D11::StructuredBuffer* /*indices*/,
                                                          float /*shadowOpacity*/)
{
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    // The technique is the generated code's to offer; the template has none.
    if (!shader || !shader->GetTechniqueByName("EvaluateParticleColour"))
        return;
}

void MeshingParticleGeneratorNode::EvaluateParticleLightingTexture(RenderContext& /*ctx*/,
                                                                   ParticleBufferSet& /*buffers*/,
                                                                   D3D11::StructuredBuffer* /*indices*/,
                                                                   float /*shadowOpacity*/,
                                                                   D3D11::VolumeTexture* /*lighting*/,
                                                                   int32_t /*samples*/)
{
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    if (!shader || !shader->GetTechniqueByName("EvaluateParticleLightingTexture"))
        return;
}

} // namespace Halvenmark::Fwd
