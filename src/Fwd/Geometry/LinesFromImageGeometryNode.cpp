/*
 * Traces lines through an image on the GPU and draws them as an indexed line list. Each submission
 * rebuilds them: compute passes find segments, make vertices, gather neighbours, smooth the
 * positions if asked and write indices. The counts stay in GPU buffers and drive later dispatches
 * and the draw as indirect arguments. Working buffers are leased into one Scratch that the passes
 * share, each reading what earlier ones left there, so the order in BuildLines matters. Publish
 * then moves the buffers the draw needs into the node, which holds them until the next build or
 * its destruction.
 */
#include "Fwd/Geometry/LinesFromImageGeometryNode.h"

#include <initializer_list>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Geometry/GeneratorEffect.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Geometry/LinkedMaterial.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kLinesFromImageShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// Count buffers have four 4-byte elements; the argument generator is pointed at offset 0, where
// the counter is copied.
constexpr uint32_t kCountElements = 4;
// Groups that cover every vertex slot, for passes dispatched directly rather than by a GPU count.
// The division drops a remainder, so the vertex capacity has to stay a multiple of the group size
// or the last slots are never visited.
constexpr uint32_t kWholeBufferGroups = LinesFromImageGeometryNode::kVertexCapacity / LinesFromImageGeometryNode::kGroupSize;
constexpr uint32_t kIndicesPerLine = 2;

// A null texture unbinds the view, and a semantic the effect does not have is skipped, so an
// override effect may leave some out.
void SetTextureView(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(texture ? texture->m_unorderedAccessView.Get() : nullptr);
}

// Direct3D 11 does not let a structured buffer serve as an index buffer, so the indices are
// written through the index buffer's own unordered access view.
void SetRawWritable(BaseShader& shader, const char* semantic, D3D11::IndexBuffer* buffer)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(buffer ? buffer->m_unorderedAccessView.Get() : nullptr);
}

// Runs the technique when the effect has it; false when it does not.
bool RunTechnique(BaseShader& shader, const char* name, uint32_t x, uint32_t y)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    if (!technique)
        return false;
    shader.SetTechnique(technique);
    DispatchOnImmediateContext(shader, x, y, 1);
    return true;
}

// Like RunTechnique, but the group count comes from the argument buffer, so the passes are stepped
// through here with an indirect dispatch in each. The arguments must have been generated before
// the call.
bool RunTechniqueIndirect(BaseShader& shader, const char* name, D3D11::DrawIndirectArgumentBuffer& arguments)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    if (!technique)
        return false;
    shader.SetTechnique(technique);
    const uint32_t passes = shader.Begin();
    for (uint32_t i = 0; i < passes; ++i)
    {
        shader.BeginPass(i);
        arguments.Dispatch();
        shader.EndPass();
    }
    shader.End();
    return true;
}

// Every write view of the effect unbound, so that the next technique's
// views are the only ones in its registers.
void UnbindWritables(BaseShader& shader)
{
    for (const char* semantic :
         {"RWLINEBUFFER", "RWINDEXEDLINEBUFFER", "RWLINEUSETEXTURE", "RWNEWPOSITIONBUFFER", "RWINDEXBUFFER",
          "RWLINEINDEXTEXTURE", "RWPOSITIONBUFFER", "RWVERTEXLINECOUNTBUFFER", "RWNORMALBUFFER",
          "RWVERTEXLINEINDEXBUFFER", "RWUVBUFFER", "RWNEWVERTEXLINECOUNTBUFFER", "RWCOLOURBUFFER",
          "RWNEWVERTEXLINEINDEXBUFFER", "RWLINEVERTEXBUFFER"})
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
            param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    // Read slots are cleared too, because buffers change roles: a smoothed position buffer is the
    // output of one iteration and the input of the next, and Direct3D 11 does not allow a resource
    // to be bound for reading and writing at once.
    for (const char* semantic : {"LINECOUNTBUFFER", "VERTEXCOUNTBUFFER", "POSITIONINBUFFER"})
        SetReadable(shader, semantic, nullptr);
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        // Clearing the effect's parameters does not touch what the device already has bound, so
        // the compute slots are emptied directly as well.
        Platform::Gpu::UnorderedAccessView* none[Platform::Gpu::kUavSlots] = {};
        context->CSSetUnorderedAccessViews(0, Platform::Gpu::kUavSlots, none, nullptr);
    }
}

} // namespace

