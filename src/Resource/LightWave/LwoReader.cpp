/*
 * Parses an LWO2 object, from bytes that a file callback supplies, into linked records of layers,
 * points, polygons, vertex maps, tags and surfaces. LoadLWO2Object fetches the bytes, ReadObject
 * checks the header, and WalkChunks hands each chunk to its reader. Once everything is read, each
 * layer is finished: normals, surfaces and the references from points and corners are derived. A
 * ReadContext carries the current layer and the first failure, which ends the read. Polygons,
 * polygon tags and corner maps refer to the latest chunk of points, polygons or tags through the
 * list offsets, so chunk order matters.
 */
#include "Resource/LightWave/LwoReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base/LogMessage.h"
#include "Resource/LightWave/LWLibAllocator.h"
#include "Resource/LightWave/LwoInput.h"

namespace Halvenmark::HalvenmarkResource {

// Supplies and releases the file's bytes. While it is null every load fails.
LWFileCallbackFunction LWFileCallback = nullptr;

namespace {

constexpr uint32_t kIdForm = LwoId('F', 'O', 'R', 'M');
constexpr uint32_t kIdLwo2 = LwoId('L', 'W', 'O', '2');
constexpr uint32_t kIdLayer = LwoId('L', 'A', 'Y', 'R');
constexpr uint32_t kIdPoints = LwoId('P', 'N', 'T', 'S');
constexpr uint32_t kIdPolygons = LwoId('P', 'O', 'L', 'S');
constexpr uint32_t kIdPolygonTags = LwoId('P', 'T', 'A', 'G');
constexpr uint32_t kIdTags = LwoId('T', 'A', 'G', 'S');
constexpr uint32_t kIdVertexMap = LwoId('V', 'M', 'A', 'P');
constexpr uint32_t kIdCornerMap = LwoId('V', 'M', 'A', 'D');
constexpr uint32_t kIdBoundingBox = LwoId('B', 'B', 'O', 'X');
constexpr uint32_t kIdSurface = LwoId('S', 'U', 'R', 'F');
constexpr uint32_t kIdEnvelope = LwoId('E', 'N', 'V', 'L');
constexpr uint32_t kIdClip = LwoId('C', 'L', 'I', 'P');
constexpr uint32_t kIdPart = LwoId('P', 'A', 'R', 'T');
constexpr uint32_t kIdSmoothingGroup = LwoId('S', 'M', 'G', 'P');

// A polygon's first word holds 6 flag bits above a 10-bit vertex count: 0x0403 is 3 vertices with
// flags 0x0400, so a polygon has 1023 vertices at most.
constexpr uint32_t kVertexCountMask = 0x03FF;
constexpr uint32_t kPolygonFlagMask = 0xFC00;
constexpr uint64_t kFormHeaderBytes = 12;
constexpr uint64_t kChunkHeaderBytes = 8;

// The state of one read: the input, the object and its current layer, and
// the first fault found (the read stops there).
struct ReadContext
{
    ReadContext(LwoInput& in, LwoObject& read) : input(in), object(read) {}

    LwoInput& input;
    LwoObject& object;
    // Set by ReadObject before any chunk is read, so the chunk readers use it without a test.
    LwoLayer* layer = nullptr;
    bool layerSeen = false;
    // Set once a polygon tag of a kind that names tags was read: such tags
    // need a tag list to name.
    bool namedTags = false;
    std::string failure;
    // The surface of each tag, found once for all layers (null: not yet),
    // and the surfaces by name (the last of a name wins).
    std::vector<LwoSurface*> tagSurfaces;
    // The keys view the surfaces' own name texts, so these texts must stay in place while the map
    // is used.
    std::unordered_map<std::string_view, LwoSurface*> surfacesByName;
    bool surfacesIndexed = false;

