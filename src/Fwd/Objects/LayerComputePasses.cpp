// The per-frame compute passes of an object layer. Each reads the deform
// context's buffers, falling back to the layer's own, and leaves its result
// in a deform-context slot; per-frame buffers come from the render-target
// cache and go back to it when a later pass replaces them.

#include <algorithm>
#include <cmath>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"
#include "Fwd/Objects/LayerTopology.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kGroupSize = 64;

// Rounds up so that a last, partly filled group still runs: 64 elements take 1 group, 65 take 2
// and 0 take none.
uint32_t GroupsFor(uint32_t count)
{
    return (count + kGroupSize - 1) / kGroupSize;
}

uint32_t ElementsOf(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? buffer->m_elementCount : 0;
}

// A semantic the effect does not declare is passed over, so a pass can set its values without
// asking first.
template <typename T>
void SetValue(BaseShader& shader, const char* semantic, T value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

bool HasTechnique(BaseShader& shader, const char* technique)
{
    return shader.GetTechniqueByName(technique) != nullptr;
}

// Hands a per-frame buffer back to the cache. Buffers the cache does not
// hold (a layer's own, or a deformer's) stay with their owners.
void ReturnToCache(D3D11::StructuredBuffer* buffer)
{
    ObjectDeformerCleanupJob::ReturnToCache(buffer);
}

// Null for a count of 0 as well as for a missing cache. The normal passes lean on this: absent
// positions count as 0 elements, and the pass stops at its test of the output.
D3D11::StructuredBuffer* TakeFromCache(uint32_t count, uint32_t size)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    return cache && count > 0 ? cache->GetStructuredBuffer(count, size, false, false) : nullptr;
}

D3D11::StructuredBuffer* Either(D3D11::StructuredBuffer* slot, D3D11::StructuredBuffer* fallback)
{
    return slot ? slot : fallback;
}

// Returns the slot's buffer to the cache and empties the slot.
void ClearSlot(D3D11::StructuredBuffer*& slot)
{
    ReturnToCache(slot);
    slot = nullptr;
}

// The start of a normal or tangent pass: its technique, reading the
// positions as they are (not remapped) and writing `output`.
void BeginStreamPass(BaseShader& effect, const char* technique, D3D11::StructuredBuffer* positions,
                     D3D11::StructuredBuffer* output)
{
    SelectTechnique(effect, technique);
    SetValue(effect, "USEREMAPPEDVERTICES", 0u);
    SetReadable(effect, "VERTEXBUFFER", positions);
    SetWritable(effect, "RWVERTEXBUFFER", output);
}

// Its end: `threads` threads run, the output is unbound and becomes the
// deform context's `slot`.
void FinishStreamPass(RenderContext& ctx, BaseShader& effect, uint32_t threads, D3D11::StructuredBuffer* output,
                      D3D11::StructuredBuffer*& slot)
{
    effect.Dispatch(ctx, GroupsFor(threads), 1, 1);
    SetWritable(effect, "RWVERTEXBUFFER", nullptr);
    slot = output;
}

} // namespace

