/*
 * Turns laid-out text into triangles and lines held in GPU buffers, and draws them. The font's
 * glyph meshes become seven immutable buffers, the layout becomes one record per character, and
 * compute passes expand those records into positions, corner indices, winged edges and draw lists,
 * from which normals and tangents follow. SubmitRenderJobs generates and then submits elements,
 * with child deformers working on copies, while RenderInstance draws secondary passes from the
 * buffers the last generation left. Generated buffers are borrowed from the render cache, so each
 * one has to be handed back; unless the geometry is static, that happens with every hierarchy
 * update.
 */
#include "Fwd/Geometry/TextNode.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <memory>

#include "Base/LogMessage.h"
#include "Core/Font/Font.h"
#include "Core/Font/Glyph.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Geometry/LinkedMaterial.h"
#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"
#include "Fwd/Objects/ObjectLayerShaders.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Fwd/Shader.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/BaseMoEffectorNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kTextGeneratorShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// Items one thread group is taken to handle. Groups() divides by it, so a pass dispatched through
// Groups() has to be written for the same group size, or its last items would be missed.
constexpr uint32_t kGroupSize = 64;

// The characters every font instance has loaded before its buffers are
// built, so ordinary text needs no glyph loaded later.
constexpr wchar_t kFontBufferCharacters[] =
    L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    L"_-=+?|@~#;:[]{}()<>!$%^&*,./"
    L"\u00A3\u00C0\u00C1\u00C5\u00C4\u00C2\u00D6\u00DC\u00E4\u00E0\u00E1\u00E2\u00E3\u00E8\u00E9\u00EA\u00EB"
    L"\u00EC\u00EE\u00EF\u00F2\u00F3\u00F4\u00F6\u00F8\u00F9\u00FA\u00FB\u00FC\u00FF\u00DF"
    L"\"'\u00A4\\\u20AC\u00AE";
// The subtraction drops the terminating null. The check stops the build when an edit, or a misread
// source encoding, changes how many characters the literal holds.
static_assert(sizeof(kFontBufferCharacters) / sizeof(wchar_t) - 1 == 127);

// The semantics of the seven font buffers, in the order they are held.
constexpr const char* kFontBufferSemantics[7] = {
    "FONTVERTEXBUFFER",           "FONTBEVELBUFFER",       "FONTINDEXBUFFER",
    "FONVERTEXPOLYGONTOFFSETCOUNTBUFFER", "FONTVERTEXPOLYGONINDEXBUFFER", "FONTWINGEDEDGEBUFFER",
    "FONTOFFSETCOUNTBUFFER"};

// Rounds up so that a partly filled last group still runs: 1 and 64 items give one group, 65 give
// two. Zero items give zero groups, for which RunTechnique skips the dispatch.
uint32_t Groups(uint32_t count)
{
    return (count + kGroupSize - 1) / kGroupSize;
}

// Returns null both for an empty table and for a failed creation, so a caller tests one condition.
// A buffer whose creation failed is released with the local reference.
Core::Ref<D3D11::StructuredBuffer> MakeImmutable(uint32_t count, uint32_t size, const void* data)
{
    if (count == 0)
        return nullptr;
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    return buffer->Create(count, size, false, false, data) ? buffer : nullptr;
}

// The result is borrowed from the cache and not reference counted here: each buffer taken has to
// go back through ReturnBuffer or the cleanup job. It is null without a cache or for a zero count,
// and nothing here clears its contents, so a pass that accumulates or leaves gaps needs a clear
// first.
D3D11::StructuredBuffer* TakeBuffer(uint32_t count, uint32_t size, bool counter = false)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    return cache && count > 0 ? cache->GetStructuredBuffer(count, size, false, counter) : nullptr;
}

// Takes the pointer by reference and nulls it, so the slot cannot keep a buffer that the cache may
// lend to someone else, and a second call on the same slot does nothing.
void ReturnBuffer(D3D11::StructuredBuffer*& buffer)
{
    if (buffer)
        ObjectDeformerCleanupJob::ReturnToCache(buffer);
    buffer = nullptr;
}

void ReturnBuffer(D3D11::IndexBuffer*& buffer)
{
    if (buffer)
        ObjectDeformerCleanupJob::ReturnToCache(buffer);
    buffer = nullptr;
}

D3D11::IndexBuffer* TakeIndexBuffer(uint32_t bytes)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    return cache && bytes > 0 ? cache->GetIndexBuffer(bytes) : nullptr;
}

// Compute passes write index buffers through their unordered access view. Passing null unbinds the
// slot, and a shader without the semantic is skipped silently.
void SetWritableIndices(BaseShader& shader, const char* semantic, D3D11::IndexBuffer* buffer)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(buffer ? buffer->m_unorderedAccessView.Get() : nullptr);
}

// Material nodes and multi-material select nodes.
constexpr uint32_t kMaterialPrime = 1667;
constexpr uint32_t kMultiMaterialPrime = 1871;
// These are Direct3D's own primitive topology values, passed on to the geometry as plain integers.
constexpr uint32_t kTriangleListTopology = 4;
constexpr uint32_t kLineListTopology = 2;

// Tells whether some link would supply a material at this time: enabled, inside its time window,
// and a material or a multi-material select. SubmitElements asks this before it resolves the
// extrusion's material, because without such a link the extrusion keeps the surface already set up
// for the front faces.
bool HasActiveMaterialLink(const Scenegraph::NodeInput& input, float time)
{
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = input.GetNode(i);
        if (node && node->m_enabled && Scenegraph::IsInWindowAt(*node, time) &&
            (node->IsAKindOf(kMaterialPrime) || node->IsAKindOf(kMultiMaterialPrime)))
            return true;
    }
    return false;
}

// Describes an indexed geometry. Without an index buffer the primitive count becomes zero, so a
// draw list that could not be allocated draws nothing instead of reading a missing buffer. The
// vertex count is zeroed as well, which is why a geometry drawn without indices has to set its
// counts after this call.
void SetGeometry(BaseGeometry& geometry, D3D11::IndexBuffer* indices, uint32_t primitives, uint32_t topology,
                 const Core::BoundingBox& bounds)
{
    geometry.SetIndexBuffer(indices, false);
    geometry.m_primitiveCount = indices ? primitives : 0;
    geometry.m_vertexCount = 0;
    geometry.m_topology = topology;
    const float values[6] = {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z};
    std::copy(values, values + 6, geometry.m_bounds);
}

// False means the technique is missing or could not be set. A group count of zero selects the
// technique without dispatching and still counts as success.
bool RunTechnique(BaseShader& shader, RenderContext& ctx, const char* name, uint32_t groups)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    if (!technique || !shader.SetTechnique(technique))
        return false;
    if (groups > 0)
        shader.Dispatch(ctx, groups, 1, 1);
    return true;
}

constexpr int32_t kCapturePass = -15;

// The technique a secondary pass draws the text with; null for a pass the
// text stays out of.
const char* InstanceTechnique(int32_t passKind)
{
    switch (passKind)
    {
    case 0:
    case 1: return "RenderVoxels";
    case 3: return "RenderVoxelsShadow";
    case -5: return "RenderVoxelsGBuffer";
    case kCapturePass: return "CaptureTriangles";
    default: return nullptr;
    }
}

// The one-element buffer is made on first use and rewritten afterwards. A failed creation leaves
// the reference null, so the next call tries again; a failed lock leaves the previous value in
// place.
void WriteOne(Core::Ref<D3D11::StructuredBuffer>& buffer, uint32_t value)
{
    if (!buffer)
    {
        buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!buffer->Create(1, 4, true, false, nullptr))
        {
            buffer = nullptr;
            return;
        }
    }
    if (void* data = buffer->Lock())
    {
        std::memcpy(data, &value, sizeof(value));
        buffer->Unlock();
    }
}

} // namespace

TextNode::TextNode()
{
    m_material.AddAllowedNodeType(1667);
    m_extrudedMaterial.AddAllowedNodeType(1667);
    m_effectors.AddAllowedNodeType(1753);
}

TextNode::~TextNode()
{
    // Deformed copies can still be waiting here when no post-render job ran after the last draw.
    // The list is emptied once they are back, because a manager's queue may still hold the job and
    // must not find the same buffers in it again.
    if (m_cleanupJob)
    {
        for (D3D11::StructuredBuffer* buffer : m_cleanupJob->m_structuredBuffers)
            ObjectDeformerCleanupJob::ReturnToCache(buffer);
        m_cleanupJob->Clear();
    }
    ReleaseGPUResources();
    if (m_generator)
        m_generator.Reset();
}