    // Keeps the first message, and gives false so that a caller can return it directly.
    bool Fail(const std::string& message)
    {
        if (failure.empty())
            failure = message;
        return false;
    }
    bool Failed() const { return !failure.empty(); }
};

// Room for `needed` records in an array holding `count` of `capacity`. The
// scope frees nothing, so the array grows geometrically: copying it whole
// for every chunk would make a file of many small chunks take memory in the
// square of its size. The new room is zeroed; `moved` tells whether the
// records changed address.
template <typename T>
bool Reserve(T*& array, int32_t count, int32_t& capacity, int32_t needed, bool& moved)
{
    moved = false;
    if (needed <= capacity && array)
        return true;
    // With capacity 100, a need for 101 records gives 200 and a need for 500 gives 500. The cap
    // keeps the doubling within the int32_t counts.
    const int64_t doubled = std::min<int64_t>(int64_t(capacity) * 2, INT32_MAX);
    const int64_t grown = std::max<int64_t>(needed, doubled);
    T* fresh = LwoNew<T>(static_cast<size_t>(grown));
    if (!fresh)
        return false;
    // Records are moved as raw bytes, so T must be trivially copyable. Pointers into the old array
    // go on naming the old copy, which is why ReadPolygons mends them.
    if (array && count > 0)
        std::memcpy(fresh, array, sizeof(T) * static_cast<size_t>(count));
    array = fresh;
    capacity = static_cast<int32_t>(grown);
    moved = true;
    return true;
}

// ---- Chunks -------------------------------------------------------------------

void ReadLayer(ReadContext& context, uint64_t end)
{
    LwoInput& input = context.input;
    // A file without LAYR still needs a layer for its points, so ReadObject makes one beforehand.
    // The first LAYR only fills it; each later one appends a fresh, zeroed layer whose point and
    // polygon numbering starts again at 0.
    if (context.layerSeen)
    {
        LwoLayer* layer = LwoNew<LwoLayer>();
        if (!layer)
        {
            context.Fail("out of memory for a layer");
            return;
        }
        LwoAppend(context.object.layers, context.object.lastLayer, layer);
        context.layer = layer;
    }
    context.layerSeen = true;
    ++context.object.layerCount;
    LwoLayer& layer = *context.layer;
    layer.number = static_cast<int32_t>(input.U2());
    layer.flags = static_cast<int32_t>(input.U2());
    for (float& p : layer.pivot)
        p = input.F4();
    layer.name = input.S0();
    // The parent is optional: a chunk that ends after the name has none, and a stored 0xFFFF
    // becomes -1 through the signed cast.
    layer.parent = input.GetPosition() < end ? static_cast<int16_t>(input.U2()) : -1;
}

// Adds the chunk's points to the layer's list. Each is three floats, so 30 bytes give 2 points and
// the last 6 bytes are passed over.
void ReadPoints(ReadContext& context, uint64_t start, uint64_t end, uint32_t declaredSize)
{
    if (declaredSize == 1)
        return;
    LwoPointList& list = context.layer->points;
    // The count comes from the bytes the chunk really has, not its header.
    const uint64_t added = (end - start) / 12;
    // The polygons that follow index this chunk's points, even when it has
    // none.
    list.offset = list.count;
    if (added == 0)
        return;
    if (added + static_cast<uint64_t>(list.count) > INT32_MAX)
    {
        context.Fail("too many points");
        return;
    }
    const int32_t total = list.count + static_cast<int32_t>(added);
    bool moved = false;
    if (!Reserve(list.points, list.count, list.capacity, total, moved))
    {
        context.Fail("out of memory for points");
        return;
    }
    for (int32_t i = list.count; i < total; ++i)
        for (float& c : list.points[i].position)
            c = context.input.F4();
    list.count = total;
}

// The vertex count of the polygon at the position, its indices skipped;
// false when they run past the chunk.
bool SkipPolygon(LwoInput& input, uint64_t end, uint32_t& vertexCount)
{
    if (end - input.GetPosition() < 2)
        return false;
    vertexCount = input.U2() & kVertexCountMask;
    for (uint32_t k = 0; k < vertexCount; ++k)
    {
        if (!input.HasVX(end))
            return false;
        input.VX();
    }
    return true;
}

// Works in two passes: the first measures every polygon and proves that its indices lie within the
// chunk, the second seeks back and fills the records. The arrays can then be sized once, and the
// second pass needs no bounds test on the input.
void ReadPolygons(ReadContext& context, uint64_t end)
{
    LwoInput& input = context.input;
    LwoLayer& layer = *context.layer;
    LwoPolygonList& list = layer.polygons;
    list.type = input.U4();
    const uint64_t first = input.GetPosition();

    uint64_t polygonCount = 0;
    uint64_t vertexCount = 0;
    while (input.GetPosition() < end)
    {
        uint32_t n = 0;
        if (!SkipPolygon(input, end, n))
        {
            context.Fail("a polygon runs past its chunk");
            return;
        }
        ++polygonCount;
        vertexCount += n;
    }
    if (polygonCount == 0 || vertexCount == 0)
        return;
    if (polygonCount + static_cast<uint64_t>(list.count) > INT32_MAX ||
        vertexCount + static_cast<uint64_t>(list.vertexCount) > INT32_MAX)
    {
        context.Fail("too many polygons");
        return;
    }

    const int32_t polygonTotal = list.count + static_cast<int32_t>(polygonCount);
    const int32_t vertexTotal = list.vertexCount + static_cast<int32_t>(vertexCount);
    bool polygonsMoved = false;
    bool verticesMoved = false;
    LwoPolygonBlock* block = LwoNew<LwoPolygonBlock>();
    if (!block || !Reserve(list.polygons, list.count, list.polygonCapacity, polygonTotal, polygonsMoved) ||
        !Reserve(list.vertices, list.vertexCount, list.vertexCapacity, vertexTotal, verticesMoved))
    {
        context.Fail("out of memory for polygons");
        return;
    }
    LwoPolygon* const polygons = list.polygons;
    LwoPolygonVertex* const vertices = list.vertices;
    // The polygons read before keep their vertices in the grown array.
    if (verticesMoved)
        for (int32_t p = 0; p < list.count; ++p)
            polygons[p].vertices = vertices + polygons[p].firstVertex;
    // The polygon tags and corner maps that follow count polygons from here: with 10 polygons read
    // before, their polygon 0 is polygon 10.
    list.offset = list.count;
    list.vertexOffset = list.vertexCount;
    block->firstPolygon = list.count;
    block->type = list.type;
    block->polygonCount = static_cast<int32_t>(polygonCount);
    block->vertexCount = static_cast<int32_t>(vertexCount);
    block->firstVertex = list.vertexCount;
    block->next = list.blocks;
    list.blocks = block;

    input.Seek(first);
    int32_t nextVertex = list.vertexCount;
    for (int32_t p = list.count; p < polygonTotal; ++p)
    {
        LwoPolygon& polygon = polygons[p];
        const uint32_t word = input.U2();
        polygon.flags = word & kPolygonFlagMask;
        polygon.type = list.type;
        polygon.vertexCount = static_cast<int32_t>(word & kVertexCountMask);
        // firstVertex is kept beside the pointer so that the pointer can be rebuilt if a later
        // chunk moves the vertex array.
        polygon.firstVertex = nextVertex;
        polygon.vertices = vertices + nextVertex;
        for (int32_t k = 0; k < polygon.vertexCount; ++k)
        {
            // Indices are relative to the latest PNTS chunk: with an offset of 8, a stored 3 is
            // point 11. The 64-bit sum cannot wrap, and the test below lets the finishing steps
            // index points unchecked.
            const uint64_t index = static_cast<uint64_t>(input.VX()) + static_cast<uint64_t>(layer.points.offset);
            if (index >= static_cast<uint64_t>(layer.points.count))
            {
                context.Fail("polygon " + std::to_string(p) + " names point " + std::to_string(index) +
                             " of " + std::to_string(layer.points.count));
                return;
            }
            polygon.vertices[k].index = static_cast<int32_t>(index);
        }
        nextVertex += polygon.vertexCount;
    }
    // Raised only once every polygon is filled, since the steps above use the old counts as their
    // starting places.
    list.count = polygonTotal;
    list.vertexCount = vertexTotal;
}

// Gives polygons their surface, part or smoothing group. Pairs of other kinds are left unread;
// WalkChunks moves on to the next chunk.
void ReadPolygonTags(ReadContext& context, uint64_t end)
{
    LwoInput& input = context.input;
    LwoPolygonList& list = context.layer->polygons;
    const uint32_t type = input.U4();
    if (type != kIdSurface && type != kIdPart && type != kIdSmoothingGroup)
        return;
    while (input.GetPosition() < end)
    {
        const uint64_t polygon = static_cast<uint64_t>(input.VX()) + static_cast<uint64_t>(list.offset);
        const int32_t tag = static_cast<int32_t>(input.U2());
        // A pair cut by the chunk's end is no pair.
        if (input.GetPosition() > end)
            return;
        if (polygon >= static_cast<uint64_t>(list.count))
        {
            context.Fail("a polygon tag names polygon " + std::to_string(polygon) + " of " +
                         std::to_string(list.count));
            return;
        }
        LwoPolygon& target = list.polygons[polygon];
        context.namedTags = context.namedTags || type != kIdSmoothingGroup;
        // Surface and part values index the latest TAGS chunk, so the tag offset makes them places
        // in the whole list: with 5 earlier tags, a stored 2 is tag 7. They are checked not here
        // but in FinishPolygonSurfaces, when the list is complete. A smoothing group is a plain
        // number and takes no offset.
        if (type == kIdSurface)
            target.surfaceTag = tag + context.object.tags.offset;
        else if (type == kIdPart)
            target.part = tag + context.object.tags.offset;
        else
            target.smoothingGroup = tag;
    }
}

void ReadTags(ReadContext& context, uint64_t end)
{
    LwoInput& input = context.input;
    LwoTagList& tags = context.object.tags;
    // Each text takes two bytes at least, which bounds the count.
    const uint64_t most = (end - input.GetPosition() + 1) / 2;
    // The half is rounded up for a last text cut to one byte: 5 bytes may hold 3 texts.
    if (most + static_cast<uint64_t>(tags.count) > INT32_MAX)
    {
        context.Fail("too many tags");
        return;
    }
    bool moved = false;
    if (!Reserve(tags.tags, tags.count, tags.capacity, tags.count + static_cast<int32_t>(most), moved))
    {
        context.Fail("out of memory for tags");
        return;
    }
    tags.offset = tags.count;
    int32_t count = tags.count;
    // S0 gives null when memory runs out, and TagSurface allows for such a tag.
    while (input.GetPosition() < end)
        tags.tags[count++] = input.S0();
    tags.count = count;
}

// Reads a VMAP or, with perPolygon, a VMAD, whose entries also name a polygon. An entry is one or
// two variable-length indices and then `dimension` floats, so its size is found only by reading:
// with dimension 2 and short indices it takes 10 bytes, or 12 with a polygon. The first pass
// therefore counts and bounds the entries, and the second stores them.
void ReadVertexMap(ReadContext& context, uint64_t end, bool perPolygon)
{
    LwoInput& input = context.input;
    LwoLayer& layer = *context.layer;
    LwoVertexMap* map = LwoNew<LwoVertexMap>();
    if (!map)
    {
        context.Fail("out of memory for a vertex map");
        return;
    }
    map->type = input.U4();
    map->dimension = static_cast<int32_t>(input.U2());
    map->name = input.S0();
    map->perPolygon = perPolygon ? 1 : 0;
    const uint64_t first = input.GetPosition();

    uint64_t count = 0;
    while (input.GetPosition() < end)
    {
        bool whole = input.HasVX(end);
        input.VX();
        if (perPolygon)
        {
            whole = whole && input.HasVX(end);
            input.VX();
        }
        const uint64_t valueEnd = input.End(input.GetPosition(), 4 * static_cast<uint64_t>(map->dimension));
        // End clamps to the input's size, so the last comparison catches values cut off by the end
        // of the data.
        if (!whole || valueEnd > end || valueEnd - input.GetPosition() < 4 * static_cast<uint64_t>(map->dimension))
        {
            context.Fail("a vertex map entry of \"" + std::string(map->name ? map->name : "") +
                         "\" runs past its chunk");
            return;
        }
        input.Seek(valueEnd);
        ++count;
    }
    if (count > INT32_MAX)
    {
        context.Fail("too many vertex map entries");
        return;
    }
    map->entryCount = static_cast<int32_t>(count);
    map->points = LwoNew<int32_t>(count);
    map->polygons = perPolygon ? LwoNew<int32_t>(count) : nullptr;
    map->values = LwoNew<float>(count * static_cast<uint64_t>(map->dimension));
    // Null is a failure only where something was to be stored: a map may have no entries, and one
    // of dimension 0 has no values.
    if (count > 0 && (!map->points || (perPolygon && !map->polygons) || (map->dimension > 0 && !map->values)))
    {
        context.Fail("out of memory for a vertex map");
        return;
    }

    input.Seek(first);
    for (uint64_t e = 0; e < count; ++e)
    {
        const uint32_t point = input.VX();
        if (point >= static_cast<uint32_t>(layer.points.count))
        {
            context.Fail("vertex map \"" + std::string(map->name ? map->name : "") + "\" names point " +
                         std::to_string(point) + " of " + std::to_string(layer.points.count));
            return;
        }
        map->points[e] = static_cast<int32_t>(point);
        if (perPolygon)
        {
            // Relative to the latest POLS chunk, like the polygon tags.
            const uint64_t polygon = static_cast<uint64_t>(input.VX()) + static_cast<uint64_t>(layer.polygons.offset);
            if (polygon >= static_cast<uint64_t>(layer.polygons.count))
            {
                context.Fail("vertex map \"" + std::string(map->name ? map->name : "") + "\" names polygon " +
                             std::to_string(polygon) + " of " + std::to_string(layer.polygons.count));
                return;
            }
            map->polygons[e] = static_cast<int32_t>(polygon);
        }
        float* values = map->values + e * static_cast<uint64_t>(map->dimension);
        for (int32_t d = 0; d < map->dimension; ++d)
            values[d] = input.F4();
    }
    LwoAppend(layer.vertexMaps, layer.lastVertexMap, map);
    ++layer.vertexMapCount;
}

void ReadBoundingBox(ReadContext& context, uint64_t end)
{
    // Six floats. A shorter chunk leaves the box as it was; if that is all zero, FinishBoundingBox
    // measures it from the points.
    if (end - context.input.GetPosition() < 24)
        return;
    for (float& value : context.layer->boundingBox)
        value = context.input.F4();
}

// Sends a chunk to its reader. The readers need not stop exactly at `end`, since WalkChunks seeks
// there afterwards, and that also skips unknown chunks.
void ReadChunk(ReadContext& context, uint32_t id, uint32_t declaredSize, uint64_t start, uint64_t end)
{
    switch (id)
    {
    case kIdLayer:
        ReadLayer(context, end);
        break;
    case kIdPoints:
        ReadPoints(context, start, end, declaredSize);
        break;
    case kIdPolygons:
        ReadPolygons(context, end);
        break;
    case kIdPolygonTags:
        ReadPolygonTags(context, end);
        break;
    case kIdTags:
        ReadTags(context, end);
        break;
    case kIdVertexMap:
    case kIdCornerMap:
        ReadVertexMap(context, end, id == kIdCornerMap);
        break;
    case kIdBoundingBox:
        ReadBoundingBox(context, end);
        break;
    case kIdSurface:
        ReadLwoSurface(context.input, end, context.object);
        break;
    case kIdEnvelope:
        ReadLwoEnvelope(context.input, end, context.object);
        break;
    case kIdClip:
        ReadLwoClip(context.input, end, context.object);
        break;
    default:
        break;
    }
}

// ---- Finishing a layer -----------------------------------------------------------

void FinishBoundingBox(LwoLayer& layer)
{
    if (layer.points.count == 0)
        return;
    // A box of six zeros counts as not given; a single other value keeps the file's box as it is.
    for (const float value : layer.boundingBox)
        if (value != 0.0f)
            return;
    // The box starts inside out, so that the first coordinates within 1e20 replace both ends.
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        layer.boundingBox[axis] = 1e20f;
        layer.boundingBox[axis + 3] = -1e20f;
    }
    for (int32_t i = 0; i < layer.points.count; ++i)
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            const float c = layer.points.points[i].position[axis];
            layer.boundingBox[axis] = std::min(layer.boundingBox[axis], c);
            layer.boundingBox[axis + 3] = std::max(layer.boundingBox[axis + 3], c);
        }
}

void Normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of becoming NaN.
    if (length > 0.0f)
        for (int32_t i = 0; i < 3; ++i)
            v[i] /= length;
}

// Takes the normal from the edges that leave the first corner towards the second and the last. For
// corners (0,0,0), (1,0,0), (0,1,0) the edges are (1,0,0) and (0,1,0) and the normal is (0,0,1).
// Polygons of one or two corners, and those whose two edges are parallel, keep a zero normal.
void FinishPolygonNormals(LwoLayer& layer)
{
    for (int32_t p = 0; p < layer.polygons.count; ++p)
    {
        LwoPolygon& polygon = layer.polygons.polygons[p];
        if (polygon.vertexCount <= 2)
            continue;
        const float* p0 = layer.points.points[polygon.vertices[0].index].position;
        const float* p1 = layer.points.points[polygon.vertices[1].index].position;
        const float* pn = layer.points.points[polygon.vertices[polygon.vertexCount - 1].index].position;
        const float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float b[3] = {pn[0] - p0[0], pn[1] - p0[1], pn[2] - p0[2]};
        polygon.normal[0] = a[1] * b[2] - a[2] * b[1];
        polygon.normal[1] = a[2] * b[0] - a[0] * b[2];
        polygon.normal[2] = a[0] * b[1] - a[1] * b[0];
        Normalise(polygon.normal);
    }
}