// Takes the deform context from level s to s + 1. Each stream that exists is averaged into a new
// cache buffer, then the slots are switched to the results and to the level's own index, edge,
// count and bone weight buffers. The level reached is read from the context, so two levels take
// two calls.
void LayerTopology::Subdivide(const HalvenmarkResource::ObjectLayer& layer, RenderContext& ctx, BaseShader* shader,
                              const LayerStreams& streams)
{
    if (!shader)
        return;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    const int32_t s = deform.m_subdivisionLevel;
    if (s < 0 || s + 1 > kMaxSubdivisionLevels)
        return;
    EnsureSubdivisionLevels(layer, s + 1);
    // The count falls short when the layer has no vertices or its polygons give no adjacency. The
    // context then stays at level s with its slots untouched.
    if (m_subdivisionLevels.GetCount() < s + 1)
        return;
    // Entry 0 is the first subdivision, not the layer itself, so entry s describes level s + 1.
    // The passes that run afterwards at level s read entry s - 1.
    const LayerSubdivisionLevel& level = *m_subdivisionLevels[s];

    D3D11::StructuredBuffer* positions = Either(deform.m_deformedVertices, streams.m_position);
    D3D11::StructuredBuffer* rest = Either(deform.m_undeformedVertices, streams.m_position);
    D3D11::StructuredBuffer* cornerUvs = Either(deform.m_uvs[0], streams.m_cornerUv0);
    D3D11::StructuredBuffer* colours = Either(deform.m_colours, streams.m_colour);
    D3D11::StructuredBuffer* vertexUvs = Either(deform.m_vertexUvs, streams.m_vertexUv);
    // a counts the new level's vertices and b its triangle corners, as the index buffer has one
    // entry a corner. Only the corner texture coordinates are sized by b.
    const uint32_t a = level.m_vertexCount;
    const uint32_t b = ElementsOf(level.m_indexBuffer.Get());

    // A stream is made for the level only when there is one to make it from,
    // so no pass reads a missing buffer.
    D3D11::StructuredBuffer* newPositions = positions ? TakeFromCache(a, 16) : nullptr;
    D3D11::StructuredBuffer* newRest = rest ? TakeFromCache(a, 16) : nullptr;
    D3D11::StructuredBuffer* newCornerUvs = cornerUvs ? TakeFromCache(b, 8) : nullptr;
    D3D11::StructuredBuffer* newColours = colours ? TakeFromCache(a, 4) : nullptr;
    D3D11::StructuredBuffer* newVertexUvs = vertexUvs ? TakeFromCache(a, 8) : nullptr;

    BaseShader& effect = *shader;
    SetReadable(effect, "INPUTVERTEXINDICES", level.m_parentIndexBuffer.Get());
    // An input can be one of the layer's own streams, through the fallbacks above or because
    // SmoothVertices left one in a slot. Those belong to the layer and must not go to the cache.
    auto giveBack = [&](D3D11::StructuredBuffer* input) {
        if (input != streams.m_position && input != streams.m_colour && input != streams.m_vertexUv &&
            input != streams.m_cornerUv0)
            ReturnToCache(input);
    };
    // One averaging pass: the technique reads `input` (and the level's
    // source lists) and writes `output`, one thread an element.
    auto subdivide = [&](const char* technique, const char* inputName, D3D11::StructuredBuffer* input,
                         const char* outputName, D3D11::StructuredBuffer* output, uint32_t count) {
        if (!input || !output || !SelectTechnique(effect, technique))
            return;
        SetReadable(effect, inputName, input);
        SetWritable(effect, outputName, output);
        SetValue(effect, "POINTCOUNT", count);
        effect.Dispatch(ctx, GroupsFor(count), 1, 1);
        SetWritable(effect, outputName, nullptr);
    };
    subdivide("SubdivideVertices", "INPUTVERTEXBUFFER", positions, "RWOUTPUTVERTEXBUFFER", newPositions, a);
    // All outputs were taken before the first input goes back, so the cache cannot hand out as an
    // output a buffer that a pass here still reads. This also covers rest being the same buffer as
    // positions and being read once more below.
    giveBack(positions);
    subdivide("SubdivideVertices", "INPUTVERTEXBUFFER", rest, "RWOUTPUTVERTEXBUFFER", newRest, a);
    // When one buffer served as both it went back above, and a second return would offer it to two
    // users.
    if (rest != positions)
        giveBack(rest);

    // Corner coordinates follow their own source list, one pair a triangle corner, instead of the
    // vertex parents. Two polygons that share a vertex can therefore keep different coordinates
    // there.
    SetReadable(effect, "INPUTVERTEXTRIINDICES", level.m_cornerSourceBuffer.Get());
    subdivide("SubdivideVertices2Indices", "INPUTVERTEXBUFFER2", cornerUvs, "RWOUTPUTVERTEXBUFFER2", newCornerUvs, b);
    giveBack(cornerUvs);
    subdivide("SubdivideVertices2", "INPUTVERTEXBUFFER2", vertexUvs, "RWOUTPUTVERTEXBUFFER2", newVertexUvs, a);
    giveBack(vertexUvs);
    subdivide("SubdivideColours", "INPUTCOLOURBUFFER", colours, "RWOUTPUTCOLOURBUFFER", newColours, a);
    giveBack(colours);

    // The slots change only after every pass has run on the old ones. The streams now come from
    // the cache, while the index, edge, count and bone weight buffers stay owned by the level. The
    // indexed normal and tangent passes take their corner count from the index buffer set here.
    deform.m_subdivisionLevel = s + 1;
    deform.m_extraBuffers[ObjectDeformContext::kWeightMapListSlot] = level.m_weightMapListBuffer.Get();
    deform.m_extraBuffers[ObjectDeformContext::kWeightMapValueSlot] = level.m_weightMapValueBuffer.Get();
    deform.m_deformedVertices = newPositions;
    deform.m_undeformedVertices = newRest;
    deform.m_uvs[0] = newCornerUvs;
    deform.m_vertexUvs = newVertexUvs;
    deform.m_colours = newColours;
    deform.m_indices = level.m_indexBuffer.Get();
    deform.m_wingedEdges = level.m_edgeBuffer.Get();
    deform.m_extraBuffers[ObjectDeformContext::kEdgeCountSlot] = level.m_edgeCountBuffer.Get();
    deform.m_extraBuffers[ObjectDeformContext::kVertexCountSlot] = level.m_vertexCountBuffer.Get();
    deform.m_extraBuffers[ObjectDeformContext::kTriangleCountSlot] = level.m_triangleCountBuffer.Get();
}