// The buffers of one build, taken from the render-target cache; those not
// published go back at the end of the build.
struct LinesFromImageGeometryNode::Scratch
{
    // Must be set before the first Take; smoothing still leases through it in the middle of a
    // build.
    D3D11::RenderTargetCache* cache = nullptr;
    // Written by the marching squares pass and bound again for vertex creation and line indexing,
    // so it has to keep its contents across all three.
    D3D11::TextureLease useTexture;
    D3D11::TextureLease indexTexture;
    D3D11::StructuredBufferLease lines;
    // Holds the raw segment count at first and is overwritten with the indexed line count at the
    // end of RunLineIndexing; later passes and the published buffer see the second.
    D3D11::StructuredBufferLease lineCount;
    D3D11::StructuredBufferLease positions;
    D3D11::StructuredBufferLease normals;
    D3D11::StructuredBufferLease uvs;
    D3D11::StructuredBufferLease colours;
    // Bound while vertices are created and again for JoinVertices; not published.
    D3D11::StructuredBufferLease vertexPixels;
    D3D11::StructuredBufferLease vertexCount;
    // The neighbour lists each step reads and the fresh ones it writes.
    D3D11::StructuredBufferLease neighbourCounts[3];
    // Entry 0 takes the raw neighbours, 1 the result of RegenerateLines and 2 that of
    // JoinVertices. Each vertex has a fixed run of kNeighbourSlots elements, and the matching
    // count buffer is what gets cleared, not the list.
    D3D11::StructuredBufferLease neighbourLists[3];
    D3D11::StructuredBufferLease indexedLines;
    // Leased on demand by RunSmoothing, so at most two exist however many iterations run.
    D3D11::StructuredBufferLease smoothed[2];
    D3D11::IndexBufferLease indices;
    // Which pair of neighbour lists is final.
    int32_t finalNeighbours = 0;

    // Ask for a counter only where the number of appended elements is copied out afterwards:
    // lines, positions and indexedLines.
    D3D11::StructuredBufferLease Take(uint32_t count, uint32_t size, bool counter)
    {
        return cache->LeaseStructuredBuffer(count, size, false, counter);
    }
    // Leaves out the smoothed pair on purpose, since those are empty until smoothing needs them
    // and a build can finish without them.
    bool Complete() const
    {
        bool complete = useTexture && indexTexture && lines && lineCount && positions && normals && uvs && colours &&
                        vertexPixels && vertexCount && indexedLines && indices;
        for (int32_t i = 0; i < 3; ++i)
            complete = complete && neighbourCounts[i] && neighbourLists[i];
        return complete;
    }
    // Hands back what is left, always in this order, so that the next
    // build is given the same entries.
    void ReturnAll()
    {
        useTexture.Reset();
        indexTexture.Reset();
        for (D3D11::StructuredBufferLease* buffer :
             {&lines, &lineCount, &positions, &normals, &uvs, &colours, &vertexPixels, &vertexCount, &indexedLines,
              &smoothed[0], &smoothed[1]})
            buffer->Reset();
        for (int32_t i = 0; i < 3; ++i)
        {
            neighbourCounts[i].Reset();
            neighbourLists[i].Reset();
        }
        indices.Reset();
    }
};

LinesFromImageGeometryNode::LinesFromImageGeometryNode()
{
    m_material.AddAllowedNodeType(kMaterialNodeType);
    m_material.AddAllowedNodeType(kMultiMaterialSelectType);
}