Core::BaseNode* TextNode::CreateClone()
{
    return new TextNode;
}

int32_t TextNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // This node's own input comes first and the base class writes behind it, with the array and
    // the remaining capacity both advanced by the count. GetEnvelopes does the opposite: the base
    // entries lead and this node's follow, so the two lists are ordered differently.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_effectors);
    return count + Scenegraph::TextNode::GetInputs(out + count, capacity - count);
}

int32_t TextNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::TextNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_normalSmoothingAngle);
    // The remaining capacity is clamped so that the parameter blocks see zero, not a negative
    // size, once the array is full.
    count += m_lineParameters.GetEnvelopes(out + count, std::max(capacity - count, 0));
    count += m_materialParameters.GetEnvelopes(out + count, std::max(capacity - count, 0));
    return count;
}

// Rounds a count up to whole buffer steps, so texts of nearly the same length ask the cache for
// the same sizes. An exact multiple stays as it is, one element more takes a further step, and
// zero stays zero. The sum is done in 64 bits and cannot wrap; a result too close to the 32-bit
// limit comes back as zero, which TakeBuffer and RunGenerator treat as nothing to allocate.
uint32_t TextNode::RoundUp(uint32_t count)
{
    const uint64_t rounded = (uint64_t(count) + kBufferStep - 1) / kBufferStep * kBufferStep;
    return rounded > 0xFFFFFFFFull - kBufferStep ? 0 : static_cast<uint32_t>(rounded);
}

// Appends one record for each distinct edge of a glyph and returns how many it added. The first
// pass gathers edges under their lower vertex and notes the numbers of the faces that share them;
// the second replaces those numbers with the vertex opposite the edge. Output is ordered by low
// vertex: triangles (0,1,2) and (2,1,3) give 0-1, 0-2, 1-2, 1-3 and 2-3, five records for six
// triangle sides.
uint32_t TextNode::BuildWingedEdges(const uint32_t* indices, uint32_t triangleCount, uint32_t vertexCount,
                                    std::vector<WingedEdge>& edges)
{
    // Records by their low vertex, in the order they were met.
    std::vector<std::vector<WingedEdge>> byLow(vertexCount);
    uint32_t count = 0;
    for (uint32_t face = 0; face < triangleCount; ++face)
    {
        for (uint32_t k = 0; k < 3; ++k)
        {
            const uint32_t a = indices[3 * face + k];
            const uint32_t b = indices[3 * face + (k + 1) % 3];
            // Both ends are tested because the lower one indexes byLow. A bad index costs the face
            // this edge alone; its other edges are still examined.
            if (a >= vertexCount || b >= vertexCount)
            {
                HM_REPORT(Core::Assert, a >= vertexCount ? "e0 < numVertices" : "e1 < numVertices")
                    << "Text node: a face names a vertex past the glyph";
                continue;
            }
            // A side that starts and ends at the same vertex, as in a collapsed triangle, is no
            // edge and would give a record without length.
            if (a == b)
                continue;
            // Neighbouring triangles usually run along a shared side in opposite directions.
            // Sorting the ends brings both to the same record.
            const uint32_t low = std::min(a, b);
            const uint32_t high = std::max(a, b);
            auto& list = byLow[low];
            auto found = std::find_if(list.begin(), list.end(), [&](const WingedEdge& e) { return e.m_high == high; });
            // A third face on an edge replaces the second.
            if (found != list.end())
                found->m_face1 = face;
            else
            {
                list.push_back(WingedEdge{low, high, face, WingedEdge::kNoFace});
                ++count;
            }
        }
    }
    // The third vertex of each face, marked when the face runs high to low.
    auto thirdVertex = [&](uint32_t face, uint32_t low, uint32_t high) {
        // Returns the vertex opposite the edge, with the mark showing the face's direction. For
        // edge 1-2, face (0,1,2) goes from 1 straight to 2, so the answer is plain 0. Face (2,1,3)
        // has 3 after 1, which means it arrived from 2, so the answer is 3 with kReversed set.
        const uint32_t* f = indices + 3 * face;
        for (uint32_t k = 0; k < 3; ++k)
        {
            if (f[k] != low)
                continue;
            if (f[(k + 1) % 3] == high)
                return f[(k + 2) % 3];
            return f[(k + 1) % 3] | WingedEdge::kReversed;
        }
        HM_REPORT(Core::Assert, "found") << "Text node: an edge's face does not hold the edge";
        return WingedEdge::kNoFace;
    };
    // The caller's vector already holds the edges of earlier glyphs, so records are added at its
    // end and never replace anything.
    const size_t start = edges.size();
    edges.reserve(start + count);
    for (auto& list : byLow)
    {
        for (WingedEdge e : list)
        {
            // The two face fields change meaning here: up to this point they hold face numbers,
            // afterwards opposite vertices. The loop works on a copy of the record, and a border
            // edge keeps kNoFace in the second field.
            e.m_face0 = thirdVertex(e.m_face0, e.m_low, e.m_high);
            if (e.m_face1 != WingedEdge::kNoFace)
                e.m_face1 = thirdVertex(e.m_face1, e.m_low, e.m_high);
            edges.push_back(e);
        }
    }
    return count;
}

// Packs the meshes of a font's glyphs into shared arrays. Entry g of the glyph table belongs to
// glyph index g of the font, so a glyph that is absent or too large keeps a default record and an
// edge count of -1 instead of shifting the ones behind it. Vertex and face numbers inside a glyph
// stay local to it; the offsets in its record place them in the shared arrays.
FontBufferData TextNode::BuildFontBufferData(Core::Font& font)
{
    FontBufferData data;
    // Loading has to finish before the glyph count is read, because the tables are sized by that
    // count and addressed by glyph index.
    for (const wchar_t* c = kFontBufferCharacters; *c; ++c)
        font.GetGlyph(static_cast<uint32_t>(*c), true);
    const int32_t glyphCount = font.GetGlyphCount();
    data.m_glyphs.resize(static_cast<size_t>(glyphCount));
    data.m_edgeTable.assign(static_cast<size_t>(glyphCount), -1);
    uint32_t v = 0;
    uint32_t f = 0;
    for (int32_t g = 0; g < glyphCount; ++g)
    {
        const Core::Glyph* glyph = font.GetGlyphByIndex(g);
        if (!glyph)
            continue;
        const auto& positions = glyph->GetMeshPositions();
        const auto& directions = glyph->GetMeshDirections();
        const auto& triangles = glyph->GetMeshTriangles();
        // The glyph record packs its two face counts into one 32-bit word, 16 bits each, hence a
        // limit. The test comes before anything is appended, so a skipped glyph leaves the running
        // offsets and the arrays in step.
        if (triangles.size() > FontBufferData::kMaxGlyphFaces)
        {
            HM_WARNING() << "Text node: a glyph of " << triangles.size() << " faces is too large and is left out";
            continue;
        }
        const auto vertexCount = static_cast<uint32_t>(positions.size());
        const auto faceCount = static_cast<uint32_t>(triangles.size());
        // The front count is capped at the total, so the faces left for the extrusion can never
        // come out negative.
        const auto frontCount = static_cast<uint32_t>(std::min(glyph->GetTriangles().size(), triangles.size()));
        for (uint32_t i = 0; i < vertexCount; ++i)
        {
            data.m_vertices.insert(data.m_vertices.end(), {positions[i].x, positions[i].y, positions[i].z});
            // A vertex without a direction gets a default one. Bevels are addressed with the
            // vertex index, so both arrays need the same length.
            const Core::Vector3 b = i < directions.size() ? directions[i] : Core::Vector3();
            data.m_bevels.insert(data.m_bevels.end(), {b.x, b.y, b.z});
        }
        std::vector<uint32_t> local;
        local.reserve(3 * size_t(faceCount));
        for (const Core::TriangleIndices& t : triangles)
            local.insert(local.end(), {t.a, t.b, t.c});
        // Faces around each vertex: counts, then offsets running over the
        // whole font, then the glyph-local face numbers.
        std::vector<uint32_t> counts(vertexCount, 0);
        for (uint32_t index : local)
        {
            if (index < vertexCount)
                ++counts[index];
        }
        std::vector<uint32_t> cursor(vertexCount, 0);
        // Starts where the previous glyph's list ended. With 10 entries present and counts of 2, 1
        // and 3, the ranges become (10,2), (12,1) and (13,3), and the next glyph starts at 16.
        uint32_t running = static_cast<uint32_t>(data.m_vertexFaces.size());
        for (uint32_t i = 0; i < vertexCount; ++i)
        {
            data.m_vertexFaceRanges.insert(data.m_vertexFaceRanges.end(), {running, counts[i]});
            cursor[i] = running;
            running += counts[i];
        }
        data.m_vertexFaces.resize(running);
        for (uint32_t face = 0; face < faceCount; ++face)
        {
            for (uint32_t k = 0; k < 3; ++k)
            {
                // The range test matches the one used for counting. If the two differed, a cursor
                // would run into the next vertex's range or leave entries unfilled.
                const uint32_t index = local[3 * face + k];
                if (index < vertexCount)
                    data.m_vertexFaces[cursor[index]++] = face;
            }
        }
        const auto edgeOffset = static_cast<uint32_t>(data.m_edges.size());
        const uint32_t edgeCount = BuildWingedEdges(local.data(), faceCount, vertexCount, data.m_edges);
        data.m_indices.insert(data.m_indices.end(), local.begin(), local.end());
        // The fourth field carries front faces in the upper half and the total in the lower: 12
        // front faces of 40 give 12 * 65536 + 40 = 786472. The vertex offset counts vertices, not
        // floats, and the face offset counts triangles, not indices.
        data.m_glyphs[static_cast<size_t>(g)] =
            OffsetCountInfo{v, vertexCount, f, frontCount << 16 | faceCount, edgeOffset, edgeCount};
        data.m_edgeTable[static_cast<size_t>(g)] = static_cast<int32_t>(edgeCount);
        v += vertexCount;
        f += faceCount;
    }
    return data;
}