// Relaxes the current positions over their neighbours, `amount` times. Each iteration reads the
// result of the one before and writes a fresh buffer, and the last result goes to the deformed
// position slot. Run it after Subdivide to smooth the finer level, since the adjacency is chosen
// by the level the context is at.
void LayerTopology::SmoothVertices(RenderContext& ctx, BaseShader* shader, float amount, const LayerStreams& streams)
{
    if (!shader || !m_smoothingListBuffer || !HasTechnique(*shader, "SmoothVertices"))
        return;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    const int32_t s = deform.m_subdivisionLevel;
    D3D11::StructuredBuffer* lists = m_smoothingListBuffer.Get();
    D3D11::StructuredBuffer* entries = m_smoothingIndexBuffer.Get();
    D3D11::StructuredBuffer* weights = m_subpatchWeightBuffer.Get();
    // Neighbours and weights must belong to the same level as the positions, or their indices
    // would name other vertices. Level 2 reads entry 1; a level that was never built ends the
    // pass.
    if (s > 0)
    {
        if (s > m_subdivisionLevels.GetCount())
            return;
        const LayerSubdivisionLevel& level = *m_subdivisionLevels[s - 1];
        lists = level.m_smoothingListBuffer.Get();
        entries = level.m_smoothingIndexBuffer.Get();
        weights = level.m_subpatchWeightBuffer.Get();
    }
    D3D11::StructuredBuffer* p = Either(deform.m_deformedVertices, streams.m_position);
    const uint32_t a = ElementsOf(p);
    // Every position needs its own list, so fewer lists than positions would send the pass past
    // their end.
    if (!p || !lists || ElementsOf(lists) < a || !weights)
        return;
    BaseShader& effect = *shader;
    SelectTechnique(effect, "SmoothVertices");
    SetReadable(effect, "SMOOTHINGLISTBUFFER", lists);
    SetReadable(effect, "SMOOTHINGINDEXBUFFER", entries);
    SetReadable(effect, "SUBPATCHWEIGHTBUFFER", weights);
    SetValue(effect, "POINTCOUNT", a);
    // A fraction left over runs one more, partial, iteration; no amount
    // (or a negative one) runs none.
    const int32_t iterations = amount > 0.0f ? int32_t(amount) + (amount != std::trunc(amount) ? 1 : 0) : 0;
    for (int32_t i = 0; i < iterations; ++i)
    {
        D3D11::StructuredBuffer* next = TakeFromCache(a, 16);
        // With no buffer to write to, the loop ends early and p keeps the last finished iteration.
        if (!next)
            break;
        // An amount of 2.5 runs three iterations: 2.5, 1.5 and 0.5 are left at their starts, which
        // gives strengths of 1, 1 and 0.5.
        SetValue(effect, "SMOOTHINTERPOLATION", std::min(amount - float(i), 1.0f));
        SetReadable(effect, "VERTEXBUFFER", p);
        SetWritable(effect, "RWVERTEXBUFFER", next);
        effect.Dispatch(ctx, GroupsFor(a), 1, 1);
        SetWritable(effect, "RWVERTEXBUFFER", nullptr);
        // The buffer just read goes back, which keeps at most two in use at a time. The layer's
        // own positions are not the cache's, and the undeformed slot may share this buffer and
        // still needs it.
        if (p != streams.m_position && p != deform.m_undeformedVertices)
            ReturnToCache(p);
        p = next;
    }
    // This is reached with no iteration too. p is then the buffer the pass started from, which may
    // be the layer's own positions, so a buffer in this slot need not have come from the cache.
    deform.m_deformedVertices = p;
}