// Lists for each point the polygons that use it, all in one block of memory. It counts per point,
// turns the counts into start places, then fills. Triangles 0 1 2 and 2 1 3 give counts 1 2 2 1
// and starts 0 1 3 5, and point 1 lists polygons 0 and 1. A polygon that names a point twice is
// listed there twice.
bool FinishPointPolygons(LwoLayer& layer)
{
    LwoPointList& points = layer.points;
    const LwoPolygonList& polygons = layer.polygons;
    int32_t* storage = LwoNew<int32_t>(static_cast<size_t>(polygons.vertexCount));
    if (polygons.vertexCount > 0 && !storage)
        return false;
    for (int32_t v = 0; v < polygons.vertexCount; ++v)
        ++points.points[polygons.vertices[v].index].polygonCount;
    int32_t next = 0;
    for (int32_t i = 0; i < points.count; ++i)
    {
        points.points[i].polygons = storage + next;
        next += points.points[i].polygonCount;
        // The count starts again as the fill position, and ends at its old value.
        points.points[i].polygonCount = 0;
    }
    for (int32_t p = 0; p < polygons.count; ++p)
    {
        const LwoPolygon& polygon = polygons.polygons[p];
        for (int32_t k = 0; k < polygon.vertexCount; ++k)
        {
            LwoPoint& point = points.points[polygon.vertices[k].index];
            point.polygons[point.polygonCount++] = p;
        }
    }
    return true;
}

