/*
 * Turns a procedural distance graph into a triangle mesh on the GPU and draws it through a render
 * element. SubmitRenderJobs recompiles the graph's shader when it changed, queues a pre-render job
 * and adds an element that starts with the previous mesh; the job runs GenerateMesh, which
 * regenerates when needed, applies deformers and rebinds the element. A generation narrows a
 * coarse grid to listed cells, extracts vertices and triangles, then smooths them and computes
 * normals. Counts drive these passes as indirect arguments: m_dispatchArgs serves the per-cell
 * passes until ExtractTriangles refills it for the per-vertex ones.
 */
#include "Fwd/Meshing/MeshingMeshGeneratorNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Text/BitmapText.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Meshing/MarchingCubesTables.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/MaterialNode.h"
#include "Resource/SurfaceProperties.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMeshingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace MeshingMeshGeneratorDetail {

using Platform::Gpu::Format;

constexpr const char* kTemplateKey = "MeshingMeshGeneratorNode/template";
constexpr const char* kTemplateName = "MeshingShader";
// Counter buffers are 4 words of 4 bytes, 16 in all; ReadMetrics takes the count from word 0.
constexpr uint32_t kCounterWords = 4;
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kVectorBytes = 16;
constexpr uint32_t kUvBytes = 8;
// Three 32-bit indices. DescribeMesh divides the index buffer's size by this to get the triangle
// capacity back, so the lease in ExtractTriangles has to use the same figure.
constexpr uint32_t kTriangleBytes = 12;
constexpr uint32_t kCountCopyBytes = 16;
constexpr uint32_t kGroupEdge = 4;
// A group of 4 x 4 x 4 cells. The figure sizes buffers at two steps: a base cell can list up to 64
// fine cells, and a listed fine cell owns 64 words of the edge buffer.
constexpr uint32_t kCellsPerGroup = 64;
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
// Used for the normals computed during high-quality smoothing; ten times finer than
// kNormalEpsilon, which GenerateNormals sets for the final normals.
constexpr float kSmoothingNormalEpsilon = 0.001f;
constexpr float kNormalEpsilon = 0.01f;
// Alpha modes from this value up mark the render element as transparent.
constexpr int32_t kAlphaBlended = 2;

// The lookup tables are the marching-cubes node's own, shared under its keys:
// both build them from the same case tables in the same formats.
constexpr const char* kTriangleCountLookupKey = "MarchingCubes/TriangleLookupTexture";
constexpr const char* kEdgeLookupKey = "MarchingCubes/EdgeLookupTexture";

// Every buffer semantic of the template, unbound once a generation ends so
// that no pass keeps a buffer the cache hands to someone else.
const char* const kBufferSemantics[] = {
    "RWCELLINDEXBUFFER",      "CELLINDEXBUFFER",          "RWCELLLISTINDEXBUFFER",   "CELLLISTINDEXBUFFER",
    "CELLCOUNTBUFFER",        "CELLEDGEINDEXBUFFER",      "CELLVERTEXOFFSETBUFFER",  "RWCELLVERTEXOFFSETBUFFER",
    "VERTEXCOUNTBUFFER",      "RWVERTEXCOUNTBUFFER",      "TRIANGLECOUNTBUFFER",     "RWTRIANGLECOUNTBUFFER",
    "VERTEXPOSITIONBUFFER",   "RWVERTEXPOSITIONBUFFER",   "RWVERTEXNORMALBUFFER",    "RWVERTEXCOLOURBUFFER",
    "RWVERTEXUVBUFFER",       "VERTEXINDEXCOUNTBUFFER",   "VERTEXINDEXBUFFER",       "RWVERTEXINDEXCOUNTBUFFER",
    "RWVERTEXINDEXBUFFER",    "RWTRIANGLEINDEXBUFFER",    "TRIANGLEINDEXBUFFER",     "RWTRIANGLEINDEXSTRUCTUREDBUFFER",
    "GRIDCELLINDEXTEXTURE",   "RWGRIDCELLINDEXTEXTURE",   "TRIANGLECOUNTLOOKUPTEXTURE", "EDGELOOKUPTABLE",
};

// A semantic the shader lacks is skipped, so a shader without that parameter does not stop the
// pass. The two overloads differ only in the view's pointer type, so a bare nullptr would be
// ambiguous here.
void BindView(BaseShader& shader, const char* semantic, Platform::Gpu::UnorderedAccessView* view)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view);
}

void BindView(BaseShader& shader, const char* semantic, Platform::Gpu::ShaderResourceView* view)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view);
}

// Takes the type of the null view from the name: an RW prefix means an unordered access view,
// anything else a shader resource view. A new entry in kBufferSemantics must follow that naming.
// The two lookup tables are in the list as well, which is why ExtractVertices binds them again for
// each generation.
void UnbindBuffers(BaseShader& shader)
{
    for (const char* semantic : kBufferSemantics)
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        {
            if (semantic[0] == 'R' && semantic[1] == 'W')
                param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
            else
                param->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
        }
}

// Both must hold, the node's flag and its activity in this context. HasLiveDeformers and
// ApplyDeformers share the test, so copies are made just when a deformer is going to run on them.
bool IsLive(const Scenegraph::BaseNode& node, const RenderContext& ctx)
{
    return node.HasActiveFlag() && node.IsActiveNow(ctx);
}

// A type id is a product of primes, one factor per class in the chain. The qualified call skips
// the virtual override and yields the factor of the scene base alone, so only a class directly
// below it matches. With a base of 2 and a prime of 7, an id of 14 passes, while a class derived
// from that one, say 14 x 11 = 154, does not.
bool HasExactType(Core::BaseNode& node, uint32_t prime)
{
    auto* scene = dynamic_cast<Scenegraph::BaseNode*>(&node);
    return scene && scene->GetNodeTypeId() == scene->Scenegraph::BaseNode::GetNodeTypeId() * prime;
}

} // namespace MeshingMeshGeneratorDetail

using namespace MeshingMeshGeneratorDetail;

// The working buffers of one generation, all returned to the cache when it
// ends (the per-vertex triangle lists move to the node instead).
struct MeshingMeshGeneratorNode::Generation
{
    // The base grid, clamped to 1..kMaxGridCells by Regenerate. The finer levels and most buffer
    // sizes are multiples of its cell count.
    uint32_t w = 0, h = 0, d = 0;
    uint32_t vmax = 0, tmax = 0;
    // One word per base cell, written by the coarse pass and read back by the vertex pass.
    D3D11::VolumeTextureLease indexVolume;
    // Append list of the base cells the coarse pass kept; its counter drives the refinement
    // dispatch.
    D3D11::StructuredBufferLease level0;
    // Append list of fine cells. Its counter drives both the vertex pass and the triangle pass, so
    // those two run over the same cells.
    D3D11::StructuredBufferLease level1;
    // 64 words per base cell, filled by the refinement pass together with level1 and read by the
    // vertex pass.
    D3D11::StructuredBufferLease childTable;
    // 64 words per listed fine cell, with one offset word per cell in the buffer below; the vertex
    // pass writes both and the triangle pass reads them.
    D3D11::StructuredBufferLease cellEdges;
    D3D11::StructuredBufferLease cellVertexOffsets;
    // kListSlots words per vertex, with the fill counts in the buffer below. Smoothing reads them
    // before they move to the node.
    D3D11::StructuredBufferLease vertexTriangles;
    D3D11::StructuredBufferLease vertexTriangleCounts;
    // Borrowed from the caller of Regenerate and valid for that call only.
    const Core::Matrix* grid = nullptr;
};

void MeshingMeshGeneratorPreRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->GenerateMesh(ctx, renderManager);
}

void MeshingMeshGeneratorPostRender::Execute(RenderContext& ctx, RenderManager*)
{
    if (m_node)
        m_node->DrawMetrics(ctx);
}

// ---- Construction -----------------------------------------------------------

MeshingMeshGeneratorNode::MeshingMeshGeneratorNode()
    : m_preRender(new MeshingMeshGeneratorPreRender(this), Core::AdoptRef)
    , m_postRender(new MeshingMeshGeneratorPostRender(this), Core::AdoptRef)
    , m_meshGeometry(Core::MakeRefAdopted(new BaseGeometry))
    , m_sharedTemplate(GeneratedProceduralShader::SharedTemplate(kTemplateKey, kTemplateName,
                                                                 EmbeddedEffectText::kMeshingShaderSource))
{
    m_proceduralRootInput.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_renderTransformInput.AddAllowedNodeType(kAnyNodePrime);
    m_materialInput.AddAllowedNodeType(kMaterialNodePrime);
    m_defaultShader = Core::Ref<BaseShader>(m_sharedTemplate.Get());
    m_gridTransform.SetIdentity();
    m_meshGeometry->m_topology = GeometryTopology::kTriangleList;
    // Without a device these members stay null and the node can still be built: SubmitRenderJobs
    // returns when m_materialShader is null, and Regenerate tests the argument buffers, the count
    // copy and the generator before it uses them.
    if (D3D11::GpuDevice())
    {
        m_dispatchArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
        m_drawArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
        m_countCopy = Core::MakeRefAdopted(new D3D11::RawBuffer());
        // A buffer object whose creation failed is dropped, so that the null test in Regenerate
        // catches it.
        if (!m_countCopy->Create(kCountCopyBytes, true, false))
            m_countCopy = nullptr;
        m_generateDrawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
        if (RenderServices* services = RenderServices::Current())
        {
            m_triangleCountLookup =
                services->Shared<D3D11::Texture>(kTriangleCountLookupKey, CreateTriangleCountLookupTexture);
            m_edgeLookup = services->Shared<D3D11::Texture>(kEdgeLookupKey, CreateEdgeLookupTexture);
        }
        m_materialShader = std::make_unique<DefaultShaderInstance>();
    }
}

MeshingMeshGeneratorNode::~MeshingMeshGeneratorNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    if (m_preRender)
        m_preRender->m_node = nullptr;
    if (m_postRender)
        m_postRender->m_node = nullptr;
    // m_shader is a plain pointer that may name another shader, so it is cleared only when it
    // points at the default one released below.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    ReleaseResults();
    m_deformedPositions.Reset();
    m_deformedNormals.Reset();
    m_keptLevel0List.Reset();
    m_keptLevel1List.Reset();
    m_keptIndexVolume.Reset();
    m_triangleCountLookup.Reset();
    m_edgeLookup.Reset();
    m_defaultShader.Reset();
    m_sharedTemplate.Reset();
}

// One 8-bit texel per marching-cubes case in a single row, so the row pitch equals the case count.
// When creation fails, Release drops the unfinished object and the caller gets null.
D3D11::Texture* MeshingMeshGeneratorNode::CreateTriangleCountLookupTexture()
{
    const std::vector<uint8_t> texels = MarchingCubesTables::BuildTriangleCountTexels();
    auto* texture = new D3D11::Texture();
    if (!texture->Create(MarchingCubesTables::kCaseCount, 1, 1, Format::R8_Uint, false, texels.data(),
                         MarchingCubesTables::kCaseCount))
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

D3D11::Texture* MeshingMeshGeneratorNode::CreateEdgeLookupTexture()
{
    const std::vector<uint8_t> texels = MarchingCubesTables::BuildEdgeOriginTexels();
    constexpr uint32_t kColumns = 16;
    auto* texture = new D3D11::Texture();
    // One row per case with 16 columns of 4 bytes, so rows are 64 bytes apart.
    if (!texture->Create(kColumns, MarchingCubesTables::kCaseCount, 1, Format::R8G8B8A8_Uint, false, texels.data(),
                         kColumns * 4))
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

int32_t MeshingMeshGeneratorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::NodeInput* input :
         {&m_proceduralRootInput, &m_boundingBoxInput, &m_renderTransformInput, &m_materialInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The base class fills the room left after the node's own inputs. GetEnvelopes goes the other
    // way round and starts with the base class.
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingMeshGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_smoothingIterations, &m_normalSmoothing, &m_errorTolerance,
                                           &m_relaxIterations, &m_visible, &m_maxTessellationFactor, &m_dynamic})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    if (count < capacity)
        count += m_materialParameters.GetEnvelopes(out + count, capacity - count);
    return count;
}

// ---- Small answers -----------------------------------------------------------

uint64_t MeshingMeshGeneratorNode::LargestBufferBytes(int32_t width, int32_t height, int32_t depth,
                                                      uint32_t maxVertices, uint32_t maxTriangles)
{
    // Widened before multiplying: 64 x 64 x 64 base cells need 262144 x 64 x 64 x 4 = 4294967296
    // bytes, which would wrap to 0 in 32 bits. Sizes below 1 count as 1, as they do in Regenerate.
    const uint64_t cells = uint64_t(std::max(width, 1)) * uint64_t(std::max(height, 1)) * uint64_t(std::max(depth, 1));
    // The same product as the edge buffer leased in ExtractVertices; 16 x 16 x 16 base cells come
    // to 67108864 bytes. The three sums here mirror leases made elsewhere, so a changed lease size
    // has to be changed here too.
    const uint64_t cellEdges = cells * kCellsPerGroup * kCellsPerGroup * kWordBytes;
    const uint64_t vertexLists = uint64_t(maxVertices) * kListSlots * kWordBytes;
    const uint64_t triangles = uint64_t(maxTriangles) * kTriangleBytes;
    return std::max({cellEdges, vertexLists, triangles});
}

float MeshingMeshGeneratorNode::CellRadius(const Core::Matrix& grid, float factor, float width, float height,
                                           float depth)
{
    // The grid box spans -1 to 1, so 1 / width is half a cell and this vector runs from a cell's
    // centre to its corner. Multiplying by the upper three rows, without the translation, gives
    // that offset in world units. For an identity grid of 10 cells a side and a factor of 1 the
    // length is sqrt(3 x 0.01), about 0.173; the factor scales it in proportion.
    const float v[3] = {factor / width, factor / height, factor / depth};
    float r[3];
    for (int c = 0; c < 3; ++c)
        r[c] = v[0] * grid.m[0][c] + v[1] * grid.m[1][c] + v[2] * grid.m[2][c];
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

Scenegraph::BaseNode* MeshingMeshGeneratorNode::LinkedNode(Scenegraph::NodeInput& input) const
{
    // Only the first link counts. A linked object that is not a scene graph node gives null, just
    // like an empty input.
    return input.GetNumNodes() > 0 ? dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(0)) : nullptr;
}