LinesFromImageGeometryNode::~LinesFromImageGeometryNode()
{
    // Gives the leases back and detaches the index buffer from the geometry, which is reference
    // counted and may outlive this node.
    ReleaseFrameBuffers();
    if (m_geometry)
        m_geometry->SetIndexBuffer(nullptr, false);
    m_defaultShader.reset();
    m_sharedGenerator.Reset();
}

// The node's own inputs come first and the base class's last, the reverse of GetEnvelopes.
// Inserting an entry shifts the index of everything after it.
int32_t LinesFromImageGeometryNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_videoSource);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_material);
    count += m_materialBlock.GetInputs(out + count, capacity - count);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t LinesFromImageGeometryNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_visible);
    return count + m_materialBlock.GetEnvelopes(out + count, capacity - count);
}

// An effect set on the node takes precedence; otherwise nodes share one effect under the given
// key. Parameters set on it can therefore be seen by another node's build, which is why each pass
// binds its own views and clears them afterwards.
BaseShader* LinesFromImageGeometryNode::GetGeneratorShader()
{
    return OverrideOrSharedEffect(m_generatorShader, m_sharedGenerator,
                                  "LinesFromImageGeometryNode/sharedLineGenerator", kShaderName,
                                  EmbeddedEffectText::kLinesFromImageShaderSource);
}

Shader* LinesFromImageGeometryNode::GetMaterialShader()
{
    return DefaultShaderInstance::ChosenOrShared(m_materialBlock.m_shader, m_defaultShader);
}

// Makes what outlives a single build, each object once. An argument buffer is stored only after
// its Create succeeds, so a failure leaves the member null and the next build tries again.
bool LinesFromImageGeometryNode::CreatePersistentObjects()
{
    if (!m_geometry)
    {
        m_geometry = Core::MakeRefAdopted(new BaseGeometry());
        // The box is fixed at -1 to 1 on each axis: the vertices exist only on the GPU, and
        // nothing here reads them back to measure them.
        m_geometry->m_bounds[0] = m_geometry->m_bounds[1] = m_geometry->m_bounds[2] = -1.0f;
        m_geometry->m_bounds[3] = m_geometry->m_bounds[4] = m_geometry->m_bounds[5] = 1.0f;
        // Both counts are capacities, not the amount drawn; the real index count comes from the
        // indirect arguments.
        m_geometry->m_vertexCount = kVertexCapacity;
        m_geometry->m_primitiveCount = kIndexedLineCapacity;
        m_geometry->m_topology = GeometryTopology::kLineList;
    }
    if (!m_argumentGenerator)
        m_argumentGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (!m_dispatchArguments)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
            return false;
        m_dispatchArguments = arguments;
    }
    if (!m_drawArguments)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced, nullptr))
            return false;
        m_drawArguments = arguments;
    }
    return true;
}

void LinesFromImageGeometryNode::ReleaseFrameBuffers()
{
    for (D3D11::StructuredBufferLease* buffer :
         {&m_positions, &m_normals, &m_uvs, &m_colours, &m_vertexCount, &m_lineCount})
        buffer->Reset();
    // The geometry was handed this buffer by Publish, so it must let go of it together with the
    // lease, or it would refer to a buffer the cache can give to someone else.
    m_indexBuffer.Reset();
    if (m_geometry)
        m_geometry->SetIndexBuffer(nullptr, false);
}

// Finds the segments: marks go into useTexture and the segments are appended to lines. The counter
// then becomes both lineCount and the dispatch size for GenerateIndexedLines.
void LinesFromImageGeometryNode::RunMarchingSquares(BaseShader& shader, Scratch& s, uint32_t groupsX,
                                                    uint32_t groupsY)
{
    // Leased resources keep the contents of their last use, so marks and counter start from zero.
    // Should the technique be missing, the count stays 0 and the later indirect pass has nothing
    // to do.
    s.useTexture->ClearUAVUint(0);
    s.lines->ResetCounter();
    UnbindWritables(shader);
    SetWritable(shader, "RWLINEBUFFER", s.lines);
    SetTextureView(shader, "RWLINEUSETEXTURE", s.useTexture);
    (void)RunTechnique(shader, "MarchingSquares", groupsX, groupsY);
    UnbindWritables(shader);
    s.lines->CopyCountToBuffer(s.lineCount);
    // Must follow the copy above, as the arguments are computed from lineCount. The capacity caps
    // them, because an append counter can run past the end of its buffer.
    m_argumentGenerator->GenerateDispatch(m_dispatchArguments.Get(), s.lineCount, 0, kGroupSize, kLineCapacity);
}