// Builds the seven buffers once for each font instance and keeps them until another instance is in
// use. The glyph table at index 6 is created last and stands for the set: while it is missing,
// every call for a font builds again, and its presence is the answer returned.
bool TextNode::BuildFontBuffers()
{
    Core::Font* instance = GetFontInstance();
    if (instance == m_fontBuffersInstance && (instance == nullptr || m_fontBuffers[6]))
        return m_fontBuffers[6] != nullptr;
    // The old set goes first, so a font without usable meshes leaves empty slots rather than the
    // previous font's data under the new instance.
    for (auto& buffer : m_fontBuffers)
        buffer = nullptr;
    m_fontEdgeTable.clear();
    m_fontBuffersInstance = instance;
    if (!instance)
        return false;
    const FontBufferData data = BuildFontBufferData(*instance);
    const auto vertexCount = static_cast<uint32_t>(data.m_vertices.size() / 3);
    if (vertexCount == 0 || data.m_indices.empty())
        return false;
    // The slot order has to match kFontBufferSemantics, since RunGenerator pairs the two by index.
    // Strides follow the packed data: 12 bytes for three floats, 8 for an offset and a count, 16
    // for an edge record of four words, 24 for a glyph record of six.
    m_fontBuffers[0] = MakeImmutable(vertexCount, 12, data.m_vertices.data());
    m_fontBuffers[1] = MakeImmutable(vertexCount, 12, data.m_bevels.data());
    m_fontBuffers[2] = MakeImmutable(static_cast<uint32_t>(data.m_indices.size()), 4, data.m_indices.data());
    m_fontBuffers[3] = MakeImmutable(vertexCount, 8, data.m_vertexFaceRanges.data());
    m_fontBuffers[4] = MakeImmutable(static_cast<uint32_t>(data.m_vertexFaces.size()), 4, data.m_vertexFaces.data());
    m_fontBuffers[5] = MakeImmutable(static_cast<uint32_t>(data.m_edges.size()), 16, data.m_edges.data());
    m_fontBuffers[6] = MakeImmutable(static_cast<uint32_t>(data.m_glyphs.size()), 24, data.m_glyphs.data());
    m_fontEdgeTable = data.m_edgeTable;
    return m_fontBuffers[6] != nullptr;
}

BaseShader* TextNode::GetGeneratorShader() const
{
    return m_generatorShaderOverride ? m_generatorShaderOverride : m_generator.Get();
}

// Hands back what the current generation borrowed. The kept clones are left out on purpose: they
// have to survive into the next generation, which derives previous positions from them.
// ReleaseGPUResources drops those too.
void TextNode::ReleaseGeneratedBuffers()
{
    for (int32_t i = 0; i < kGeneratedBufferCount; ++i)
        ReturnBuffer(m_generated[i]);
    for (int32_t i = 0; i < kDrawIndexCount; ++i)
        ReturnBuffer(m_drawIndices[i]);
    m_geometry = GeometryBuffers();
    // The geometries keep their counts and bounds but no longer draw
    // buffers that went back to the cache.
    for (BaseGeometry* geometry : {m_frontGeometry.Get(), m_extrudedGeometry.Get(), m_linesGeometry.Get()})
    {
        if (geometry)
            geometry->SetIndexBuffer(nullptr, false);
    }
}

void TextNode::ReleaseGPUResources()
{
    ReleaseGeneratedBuffers();
    ReturnBuffer(m_keptClones);
}

void TextNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                               Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::TextNode::UpdateHierarchy(parent, ctx, rm);
    // Text that is not static gives its buffers back on each update and is generated again at the
    // next submit. Static text keeps them, which is what lets GenerateTextGeometry return early.
    if (!m_staticGeometry)
        ReleaseGeneratedBuffers();
}

void TextNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (HasActiveFlag())
    {
        PlaceNodeInContext(ctx, *this);
        // The strings for the current scene time have to be read before generation, because the
        // layout works from them.
        ReadTextStrings(ctx.m_sceneTime);
        GenerateTextGeometry(ctx);
        Shader* shader = GetRenderShader();
        auto* renderManager = static_cast<RenderManager*>(rm);
        // The result of the generation is not looked at; whether geometry exists is asked
        // directly, so static text that was generated earlier passes as well.
        if (shader && renderManager && HasGeometry() && GetFontInstance())
            SubmitElements(ctx, *renderManager, *shader);
        // The context is shared with the nodes submitted after this one, so the text's buffers
        // must not stay in it.
        ctx.m_objectDeformContext.Reset();
    }
    Scenegraph::TextNode::SubmitRenderJobs(sceneCtx, rm);
}

// Draws the text for a secondary pass from the buffers of the last generation; it never generates
// any itself. The context belongs to the caller, so the transform, grow times and draw flag are
// saved and put back, and the deform context is reset after the draw.
void TextNode::RenderInstance(Scenegraph::RenderContext& sceneCtx, int32_t passKind)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (!HasActiveFlag())
        return;
    // Copies just the TransformState part of the context. The cast near the end writes the same
    // part back, and the matrices derived from it are then brought up to date.
    const Scenegraph::TransformState savedTransform = ctx;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    if (m_mainGeometry && HasGeometry())
    {
        ObjectDeformContext& deform = ctx.m_objectDeformContext;
        if (deform.m_deformedVertices)
            Core::LogMessage(Core::Assert, "TextNode", 1483,
                             "renderContext->m_objectDeformContext.m_objectPositionBuffer == 0")
                    .Stream()
                << "the deform context holds another draw's buffers";
        ctx.m_prevWorldMatrix = m_prevWorldMatrix;
        Scenegraph::ObjectRenderState& state = ctx.m_objectRenderState;
        const float savedWriteOn = state.GetFloat(ObjectStateWord::kGrowTime);
        const float savedWriteOff = state.GetFloat(ObjectStateWord::kGrowBackTime);
        const int32_t savedDrawFlag = ctx.m_drawFlag;

        ResolveLinkedMaterial(m_material, m_materialParameters, ctx);
        const float writeOn = m_writeOnTime.GetCurrentValue();
        state.SetFloat(ObjectStateWord::kGrowTime, writeOn);
        // With write-off function 1 the write-off time trails the write-on time by the offset: 0.8
        // with an offset of 0.3 gives 0.5. Other functions read the write-off envelope.
        state.SetFloat(ObjectStateWord::kGrowBackTime, m_writeOffFunction == 1
                                                           ? writeOn - m_writeOffOnOffset.GetCurrentValue()
                                                           : m_writeOffTime.GetCurrentValue());
        if (RenderManager* manager = ctx.m_renderManager)
        {
            RenderMaterialRecord record;
            record.SetFromSurface(ctx.m_surface);
            state.m_words[ObjectStateWord::kMaterialIndex] = manager->RegisterMaterial(record);
        }
        deform.m_deformedVertices = m_generated[kPositions];
        deform.m_indices = m_generated[kCornerIndices];
        // The text lives in GPU buffers only, so it always draws as
        // deformed geometry.
        deform.m_gpuDeformed = 1;
        ctx.m_objectIndex = 1;
        DrawInstance(ctx, passKind);

        state.SetFloat(ObjectStateWord::kGrowTime, savedWriteOn);
        state.SetFloat(ObjectStateWord::kGrowBackTime, savedWriteOff);
        ctx.m_drawFlag = savedDrawFlag;
        deform.Reset();
    }
    static_cast<Scenegraph::TransformState&>(ctx) = savedTransform;
    ctx.UpdateWorldMatrices();
}