// Picks the vertex-to-polygon lists of the level the context is at: the layer's own at level 0,
// entry s - 1 above it. Both come back null for a level that was never built, and the smooth
// normal passes then make nothing.
void LayerTopology::NormalAdjacency(const RenderContext& ctx, D3D11::StructuredBuffer*& lists,
                                    D3D11::StructuredBuffer*& entries) const
{
    const int32_t s = ctx.m_objectDeformContext.m_subdivisionLevel;
    lists = m_vertexPolygonListBuffer.Get();
    entries = m_vertexPolygonVertexBuffer.Get();
    if (s <= 0)
        return;
    if (s > m_subdivisionLevels.GetCount())
    {
        lists = entries = nullptr;
        return;
    }
    lists = m_subdivisionLevels[s - 1]->m_vertexPolygonListBuffer.Get();
    entries = m_subdivisionLevels[s - 1]->m_vertexPolygonVertexBuffer.Get();
}

// Pairs the adjacency with the positions of the same level. Deformed positions win over the
// layer's own, so a pass sees what the passes before it did.
LayerTopology::SmoothPassInputs LayerTopology::GatherSmoothPassInputs(const RenderContext& ctx,
                                                                      const LayerStreams& streams) const
{
    SmoothPassInputs inputs{nullptr, nullptr, nullptr};
    NormalAdjacency(ctx, inputs.lists, inputs.entries);
    inputs.positions = Either(ctx.m_objectDeformContext.m_deformedVertices, streams.m_position);
    return inputs;
}

// Makes one normal a vertex from the polygons around it. The old normals go back to the cache
// before the inputs are checked, so a pass that cannot run leaves an empty slot and not normals of
// earlier positions. Run it after the positions are final.
void LayerTopology::GenerateNormals(RenderContext& ctx, BaseShader* shader, const LayerStreams& streams)
{
    if (!shader || !m_vertexPolygonListBuffer)
        return;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    ClearSlot(deform.m_vertexNormals);
    const auto [lists, entries, positions] = GatherSmoothPassInputs(ctx, streams);
    const uint32_t count = ElementsOf(positions);
    // The lists must cover every position, as each thread looks up the list of its own vertex.
    // Missing positions give a count of 0, pass this test and stop at the buffer request.
    if (!HasTechnique(*shader, "GenerateNormals") || !lists || ElementsOf(lists) < count)
        return;
    D3D11::StructuredBuffer* output = TakeFromCache(count, 16);
    if (!output)
        return;
    BaseShader& effect = *shader;
    BeginStreamPass(effect, "GenerateNormals", positions, output);
    SetReadable(effect, "VERTEXPOLYGONLISTBUFFER", lists);
    SetReadable(effect, "VERTEXPOLYGONVERTEXBUFFER", entries);
    SetValue(effect, "POINTCOUNT", count);
    FinishStreamPass(ctx, effect, count, output, deform.m_vertexNormals);
}

// Runs one thread a polygon but holds one normal a vertex, so the two counts differ: a cube of 6
// quads on 8 vertices asks for 6 threads and an output of 8 elements. It fills the same slot as
// GenerateNormals, so whichever runs last decides.
void LayerTopology::GenerateFlatNormals(RenderContext& ctx, BaseShader* shader, const LayerStreams& streams)
{
    if (!shader || !m_vertexPolygonListBuffer)
        return;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    ClearSlot(deform.m_vertexNormals);
    // Polygons exist only at the layer's own level; finer levels draw
    // triangles whose flat normals the indexed pass gives.
    if (deform.m_subdivisionLevel != 0 || !m_polygonListBuffer || !HasTechnique(*shader, "GenerateFlatNormals"))
        return;
    D3D11::StructuredBuffer* positions = Either(deform.m_deformedVertices, streams.m_position);
    const uint32_t vertices = ElementsOf(positions);
    const uint32_t polygons = ElementsOf(m_polygonListBuffer.Get());
    D3D11::StructuredBuffer* output = TakeFromCache(vertices, 16);
    if (!output)
        return;
    BaseShader& effect = *shader;
    BeginStreamPass(effect, "GenerateFlatNormals", positions, output);
    SetReadable(effect, "POLYGONLISTBUFFER", m_polygonListBuffer.Get());
    SetReadable(effect, "POLYGONINDEXBUFFER", m_polygonIndexBuffer.Get());
    SetReadable(effect, "DESTPOLYGONINDEXBUFFER", m_polygonIndexBuffer.Get());
    // The count here is that of the polygons, as they are what the threads go over; the other
    // stream passes give their output's size.
    SetValue(effect, "POINTCOUNT", polygons);
    FinishStreamPass(ctx, effect, polygons, output, deform.m_vertexNormals);
}