// Creates the vertices for the marked pixels and records in indexTexture which vertex belongs
// where, so that line indexing can go from pixels to vertex indices.
void LinesFromImageGeometryNode::RunVertexCreation(BaseShader& shader, Scratch& s, uint32_t groupsX,
                                                   uint32_t groupsY)
{
    // Vertex 0 is a valid index, so empty pixels need a marker of their own instead of zero.
    s.indexTexture->ClearUAVUint(kNoVertex);
    s.positions->ResetCounter();
    UnbindWritables(shader);
    SetTextureView(shader, "RWLINEUSETEXTURE", s.useTexture);
    SetTextureView(shader, "RWLINEINDEXTEXTURE", s.indexTexture);
    SetWritable(shader, "RWPOSITIONBUFFER", s.positions);
    SetWritable(shader, "RWNORMALBUFFER", s.normals);
    SetWritable(shader, "RWUVBUFFER", s.uvs);
    SetWritable(shader, "RWCOLOURBUFFER", s.colours);
    SetWritable(shader, "RWLINEVERTEXBUFFER", s.vertexPixels);
    (void)RunTechnique(shader, "CreateMarchingSquaresVertices", groupsX, groupsY);
    UnbindWritables(shader);
    // The count is taken now because smoothing may replace the positions with a buffer that has no
    // counter; later passes read vertexCount instead.
    s.positions->CopyCountToBuffer(s.vertexCount);
}

// Turns segments into lines between vertex indices in three steps: raw neighbour lists, lists
// without repeats, then joined vertices. Each step reads one pair of lists and writes the next,
// and the last two append to indexedLines.
void LinesFromImageGeometryNode::RunLineIndexing(BaseShader& shader, Scratch& s)
{
    // Raw neighbours of the kept segments.
    s.neighbourCounts[0]->ClearUAVUint(0);
    UnbindWritables(shader);
    SetReadable(shader, "LINECOUNTBUFFER", s.lineCount);
    SetWritable(shader, "RWLINEBUFFER", s.lines);
    SetTextureView(shader, "RWLINEUSETEXTURE", s.useTexture);
    SetTextureView(shader, "RWLINEINDEXTEXTURE", s.indexTexture);
    SetWritable(shader, "RWVERTEXLINECOUNTBUFFER", s.neighbourCounts[0]);
    SetWritable(shader, "RWVERTEXLINEINDEXBUFFER", s.neighbourLists[0]);
    (void)RunTechniqueIndirect(shader, "GenerateIndexedLines", *m_dispatchArguments);
    UnbindWritables(shader);

    // Repeated neighbours dropped; every line listed once.
    auto bindPair = [&](int32_t from, int32_t to) {
        // Source and target are both bound as writable views, so from and to must be different
        // entries.
        UnbindWritables(shader);
        SetReadable(shader, "VERTEXCOUNTBUFFER", s.vertexCount);
        SetWritable(shader, "RWVERTEXLINECOUNTBUFFER", s.neighbourCounts[from]);
        SetWritable(shader, "RWVERTEXLINEINDEXBUFFER", s.neighbourLists[from]);
        SetWritable(shader, "RWNEWVERTEXLINECOUNTBUFFER", s.neighbourCounts[to]);
        SetWritable(shader, "RWNEWVERTEXLINEINDEXBUFFER", s.neighbourLists[to]);
        SetWritable(shader, "RWINDEXEDLINEBUFFER", s.indexedLines);
    };
    s.neighbourCounts[1]->ClearUAVUint(0);
    // Reset once, before RegenerateLines; JoinVertices adds to the same buffer, so resetting
    // between the two would lose the lines already listed.
    s.indexedLines->ResetCounter();
    bindPair(0, 1);
    (void)RunTechnique(shader, "RegenerateLines", kWholeBufferGroups, 1);
    s.finalNeighbours = 1;

    // Cleared even if JoinVertices turns out to be missing, which leaves entry 2 with zero counts
    // and no use.
    s.neighbourCounts[2]->ClearUAVUint(0);
    bindPair(1, 2);
    SetTextureView(shader, "RWLINEINDEXTEXTURE", s.indexTexture);
    SetWritable(shader, "RWLINEVERTEXBUFFER", s.vertexPixels);
    // Entry 2 becomes final only if the pass ran; without it, smoothing would read zero neighbours
    // for every vertex instead of the good lists in entry 1.
    if (RunTechnique(shader, "JoinVertices", kWholeBufferGroups, 1))
        s.finalNeighbours = 2;
    UnbindWritables(shader);

    // Replaces the raw segment count, which GenerateIndexedLines has finished with. Both argument
    // buffers below must be generated after this copy.
    s.indexedLines->CopyCountToBuffer(s.lineCount);
    // Two indices a line, so 300 lines draw 600 indices, limited to what the index buffer can
    // hold.
    m_argumentGenerator->GenerateDrawIndexed(m_drawArguments.Get(), s.lineCount, 0, kIndicesPerLine,
                                             kIndexedLineCapacity);
    // The dispatch arguments were sized for raw segments until here; from now on they serve
    // GenerateIndices, which goes by indexed lines.
    m_argumentGenerator->GenerateDispatch(m_dispatchArguments.Get(), s.lineCount, 0, kGroupSize,
                                          kIndexedLineCapacity);
}