// Picks the shader variant for the pass from the surface the caller resolved, so
// ResolveLinkedMaterial has to run first. A pass without a technique, or a variant that lacks it,
// draws nothing and leaves the triangle counter alone.
void TextNode::DrawInstance(RenderContext& ctx, int32_t passKind)
{
    Shader* uberShader = GetRenderShader();
    const char* techniqueName = InstanceTechnique(passKind);
    if (!uberShader || !techniqueName)
        return;
    const HalvenmarkResource::SurfaceProperties& surface = ctx.m_surface;
    auto has = [&](int32_t slot) { return surface.GetTexture(slot) != nullptr; };
    using Surface = HalvenmarkResource::SurfaceProperties;
    ShaderVariant* variant = RenderManager::SelectElementVariant(
        ctx, ctx.m_renderManager, uberShader, passKind, true, false, surface.m_lit != 0, surface.m_normalMapMode,
        surface.m_alphaMode, 0, 0, has(Surface::kSpecularSlot), has(Surface::kDiffuseSlot),
        has(Surface::kDisplacementSlot), has(Surface::kRoughnessSlot));
    BaseShader* shader = variant ? variant->m_shader.Get() : nullptr;
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName(techniqueName) : nullptr;
    if (!technique || !shader->SetTechnique(technique))
        return;
    const uint32_t faces = m_layout.m_totalFaces;
    shader->SetParam("INDEXBUFFER", m_generated[kCornerIndices]);
    shader->SetParam("NUMTRIANGLES", faces);
    // Each face has three corners of its own, because the draw is not indexed: 12 faces make 36
    // vertices, which the shader looks up through INDEXBUFFER.
    shader->SetParam("NUMVERTICES", 3 * faces);
    shader->SetParam("WRITEONOFFMODE", static_cast<float>(m_writeOnOffMode - 1));
    shader->SetParam("EXTRUDEAMOUNT", m_extrudeAmount.GetCurrentValue());
    shader->SetParam("BEVELAMOUNT", m_bevelAmount.GetCurrentValue());
    shader->SetParam("EXTRUDEDMATERIALCOLOUR",
                     Core::Vector4(m_extrudedMaterialColour[0], m_extrudedMaterialColour[1],
                                   m_extrudedMaterialColour[2], m_extrudedMaterialColour[3]));
    // The capture is a compute pass over the faces, so 130 faces take three groups. The other
    // passes rasterise through the main geometry.
    if (passKind == kCapturePass)
        shader->Dispatch(ctx, Groups(faces), 1, 1);
    else
        m_mainGeometry->Draw(ctx, shader);
    ctx.m_triangleCounter += faces;
}

void TextNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Cleared ahead of the activity test, so a node that has been switched off does not keep last
    // frame's outlines.
    m_boundingBoxRenderer.ClearDraws();
    if (!HasActiveFlag())
        return;
    if (ctx.m_renderCoreContext && !m_editorRenderer)
        m_editorRenderer = std::make_unique<EditorObjectRenderer>();
    EditorObjectRenderer* editor = ctx.m_renderCoreContext ? m_editorRenderer.get() : nullptr;
    // The outline square covers -1..1 in x and y: scaled to half extents and
    // moved to the centre in the node's space.
    auto square = [&](float x0, float y0, float x1, float y1, float z, const Core::Vector4& colour) {
        Core::Matrix scale;
        // A box from 2 to 6 gets scale 2 and centre 4, which sends -1 to 2 and 1 to 6. The lower
        // limit keeps a flat or inverted box from giving a zero or negative scale.
        scale.SetScaling(std::max((x1 - x0) * 0.5f, 1e-6f), std::max((y1 - y0) * 0.5f, 1e-6f), 1.0f);
        Core::Matrix move;
        move.SetTranslation((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, z);
        m_boundingBoxRenderer.Draw(ctx, editor, BoundingBoxRenderer::kGridLines, scale * move * m_worldMatrix,
                                   colour);
    };
    if (HasGeometry())
    {
        const Core::Vector4 white(1.0f, 1.0f, 1.0f, 0.8f);
        // One square at the near and one at the far end of the extrusion mark the depth of the
        // text.
        for (float z : {m_bounds.min.z, m_bounds.max.z})
            square(m_bounds.min.x, m_bounds.min.y, m_bounds.max.x, m_bounds.max.y, z, white);
    }
    if (m_fitToBox)
        square(m_boxX0.GetCurrentValue(), m_boxY0.GetCurrentValue(), m_boxX1.GetCurrentValue(),
               m_boxY1.GetCurrentValue(), 0.0f, Core::Vector4(0.7f, 0.8f, 1.0f, 0.8f));
}

// The document's shader wins; otherwise a default instance is made on the first request and kept,
// so the node pays for one only when it is needed.
Shader* TextNode::GetRenderShader()
{
    if (m_renderShader)
        return m_renderShader;
    if (!m_defaultShader)
        m_defaultShader = std::make_unique<DefaultShaderInstance>();
    return &m_defaultShader->Get();
}

// Points the four drawables at the current buffers. Bounds and the front, extruded and edge counts
// come from PublishGeometry, which therefore has to run first.
void TextNode::UpdateGeometries()
{
    for (Core::Ref<BaseGeometry>* geometry : {std::addressof(m_mainGeometry), std::addressof(m_frontGeometry),
                                              std::addressof(m_extrudedGeometry), std::addressof(m_linesGeometry)})
    {
        if (!*geometry)
            *geometry = Core::MakeRefAdopted(new BaseGeometry);
    }
    // The main geometry draws every corner without indices; the vertex
    // stage resolves corners to vertices through the corner indices.
    SetGeometry(*m_mainGeometry, nullptr, 0, kTriangleListTopology, m_bounds);
    // Set after SetGeometry, which has just zeroed both counts because this geometry has no index
    // buffer.
    m_mainGeometry->m_vertexCount = 3 * m_layout.m_totalFaces;
    m_mainGeometry->m_primitiveCount = m_layout.m_totalFaces;
    SetGeometry(*m_frontGeometry, m_drawIndices[kFrontIndices], m_frontFaceCount, kTriangleListTopology, m_bounds);
    SetGeometry(*m_extrudedGeometry, m_drawIndices[kExtrudedIndices], m_extrudedFaceCount, kTriangleListTopology,
                m_bounds);
    SetGeometry(*m_linesGeometry, m_drawIndices[kLineIndices], m_edgeCount, kLineListTopology, m_bounds);
}

void TextNode::RunDeformerPass(RenderContext& ctx)
{
    // When nothing was deformed, the indices are not filled in, so the taker does not find this
    // node's faces without positions to go with them.
    if (!ApplyDeformers(ctx, ctx.m_renderManager))
        return;
    // The taker draws the deformed copy with this node's faces.
    ctx.m_objectDeformContext.m_indices = m_generated[kCornerIndices];
}