// Makes one normal a triangle corner, so the corners at one vertex can differ across a hard edge.
// The angle, in degrees, goes to the shader as a cosine. The context must already hold an index
// buffer, as there is no fallback to one of the layer's, and the result has its own slot beside
// the vertex normals.
void LayerTopology::GenerateIndexedNormals(RenderContext& ctx, float angle, BaseShader* shader,
                                           const LayerStreams& streams)
{
    if (!shader || !m_vertexPolygonListBuffer)
        return;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    ClearSlot(deform.m_normals);
    const auto [lists, entries, positions] = GatherSmoothPassInputs(ctx, streams);
    D3D11::StructuredBuffer* indices = deform.m_indices;
    const uint32_t count = ElementsOf(indices);
    if (!HasTechnique(*shader, "GenerateIndexedNormals") || !indices || !positions || !lists)
        return;
    D3D11::StructuredBuffer* output = TakeFromCache(count, 16);
    if (!output)
        return;
    BaseShader& effect = *shader;
    BeginStreamPass(effect, "GenerateIndexedNormals", positions, output);
    SetReadable(effect, "VERTEXPOLYGONLISTBUFFER", lists);
    SetReadable(effect, "VERTEXPOLYGONVERTEXBUFFER", entries);
    SetValue(effect, "POINTCOUNT", count);
    SetValue(effect, "SMOOTHINGTHRESHOLD", SmoothingThreshold(angle));
    SetReadable(effect, "REMAPINDEXBUFFER", indices);
    FinishStreamPass(ctx, effect, count, output, deform.m_normals);
}

// Makes one tangent a triangle corner, in the order of the index buffer. It has to follow
// GenerateIndexedNormals at the same level: normals or coordinates left from a coarser level have
// fewer elements than there are corners, and the pass then makes nothing. New normals call for new
// tangents.
void LayerTopology::GenerateIndexedTangents(RenderContext& ctx, BaseShader* shader, const LayerStreams& streams)
{
    if (!shader || !m_vertexPolygonListBuffer)
        return;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    ClearSlot(deform.m_tangents);
    const auto [lists, entries, positions] = GatherSmoothPassInputs(ctx, streams);
    D3D11::StructuredBuffer* indices = deform.m_indices;
    const uint32_t count = ElementsOf(indices);
    // Tangents follow the corner normals and texture coordinates; without
    // them there is nothing to build a frame from.
    if (!HasTechnique(*shader, "GenerateIndexedTangents") || !indices || !positions || !deform.m_normals ||
        !deform.m_uvs[0] || ElementsOf(deform.m_normals) < count || ElementsOf(deform.m_uvs[0]) < count)
        return;
    D3D11::StructuredBuffer* output = TakeFromCache(count, 16);
    if (!output)
        return;
    BaseShader& effect = *shader;
    BeginStreamPass(effect, "GenerateIndexedTangents", positions, output);
    SetReadable(effect, "NORMALBUFFER", deform.m_normals);
    SetReadable(effect, "UVBUFFER", deform.m_uvs[0]);
    SetReadable(effect, "VERTEXPOLYGONLISTBUFFER", lists);
    SetReadable(effect, "VERTEXPOLYGONVERTEXBUFFER", entries);
    SetValue(effect, "POINTCOUNT", count);
    SetReadable(effect, "REMAPINDEXBUFFER", indices);
    FinishStreamPass(ctx, effect, count, output, deform.m_tangents);
}

// The cosine of an angle in degrees: 60 gives 0.5 and 90 about 0. Angles under about 2.6 degrees
// all give 0.999, because the dot product of two rounded unit normals can miss 1 even when they
// are parallel.
float LayerTopology::SmoothingThreshold(float angle)
{
    constexpr double kPi = 3.14159265358979323846;
    const float threshold = static_cast<float>(std::cos(double(angle) * kPi / 180.0));
    return threshold < 0.999f ? threshold : 0.999f;
}

} // namespace Halvenmark::Fwd
