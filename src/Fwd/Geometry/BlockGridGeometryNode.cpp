#include "Fwd/Geometry/BlockGridGeometryNode.h"

#include <initializer_list>

#include "Core/File/AtomicFile.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeneratorEffect.h"
#include "Fwd/Geometry/GeometryExporterNode.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Geometry/LinkedMaterial.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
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
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kBlockGridDeformerShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kVideoProcessingPrime = 577;
constexpr uint32_t kFieldPrime = 1489;
constexpr uint32_t kRenderToTexturePrime = 1483;
constexpr uint32_t kGroupSize = 64;

using Node = BlockGridGeometryNode;

void SetBounds(BaseGeometry& geometry, float halfDepth)
{
    const float bounds[6] = {-1.0f, -1.0f, -halfDepth, 1.0f, 1.0f, halfDepth};
    for (int i = 0; i < 6; ++i)
        geometry.m_bounds[i] = bounds[i];
}

Core::Ref<D3D11::StructuredBuffer> MakeBuffer(uint32_t count, uint32_t size, const void* data)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    if (!buffer->Create(count, size, false, false, data))
        return nullptr;
    return buffer;
}

Core::Ref<D3D11::IndexBuffer> MakeIndices(const std::vector<uint32_t>& indices)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::IndexBuffer());
    if (!buffer->Create(uint32_t(indices.size() * sizeof(uint32_t)), false, indices.data()))
        return nullptr;
    return buffer;
}

} // namespace

void BlockGridGeometryRenderJob::Execute(RenderContext& ctx, RenderManager* /*renderManager*/)
{
    if (m_node)
        (void)m_node->UpdateDisplacement(ctx);
}

BlockGridGeometryNode::BlockGridGeometryNode()
    : m_renderJob(Core::MakeRefAdopted(new BlockGridGeometryRenderJob(this)))
{
    m_material.AddAllowedNodeType(kMaterialNodeType);
    m_material.AddAllowedNodeType(kMultiMaterialSelectType);
    m_colourRamp.AddAllowedNodeType(kColourRampType);
    for (uint32_t prime : {kVideoProcessingPrime, kFieldPrime, kRenderToTexturePrime, ImagePlaneNode::m_nodeTypeId})
        m_videoNode.AddAllowedNodeType(prime);
}

BlockGridGeometryNode::~BlockGridGeometryNode()
{
    m_renderJob->m_node = nullptr;
    ReleasePositions();
    m_defaultShader.reset();
    m_sharedGenerator.Reset();
}

int32_t BlockGridGeometryNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : std::initializer_list<Core::NodeInput*>{&m_material, &m_colourRamp, &m_videoNode})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t BlockGridGeometryNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_visible);
    return count + m_materialBlock.GetEnvelopes(out + count, capacity - count);
}

void BlockGridGeometryNode::ResetState()
{
    Scenegraph::Node::ResetState();
    ReleasePositions();
}

std::vector<uint32_t> BlockGridGeometryNode::BuildIndices()
{
    std::vector<uint32_t> indices;
    indices.reserve(kIndexCount);
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); };
    constexpr uint32_t base = kDynamicVertexCount;
    for (uint32_t c = 0; c < kCellCount; ++c)
    {
        triangle(4 * c, 4 * c + 2, 4 * c + 3);
        triangle(4 * c, 4 * c + 3, 4 * c + 1);
    }
    for (uint32_t r = 0; r < kGridHeight; ++r)
    {
        const uint32_t left = 4 * kGridWidth * r;
        triangle(left + base + 2, left + 2, left);
        triangle(left + base, left + base + 2, left);
        const uint32_t right = 4 * kGridWidth * r + 4 * (kGridWidth - 1) + 1;
        triangle(right, right + 2, right + base + 2);
        triangle(right, right + base + 2, right + base);
    }
    for (uint32_t k = 0; k < kGridWidth; ++k)
    {
        const uint32_t front = 4 * k;
        triangle(front, front + 1, front + base + 1);
        triangle(front, front + base + 1, front + base);
        const uint32_t back = 4 * (kGridWidth * (kGridHeight - 1) + k) + 2;
        triangle(back + base + 1, back + 1, back);
        triangle(back + base, back + base + 1, back);
    }
    return indices;
}

std::vector<uint32_t> BlockGridGeometryNode::BuildLineIndices()
{
    std::vector<uint32_t> indices;
    indices.reserve(kLineIndexCount);
    for (uint32_t c = 0; c < kCellCount; ++c)
        for (uint32_t edge : {0u, 1u, 1u, 3u, 3u, 2u, 2u, 0u})
            indices.push_back(4 * c + edge);
    return indices;
}

std::vector<float> BlockGridGeometryNode::BuildUvs()
{
    std::vector<float> uvs(2 * size_t(kVertexCount));
    for (uint32_t t = 0; t < kVertexCount; ++t)
    {
        const uint32_t cell = (t % kDynamicVertexCount) >> 2;
        uvs[2 * t] = (float(cell % kGridWidth) + 0.5f) / float(kGridWidth);
        uvs[2 * t + 1] = (float(cell / kGridWidth) + 0.5f) / float(kGridHeight);
    }
    return uvs;
}