// Runs the deformer children over a copy of the generated text and leaves the result in the
// context. False means that no deformed copy is offered, either because there is no active
// deformer or because buffers are missing; the caller then uses the generated positions. Deformers
// are taken from direct children, in child order, each one working on what the one before it left.
bool TextNode::ApplyDeformers(RenderContext& ctx, RenderManager* renderManager)
{
    D3D11::StructuredBuffer* positions = m_generated[kPositions];
    if (!positions || !m_generated[kCornerIndices] || !D3D11::GpuContext())
        return false;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.Reset();
    ctx.m_worldMatrix = m_worldMatrix;
    std::vector<BaseObjectDeformerNode*> deformers;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag() || !child->IsAKindOf(BaseObjectDeformerNode::m_nodeTypeId))
            continue;
        if (auto* deformer = dynamic_cast<BaseObjectDeformerNode*>(child))
        {
            // Evaluated ahead of the time window test below, so a deformer outside its window is
            // brought up to date but does not deform. If that holds for each of them, the
            // unchanged copy is still returned as a result.
            deformer->EvaluateSubtree(this, ctx);
            deformers.push_back(deformer);
        }
    }
    if (deformers.empty())
        return false;
    // Sized from the source's own element count, because CopyResource needs source and destination
    // of identical size. Working on copies leaves the generated positions intact as the undeformed
    // shape, which matters for static text that is deformed afresh each frame.
    D3D11::StructuredBuffer* deformed = TakeBuffer(positions->m_elementCount, 16);
    D3D11::StructuredBuffer* normals = TakeBuffer(positions->m_elementCount, 16);
    if (!deformed || !normals)
    {
        // One of the two may have been obtained; ReturnBuffer ignores the null one.
        ReturnBuffer(deformed);
        ReturnBuffer(normals);
        return false;
    }
    D3D11::GpuContext()->CopyResource(deformed->m_buffer.Get(), positions->m_buffer.Get());
    if (m_generated[kVertexNormals])
        D3D11::GpuContext()->CopyResource(normals->m_buffer.Get(), m_generated[kVertexNormals]->m_buffer.Get());
    deform.m_deformedVertices = deformed;
    deform.m_normals = normals;
    deform.m_vertexNormals = normals;
    D3D11::StructuredBuffer* current = deformed;
    D3D11::StructuredBuffer* uvs = m_generated[kVertexUvs];
    for (BaseObjectDeformerNode* deformer : deformers)
    {
        if (!Scenegraph::IsInWindowAt(*deformer, ctx.m_sceneTime))
            continue;
        DeformBufferSet set;
        set.m_positions = current;
        set.m_normals = normals;
        set.m_thirdStream = uvs;
        set.m_chunks[0] = m_generated[kChunkPositions];
        set.m_chunks[1] = m_generated[kVertexChunkIds];
        const DeformBufferSet result = deformer->DeformObject(ctx, set);
        // A deformer that answers no buffers leaves the last ones in place.
        if (result.m_positions)
            current = result.m_positions;
        if (result.m_thirdStream)
            uvs = result.m_thirdStream;
        // Normals are rebuilt after each deformer, so the next one and the final draw see normals
        // that fit the moved positions. Deformers keep the corner indices, so the original face
        // count still applies.
        GenerateNormals(normals, ctx, current, m_layout.m_totalVertices, m_layout.m_totalFaces);
    }
    deform.m_deformedVertices = current;
    deform.m_vertexUvs = uvs;
    if (!deform.m_uvs[0])
        deform.m_uvs[0] = m_generated[kCornerUvs];
    if (!m_cleanupJob)
        m_cleanupJob = Core::MakeRefAdopted(new ObjectDeformerCleanupJob);
    // Without a render manager no post-render job runs: the copies wait in
    // the job until the node is next drawn or destroyed.
    if (renderManager && m_cleanupJob->m_usageRefCount <= 0)
        renderManager->AddPostRenderJob(m_cleanupJob.Get());
    // The copies cannot go back right away, since the elements queued from this context are drawn
    // later and still read them. The job returns them after rendering.
    m_cleanupJob->Unlock(deformed);
    m_cleanupJob->Unlock(normals);
    return true;
}

// Submits up to three elements from one context: front faces, extrusion, lines. The order matters
// because each step changes the surface the next one starts from. Slots a deformer pass has
// already filled are kept; the rest come from the generated buffers.
void TextNode::SubmitElements(RenderContext& ctx, RenderManager& renderManager, Shader& shader)
{
    const bool deformed = ApplyDeformers(ctx, &renderManager);
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.m_indices = m_generated[kCornerIndices];
    if (!deformed)
    {
        deform.m_deformedVertices = m_generated[kPositions];
        deform.m_previousDeformedVertices = m_generated[kPreviousPositions];
    }
    if (!deform.m_undeformedVertices)
        deform.m_undeformedVertices = m_generated[kPositions];
    // Writes a slot only while it is empty, so the deformed normals and texture coordinates set by
    // ApplyDeformers are not overwritten with the undeformed ones.
    auto fill = [](D3D11::StructuredBuffer*& slot, D3D11::StructuredBuffer* buffer) {
        if (!slot)
            slot = buffer;
    };
    fill(deform.m_uvs[0], m_generated[kCornerUvs]);
    fill(deform.m_vertexNormals, m_generated[kVertexNormals]);
    // Corners shade with their smoothed normals; without them the vertex
    // normals do.
    const bool cornerNormals = !deformed && m_generated[kCornerNormals];
    // Corner normals were computed from the undeformed positions, so they no longer fit once a
    // deformer has run; the vertex normals are then used, which were rebuilt for the moved text.
    fill(deform.m_normals, cornerNormals ? m_generated[kCornerNormals] : m_generated[kVertexNormals]);
    fill(deform.m_vertexUvs, m_generated[kVertexUvs]);
    if (cornerNormals)
        fill(deform.m_tangents, m_generated[kCornerTangents]);
    deform.m_hasVertexNormals = cornerNormals ? 0 : 1;
    // Text exists only in GPU buffers, so it is drawn as deformed geometry
    // whether or not a deformer moved it.
    deform.m_gpuDeformed = 1;
    // Repeated because the deformer pass evaluates other nodes with this same context and may
    // leave their placement in it.
    PlaceNodeInContext(ctx, *this);

    // The linked sources' visibility fades the text with its alpha.
    const float alpha = m_alpha.GetCurrentValue() * m_sourceVisibility;
    ResolveLinkedMaterial(m_material, m_materialParameters, ctx);
    // Applied after the resolve, which fills the surface anew. An alpha of 0.5 with a source
    // visibility of 0.5 leaves a quarter of the material's own alpha. The extrusion multiplies
    // again only after resolving its own material, so the factor never counts twice.
    ctx.m_surface.m_colour.w *= alpha;
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    // A hidden text still submits its elements, with the draw flag at zero.
    if (m_visible.GetCurrentValue() < 0.0001f)
        ctx.m_drawFlag = 0;
    auto submit = [&](BaseGeometry* geometry) {
        EffectRenderElement* element = renderManager.AddMaterialRenderElement(ctx, geometry, &shader);
        if (element)
        {
            element->m_node = this;
            element->m_transparent = ctx.m_surface.m_alphaMode == 2 ? 1 : 0;
            element->m_castsShadows = ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
        }
        return element;
    };
    submit(m_frontGeometry.Get());
    // With practically no depth the side faces have no area, so their element is left out.
    if (m_extrudeAmount.GetCurrentValue() > 0.00001f)
    {
        if (HasActiveMaterialLink(m_extrudedMaterial, ctx.m_sceneTime))
        {
            ResolveLinkedMaterial(m_extrudedMaterial, m_materialParameters, ctx);
            ctx.m_surface.m_colour.w *= alpha;
        }
        submit(m_extrudedGeometry.Get());
    }
    const HalvenmarkResource::LineParameters& lines = m_lineParameters;
    if (lines.m_linesVisible.GetCurrentValue() > 0.001f)
    {
        // Forces the flag on, so the lines can be shown while the faces are hidden by the
        // visibility envelope.
        ctx.m_drawFlag = 1;
        ctx.m_surface.m_colour = Core::Vector4(lines.m_lineColour[0], lines.m_lineColour[1], lines.m_lineColour[2],
                                               lines.m_lineColour[3] * lines.m_linesAlpha.GetCurrentValue());
        ctx.m_surface.m_blendMode = lines.m_lineBlendMode;
        // The width envelope is in hundredths: a value of 2 gives a thickness of 0.02.
        deform.m_lineThickness = lines.m_thickLineWidth.GetCurrentValue() * 0.01f;
        deform.m_lineDepthBias = lines.m_lineDepthBias.GetCurrentValue();
        deform.m_lineMode = lines.m_lineFlags;
        deform.m_useVertexColours = lines.m_useVertexColours;
        deform.m_wingedEdges = m_generated[kWingedEdges];
        if (EffectRenderElement* element = submit(m_linesGeometry.Get()))
        {
            element->m_techniqueName = lines.m_thickLines ? "LinesExpandedDefault" : "LinesDefault";
            // The line technique writes colour, not the deferred frame's
            // G-buffer: the lines draw in the forward pass after the lighting.
            element->m_transparent = 1;
        }
    }
    // The whole text advances the object index once, however many elements it submitted.
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
}