// Moves the vertices by repeated passes over their neighbour lists, alternating between two
// buffers. With three iterations the data goes positions, smoothed[0], smoothed[1], smoothed[0],
// and the last is published.
void LinesFromImageGeometryNode::RunSmoothing(BaseShader& shader, Scratch& s)
{
    // Leaving early also protects the end of the method: with no iterations the index there would
    // be negative, and without the technique a buffer nobody wrote would be swapped in.
    if (m_smoothIterations <= 0 || !shader.GetTechniqueByName("SmoothLines"))
        return;
    D3D11::StructuredBuffer* input = s.positions;
    for (int32_t i = 0; i < m_smoothIterations; ++i)
    {
        D3D11::StructuredBufferLease& output = s.smoothed[i % 2];
        if (!output)
            output = s.Take(kVertexCapacity, 16, false);
        // Can only happen in the first two iterations. The swap is then skipped and the unsmoothed
        // positions are published, which are still complete.
        if (!output)
            return;
        UnbindWritables(shader);
        SetReadable(shader, "VERTEXCOUNTBUFFER", s.vertexCount);
        SetReadable(shader, "POSITIONINBUFFER", input);
        SetWritable(shader, "RWVERTEXLINECOUNTBUFFER", s.neighbourCounts[s.finalNeighbours]);
        SetWritable(shader, "RWVERTEXLINEINDEXBUFFER", s.neighbourLists[s.finalNeighbours]);
        SetWritable(shader, "RWNEWPOSITIONBUFFER", output);
        (void)RunTechnique(shader, "SmoothLines", kWholeBufferGroups, 1);
        // A plain pointer; the lease itself stays in the scratch, so the buffer remains valid for
        // the next iteration.
        input = output;
    }
    UnbindWritables(shader);
    // The last output becomes the published positions; the counted buffer
    // and the other output go back.
    D3D11::StructuredBufferLease& last = s.smoothed[(m_smoothIterations - 1) % 2];
    // For three iterations (3 - 1) % 2 picks smoothed[0], for two it picks smoothed[1]. Swapping
    // rather than moving keeps the old positions in the scratch, so ReturnAll hands them back.
    std::swap(s.positions, last);
}