// The surface that a tag names: the last of that name in the list, or a
// default surface made for the tag. Each tag is looked up once, so a file of
// many surfaces and polygons resolves in time linear in both.
LwoSurface* TagSurface(ReadContext& context, int32_t tag)
{
    LwoObject& object = context.object;
    // Both tables are built at the first call, after all chunks are read, so the tag count is
    // final and every surface read from the file is in the list.
    if (!context.surfacesIndexed)
    {
        context.surfacesIndexed = true;
        context.tagSurfaces.assign(static_cast<size_t>(object.tags.count), nullptr);
        for (LwoSurface* surface = object.surfaces; surface; surface = surface->next)
            if (surface->name)
                context.surfacesByName[surface->name] = surface;
    }
    // The caller must have checked the tag against the list. The reference stays valid because
    // tagSurfaces is not resized again.
    LwoSurface*& resolved = context.tagSurfaces[static_cast<size_t>(tag)];
    if (resolved)
        return resolved;
    const char* name = object.tags.tags[tag];
    if (name)
    {
        const auto found = context.surfacesByName.find(name);
        if (found != context.surfacesByName.end())
            return resolved = found->second;
    }
    LwoSurface* surface = NewDefaultLwoSurface(name);
    if (!surface)
        return nullptr;
    LwoAppend(object.surfaces, object.lastSurface, surface);
    ++object.surfaceCount;
    // Indexed as well, so that a second tag of the same name shares this surface.
    if (surface->name)
        context.surfacesByName[surface->name] = surface;
    return resolved = surface;
}