// Borrows the buffers for one generation, sized from the layout's totals after rounding. On
// failure the ones already taken stay in their slots and go back with the next
// ReleaseGeneratedBuffers, so the caller has nothing to undo.
bool TextNode::TakeGeneratedBuffers(bool withChunks)
{
    const uint32_t v = RoundUp(m_layout.m_totalVertices);
    const uint32_t f = RoundUp(m_layout.m_totalFaces);
    const uint32_t e = RoundUp(m_layout.m_totalEdges);
    const uint32_t ff = RoundUp(m_layout.m_totalFrontFaces);
    const uint32_t fe = RoundUp(m_layout.m_totalExtrudedFaces);
    const auto n = static_cast<uint32_t>(m_layout.m_records.size());
    struct Request
    {
        GeneratedBuffer slot;
        uint32_t count;
        uint32_t size;
    };
    const Request requests[] = {
        {kPositions, v, 16},          {kVertexUvs, v, 8},           {kVertexNormals, v, 16},
        {kCornerIndices, 3 * f, 4},   {kCornerUvs, 3 * f, 8},       {kPolygonOffsetCount, f, 8},
        {kWingedEdges, e, 16},        {kVertexPolygonList, v, 8},   {kVertexPolygonIndex, 3 * f, 4},
    };
    for (const Request& r : requests)
        m_generated[r.slot] = TakeBuffer(r.count, r.size);
    // Sizes here are in bytes: 12 for a triangle of three 4-byte indices, 8 for a line of two.
    m_drawIndices[kFrontIndices] = TakeIndexBuffer(12 * ff);
    m_drawIndices[kExtrudedIndices] = TakeIndexBuffer(12 * fe);
    m_drawIndices[kLineIndices] = TakeIndexBuffer(8 * e);
    if (withChunks)
    {
        m_generated[kChunkPositions] = TakeBuffer(std::max(n, 1u), 16);
        m_generated[kVertexChunkIds] = TakeBuffer(v, 4);
    }
    // Only these three are required; another slot may stay null. They are cleared because cached
    // buffers carry old contents and the rounded sizes reach past what the passes write.
    for (GeneratedBuffer slot : {kPositions, kCornerIndices, kPolygonOffsetCount})
    {
        if (!m_generated[slot])
            return false;
        m_generated[slot]->ClearUAVUint(0);
    }
    return true;
}

// Lays out the text, uploads its character records and runs the compute passes. Static text that
// already has positions returns at once; otherwise the old buffers go back first, so a failure
// leaves no outdated text on screen.
bool TextNode::GenerateTextGeometry(RenderContext& ctx)
{
    if (m_staticGeometry && m_generated[kPositions])
        return true;
    ReleaseGeneratedBuffers();
    m_usedClones = false;
    if (!GetFontInstance())
        return false;
    m_previousText = m_text;
    // Has to come before the layout, which reads the edge counts this call stores for each glyph.
    BuildFontBuffers();
    LayoutText(m_layout, &m_fontEdgeTable);
    RenderServices* services = ctx.Services();
    if (!m_generator && !m_generatorShaderOverride && services)
        m_generator = services->SharedEffect("TextNode/textGenerator", "TextGeneratorShader",
                                             EmbeddedEffectText::kTextGeneratorShaderSource, nullptr);
    BaseShader* shader = GetGeneratorShader();
    if (m_layout.m_countedVertices == 0 || m_layout.m_countedFaces == 0 || !shader || !m_fontBuffers[6])
        return false;

    const auto n = static_cast<uint32_t>(m_layout.m_records.size());
    // The buffer only grows: a shorter text reuses it, and a new one is made when the layout's
    // capacity exceeds what it holds.
    if (!m_characters || m_characters->m_elementCount < m_layout.m_capacity)
    {
        m_characters = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!m_characters->Create(std::max(m_layout.m_capacity, 1u), kCharacterSize, true, false, nullptr))
        {
            m_characters = nullptr;
            return false;
        }
    }
    if (n > 0)
    {
        void* data = m_characters->Lock();
        if (!data)
            return false;
        // Copies raw bytes, so a layout record has to be exactly kCharacterSize long and the
        // record count must stay within the layout's capacity.
        std::memcpy(data, m_layout.m_records.data(), size_t(n) * kCharacterSize);
        m_characters->Unlock();
    }
    ComputeProfileLabel label("GenerateTextGeometry");
    return RunGenerator(ctx, *shader);
}