// Writes the index buffer from indexedLines. It needs the second set of dispatch arguments from
// RunLineIndexing but not the positions, since smoothing moves vertices without renumbering them.
void LinesFromImageGeometryNode::RunIndexGeneration(BaseShader& shader, Scratch& s)
{
    UnbindWritables(shader);
    SetReadable(shader, "LINECOUNTBUFFER", s.lineCount);
    SetWritable(shader, "RWINDEXEDLINEBUFFER", s.indexedLines);
    SetRawWritable(shader, "RWINDEXBUFFER", s.indices);
    (void)RunTechniqueIndirect(shader, "GenerateIndices", *m_dispatchArguments);
    UnbindWritables(shader);
}

// Moves the leases out of the scratch, so the ReturnAll that follows leaves them alone. Only the
// positions are affected by smoothing; normals, uvs and colours are those written at vertex
// creation.
void LinesFromImageGeometryNode::Publish(Scratch& s)
{
    m_positions = std::move(s.positions);
    m_normals = std::move(s.normals);
    m_uvs = std::move(s.uvs);
    m_colours = std::move(s.colours);
    m_vertexCount = std::move(s.vertexCount);
    m_lineCount = std::move(s.lineCount);
    m_indexBuffer = std::move(s.indices);
    m_geometry->SetIndexBuffer(m_indexBuffer, false);
}

// Runs one whole build and returns true once its buffers are published. On false the node holds no
// frame buffers, because the previous ones are released first.
bool LinesFromImageGeometryNode::BuildLines(RenderContext& ctx)
{
    // Releasing before leasing lets the cache hand the same entries out again instead of holding
    // two sets.
    ReleaseFrameBuffers();
    D3D11::Texture* image = m_videoSource.GetTexture(ctx, nullptr, nullptr);
    BaseShader* shader = GetGeneratorShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    // The size test also keeps the inverse size below from dividing by zero.
    if (!image || !shader || !cache || !D3D11::GpuContext() || image->m_desc.width == 0 ||
        image->m_desc.height == 0 || !CreatePersistentObjects())
        return false;
    const uint32_t width = image->m_desc.width;
    const uint32_t height = image->m_desc.height;

    Scratch s;
    s.cache = cache;
    // One 32-bit cell for each image pixel, so these two follow the image size while the buffers
    // below have fixed capacities.
    s.useTexture = cache->LeaseTexture(width, height, Format::R32_Uint, Format::R32_Uint, 1, true, Format::R32_Uint);
    s.indexTexture = cache->LeaseTexture(width, height, Format::R32_Uint, Format::R32_Uint, 1, true, Format::R32_Uint);
    s.lines = s.Take(kLineCapacity, 16, true);
    s.lineCount = s.Take(kCountElements, 4, false);
    s.positions = s.Take(kVertexCapacity, 16, true);
    s.normals = s.Take(kVertexCapacity, 16, false);
    s.uvs = s.Take(kVertexCapacity, 8, false);
    s.colours = s.Take(kVertexCapacity, 4, false);
    s.vertexPixels = s.Take(kVertexCapacity, 8, false);
    s.vertexCount = s.Take(kCountElements, 4, false);
    for (int32_t i = 0; i < 3; ++i)
    {
        s.neighbourCounts[i] = s.Take(kVertexCapacity, 4, false);
        s.neighbourLists[i] = s.Take(kVertexCapacity * kNeighbourSlots, 4, false);
    }
    s.indexedLines = s.Take(kIndexedLineCapacity, 8, true);
    // Four bytes an index.
    s.indices = cache->LeaseIndexBuffer(kIndexCapacity * 4);
    if (!s.Complete())
    {
        s.ReturnAll();
        return false;
    }

    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("IMAGETEXTURE"))
        param->Set(image);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("IMAGETEXTUREINVSIZE"))
        param->Set(Core::Vector2(1.0f / float(width), 1.0f / float(height)));
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("IMAGESIZE"))
        param->Set(std::pair<uint32_t, uint32_t>(width, height));

    // Pixels past the last full group of eight are not visited.
    const uint32_t groupsX = width >> 3;
    // 1080 rows give 135 groups and 1083 rows give 135 as well, leaving three rows out. An image
    // under eight pixels in either direction gets zero groups and so no lines.
    const uint32_t groupsY = height >> 3;
    RunMarchingSquares(*shader, s, groupsX, groupsY);
    RunVertexCreation(*shader, s, groupsX, groupsY);
    RunLineIndexing(*shader, s);
    RunSmoothing(*shader, s);
    RunIndexGeneration(*shader, s);
    // The effect outlives this build and may be shared, so it must not go on referring to the
    // image.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("IMAGETEXTURE"))
        param->Set(static_cast<D3D11::Texture*>(nullptr));
    Publish(s);
    s.ReturnAll();
    return true;
}