bool FinishPolygonSurfaces(ReadContext& context, LwoLayer& layer)
{
    LwoObject& object = context.object;
    // Polygons of an object without tags keep a null surface, which FinishVertexNormals takes as
    // flat shading.
    if (object.tags.count == 0)
    {
        if (context.namedTags && layer.polygons.count > 0)
            return context.Fail("polygon tags name tags but the object has none");
        return true;
    }
    for (int32_t p = 0; p < layer.polygons.count; ++p)
    {
        LwoPolygon& polygon = layer.polygons.polygons[p];
        // A polygon without a tag of its own has 0 from the zeroed record and so takes the first
        // tag.
        if (polygon.surfaceTag < 0 || polygon.surfaceTag >= object.tags.count)
            return context.Fail("polygon " + std::to_string(p) + " has surface tag " +
                                std::to_string(polygon.surfaceTag) + " of " + std::to_string(object.tags.count));
        if (polygon.part < 0 || polygon.part >= object.tags.count)
            return context.Fail("polygon " + std::to_string(p) + " has part tag " + std::to_string(polygon.part) +
                                " of " + std::to_string(object.tags.count));
        LwoSurface* surface = TagSurface(context, polygon.surfaceTag);
        if (!surface)
            return context.Fail("out of memory for a surface");
        polygon.surface = surface;
    }
    return true;
}

float Dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Gives each corner its polygon's normal or, where the surface smooths, the normalised sum with
// the normals of the other polygons at the point that share the smoothing group and lie within the
// surface's angle. For normals (0,0,1) and (1,0,0) the angle is 1.571: a limit of 1.6 gives
// (0.707,0,0.707), a limit of 1.5 keeps (0,0,1). The sum goes to the corner and leaves
// polygon.normal alone, since neighbours still read it.
void FinishVertexNormals(LwoLayer& layer)
{
    for (int32_t p = 0; p < layer.polygons.count; ++p)
    {
        LwoPolygon& polygon = layer.polygons.polygons[p];
        const float maxAngle = polygon.surface ? polygon.surface->maxSmoothingAngle : 0.0f;
        for (int32_t k = 0; k < polygon.vertexCount; ++k)
        {
            LwoPolygonVertex& vertex = polygon.vertices[k];
            std::memcpy(vertex.normal, polygon.normal, sizeof(vertex.normal));
            if (!(maxAngle > 0.0f))
                continue;
            const LwoPoint& point = layer.points.points[vertex.index];
            for (int32_t j = 0; j < point.polygonCount; ++j)
            {
                if (point.polygons[j] == p)
                    continue;
                const LwoPolygon& other = layer.polygons.polygons[point.polygons[j]];
                if (other.smoothingGroup != polygon.smoothingGroup)
                    continue;
                // Rounding can push the product of two equal normals past 1, where acos gives NaN
                // and the neighbour would be left out.
                const float angle = std::acos(std::clamp(Dot(polygon.normal, other.normal), -1.0f, 1.0f));
                if (angle <= maxAngle)
                    for (int32_t c = 0; c < 3; ++c)
                        vertex.normal[c] += other.normal[c];
            }
            Normalise(vertex.normal);
        }
    }
}