// Runs the passes in dependency order: effectors, positions, indices, word chunks, then normals
// and tangents. Each pass reads what an earlier one wrote, so outputs are unbound before they are
// bound as inputs.
bool TextNode::RunGenerator(RenderContext& ctx, BaseShader& shader)
{
    const auto n = static_cast<uint32_t>(m_layout.m_records.size());
    shader.SetStructuredBufferParam("CHARACTERBUFFER", m_characters.Get());
    for (int32_t i = 0; i < 7; ++i)
        shader.SetStructuredBufferParam(kFontBufferSemantics[i], m_fontBuffers[i].Get());
    shader.SetFloatParam("SIZESCALE", m_sizeScale);
    shader.SetFloatParam("EXTRUDEAMOUNT", m_extrudeAmount.GetCurrentValue());
    shader.SetFloatParam("BEVELAMOUNT", m_bevelAmount.GetCurrentValue());
    shader.SetUIntParam("CIRCULAR", m_circular ? 1u : 0u);
    shader.SetFloatParam("CIRCULARRADIUS", m_circularRadius);
    const int32_t mode = m_writeOnOffMode;
    // Collapses the mode to three values for the generator: 0 stays 0, 1 and 3 become 1, anything
    // else becomes 2.
    shader.SetUIntParam("WRITEONOFFMODE", mode == 0 ? 0u : (mode == 1 || mode == 3) ? 1u : 2u);
    shader.SetUIntParam("NUMCHARACTERS", n);
    shader.SetMatrixParam("WORLD", m_worldMatrix);

    // A rounded total of zero covers both an empty text and one too large for 32-bit counts.
    if (RoundUp(m_layout.m_totalVertices) == 0 || RoundUp(m_layout.m_totalFaces) == 0 ||
        RoundUp(m_layout.m_totalEdges) == 0)
    {
        m_geometry = GeometryBuffers();
        return false;
    }
    // Chunk data is read by deformers, which are children, so a node without children saves both
    // buffers.
    const bool withChunks = GetNumChildren() > 0;
    if (!TakeGeneratedBuffers(withChunks))
        return false;
    // The effectors go first because their outcome selects the technique, and because they may
    // take the buffer for previous positions that is bound below.
    const bool clones = RunEffectors(ctx, shader);
    const char* geometryTechnique = clones ? "GenerateGeometryCloneEffectors" : "GenerateGeometry";
    if (!shader.GetTechniqueByName(geometryTechnique) || !shader.GetTechniqueByName("GenerateGeometryIndices") ||
        !shader.GetTechniqueByName("AssignWordChunkPositions"))
        return false;
    m_usedClones = clones;

    shader.SetUIntParam("GENERATECHUNKS", withChunks ? 1u : 0u);
    shader.SetStructuredBufferParam("RWPOSITIONBUFFER", m_generated[kPositions]);
    shader.SetStructuredBufferParam("RWPREVIOUSPOSITIONBUFFER", m_generated[kPreviousPositions]);
    shader.SetStructuredBufferParam("RWUVBUFFER", m_generated[kVertexUvs]);
    shader.SetStructuredBufferParam("RWVERTEXPOLYGONBUFFER", m_generated[kVertexPolygonList]);
    shader.SetStructuredBufferParam("RWVERTEXPOLYGONINDEXBUFFER", m_generated[kVertexPolygonIndex]);
    shader.SetStructuredBufferParam("RWCHUNKPOSITIONBUFFER", m_generated[kChunkPositions]);
    shader.SetStructuredBufferParam("RWVERTEXCHUNKIDBUFFER", m_generated[kVertexChunkIds]);
    // One group for each character record, not one for 64 of them: n is passed directly, unlike
    // the clone pass, which goes through Groups().
    RunTechnique(shader, ctx, geometryTechnique, n);
    // Direct3D 11 does not let a resource be bound for reading while it is still bound for
    // writing, so the outputs are taken off before the next pass reads them.
    for (const char* semantic : {"RWPOSITIONBUFFER", "RWPREVIOUSPOSITIONBUFFER", "RWUVBUFFER"})
        shader.SetStructuredBufferParam(semantic, nullptr);

    shader.SetStructuredBufferParam("POSITIONBUFFER", m_generated[kPositions]);
    shader.SetStructuredBufferParam("UVBUFFER", m_generated[kVertexUvs]);
    shader.SetStructuredBufferParam("RWUVBUFFER", m_generated[kCornerUvs]);
    shader.SetStructuredBufferParam("RWINDEXBUFFER", m_generated[kCornerIndices]);
    shader.SetStructuredBufferParam("RWPOLYGONOFFSETCOUNTBUFFER", m_generated[kPolygonOffsetCount]);
    SetWritableIndices(shader, "RWFRONTINDEXBUFFER", m_drawIndices[kFrontIndices]);
    SetWritableIndices(shader, "RWEXTRUDEDINDEXBUFFER", m_drawIndices[kExtrudedIndices]);
    SetWritableIndices(shader, "RWLINEINDEXBUFFER", m_drawIndices[kLineIndices]);
    shader.SetStructuredBufferParam("RWWINGEDEDGEBUFFER", m_generated[kWingedEdges]);
    RunTechnique(shader, ctx, "GenerateGeometryIndices", n);
    if (withChunks && m_deformerChunkMode == 1)
    {
        // Word numbers start at zero: a last number of 2 means three words.
        const uint32_t words = m_layout.m_chunkWordNumber + 1;
        shader.SetUIntParam("NUMWORDS", words);
        // Passes share write registers: the last buffer set on a register is
        // the one a pass sees, so each pass sets its own right before it runs.
        shader.SetStructuredBufferParam("RWCHUNKPOSITIONBUFFER", m_generated[kChunkPositions]);
        RunTechnique(shader, ctx, "AssignWordChunkPositions", Groups(words));
    }
    // The shader is shared and the buffers go back to a cache, so no binding may outlast this
    // generation.
    for (const char* semantic :
         {"UVBUFFER", "RWUVBUFFER", "RWINDEXBUFFER", "RWPOLYGONOFFSETCOUNTBUFFER", "RWWINGEDEDGEBUFFER",
          "RWVERTEXPOLYGONBUFFER",
          "RWVERTEXPOLYGONINDEXBUFFER", "RWCHUNKPOSITIONBUFFER", "RWVERTEXCHUNKIDBUFFER", "POSITIONBUFFER",
          "CLONEBUFFER", "PREVIOUSCLONEBUFFER"})
        shader.SetStructuredBufferParam(semantic, nullptr);
    for (const char* semantic : {"RWFRONTINDEXBUFFER", "RWEXTRUDEDINDEXBUFFER", "RWLINEINDEXBUFFER"})
        SetWritableIndices(shader, semantic, nullptr);

    // Sets the counts and bounds that UpdateGeometries copies into the drawables.
    PublishGeometry();
    UpdateGeometries();
    WriteOne(m_vertexTotal, m_layout.m_totalVertices);
    WriteOne(m_faceTotal, m_layout.m_totalFaces);
    // This generation's clones are kept for the next one's previous positions.
    ReturnBuffer(m_keptClones);
    // The slot is emptied so that releasing the generated buffers does not return the clones as
    // well. When no effector ran, null is kept, and the next generation has no previous positions.
    m_keptClones = m_generated[kClones];
    m_generated[kClones] = nullptr;
    // Vertex normals feed the corner normals, and those feed the tangents, so the three calls
    // cannot be reordered. If one of the later two yields null, drawing falls back or goes
    // without.
    GenerateNormals(m_generated[kVertexNormals], ctx, m_generated[kPositions], m_layout.m_totalVertices,
                    m_layout.m_totalFaces);
    m_generated[kCornerNormals] = GenerateIndexedNormals(ctx, m_generated[kPositions], m_generated[kVertexNormals]);
    // The corner indices are at hand here, so text carries tangents.
    m_generated[kCornerTangents] = GenerateIndexedTangents(ctx, m_generated[kPositions], m_generated[kCornerNormals]);
    return true;
}

// Turns the character records into clones and lets the linked effectors alter them in link order,
// each on the same buffer. False sends RunGenerator to the plain technique; that is the case
// without an active effector, without characters, or when a buffer is not available.
bool TextNode::RunEffectors(RenderContext& ctx, BaseShader& shader)
{
    std::vector<Scenegraph::BaseMoEffectorNode*> effectors;
    for (int32_t i = 0; i < m_effectors.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_effectors.GetNode(i);
        if (!node || !node->m_enabled || !node->IsAKindOf(Scenegraph::BaseMoEffectorNode::m_nodeTypeId) ||
            !Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime))
            continue;
        if (auto* effector = dynamic_cast<Scenegraph::BaseMoEffectorNode*>(node))
            effectors.push_back(effector);
    }
    const auto n = static_cast<uint32_t>(m_layout.m_records.size());
    if (effectors.empty() || n == 0 || !shader.GetTechniqueByName("GenerateClones"))
        return false;
    D3D11::StructuredBuffer* clones = TakeBuffer(RoundUp(n), kCloneSize, true);
    D3D11::StructuredBuffer* count = TakeBuffer(4, 4);
    if (!clones || !count)
    {
        ReturnBuffer(clones);
        ReturnBuffer(count);
        return false;
    }
    m_generated[kClones] = clones;
    // A cached buffer arrives with old contents and an old counter. Without the reset, new clones
    // would be appended behind a count left by an earlier user.
    clones->ClearUAVUint(0);
    clones->ResetCounter();
    shader.SetStructuredBufferParam("RWCLONEBUFFER", clones);
    RunTechnique(shader, ctx, "GenerateClones", Groups(n));
    shader.SetStructuredBufferParam("RWCLONEBUFFER", nullptr);
    // The number of clones is known to the GPU alone. Copying the counter into a buffer lets the
    // indirect arguments be built from it without reading it back to the CPU.
    clones->CopyCountToBuffer(count);
    D3D11::DrawIndirectArgumentBuffer* arguments = m_cloneHelpers.GenerateIndirectDrawArgs(count);
    for (Scenegraph::BaseMoEffectorNode* effector : effectors)
        effector->ApplyToClones(ctx, clones, count, arguments, m_worldMatrix);
    ReturnBuffer(count);
    // Previous positions only come with the clones of a previous generation.
    if (m_keptClones)
        m_generated[kPreviousPositions] = TakeBuffer(RoundUp(m_layout.m_totalVertices), 16);
    shader.SetStructuredBufferParam("CLONEBUFFER", clones);
    // Without previous positions the current clones stand in, so the slot is never empty, and
    // HASPREVIOUSCLONES tells the shader to ignore them.
    shader.SetStructuredBufferParam("PREVIOUSCLONEBUFFER", m_generated[kPreviousPositions] ? m_keptClones : clones);
    shader.SetUIntParam("HASPREVIOUSCLONES", m_generated[kPreviousPositions] ? 1u : 0u);
    return true;
}