// Describes the generated buffers in the deform context and adds one render element that draws
// them indirectly. The context is shared by the objects submitted in turn, so it is reset before
// and after.
void LinesFromImageGeometryNode::AddDrawElement(RenderContext& ctx, Shader* shader)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.Reset();
    deform.m_deformedVertices = m_positions;
    // The same buffer as the current positions, so the deformation itself adds no motion between
    // frames; the last frame's buffers have already been released.
    deform.m_previousDeformedVertices = m_positions;
    deform.m_normals = m_normals;
    deform.m_uvs[0] = m_uvs;
    deform.m_colours = m_colours;
    deform.m_gpuDeformed = 1;
    HalvenmarkResource::MaterialParameters& block = ResolveLinkedMaterial(m_material, m_materialBlock, ctx);
    // An invisible node still adds its element, with the draw flag at 0. The flag is put back
    // afterwards so that the next object is not affected.
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    if (m_visible.m_currentValue < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    if (EffectRenderElement* element = ctx.m_renderManager->AddMaterialRenderElement(ctx, m_geometry.Get(), shader))
    {
        element->m_node = this;
        element->m_techniqueName = "LinesDefault";
        // Passed as a plain pointer: the argument buffer belongs to the node and has to exist
        // until the element is drawn.
        element->m_indirectArguments = m_drawArguments.Get();
        // The line technique writes colour, not the deferred frame's
        // G-buffer, so the lines always draw in the forward pass after the
        // lighting, as every line drawing does.
        element->m_transparent = 1;
        element->m_castsShadows = block.m_castsShadows != 0 ? 1 : 0;
        element->m_lit = block.m_lit != 0;
    }
    ctx.m_drawFlag = savedDrawFlag;
    deform.Reset();
    ctx.m_surface.Reset();
    // Advances even when no element was added.
    ++ctx.m_objectIndex;
}

// Builds the lines and submits them in the same call. Only a disabled node or a missing shader
// skips the build; a node faded out by its visibility still pays for it, since that is tested
// later in AddDrawElement.
void LinesFromImageGeometryNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                  Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (!m_enabled)
        return;
    Shader* shader = GetMaterialShader();
    if (!shader)
        return;
    // Comes before the build, because the context is also passed on when the source image is
    // fetched.
    PlaceNodeInContext(ctx, *this);
    if (!BuildLines(ctx) || !m_positions)
        return;
    auto* manager = static_cast<RenderManager*>(rm);
    if (!manager)
        manager = ctx.m_renderManager;
    if (!manager)
        return;
    // AddDrawElement reaches the manager through the context, so the chosen one is put there for
    // the call and the caller's is restored afterwards.
    RenderManager* const saved = ctx.m_renderManager;
    ctx.m_renderManager = manager;
    ctx.m_surface.Reset();
    AddDrawElement(ctx, shader);
    ctx.m_renderManager = saved;
}

void LinesFromImageGeometryNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Cleared first so that a node without geometry does not keep an earlier box.
    m_boundingBoxRenderer.ClearDraws();
    if (m_geometry)
        m_boundingBoxRenderer.DrawBounds(ctx, m_geometry->m_bounds, m_worldMatrix);
}

} // namespace Halvenmark::Fwd