// Gives each point references to its values in the per-point maps, by the same count, place and
// fill steps as FinishPointPolygons. A point's references follow the order of the maps in the
// chain.
bool FinishPointVertexMaps(LwoLayer& layer)
{
    int64_t total = 0;
    for (LwoVertexMap* map = layer.vertexMaps; map; map = map->next)
        if (!map->perPolygon)
        {
            total += map->entryCount;
            for (int32_t e = 0; e < map->entryCount; ++e)
                ++layer.points.points[map->points[e]].vertexMapCount;
        }
    if (total == 0)
        return true;
    LwoVertexMapRef* storage = LwoNew<LwoVertexMapRef>(static_cast<size_t>(total));
    if (!storage)
        return false;
    int64_t next = 0;
    for (int32_t i = 0; i < layer.points.count; ++i)
    {
        LwoPoint& point = layer.points.points[i];
        point.vertexMaps = storage + next;
        next += point.vertexMapCount;
        point.vertexMapCount = 0;
    }
    for (LwoVertexMap* map = layer.vertexMaps; map; map = map->next)
        if (!map->perPolygon)
            for (int32_t e = 0; e < map->entryCount; ++e)
            {
                LwoPoint& point = layer.points.points[map->points[e]];
                // Stores the entry's number; its values start at e * dimension in the map.
                point.vertexMaps[point.vertexMapCount++] = {map, e};
            }
    return true;
}

// The corner of the entry's polygon at the entry's point, or null.
LwoPolygonVertex* FindCorner(LwoLayer& layer, const LwoVertexMap& map, int32_t entry)
{
    LwoPolygon& polygon = layer.polygons.polygons[map.polygons[entry]];
    // If a polygon names the point twice, the first corner gets the value and the other none.
    for (int32_t k = 0; k < polygon.vertexCount; ++k)
        if (polygon.vertices[k].index == map.points[entry])
            return &polygon.vertices[k];
    return nullptr;
}

// Like FinishPointVertexMaps, but for corners and the maps read from VMAD. An entry whose point is
// not in its polygon has no corner and is passed over, in both passes alike, so the total matches
// what is filled.
bool FinishPolygonVertexMaps(LwoLayer& layer)
{
    int64_t total = 0;
    for (LwoVertexMap* map = layer.vertexMaps; map; map = map->next)
        if (map->perPolygon)
            for (int32_t e = 0; e < map->entryCount; ++e)
                if (LwoPolygonVertex* corner = FindCorner(layer, *map, e))
                {
                    ++corner->vertexMapCount;
                    ++total;
                }
    if (total == 0)
        return true;
    LwoVertexMapRef* storage = LwoNew<LwoVertexMapRef>(static_cast<size_t>(total));
    if (!storage)
        return false;
    int64_t next = 0;
    for (int32_t v = 0; v < layer.polygons.vertexCount; ++v)
    {
        LwoPolygonVertex& corner = layer.polygons.vertices[v];
        corner.vertexMaps = storage + next;
        next += corner.vertexMapCount;
        corner.vertexMapCount = 0;
    }
    for (LwoVertexMap* map = layer.vertexMaps; map; map = map->next)
        if (map->perPolygon)
            for (int32_t e = 0; e < map->entryCount; ++e)
                if (LwoPolygonVertex* corner = FindCorner(layer, *map, e))
                    corner->vertexMaps[corner->vertexMapCount++] = {map, e};
    return true;
}

// The order matters: smoothing needs the polygon normals, the point polygon lists and each
// polygon's surface, so the vertex normals come after all three.
bool FinishLayer(ReadContext& context, LwoLayer& layer)
{
    FinishBoundingBox(layer);
    FinishPolygonNormals(layer);
    if (!FinishPointPolygons(layer))
        return context.Fail("out of memory for point polygon lists");
    if (!FinishPolygonSurfaces(context, layer))
        return false;
    FinishVertexNormals(layer);
    if (!FinishPointVertexMaps(layer) || !FinishPolygonVertexMaps(layer))
        return context.Fail("out of memory for vertex map references");
    return true;
}