void TextNode::PublishGeometry()
{
    // Converts layout units to node space. With a size scale of 1, a right edge at 640 and the
    // margin of 100 units give (640 + 100) / 64 = 11.5625.
    const float s = m_sizeScale / 64.0f;
    const Core::Vector2& lo = m_layout.m_rectMin;
    const Core::Vector2& hi = m_layout.m_rectMax;
    Core::Vector3 minimum(s * (lo.x - 100.0f), s * (lo.y - 100.0f), 0.0f);
    Core::Vector3 maximum(s * (hi.x + 100.0f), s * (hi.y + 100.0f), m_extrudeAmount.GetCurrentValue());
    if (m_circular)
    {
        // Brings the radius into layout units and adds the text's top edge. Radius 2 at size scale
        // 1 with a top of 60 gives 188, so the bounds reach 288 / 64 = 4.5 to each side of the
        // origin, wherever on the circle the letters sit. The lower limit avoids dividing by zero.
        const float u = m_circularRadius / std::max(m_sizeScale, 1e-7f) * 64.0f + hi.y;
        minimum.x = minimum.y = s * (-u - 100.0f);
        maximum.x = maximum.y = s * (u + 100.0f);
    }
    m_bounds = Core::BoundingBox(minimum, maximum);
    m_frontFaceCount = m_layout.m_totalFrontFaces;
    m_extrudedFaceCount = m_layout.m_totalExtrudedFaces;
    m_edgeCount = m_layout.m_totalEdges;

    m_geometry = GeometryBuffers();
    // A local context serves as a map from named roles to the index order of BufferAt, so the
    // published list keeps the same order as the deform context.
    ObjectDeformContext roles;
    roles.m_deformedVertices = m_generated[kPositions];
    roles.m_previousDeformedVertices = m_generated[kPreviousPositions];
    roles.m_vertexNormals = m_generated[kVertexNormals];
    roles.m_uvs[0] = m_generated[kCornerUvs];
    roles.m_vertexUvs = m_generated[kVertexUvs];
    roles.m_wingedEdges = m_generated[kWingedEdges];
    for (int32_t role = 0; role < ObjectDeformContext::kBufferCount; ++role)
        m_geometry.m_vertexBuffers[role] = roles.BufferAt(role);
    m_geometry.m_indexBuffer = m_generated[kCornerIndices];
    m_geometry.m_vertexCount = m_layout.m_totalVertices;
    m_geometry.m_primitiveCount = 3 * m_layout.m_totalFaces;
    m_geometry.m_bounds = m_bounds;
}

// Makes one normal for each face corner, blending across edges up to the smoothing angle. The
// returned buffer is borrowed: the caller stores it among the generated ones, which is how it gets
// back to the cache. Null means that no corner normals are available.
D3D11::StructuredBuffer* TextNode::GenerateIndexedNormals(RenderContext& ctx, D3D11::StructuredBuffer* positions,
                                                          D3D11::StructuredBuffer* vertexNormals)
{
    D3D11::StructuredBuffer* corners = m_generated[kCornerIndices];
    if (!positions || !vertexNormals || !corners || m_layout.m_totalFaces == 0)
        return nullptr;
    // Made on first use. GenerateIndexedTangents reads the same object without creating it, so the
    // normals have to come first.
    if (!m_deformShaders)
        m_deformShaders = std::make_unique<ObjectLayerShaders>();
    BaseShader* shader = m_deformShaders->GetDeformShader();
    if (!shader || !shader->GetTechniqueByName("GenerateIndexedNormals2"))
        return nullptr;
    D3D11::StructuredBuffer* normals = TakeBuffer(corners->m_elementCount, 16);
    if (!normals)
        return nullptr;
    constexpr float kDegrees = 3.14159265358979f / 180.0f;
    // The shader compares cosines, so a larger angle gives a lower threshold: 60 degrees becomes
    // 0.5. The cap at 0.999, about 2.6 degrees, keeps rounding in the dot product from separating
    // equal normals when the angle is zero.
    const float threshold = std::min(std::cos(m_normalSmoothingAngle.GetCurrentValue() * kDegrees), 0.999f);
    // The real corner count, not the rounded buffer size: 100 faces give 300 corners and five
    // groups.
    const uint32_t cornerCount = 3 * m_layout.m_totalFaces;
    shader->SetStructuredBufferParam("VERTEXBUFFER", positions);
    shader->SetStructuredBufferParam("REMAPINDEXBUFFER", corners);
    shader->SetStructuredBufferParam("NORMALBUFFER", vertexNormals);
    shader->SetStructuredBufferParam("RWVERTEXBUFFER", normals);
    shader->SetUIntParam("POINTCOUNT", cornerCount);
    shader->SetFloatParam("SMOOTHINGTHRESHOLD", threshold);
    RunTechnique(*shader, ctx, "GenerateIndexedNormals2", Groups(cornerCount));
    for (const char* semantic : {"VERTEXBUFFER", "REMAPINDEXBUFFER", "NORMALBUFFER", "RWVERTEXBUFFER"})
        shader->SetStructuredBufferParam(semantic, nullptr);
    return normals;
}

// Needs the corner normals, so a failure there also leaves the text without tangents. The result
// is borrowed and stored by the caller in the same way.
D3D11::StructuredBuffer* TextNode::GenerateIndexedTangents(RenderContext& ctx, D3D11::StructuredBuffer* positions,
                                                           D3D11::StructuredBuffer* cornerNormals)
{
    D3D11::StructuredBuffer* corners = m_generated[kCornerIndices];
    D3D11::StructuredBuffer* uvs = m_generated[kCornerUvs];
    BaseShader* shader = m_deformShaders ? m_deformShaders->GetDeformShader() : nullptr;
    if (!positions || !cornerNormals || !corners || !uvs || !shader ||
        !shader->GetTechniqueByName("GenerateIndexedTangents"))
        return nullptr;
    D3D11::StructuredBuffer* tangents = TakeBuffer(corners->m_elementCount, 16);
    if (!tangents)
        return nullptr;
    const uint32_t cornerCount = 3 * m_layout.m_totalFaces;
    shader->SetStructuredBufferParam("VERTEXBUFFER", positions);
    shader->SetStructuredBufferParam("REMAPINDEXBUFFER", corners);
    shader->SetStructuredBufferParam("NORMALBUFFER", cornerNormals);
    shader->SetStructuredBufferParam("UVBUFFER", uvs);
    shader->SetStructuredBufferParam("RWVERTEXBUFFER", tangents);
    shader->SetUIntParam("USEREMAPPEDVERTICES", 0);
    shader->SetUIntParam("POINTCOUNT", cornerCount);
    RunTechnique(*shader, ctx, "GenerateIndexedTangents", Groups(cornerCount));
    for (const char* semantic : {"VERTEXBUFFER", "REMAPINDEXBUFFER", "NORMALBUFFER", "UVBUFFER", "RWVERTEXBUFFER"})
        shader->SetStructuredBufferParam(semantic, nullptr);
    return tangents;
}

// Computes vertex normals in two passes: the first goes over the faces and gathers into the
// accumulation buffer, the second goes over the vertices and writes the result. It serves
// generated and deformed positions alike, since both share the corner indices. When something is
// missing it returns without touching the normals.
void TextNode::GenerateNormals(D3D11::StructuredBuffer* normals, RenderContext& ctx,
                               D3D11::StructuredBuffer* positions, uint32_t vertexCount, uint32_t faceCount)
{
    BaseShader* shader = GetGeneratorShader();
    if (!shader || !normals || !positions || vertexCount == 0)
        return;
    // Four words for each vertex. They have to start at zero, because the first pass adds to
    // whatever is there.
    D3D11::StructuredBuffer* accumulation = TakeBuffer(4 * RoundUp(vertexCount), 4);
    if (!accumulation)
        return;
    accumulation->ClearUAVUint(0);
    shader->SetStructuredBufferParam("POSITIONBUFFER", positions);
    shader->SetStructuredBufferParam("INDEXBUFFER", m_generated[kCornerIndices]);
    shader->SetStructuredBufferParam("RWNORMALACCUMULATIONBUFFER", accumulation);
    RunTechnique(*shader, ctx, "GenerateNormalsPass0", Groups(faceCount));
    shader->SetStructuredBufferParam("RWNORMALBUFFER", normals);
    RunTechnique(*shader, ctx, "GenerateNormalsPass1", Groups(vertexCount));
    for (const char* semantic : {"POSITIONBUFFER", "INDEXBUFFER", "RWNORMALACCUMULATIONBUFFER", "RWNORMALBUFFER"})
        shader->SetStructuredBufferParam(semantic, nullptr);
    // Can go back at once: the GPU context runs commands in order, so a later user of the buffer
    // cannot disturb the two passes already issued.
    ReturnBuffer(accumulation);
}

} // namespace Halvenmark::Fwd