void MeshingMeshGeneratorNode::GetGridTransform(Core::Matrix& out) const
{
    auto* self = const_cast<MeshingMeshGeneratorNode*>(this);
    const Scenegraph::BaseNode* box = LinkedNode(self->m_boundingBoxInput);
    // A linked box replaces the node's own placement; the two are not combined.
    out = box ? box->m_worldMatrix : m_worldMatrix;
}

Core::Matrix MeshingMeshGeneratorNode::DrawTransform() const
{
    // The cast is needed because LinkedNode takes a non-const input. m_gridTransform is the grid
    // of the last generation, so deformers work in the placement the current vertices were made
    // for, with the linked render transform applied after it.
    auto* self = const_cast<MeshingMeshGeneratorNode*>(this);
    if (const Scenegraph::BaseNode* placement = LinkedNode(self->m_renderTransformInput))
        return m_gridTransform * placement->m_worldMatrix;
    return m_gridTransform;
}

Scenegraph::BaseNode* MeshingMeshGeneratorNode::ResolveGraphRoot()
{
    // A linked root counts only while its active flag is set and it is of the root kind; otherwise
    // the node's own graph is used. SubmitRenderJobs compiles from this choice and GenerateMesh
    // evaluates it, so both must go through here to agree on the graph.
    Scenegraph::BaseNode* linked = LinkedNode(m_proceduralRootInput);
    if (linked && linked->HasActiveFlag() && linked->IsAKindOf(MeshingBaseRootNode::m_nodeTypeId))
        return linked;
    return GetGraphRoot();
}

void MeshingMeshGeneratorNode::ApplySurfaceProperties(HalvenmarkResource::SurfaceProperties& out, RenderContext& ctx)
{
    Core::BaseNode* linked = m_materialInput.GetNumNodes() > 0 ? m_materialInput.GetNode(0) : nullptr;
    // A linked material wins only while it is enabled and of exactly the material class. In the
    // other cases the node's own parameters fill the surface, so the output is written on both
    // paths.
    if (linked && linked->m_enabled && HasExactType(*linked, kMaterialNodePrime))
        if (auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(linked))
        {
            material->m_parameters.FillSurfaceProperties(out, ctx, true);
            return;
        }
    m_materialParameters.FillSurfaceProperties(out, ctx, true);
}

D3D11::StructuredBuffer* MeshingMeshGeneratorNode::FinalPositions() const
{
    return m_deformedPositions ? m_deformedPositions.Get() : m_positions.Get();
}

D3D11::StructuredBuffer* MeshingMeshGeneratorNode::FinalNormals() const
{
    return m_deformedNormals ? m_deformedNormals.Get() : m_normals.Get();
}

const GeometryBuffers* MeshingMeshGeneratorNode::DescribeGeometry()
{
    // No geometry exists until a generation has made positions. The returned pointer is to a
    // member that the next call refills. Both counts are buffer capacities, since the real counts
    // live on the GPU, and the bounds are the grid's local box.
    if (!m_positions)
        return nullptr;
    m_objectGeometry = GeometryBuffers{};
    m_objectGeometry.m_vertexBuffers[ObjectDeformContext::kPositionRole] = FinalPositions();
    m_objectGeometry.m_vertexBuffers[ObjectDeformContext::kNormalRole] = FinalNormals();
    m_objectGeometry.m_indexBuffer = m_triangleIndices.Get();
    m_objectGeometry.m_vertexCount = m_vertexCapacity;
    m_objectGeometry.m_primitiveCount = m_triangleCapacity;
    m_objectGeometry.m_bounds =
        Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
    return &m_objectGeometry;
}

// ---- Frame submission -------------------------------------------------------

void MeshingMeshGeneratorNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    // 1, 2.
    if (!HasActiveFlag())
        return;
    if (!m_preRender)
    {
        HM_ASSERT(m_preRender);
        return;
    }
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    // 3.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    Shader* drawShader = m_materialShader ? &m_materialShader->Get() : nullptr;
    if (!m_shader || !drawShader || !manager)
        return;
    // 4-6.
    Scenegraph::BaseNode* graphRoot = ResolveGraphRoot();
    if (m_generatedShader.NeedsRebuild(m_shader, graphRoot))
    {
        // The counter tells GenerateMesh that its mesh came from an older shader, so even a static
        // mesh is rebuilt after a recompile.
        m_generatedShader.CompileForInput(m_shader, graphRoot, false, true);
        ++m_rebuildCounter;
    }
    if (!m_generatedShader.GetCompiledShader())
        return;
    // 7.
    if (m_preRender->m_usageRefCount == 0)
    {
        // A use count above 0 means a list already holds the job; adding it again would run the
        // generation twice. The metrics job is queued under the same condition.
        manager->AddPreRenderJob(m_preRender.Get());
        if (RenderPass* main = manager->FindRenderPass(kMainPass))
            main->AddPostJob(m_postRender.Get());
    }
    // 8-10.
    ApplySurfaceProperties(ctx.m_surface, ctx);
    // The context is changed from here on, which is why the early returns come before this point.
    // The world matrix is put back at the end, while the deform context and the tessellation
    // setting are cleared rather than restored.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    Core::Matrix grid;
    GetGridTransform(grid);
    ctx.m_worldMatrix = grid;
    ctx.m_prevWorldMatrix = m_prevWorldMatrix;
    if (const Scenegraph::BaseNode* placement = LinkedNode(m_renderTransformInput))
        ctx.m_worldMatrix = grid * placement->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    ctx.m_objectDeformContext.Reset();
    ctx.m_tessellation = m_tessellationEnabled;
    ctx.m_objectDeformContext.m_tessellate = m_tessellationEnabled;
    ctx.m_objectDeformContext.m_maxTessellationFactor = m_maxTessellationFactor.m_currentValue;
    // 11.
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    if (m_visible.m_currentValue < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    // 12.
    EffectRenderElement* element = manager->AddMaterialRenderElement(ctx, m_meshGeometry.Get(), drawShader);
    ctx.m_drawFlag = savedDrawFlag;
    if (element)
    {
        element->m_node = this;
        const float local[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
        const Core::BoundingBox unit(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
        // The vertices are not on the CPU, so the world bounds come from transforming the -1..1
        // box that the grid fills.
        Core::BoundingBox world;
        Core::TransformBoundingBox(world, unit, ctx.m_worldMatrix);
        const float bounds[6] = {world.min.x, world.min.y, world.min.z, world.max.x, world.max.y, world.max.z};
        std::copy(local, local + 6, element->m_localBounds);
        std::copy(bounds, bounds + 6, element->m_worldBounds);
        element->m_frustumTest = 0;
        element->m_lit = ctx.m_surface.m_lit != 0;
        element->m_castsShadows = ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
        element->m_transparent = ctx.m_surface.m_alphaMode >= kAlphaBlended ? 1 : 0;
        // Until this frame's generation binds its buffers, the element draws
        // what the last one made.
        element->m_state.m_deformContext.CopyFrom(m_geometryBindings);
        // Without positions there is no earlier mesh to draw, so the element gets no draw
        // arguments until BindElements sets them.
        element->m_indirectArguments = m_positions ? m_drawArgs.Get() : nullptr;
        element->m_indexCountBuffer = m_indexCount.Get();
    }
    ctx.m_objectDeformContext.Reset();
    ctx.m_tessellation = 0;
    ++ctx.m_objectIndex;
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

void MeshingMeshGeneratorNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Shows the grid of the last generation, not the box linked now; it is the identity until the
    // first generation has run.
    m_boundingBoxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, m_gridTransform,
                               Core::Vector4(1.0f, 1.0f, 1.0f, 0.8f));
}

std::string MeshingMeshGeneratorNode::MetricsLine(const char* label, int32_t requested, uint32_t capacity)
{
    char line[128];
    // The label Vertices with 70000 and 65536 gives "Vertices : 70000 req, 65536 buffer". A label
    // too long for the array is cut off rather than written past its end.
    std::snprintf(line, sizeof line, "%s : %d req, %d buffer", label, requested, int32_t(capacity));
    return line;
}

void MeshingMeshGeneratorNode::DrawMetrics(RenderContext& ctx)
{
    if (ctx.m_accumulate && ctx.m_motionBlurSamples > 1)
        return;
    if (!m_showMetrics)
        return;
    if (!m_metricsText)
    {
        auto text = Core::MakeRefAdopted(new D3D11::BitmapText());
        // If the font cannot be made, m_metricsText stays null and the next draw tries again.
        if (!text->Create("Courier New", 16))
            return;
        m_metricsText = std::move(text);
    }
    const Core::Colour colour(0.6f, 1.0f, 0.6f, 1.0f);
    m_metricsText->AddText(MetricsLine("Vertices", m_readbackVertices, m_vertexCapacity), Core::Vector2(0.2f, -0.7f),
                           colour, 2.0f);
    m_metricsText->AddText(MetricsLine("Triangles", m_readbackTriangles, m_triangleCapacity),
                           Core::Vector2(0.2f, -0.6f), colour, 2.0f);
    m_metricsText->Render();
}

// ---- Generation -------------------------------------------------------------

void MeshingMeshGeneratorNode::ReleaseResults()
{
    // Hands the mesh back to the cache. The deformed copies are not part of it: Deform drops them
    // on each run and the destructor releases them itself, as it does the kept search buffers.
    for (D3D11::StructuredBufferLease* lease :
         {&m_positions, &m_colours, &m_uvs, &m_normals, &m_triangleCount, &m_vertexCount, &m_indexCount,
          &m_triangleIndices, &m_vertexTriangles, &m_vertexTriangleCounts})
        lease->Reset();
    m_indexBuffer.Reset();
}

bool MeshingMeshGeneratorNode::FitsDevice()
{
    // Has to be asked before Regenerate, which gives up the old mesh before it leases the new one;
    // a refusal at this point leaves that mesh in place.
    const uint64_t bytes =
        LargestBufferBytes(m_gridCells[0], m_gridCells[1], m_gridCells[2], VertexCapacity(), TriangleCapacity());
    if (bytes < kMaxBufferBytes)
    {
        m_refusedBytes = 0;
        return true;
    }
    ++m_refusedCount;
    // Logs once for each new size, although m_refusedCount rises on every refusal. A generation
    // that fits sets m_refusedBytes to 0, so the same oversized grid is reported again if it comes
    // back later.
    if (bytes != m_refusedBytes)
        HM_WARNING() << "MeshingMeshGeneratorNode: a generation of " << m_gridCells[0] << " x " << m_gridCells[1]
                     << " x " << m_gridCells[2] << " cells needs a buffer of " << bytes
                     << " bytes, more than the device makes; the previous mesh stays.";
    m_refusedBytes = bytes;
    return false;
}

void MeshingMeshGeneratorNode::BindGrid(BaseShader& shader, uint32_t width, uint32_t height, uint32_t depth) const
{
    // Each search level passes its own resolution, so this is called again whenever the level
    // changes. The sizes must be at least 1 because their inverses are taken here; the clamp in
    // Regenerate sees to that for the base grid.
    SetUint(shader, "GRIDWIDTH", width);
    SetUint(shader, "GRIDHEIGHT", height);
    SetUint(shader, "GRIDDEPTH", depth);
    shader.SetParam("GRIDSIZE", Core::Vector3(float(width), float(height), float(depth)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(width), 1.0f / float(height), 1.0f / float(depth)));
}

// Expects the technique to be selected and its other buffers bound. It overwrites m_dispatchArgs,
// so a per-vertex pass cannot follow until the arguments have been made anew from the vertex
// counter.
void MeshingMeshGeneratorNode::DispatchPerCell(RenderContext& ctx, BaseShader& shader, D3D11::StructuredBuffer& list)
{
    // One group per listed cell, folded into rows past one axis; the count
    // never reaches the CPU.
    list.CopyCountTo(m_countCopy.Get());
    m_generateDrawCall->GenerateFoldedDispatchRaw(m_dispatchArgs.Get(), m_countCopy.Get(), 1, kMaxDispatchElements);
    SetRaw(shader, "CELLCOUNTBUFFER", m_countCopy.Get());
    shader.DispatchIndirect(ctx, *m_dispatchArgs);
}

// Uses whatever m_dispatchArgs holds. ExtractTriangles and ApplyDeformers fill it from the vertex
// counter; a per-cell dispatch in between would leave the number of cells there instead.
void MeshingMeshGeneratorNode::DispatchPerVertex(RenderContext& ctx, BaseShader& shader)
{
    shader.DispatchIndirect(ctx, *m_dispatchArgs);
}

void MeshingMeshGeneratorNode::SearchCells(RenderContext& ctx, BaseShader& shader, Generation& g)
{
    D3D11::RenderTargetCache& cache = *ctx.Services()->Cache();
    const uint32_t cells = g.w * g.h * g.d;
    g.indexVolume = cache.LeaseVolumeTexture(g.w, g.h, g.d, Format::R32_Uint, Format::R32_Uint, 1, true);
    // Sized for the case in which no cell is culled: 8 x 8 x 8 base cells take 512 entries here
    // and 512 x 64 = 32768 in the finer list and in the child table. The last argument is true for
    // the two lists whose counters are reset and copied.
    g.level0 = cache.LeaseStructuredBuffer(cells, kWordBytes, false, true);
    g.level1 = cache.LeaseStructuredBuffer(cells * kCellsPerGroup, kWordBytes, false, true);
    g.childTable = cache.LeaseStructuredBuffer(cells * kCellsPerGroup, kWordBytes, false, false);
    if (!g.indexVolume || !g.level0 || !g.level1 || !g.childTable)
        return;
    const Core::Matrix& grid = *g.grid;
    // 8.
    if (SelectTechnique(shader, "GenerateDistanceFieldLevel0"))
    {
        SetFloat(shader, "GRIDCELLRADIUS",
                 CellRadius(grid, kCellRadiusFactor, float(g.w), float(g.h), float(g.d)));
        BindGrid(shader, g.w, g.h, g.d);
        SetWritableVolume(shader, "RWGRIDCELLINDEXTEXTURE", g.indexVolume.Get());
        // A lease can carry the count of its earlier user. Without the reset the refinement
        // dispatch, which is sized from this counter, would include stale cells.
        g.level0->ResetCounter();
        SetWritable(shader, "RWCELLINDEXBUFFER", g.level0.Get());
        shader.Dispatch(ctx, ComputeGroups(g.w, kGroupEdge), ComputeGroups(g.h, kGroupEdge),
                        ComputeGroups(g.d, kGroupEdge));
        // The vertex pass reads this volume, and D3D11 does not let a resource be read while it is
        // bound for writing.
        SetWritableVolume(shader, "RWGRIDCELLINDEXTEXTURE", nullptr);
    }
    // 9.
    if (SelectTechnique(shader, "GenerateDistanceFieldLevelN"))
    {
        // The tolerance can only enlarge the radius, as negative values count as 0.
        // ExtractVertices builds its factor the same way, while the coarse pass uses
        // kCellRadiusFactor alone.
        const float f = kCellRadiusFactor + std::max(m_errorTolerance.m_currentValue, 0.0f);
        const uint32_t r = kRefinement;
        SetFloat(shader, "GRIDCELLRADIUS", CellRadius(grid, f, float(r * g.w), float(r * g.h), float(r * g.d)));
        BindGrid(shader, r * g.w, r * g.h, r * g.d);
        g.level1->ResetCounter();
        SetWritable(shader, "RWCELLINDEXBUFFER", g.level1.Get());
        SetReadable(shader, "CELLINDEXBUFFER", g.level0.Get());
        SetWritable(shader, "RWCELLLISTINDEXBUFFER", g.childTable.Get());
        // Runs over the cells kept in level0 while the shader appends to level1, so level0's
        // counter must be final by now.
        DispatchPerCell(ctx, shader, *g.level0);
        SetWritable(shader, "RWCELLINDEXBUFFER", nullptr);
        SetWritable(shader, "RWCELLLISTINDEXBUFFER", nullptr);
        SetReadable(shader, "CELLINDEXBUFFER", nullptr);
    }
}

void MeshingMeshGeneratorNode::ExtractVertices(RenderContext& ctx, BaseShader& shader, Generation& g)
{
    D3D11::RenderTargetCache& cache = *ctx.Services()->Cache();
    const uint32_t listed = g.w * g.h * g.d * kCellsPerGroup;
    // 64 words for each fine cell that could be listed: 8 x 8 x 8 base cells give 32768 x 64 =
    // 2097152 words, or 8 MiB. It grows with the full grid, not with the surface, and is the first
    // size LargestBufferBytes looks at.
    g.cellEdges = cache.LeaseStructuredBuffer(listed * kCellsPerGroup, kWordBytes, false, false);
    g.cellVertexOffsets = cache.LeaseStructuredBuffer(listed, kWordBytes, false, false);
    m_vertexCount = cache.LeaseStructuredBuffer(kCounterWords, kWordBytes, false, false);
    m_positions = cache.LeaseStructuredBuffer(g.vmax, kVectorBytes, false, false);
    if (!g.cellEdges || !g.cellVertexOffsets || !m_vertexCount || !m_positions)
        return;
    // Leased memory may hold an old count, so the counter is set to 0 before the pass counts its
    // vertices.
    m_vertexCount->ClearUAVUint(0);
    if (!SelectTechnique(shader, "GenerateDistanceFieldVertices"))
        return;
    const uint32_t n = kVoxelsPerCell;
    // The finest of the three resolutions, kVoxelsPerCell voxels along each axis of a base cell.
    // It matches the size Regenerate puts in the grid description, so the graph is evaluated for
    // the same grid that is sampled here.
    SetFloat(shader, "GRIDCELLRADIUS",
             CellRadius(*g.grid, kCellRadiusFactor + std::max(m_errorTolerance.m_currentValue, 0.0f),
                        float(n * g.w), float(n * g.h), float(n * g.d)));
    BindGrid(shader, n * g.w, n * g.h, n * g.d);
    SetReadableVolume(shader, "GRIDCELLINDEXTEXTURE", g.indexVolume.Get());
    SetReadable(shader, "CELLLISTINDEXBUFFER", g.childTable.Get());
    SetReadable(shader, "CELLINDEXBUFFER", g.level1.Get());
    SetTexture(shader, "TRIANGLECOUNTLOOKUPTEXTURE", m_triangleCountLookup.Get());
    SetTexture(shader, "EDGELOOKUPTABLE", m_edgeLookup.Get());
    SetWritable(shader, "RWCELLINDEXBUFFER", g.cellEdges.Get());
    SetWritable(shader, "RWVERTEXCOUNTBUFFER", m_vertexCount.Get());
    SetWritable(shader, "RWVERTEXPOSITIONBUFFER", m_positions.Get());
    SetWritable(shader, "RWCELLVERTEXOFFSETBUFFER", g.cellVertexOffsets.Get());
    DispatchPerCell(ctx, shader, *g.level1);
    // The edge and offset buffers are read by the triangle pass that follows, so their writable
    // bindings have to go first.
    SetWritable(shader, "RWCELLINDEXBUFFER", nullptr);
    SetWritable(shader, "RWVERTEXCOUNTBUFFER", nullptr);
    SetWritable(shader, "RWVERTEXPOSITIONBUFFER", nullptr);
    SetWritable(shader, "RWCELLVERTEXOFFSETBUFFER", nullptr);
}

void MeshingMeshGeneratorNode::ExtractTriangles(RenderContext& ctx, BaseShader& shader, Generation& g)
{
    D3D11::RenderTargetCache& cache = *ctx.Services()->Cache();
    // 11.
    m_indexBuffer = cache.LeaseIndexBuffer(g.tmax * kTriangleBytes);
    // The indices go to two buffers: this structured one is handed out by DescribeGeometry, while
    // m_indexBuffer serves the draw and the mesh normals.
    m_triangleIndices = cache.LeaseStructuredBuffer(g.tmax * 3, kWordBytes, false, false);
    m_triangleCount = cache.LeaseStructuredBuffer(kCounterWords, kWordBytes, false, false);
    // A fixed number of slots per vertex lets a vertex's list be found from its index alone. Only
    // the fill counts are cleared below, not the slots themselves.
    g.vertexTriangles = cache.LeaseStructuredBuffer(g.vmax * kListSlots, kWordBytes, false, false);
    g.vertexTriangleCounts = cache.LeaseStructuredBuffer(g.vmax, kWordBytes, false, false);
    if (!m_indexBuffer || !m_triangleIndices || !m_triangleCount || !g.vertexTriangles || !g.vertexTriangleCounts ||
        !g.cellEdges)
        return;
    m_triangleCount->ClearUAVUint(0);
    g.vertexTriangleCounts->ClearUAVUint(0);
    SetWritable(shader, "RWVERTEXINDEXCOUNTBUFFER", g.vertexTriangleCounts.Get());
    SetWritable(shader, "RWVERTEXINDEXBUFFER", g.vertexTriangles.Get());
    SetWritable(shader, "RWTRIANGLEINDEXSTRUCTUREDBUFFER", m_triangleIndices.Get());
    // 12.
    if (SelectTechnique(shader, "GenerateDistanceFieldTriangles"))
    {
        SetReadable(shader, "CELLEDGEINDEXBUFFER", g.cellEdges.Get());
        SetReadable(shader, "CELLVERTEXOFFSETBUFFER", g.cellVertexOffsets.Get());
        SetReadable(shader, "CELLINDEXBUFFER", g.level1.Get());
        SetWritable(shader, "RWTRIANGLECOUNTBUFFER", m_triangleCount.Get());
        BindView(shader, "RWTRIANGLEINDEXBUFFER", m_indexBuffer->m_unorderedAccessView.Get());
        DispatchPerCell(ctx, shader, *g.level1);
    }
    // The argument generator reads the two counters next, and smoothing and normals read the
    // per-vertex lists, so none of these may remain bound for writing.
    UnbindBuffers(shader);
    // 13. The draw is bounded by the capacity; the per-vertex passes by the
    // vertices stored.
    m_generateDrawCall->GenerateDrawIndexed(m_drawArgs.Get(), m_triangleCount.Get(), 0, 3, g.tmax);
    m_generateDrawCall->GenerateFoldedDispatch(m_dispatchArgs.Get(), m_vertexCount.Get(), 0, 64,
                                               std::min(kMaxDispatchElements, g.vmax));
}

void MeshingMeshGeneratorNode::GenerateColoursAndUvs(RenderContext& ctx, BaseShader& shader, Generation& g)
{
    if (!m_generateColours && !m_generateUVs)
        return;
    D3D11::RenderTargetCache& cache = *ctx.Services()->Cache();
    if (m_generateColours)
        m_colours = cache.LeaseStructuredBuffer(g.vmax, kWordBytes, false, false);
    if (m_generateUVs)
        m_uvs = cache.LeaseStructuredBuffer(g.vmax, kUvBytes, false, false);
    if (!SelectTechnique(shader, "GenerateColoursAndUvs"))
        return;
    // The flags follow the leases rather than the settings: if one lease failed, that output is
    // turned off and the other is still made.
    SetUint(shader, "GENERATECOLOURS", m_colours ? 1u : 0u);
    SetUint(shader, "GENERATEUVS", m_uvs ? 1u : 0u);
    SetWritable(shader, "RWVERTEXCOLOURBUFFER", m_colours.Get());
    SetWritable(shader, "RWVERTEXUVBUFFER", m_uvs.Get());
    // These are the positions as extracted. Smoothing runs later, so colours and texture
    // coordinates belong to the place where a vertex was found, not to where it ends up.
    SetReadable(shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
    DispatchPerVertex(ctx, shader);
    SetWritable(shader, "RWVERTEXCOLOURBUFFER", nullptr);
    SetWritable(shader, "RWVERTEXUVBUFFER", nullptr);
}

void MeshingMeshGeneratorNode::SmoothVertices(RenderContext& ctx, BaseShader& shader, Generation& g)
{
    const float amount = m_smoothingIterations.m_currentValue;
    const int32_t passes = int32_t(amount);
    if (passes <= 0)
        return;
    D3D11::RenderTargetCache& cache = *ctx.Services()->Cache();
    D3D11::StructuredBufferLease neighbours;
    D3D11::StructuredBufferLease neighbourCounts;
    {
        // a.
        ComputeProfileLabel label("GenerateConnectedVertices", this);
        // Written to new buffers instead of in place, because GenerateNormals and later
        // ApplyDeformers still need the unpruned triangle lists. If a lease fails, the function
        // returns and the mesh stays unsmoothed.
        neighbours = cache.LeaseStructuredBuffer(g.vmax * kListSlots, kWordBytes, false, false);
        neighbourCounts = cache.LeaseStructuredBuffer(g.vmax, kWordBytes, false, false);
        if (!neighbours || !neighbourCounts || !SelectTechnique(shader, "PruneConnectedVertices"))
            return;
        SetReadable(shader, "VERTEXINDEXCOUNTBUFFER", g.vertexTriangleCounts.Get());
        SetReadable(shader, "VERTEXINDEXBUFFER", g.vertexTriangles.Get());
        SetWritable(shader, "RWVERTEXINDEXCOUNTBUFFER", neighbourCounts.Get());
        SetWritable(shader, "RWVERTEXINDEXBUFFER", neighbours.Get());
        DispatchPerVertex(ctx, shader);
        SetWritable(shader, "RWVERTEXINDEXCOUNTBUFFER", nullptr);
        SetWritable(shader, "RWVERTEXINDEXBUFFER", nullptr);
    }
    // b.
    ComputeProfileLabel label("SmoothConnectedVertices", this);
    const char* technique = m_hqSmoothing ? "SmoothConnectedVerticesHQ" : "SmoothConnectedVertices";
    for (int32_t i = 0; i < passes; ++i)
    {
        // Reading one buffer and writing another keeps the result independent of the order in
        // which vertices are processed. At the end of the pass the new buffer becomes m_positions
        // and the old one goes back to the cache. When a lease fails, the loop stops and the last
        // finished pass stands.
        D3D11::StructuredBufferLease next = cache.LeaseStructuredBuffer(g.vmax, kVectorBytes, false, false);
        if (!next)
            break;
        SetReadable(shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
        const float weight = std::min(amount - float(i), 1.0f);
        m_lastSmoothingWeights.push_back(weight);
        SetFloat(shader, "SMOOTHINGWEIGHT", weight);
        SetWritable(shader, "RWVERTEXPOSITIONBUFFER", next.Get());
        // High quality computes normals from the distance field at this pass's input positions and
        // leaves them bound for the smoothing technique that follows. That is why Regenerate
        // leases m_normals before it calls this function.
        if (m_hqSmoothing && SelectTechnique(shader, "GenerateDistanceFieldVertexNormals"))
        {
            SetWritable(shader, "RWVERTEXNORMALBUFFER", m_normals.Get());
            SetFloat(shader, "DISTANCEFIELDNORMALEPSILON", kSmoothingNormalEpsilon);
            DispatchPerVertex(ctx, shader);
        }
        SetReadable(shader, "VERTEXINDEXCOUNTBUFFER", neighbourCounts.Get());
        SetReadable(shader, "VERTEXINDEXBUFFER", neighbours.Get());
        if (SelectTechnique(shader, technique))
            DispatchPerVertex(ctx, shader);
        SetWritable(shader, "RWVERTEXPOSITIONBUFFER", nullptr);
        SetWritable(shader, "RWVERTEXNORMALBUFFER", nullptr);
        SetReadable(shader, "VERTEXPOSITIONBUFFER", nullptr);
        m_positions = std::move(next);
    }
    SetReadable(shader, "VERTEXINDEXCOUNTBUFFER", nullptr);
    SetReadable(shader, "VERTEXINDEXBUFFER", nullptr);
}

void MeshingMeshGeneratorNode::GenerateNormals(RenderContext& ctx, BaseShader& shader)
{
    // 18.
    const char* technique = m_distanceFieldNormals ? "GenerateDistanceFieldVertexNormals" : "GenerateMeshNormals";
    // Runs after smoothing so that the normals fit the final positions. Both techniques get the
    // same bindings, and the triangle lists are read from the members, so Regenerate must have
    // moved them to the node by then.
    if (!m_normals || !SelectTechnique(shader, technique))
        return;
    SetWritable(shader, "RWVERTEXNORMALBUFFER", m_normals.Get());
    SetReadable(shader, "VERTEXPOSITIONBUFFER", m_positions.Get());
    SetReadable(shader, "VERTEXINDEXCOUNTBUFFER", m_vertexTriangleCounts.Get());
    SetReadable(shader, "VERTEXINDEXBUFFER", m_vertexTriangles.Get());
    SetFloat(shader, "DISTANCEFIELDNORMALEPSILON", kNormalEpsilon);
    DispatchPerVertex(ctx, shader);
    SetWritable(shader, "RWVERTEXNORMALBUFFER", nullptr);
}

void MeshingMeshGeneratorNode::ReadMetrics()
{
    // A missing buffer or a failed lock reads as 0, and Unlock is called only after a lock that
    // succeeded. Word 0 is the GPU's own counter, which can be higher than the capacity shown next
    // to it.
    auto first = [](D3D11::StructuredBuffer* buffer) {
        const auto* words = buffer ? static_cast<const uint32_t*>(buffer->LockDebugBuffer()) : nullptr;
        if (!words)
            return 0;
        const int32_t value = int32_t(words[0]);
        buffer->m_debugBuffer->Unlock();
        return value;
    };
    m_readbackTriangles = first(m_triangleCount.Get());
    m_readbackVertices = first(m_vertexCount.Get());
}

bool MeshingMeshGeneratorNode::Regenerate(RenderContext& ctx, BaseShader& shader, Scenegraph::BaseNode* graphRoot,
                                          const Core::Matrix& grid)
{
    RenderServices* services = ctx.Services();
    // Tested before anything is released, so a return here keeps the previous mesh.
    if (!services || !services->Cache() || !m_dispatchArgs || !m_drawArgs || !m_countCopy || !m_generateDrawCall)
        return false;
    Generation g;
    g.w = uint32_t(std::clamp(m_gridCells[0], 1, kMaxGridCells));
    g.h = uint32_t(std::clamp(m_gridCells[1], 1, kMaxGridCells));
    g.d = uint32_t(std::clamp(m_gridCells[2], 1, kMaxGridCells));
    g.vmax = VertexCapacity();
    g.tmax = TriangleCapacity();
    g.grid = &grid;
    // 5.
    ReleaseResults();
    m_lastSmoothingWeights.clear();
    // 6, 7.
    GridDescription description;
    description.m_gridToWorld = grid;
    description.m_width = int32_t(kVoxelsPerCell * g.w);
    description.m_height = int32_t(kVoxelsPerCell * g.h);
    description.m_depth = int32_t(kVoxelsPerCell * g.d);
    description.m_centredGrid = 1;
    description.m_activeChildrenOnly = true;
    // A named object, so the evaluation lasts until the function returns and covers every pass
    // below. It is made before BindParams hands the graph's values to the shader.
    GraphEvaluation evaluation(*this, ctx, graphRoot, description);
    m_noiseTextures.Bind(shader);
    m_generatedShader.BindParams(ctx, &shader, m_sealBoundaries != 0);
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, grid);
    shader.SetMatrixParam("WORLDTOGRIDTRANSFORM", inverse);
    shader.SetMatrixParam("GRIDTOWORLDTRANSFORM", grid);
    SetUint(shader, "BASEGRIDWIDTH", g.w);
    SetUint(shader, "BASEGRIDHEIGHT", g.h);
    SetUint(shader, "BASEGRIDDEPTH", g.d);
    SetUint(shader, "MAXVERTICES", g.vmax);
    SetUint(shader, "MAXTRIANGLES", g.tmax);
    // Kept with the mesh, since a static mesh can outlive a move of the box; RenderBoundingBox and
    // DrawTransform need the grid it was made in.
    m_gridTransform = grid;
    {
        ComputeProfileLabel label("GenerateDistanceFieldMesh", this);
        // 8-12.
        SearchCells(ctx, shader, g);
        ExtractVertices(ctx, shader, g);
        ExtractTriangles(ctx, shader, g);
        // 14.
        GenerateColoursAndUvs(ctx, shader, g);
        // 15.
        m_indexCount = services->Cache()->LeaseStructuredBuffer(kCounterWords, kWordBytes, false, false);
        // Makes the index count from the triangle count in a single group. The result goes out
        // through the triangle counter's writable semantic, bound to m_indexCount instead.
        if (m_indexCount && m_triangleCount && SelectTechnique(shader, "GenerateIndexCount"))
        {
            SetReadable(shader, "TRIANGLECOUNTBUFFER", m_triangleCount.Get());
            SetWritable(shader, "RWTRIANGLECOUNTBUFFER", m_indexCount.Get());
            shader.Dispatch(ctx, 1, 1, 1);
            SetWritable(shader, "RWTRIANGLECOUNTBUFFER", nullptr);
        }
        // 16.
        if (m_indexBuffer)
            BindView(shader, "TRIANGLEINDEXBUFFER", m_indexBuffer->m_shaderResourceView.Get());
        m_normals = services->Cache()->LeaseStructuredBuffer(g.vmax, kVectorBytes, false, false);
        // Bound only now because the UnbindBuffers call in ExtractTriangles would have cleared it,
        // along with the triangle indices above. Both stay bound through smoothing and normals.
        SetReadable(shader, "VERTEXCOUNTBUFFER", m_vertexCount.Get());
        if (m_positions && m_vertexCount && g.vertexTriangles)
        {
            // 17, 18.
            SmoothVertices(ctx, shader, g);
            // Moved rather than released with the generation: ApplyDeformers rebuilds normals from
            // these lists in later frames, also when no new mesh is made.
            m_vertexTriangles = std::move(g.vertexTriangles);
            m_vertexTriangleCounts = std::move(g.vertexTriangleCounts);
            GenerateNormals(ctx, shader);
        }
    }
    UnbindBuffers(shader);
    // 19.
    if (m_showMetrics)
        ReadMetrics();
    // 20.
    m_vertexCapacity = g.vmax;
    m_triangleCapacity = g.tmax;
    // 21. The search buffers go back with the generation, unless kept for
    // inspection.
    m_keptLevel0List.Reset();
    m_keptLevel1List.Reset();
    m_keptIndexVolume.Reset();
    if (m_keepSearchBuffers)
    {
        // Moving empties the leases in g, so its destruction no longer returns these three to the
        // cache.
        m_keptLevel0List = std::move(g.level0);
        m_keptLevel1List = std::move(g.level1);
        m_keptIndexVolume = std::move(g.indexVolume);
    }
    ReleaseChildrenGPUData();
    ++m_generationCount;
    return m_positions && m_indexBuffer;
}

// During motion-blur accumulation the mesh is made for the first sample only. With 8 samples, the
// calls with 1 to 7 frames already accumulated return at once, so all samples show the same mesh.
void MeshingMeshGeneratorNode::GenerateMesh(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (ctx.m_accumulate && ctx.m_motionBlurSamples > 1 && ctx.m_accumulatedFrames > 0)
        return;
    // 2.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    if (!m_shader || !shader)
        return;
    // 3.
    Scenegraph::BaseNode* graphRoot = ResolveGraphRoot();
    Core::Matrix grid;
    GetGridTransform(grid);
    // 4.
    const bool regenerate =
        !(m_dynamic.m_currentValue < kDynamicThreshold && m_generatedCounter == m_rebuildCounter);
    // A static mesh is kept while its counter equals the shader's: 3 and 3 reuse it, 2 against 3
    // after a recompile rebuild it. A dynamic value at or above the threshold rebuilds on each
    // call. The size test comes second, so refusals are counted only when a mesh was wanted.
    if (regenerate && FitsDevice())
    {
        const Core::Matrix savedWorld = ctx.m_worldMatrix;
        (void)Regenerate(ctx, *shader, graphRoot, grid);
        ctx.m_worldMatrix = savedWorld;
        ctx.UpdateWorldMatrices();
        m_generatedCounter = m_rebuildCounter;
    }
    // The steps below also run when nothing was regenerated: deformers can change over a static
    // mesh, and the elements submitted since the last call still need their buffers.
    if (!m_positions)
        return;
    // 22.
    Deform(ctx);
    // 23, 24.
    DescribeMesh();
    BindElements(renderManager);
}

bool MeshingMeshGeneratorNode::HasLiveDeformers(const RenderContext& ctx) const
{
    // Looks at direct children only, the same ones ApplyDeformers goes through.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* deformer = AsKind<BaseObjectDeformerNode>(GetChild(i));
        if (deformer && IsLive(*deformer, ctx))
            return true;
    }
    return false;
}

void MeshingMeshGeneratorNode::Deform(RenderContext& ctx)
{
    // Dropped before any test, so that with no live deformer FinalPositions and FinalNormals fall
    // back to the generated buffers.
    m_deformedPositions.Reset();
    m_deformedNormals.Reset();
    RenderServices* services = ctx.Services();
    if (!HasLiveDeformers(ctx) || !services || !services->Cache() || !m_normals)
        return;
    D3D11::RenderTargetCache& cache = *services->Cache();
    // Deformers work on copies. A static mesh is used over many frames, and deforming it in place
    // would add each frame's change to the last. The element counts come from the sources because
    // CopyResource needs both buffers to be the same size.
    m_deformedPositions = cache.LeaseStructuredBuffer(m_positions->m_elementCount, kVectorBytes, false, false);
    m_deformedNormals = cache.LeaseStructuredBuffer(m_normals->m_elementCount, kVectorBytes, false, false);
    if (!m_deformedPositions || !m_deformedNormals)
    {
        // Both copies or neither: a single one would pair deformed positions with undeformed
        // normals, or the reverse.
        m_deformedPositions.Reset();
        m_deformedNormals.Reset();
        return;
    }
    D3D11::GpuContext()->CopyResource(m_deformedPositions->m_buffer.Get(), m_positions->m_buffer.Get());
    D3D11::GpuContext()->CopyResource(m_deformedNormals->m_buffer.Get(), m_normals->m_buffer.Get());
    ApplyDeformers(ctx, m_deformedPositions.Get(), m_deformedNormals);
}

void MeshingMeshGeneratorNode::ApplyDeformers(RenderContext& ctx, D3D11::StructuredBuffer* positions,
                                              D3D11::StructuredBufferLease& normals)
{
    // 1.
    const Core::Matrix saved = ctx.m_worldMatrix;
    // Deformers see the mesh where the last generation and the linked render transform place it.
    // The saved matrix goes back after the loop.
    SetContextWorld(ctx, DrawTransform());
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    RenderServices* services = ctx.Services();
    // 2.
    for (int32_t i = 0; i < GetNumChildren() && positions && normals; ++i)
    {
        auto* deformer = AsKind<BaseObjectDeformerNode>(GetChild(i));
        if (!deformer || !IsLive(*deformer, ctx))
            continue;
        DeformVertexRecord vertices;
        vertices.m_buffers[DeformVertexRecord::kPositions] = positions;
        vertices.m_buffers[DeformVertexRecord::kNormals] = normals.Get();
        // Changes the positions in place, so each deformer starts from the result of the one
        // before it. The dispatch arguments must hold the vertex count at this point.
        deformer->DeformVertices(ctx, vertices, *m_dispatchArgs);
        if (!shader || !services || !services->Cache() || !SelectTechnique(*shader, "GenerateMeshNormals"))
            continue;
        // New normals are computed from the moved positions into a separate buffer, which replaces
        // the old one at the end of the turn. If the technique or the lease is not available, the
        // normals stay as the deformer left them and the next deformer still runs.
        D3D11::StructuredBufferLease next =
            services->Cache()->LeaseStructuredBuffer(normals->m_elementCount, kVectorBytes, false, false);
        if (!next)
            continue;
        // The per-vertex arguments the deformer dispatched with still hold
        // the last generation's vertex count.
        if (m_vertexCount)
            m_generateDrawCall->GenerateFoldedDispatch(m_dispatchArgs.Get(), m_vertexCount.Get(), 0, 64,
                                                       std::min(kMaxDispatchElements, m_vertexCapacity));
        // Bound again for each deformer, because UnbindBuffers clears the buffers at the end of a
        // turn and this can also run in a frame without a generation.
        SetUint(*shader, "MAXVERTICES", m_vertexCapacity);
        SetReadable(*shader, "VERTEXCOUNTBUFFER", m_vertexCount.Get());
        SetReadable(*shader, "VERTEXPOSITIONBUFFER", positions);
        SetReadable(*shader, "VERTEXINDEXCOUNTBUFFER", m_vertexTriangleCounts.Get());
        SetReadable(*shader, "VERTEXINDEXBUFFER", m_vertexTriangles.Get());
        if (m_indexBuffer)
            BindView(*shader, "TRIANGLEINDEXBUFFER", m_indexBuffer->m_shaderResourceView.Get());
        SetWritable(*shader, "RWVERTEXNORMALBUFFER", next.Get());
        DispatchPerVertex(ctx, *shader);
        UnbindBuffers(*shader);
        normals = std::move(next);
    }
    // 3.
    SetContextWorld(ctx, saved);
}

void MeshingMeshGeneratorNode::DescribeMesh()
{
    // 23.
    D3D11::StructuredBuffer* positions = FinalPositions();
    m_meshGeometry->m_topology = GeometryTopology::kTriangleList;
    m_meshGeometry->m_vertexCount = positions ? positions->m_elementCount : 0;
    // The size gives the capacity, not the triangles made: 12000 bytes count as 1000 triangles.
    // The real number reaches the draw through m_drawArgs.
    m_meshGeometry->m_primitiveCount = m_indexBuffer ? m_indexBuffer->GetSize() / kTriangleBytes : 0;
    m_meshGeometry->SetIndexBuffer(m_indexBuffer.Get(), false);
}

void MeshingMeshGeneratorNode::BindElements(RenderManager* renderManager)
{
    // 24.
    m_geometryBindings.Reset();
    if (!renderManager)
        return;
    for (int32_t i = 0; i < renderManager->m_effectElements.GetCount(); ++i)
    {
        // Elements were added earlier in the frame with the previous mesh's bindings. Those whose
        // m_node is this node now get the current buffers; the elements of other nodes are left
        // alone.
        auto* element = static_cast<EffectRenderElement*>(renderManager->m_effectElements[i]);
        if (!element || element->m_node != this)
            continue;
        ObjectDeformContext& bindings = element->m_state.m_deformContext;
        bindings.m_deformedVertices = FinalPositions();
        // Both roles get the same final buffer, so the two positions a shader may compare are
        // equal, also when deformers ran.
        bindings.m_undeformedVertices = FinalPositions();
        bindings.m_normals = FinalNormals();
        // One set of texture coordinates serves both slots. It is null when none were generated,
        // as are the colours.
        bindings.m_uvs[0] = m_uvs.Get();
        bindings.m_uvs[1] = m_uvs.Get();
        bindings.m_colours = m_colours.Get();
        bindings.m_gpuDeformed = 1;
        bindings.m_hasVertexNormals = 1;
        element->m_indirectArguments = m_drawArgs.Get();
        element->m_indexCountBuffer = m_indexCount.Get();
        // Saved for the next SubmitRenderJobs, whose new element starts with these buffers. With
        // several elements the last one is kept, and all of them received the same mesh buffers
        // above.
        m_geometryBindings.CopyFrom(bindings);
    }
}

} // namespace Halvenmark::Fwd