// The file's name without folders or extension.
std::string BaseName(const char* name)
{
    std::string base = name ? name : "";
    const size_t slash = base.find_last_of("/\\");
    // The folders go first, so that a dot in a folder name is not taken for the extension:
    // "a.b/ship.v2.lwo" gives "ship.v2".
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos)
        base.erase(dot);
    return base;
}

// Prefixes each surface name with the file's: "Hull" in ship.lwo becomes "ship.Hull". It must run
// once, after all layers are finished, because TagSurface matches tags against the bare names. If
// memory runs out, a surface keeps its bare name.
void NameSurfaces(LwoObject& object)
{
    const std::string base = BaseName(object.fileName);
    for (LwoSurface* surface = object.surfaces; surface; surface = surface->next)
    {
        const std::string full = base + "." + (surface->name ? surface->name : "");
        char* name = static_cast<char*>(LwoAllocate(full.size() + 1));
        if (name)
        {
            std::memcpy(name, full.c_str(), full.size() + 1);
            surface->name = name;
        }
    }
}

char* CopyText(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(LwoAllocate(length + 1));
    if (copy && text)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// Visits the chunks after the form header up to the end of the input; the size stored in that
// header is not used.
bool WalkChunks(ReadContext& context)
{
    LwoInput& input = context.input;
    input.Seek(kFormHeaderBytes);
    while (input.GetPosition() < input.GetSize() && !context.Failed())
    {
        // Fewer than 8 bytes cannot hold a chunk header; such a tail ends the walk without a
        // failure.
        if (input.Remaining() < kChunkHeaderBytes)
            break;
        const uint32_t id = input.U4();
        const uint32_t size = input.U4();
        const uint64_t start = input.GetPosition();
        const uint64_t end = input.End(start, size);
        ReadChunk(context, id, size, start, end);
        input.Seek(end);
    }
    return !context.Failed();
}

bool ReadObject(ReadContext& context)
{
    LwoInput& input = context.input;
    if (input.GetSize() < kFormHeaderBytes)
        return context.Fail("not an LWO2 object");
    const uint32_t form = input.U4();
    input.U4();
    if (form != kIdForm || input.U4() != kIdLwo2)
        return context.Fail("not an LWO2 object");
    context.layer = LwoNew<LwoLayer>();
    if (!context.layer)
        return context.Fail("out of memory for a layer");
    context.object.layers = context.layer;
    context.object.lastLayer = context.layer;
    if (!WalkChunks(context))
        return false;
    if (!context.layerSeen)
        context.object.layerCount = 1;
    // Done only now, as a later chunk could still move the point and polygon arrays or bring more
    // tags and surfaces.
    for (LwoLayer* layer = context.object.layers; layer; layer = layer->next)
        if (!FinishLayer(context, *layer))
            return false;
    NameSurfaces(context.object);
    return true;
}

} // namespace

// Gives true and the object, or false with *object null. The callback is asked for the bytes only
// once `object` is known to be set, so each successful read request is matched by one release.
bool LoadLWO2Object(const char* name, LwoObject** object)
{
    if (object)
        *object = nullptr;
    void* data = nullptr;
    uint64_t size = 0;
    if (!LWFileCallback || !object || !LWFileCallback(name, kLwoReadFile, &data, &size))
        return false;
    LwoInput input(static_cast<const uint8_t*>(data), data ? size : 0);
    LwoObject* record = LwoNew<LwoObject>();
    bool read = false;
    if (record)
    {
        record->fileName = CopyText(name);
        ReadContext context(input, *record);
        read = ReadObject(context);
        if (!read)
            HM_WARNING() << "Error: LightWave object " << (name ? name : "") << " is damaged: " << context.failure;
    }
    // Released whether or not the read worked; `input` must not be used after this.
    LWFileCallback(name, kLwoReleaseFile, &data, &size);
    if (!read)
        return false;
    *object = record;
    return true;
}

void FreeLwoSurface(LwoSurface* surface)
{
    LWLibAllocator::Free(surface);
}

void FreeLwoLayer(LwoLayer* layer)
{
    LWLibAllocator::Free(layer);
}

void FreeLwoObject(LwoObject* object)
{
    if (!object)
        return;
    for (LwoLayer* layer = object->layers; layer; layer = layer->next)
        FreeLwoLayer(layer);
    for (LwoSurface* surface = object->surfaces; surface; surface = surface->next)
        FreeLwoSurface(surface);
    LWLibAllocator::Free(object);
}

} // namespace Halvenmark::HalvenmarkResource