BaseShader* BlockGridGeometryNode::GetGeneratorShader()
{
    return OverrideOrSharedEffect(m_generatorShader, m_sharedGenerator, "BlockGridGeometryNode/sharedGenerator",
                                  kShaderName, EmbeddedEffectText::kBlockGridDeformerShaderSource);
}

Shader* BlockGridGeometryNode::GetMaterialShader()
{
    return DefaultShaderInstance::ChosenOrShared(m_materialBlock.m_shader, m_defaultShader);
}

bool BlockGridGeometryNode::CreateTopology()
{
    if (m_indexList)
        return true;
    const std::vector<float> normals = [] {
        std::vector<float> n(4 * size_t(kVertexCount), 0.0f);
        for (uint32_t v = 0; v < kVertexCount; ++v)
            n[4 * v + 2] = 1.0f;
        return n;
    }();
    const std::vector<float> uvs = BuildUvs();
    const std::vector<uint32_t> colours(kVertexCount, 0xFFFFFFFFu);
    const std::vector<uint32_t> indices = BuildIndices();
    m_normals = MakeBuffer(kVertexCount, 16, normals.data());
    m_uvs = MakeBuffer(kVertexCount, 8, uvs.data());
    m_colours = MakeBuffer(kVertexCount, 4, colours.data());
    m_indexBuffer = MakeIndices(indices);
    m_lineIndexBuffer = MakeIndices(BuildLineIndices());
    Core::Ref<D3D11::StructuredBuffer> list = MakeBuffer(kIndexCount, 4, indices.data());
    if (!m_normals || !m_uvs || !m_colours || !m_indexBuffer || !m_lineIndexBuffer || !list)
        return false;

    m_triangleGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_triangleGeometry->SetIndexBuffer(m_indexBuffer.Get(), false);
    m_triangleGeometry->m_vertexCount = kVertexCount;
    m_triangleGeometry->m_primitiveCount = kTriangleCount;
    m_triangleGeometry->m_topology = GeometryTopology::kTriangleList;
    SetBounds(*m_triangleGeometry, 0.01f);
    m_linesGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_linesGeometry->SetIndexBuffer(m_lineIndexBuffer.Get(), false);
    m_linesGeometry->m_vertexCount = kDynamicVertexCount;
    m_linesGeometry->m_primitiveCount = kLineIndexCount / 2;
    m_linesGeometry->m_topology = GeometryTopology::kLineList;
    SetBounds(*m_linesGeometry, 1.0f);
    m_indexList = list;
    return true;
}

void BlockGridGeometryNode::ReleasePositions()
{
    m_positions.Reset();
    m_geometry = GeometryBuffers();
}

void BlockGridGeometryNode::PublishGeometryBuffers()
{
    m_geometry = GeometryBuffers();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kPositionRole] = m_positions;
    m_geometry.m_vertexBuffers[ObjectDeformContext::kPreviousPositionRole] = m_positions;
    m_geometry.m_vertexBuffers[ObjectDeformContext::kNormalRole] = m_normals.Get();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kUvRole] = m_uvs.Get();
    m_geometry.m_vertexBuffers[ObjectDeformContext::kColourRole] = m_colours.Get();
    m_geometry.m_indexBuffer = m_indexList.Get();
    m_geometry.m_vertexCount = kVertexCount;
    m_geometry.m_primitiveCount = kIndexCount;
    // The bounds of the lines geometry, which spans the relief's depth.
    m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
}

D3D11::Texture* BlockGridGeometryNode::FindSourceTexture(float time) const
{
    D3D11::Texture* found = nullptr;
    for (int32_t i = 0; i < m_videoNode.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_videoNode.GetNode(i);
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, time))
            continue;
        D3D11::Texture* texture = nullptr;
        if (TextureFromNode(node, texture) && texture)
            found = texture;
    }
    return found;
}

bool BlockGridGeometryNode::TakePositions()
{
    ReleasePositions();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || !CreateTopology())
        return false;
    m_positions = cache->LeaseStructuredBuffer(kVertexCount, ObjectDeformContext::kPositionSize, false, false);
    if (!m_positions)
        return false;
    PublishGeometryBuffers();
    return true;
}

bool BlockGridGeometryNode::UpdateDisplacement(RenderContext& ctx)
{
    BaseShader* shader = GetGeneratorShader();
    if (!shader || !D3D11::GpuContext())
        return false;
    D3D11::Texture* source = FindSourceTexture(ctx.m_time);
    if (!source || (!m_positions && !TakePositions()))
        return false;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("SOURCETEXTURE"))
        param->Set(source);
    SetWritable(*shader, "RWVERTEXBUFFER", m_positions);
    SetUint(*shader, "POINTCOUNT", kVertexCount);
    SetUint(*shader, "DYNAMICPOINTCOUNT", kDynamicVertexCount);
    SetUint(*shader, "GRIDWIDTH", kGridWidth);
    SetUint(*shader, "GRIDHEIGHT", kGridHeight);
    if (D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("ApplyDisplacement"))
    {
        shader->SetTechnique(technique);
        DispatchOnImmediateContext(*shader, kVertexCount / kGroupSize, 1, 1);
    }
    SetWritable(*shader, "RWVERTEXBUFFER", nullptr);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("SOURCETEXTURE"))
        param->Set(static_cast<D3D11::Texture*>(nullptr));
    return true;
}

void BlockGridGeometryNode::AddElement(RenderContext& ctx, Shader* shader, BaseGeometry* geometry, bool lines)
{
    EffectRenderElement* element = AddSurfaceElement(ctx, *ctx.m_renderManager, geometry, shader);
    if (element && lines)
    {
        element->m_techniqueName = "LinesDefault";
        // The line technique writes colour, not the deferred frame's
        // G-buffer: the lines draw in the forward pass after the lighting.
        element->m_transparent = 1;
    }
}

void BlockGridGeometryNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_enabled || !manager)
        return;
    Shader* shader = GetMaterialShader();
    if (!shader)
        return;
    PlaceNodeInContext(ctx, *this);
    // This frame's positions are taken now, so that the elements record
    // them; the job writes them before the passes. Without a source there
    // is nothing to write and nothing is drawn.
    const bool hasSource = FindSourceTexture(ctx.m_time) != nullptr;
    if (hasSource)
        (void)TakePositions();
    else
        ReleasePositions();
    manager->AddPreRenderJob(m_renderJob.Get());
    if (hasSource && m_positions && m_triangleGeometry)
    {
        RenderManager* const savedManager = ctx.m_renderManager;
        ctx.m_renderManager = manager;
        ctx.m_surface.Reset();
        ObjectDeformContext& deform = ctx.m_objectDeformContext;
        deform.Reset();
        deform.m_deformedVertices = m_positions;
        deform.m_previousDeformedVertices = m_positions;
        deform.m_normals = m_normals.Get();
        deform.m_uvs[0] = m_uvs.Get();
        deform.m_colours = m_colours.Get();
        deform.m_gpuDeformed = 1;
        (void)ResolveLinkedMaterial(m_material, m_materialBlock, ctx);
        const int32_t savedDrawFlag = ctx.m_drawFlag;
        if (m_visible.m_currentValue < kVisibleThreshold)
            ctx.m_drawFlag = 0;
        if (m_showPolygons != 0)
            AddElement(ctx, shader, m_triangleGeometry.Get(), false);
        if (m_showLines != 0)
        {
            ctx.m_surface.m_colour =
                Core::Vector4(m_lineColour[0], m_lineColour[1], m_lineColour[2], m_lineColour[3]);
            AddElement(ctx, shader, m_linesGeometry.Get(), true);
        }
        ctx.m_drawFlag = savedDrawFlag;
        deform.Reset();
        ctx.m_surface.Reset();
        ctx.m_renderManager = savedManager;
        ++ctx.m_objectIndex;
    }
    for (int32_t i = 0; i < m_videoNode.GetNumNodes(); ++i)
    {
        auto* video = AsKind<VideoProcessingBaseNode>(m_videoNode.GetNode(i));
        if (video && video->HasActiveFlag() && Scenegraph::IsInWindowAt(*video, ctx.m_time))
            video->m_outputNeeded = 1;
    }
}

bool BlockGridGeometryNode::ExportFrameToObj(const std::string& path)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!m_positions || !context || path.empty())
        return false;
    auto copy = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    if (!copy->CreateStaging(kVertexCount, ObjectDeformContext::kPositionSize))
        return false;
    context->CopyResource(copy->m_buffer.Get(), m_positions->m_buffer.Get());
    const auto* positions = static_cast<const float*>(copy->LockRead(true));
    if (!positions)
        return false;
    const std::vector<uint32_t> indices = BuildIndices();
    const std::vector<float> uvs = BuildUvs();
    GeometryExporterNode::ObjMesh mesh;
    mesh.m_positions = positions;
    mesh.m_uvs = uvs.data();
    mesh.m_uvCount = kVertexCount;
    mesh.m_indices = reinterpret_cast<const int32_t*>(indices.data());
    mesh.m_vertexCount = kVertexCount;
    mesh.m_triangleCount = kTriangleCount;
    Core::AtomicFile file;
    const bool written =
        file.Begin(path) && GeometryExporterNode::WriteObj(file, "Block Grid Geometry", mesh) && file.Commit();
    copy->Unlock();
    return written;
}

void BlockGridGeometryNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    m_boundingBoxRenderer.ClearDraws();
    if (m_linesGeometry)
        m_boundingBoxRenderer.DrawBounds(ctx, m_linesGeometry->m_bounds, m_worldMatrix);
}

} // namespace Halvenmark::Fwd
