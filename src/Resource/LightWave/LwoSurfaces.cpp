/*
 * Turns the bytes of one surface, envelope or clip chunk into a record with its defaults set and
 * links that record into the LwoObject. The three Read functions at the end take the leading
 * fields of their chunk and leave the rest to ForEachSubChunk, which calls back for each sub-chunk
 * and is used again for every nested region. Position and limit of the one LwoInput are shared by
 * all helpers, so a helper may stop anywhere in its region: the walk that called it puts both
 * right. Surfaces can also add to the object's clips, because node data may embed them. Ord and
 * time must be read before a record is linked, as they decide its place.
 */
#include <algorithm>
#include <cctype>
#include <cstring>

#include "Resource/LightWave/LwoInput.h"
#include "Resource/LightWave/LwoReader.h"

// The object-wide chunks of a LightWave object: surfaces with their
// textures and shaders, envelopes and image clips. Missing or short
// sub-chunks leave the defaults; nothing here fails a file.

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr uint64_t kSubChunkHeaderBytes = 6;
// The default colour: the float nearest 0.78431, just below 200 / 255.
constexpr float kDefaultSurfaceColour = 0.78431f;
// Clips embedded in node data are numbered from here past the clip count.
constexpr int32_t kNodeClipIndexBase = 10000;

// Calls read(id, end) for every sub-chunk (4-letter id, 16-bit size) from
// the position to `end`, then moves past it; a sub-chunk never reaches
// beyond its region, and no read inside it reaches beyond the sub-chunk.
// The readers take a value only when its sub-chunk holds all its bytes, so
// a short sub-chunk leaves the defaults.
template <typename Read>
void ForEachSubChunk(LwoInput& input, uint64_t end, Read read)
{
    // The first test keeps the unsigned subtraction from wrapping. A tail of fewer than six bytes
    // cannot hold an id and a size, so it ends the walk. A sub-chunk of size zero still moves the
    // position past its header, so the loop cannot stall.
    while (input.GetPosition() < end && end - input.GetPosition() >= kSubChunkHeaderBytes)
    {
        const uint32_t id = input.U4();
        const uint32_t size = input.U2();
        const uint64_t start = input.GetPosition();
        // A declared size is cut to the region: with 20 bytes left, a sub-chunk that claims 50 is
        // handed on as 20. The callback gets this clipped end, so its own length checks see the
        // bytes that are there.
        const uint64_t subEnd = std::min(input.End(start, size), end);
        // Limit hands back the limit that was in force, which Restore needs below. Nested walks
        // therefore narrow the input step by step and widen it again in reverse order.
        const uint64_t whole = input.Limit(subEnd);
        read(id, subEnd);
        input.Restore(whole);
        // The next header is found from the size, not from how much the callback read. This is
        // what lets callbacks return early, ignore unknown ids or leave trailing bytes unread.
        input.Seek(subEnd);
    }
}

// The bytes that a sub-chunk must hold for its values to be taken (texts
// count none: they end with their sub-chunk). A VX counts two.
uint64_t MappingPartBytes(uint32_t id)
{
    switch (id)
    {
    case LwoId('S', 'I', 'Z', 'E'):
    case LwoId('C', 'N', 'T', 'R'):
    case LwoId('R', 'O', 'T', 'A'):
        // Three floats and the shortest envelope index: 3 x 4 + 2 = 14. FALL has a 16-bit type in
        // front of the same vector and so needs 16.
        return 14;
    case LwoId('F', 'A', 'L', 'L'):
        return 16;
    case LwoId('C', 'S', 'Y', 'S'):
        return 2;
    default:
        // Zero means no minimum. Texts, nested regions and unknown ids all pass the check, and the
        // switch that follows it decides what to do with them.
        return 0;
    }
}

uint64_t HeaderPartBytes(uint32_t id)
{
    switch (id)
    {
    case LwoId('C', 'H', 'A', 'N'):
        return 4;
    case LwoId('O', 'P', 'A', 'C'):
        // Type, opacity and envelope index: 2 + 4 + 2. The same sum must be redone here whenever
        // the reads in ReadTextureHeader change, since the table is what keeps a half-read value
        // out of the record.
        return 8;
    case LwoId('E', 'N', 'A', 'B'):
    case LwoId('N', 'E', 'G', 'A'):
    case LwoId('A', 'X', 'I', 'S'):
        return 2;
    default:
        return 0;
    }
}

uint64_t ImageMapPartBytes(uint32_t id)
{
    switch (id)
    {
    case LwoId('P', 'R', 'O', 'J'):
    case LwoId('A', 'X', 'I', 'S'):
    case LwoId('I', 'M', 'A', 'G'):
    case LwoId('P', 'I', 'X', 'B'):
        return 2;
    case LwoId('W', 'R', 'A', 'P'):
        return 4;
    case LwoId('W', 'R', 'P', 'W'):
    case LwoId('W', 'R', 'P', 'H'):
    case LwoId('A', 'A', 'S', 'T'):
    case LwoId('S', 'T', 'C', 'K'):
    case LwoId('T', 'A', 'M', 'P'):
        // Two layouts share this size: a float with an envelope index (4 + 2) for the wrap
        // amounts, STCK and TAMP, and 16-bit flags with a float (2 + 4) for AAST.
        return 6;
    default:
        return 0;
    }
}

uint64_t ProceduralPartBytes(uint32_t id)
{
    switch (id)
    {
    case LwoId('A', 'X', 'I', 'S'):
        return 2;
    case LwoId('V', 'A', 'L', 'U'):
        // Only the first component is required. ReadProceduralPart looks at the real size for the
        // other two.
        return 4;
    default:
        return 0;
    }
}

uint64_t NodeImagePartBytes(uint32_t id)
{
    switch (id)
    {
    case LwoId('I', 'M', 'A', 'P'):
        return 4;
    case LwoId('P', 'R', 'O', 'J'):
    case LwoId('I', 'A', 'X', 'S'):
        return 2;
    default:
        return 0;
    }
}

uint64_t SurfacePartBytes(uint32_t id)
{
    switch (id)
    {
    case LwoId('C', 'O', 'L', 'R'):
        return 14;
    case LwoId('V', 'C', 'O', 'L'):
        // Intensity, envelope index and map type: 4 + 2 + 4. The name that follows is a text and
        // is not counted.
        return 10;
    case LwoId('L', 'U', 'M', 'I'):
    case LwoId('D', 'I', 'F', 'F'):
    case LwoId('S', 'P', 'E', 'C'):
    case LwoId('G', 'L', 'O', 'S'):
    case LwoId('R', 'E', 'F', 'L'):
    case LwoId('T', 'R', 'A', 'N'):
    case LwoId('R', 'I', 'N', 'D'):
    case LwoId('T', 'R', 'N', 'L'):
    case LwoId('B', 'U', 'M', 'P'):
    case LwoId('C', 'L', 'R', 'H'):
    case LwoId('C', 'L', 'R', 'F'):
    case LwoId('A', 'D', 'T', 'R'):
    case LwoId('S', 'H', 'R', 'P'):
    case LwoId('G', 'V', 'A', 'L'):
    case LwoId('A', 'L', 'P', 'H'):
        // A float with an envelope index, except ALPH, which is a 16-bit mode with a float and
        // comes to the same six bytes.
        return 6;
    case LwoId('R', 'S', 'A', 'N'):
    case LwoId('S', 'M', 'A', 'N'):
    case LwoId('A', 'V', 'A', 'L'):
    case LwoId('B', 'L', 'O', 'K'):
        return 4;
    case LwoId('R', 'F', 'O', 'P'):
    case LwoId('R', 'I', 'M', 'G'):
    case LwoId('T', 'R', 'O', 'P'):
    case LwoId('T', 'I', 'M', 'G'):
    case LwoId('S', 'I', 'D', 'E'):
        return 2;
    default:
        // "LINE" takes what it holds.
        return 0;
    }
}

uint64_t EnvelopePartBytes(uint32_t id)
{
    switch (id)
    {
    case LwoId('T', 'Y', 'P', 'E'):
    case LwoId('P', 'R', 'E', ' '):
    case LwoId('P', 'O', 'S', 'T'):
        return 2;
    case LwoId('K', 'E', 'Y', ' '):
        // Time and value, a float each. A shorter KEY makes no key at all, so a SPAN after it goes
        // to the key before.
        return 8;
    case LwoId('S', 'P', 'A', 'N'):
        return 4;
    default:
        return 0;
    }
}

uint64_t ClipPartBytes(uint32_t id)
{
    switch (id)
    {
    case LwoId('T', 'I', 'M', 'E'):
        return 12;
    case LwoId('C', 'O', 'N', 'T'):
    case LwoId('B', 'R', 'I', 'T'):
    case LwoId('S', 'A', 'T', 'R'):
    case LwoId('H', 'U', 'E', ' '):
    case LwoId('G', 'A', 'M', 'M'):
        return 6;
    case LwoId('N', 'E', 'G', 'A'):
        return 2;
    default:
        return 0;
    }
}

// Takes the float first and the envelope index second, the order in which the file stores them. It
// checks no length itself; callers must have asked Holds for six bytes.
LwoEnvelopedValue ReadEnveloped(LwoInput& input)
{
    LwoEnvelopedValue value;
    value.value = input.F4();
    value.envelope = static_cast<int32_t>(input.VX());
    return value;
}

void ReadEnvelopedVector(LwoInput& input, LwoEnvelopedVector& vector)
{
    for (float& v : vector.value)
        v = input.F4();
    vector.envelope = static_cast<int32_t>(input.VX());
}

void ReadSurfaceValue(LwoInput& input, LwoSurfaceValue& value)
{
    value.value = input.F4();
    value.envelope = static_cast<int32_t>(input.VX());
}

// Reads a name, 16-bit flags and then whatever is left before `end` as the plug-in's own data,
// whose length goes to dataSize. Envelope channels and both kinds of clip filter share this
// layout. Null means the record could not be allocated, and callers then link and count nothing.
LwoPlugin* ReadPlugin(LwoInput& input, uint64_t end)
{
    LwoPlugin* plugin = LwoNew<LwoPlugin>();
    if (!plugin)
        return nullptr;
    plugin->name = input.S0();
    plugin->flags = static_cast<int32_t>(input.U2());
    plugin->data = input.Bytes(end, plugin->dataSize);
    return plugin;
}

// A null ord counts as an empty text and so sorts before any other. Textures made from node data
// have no ord, and strcmp must not be given a null pointer.
int32_t CompareOrd(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "");
}

// Inserts before the first record whose ord compares greater.
template <typename T>
void InsertByOrd(T*& head, T* record)
{
    T* before = head;
    T* after = nullptr;
    // Stepping over equal ords puts a new record behind those already there, so equal ones keep
    // file order. With "a" and "c" in the list, "b" stops at "c" and is linked between the two.
    while (before && CompareOrd(before->ord, record->ord) <= 0)
    {
        after = before;
        before = before->next;
    }
    // The record's own links are overwritten, so it must not be in a list already. Inserting it
    // twice would break the chain or make it point at itself.
    record->previous = after;
    record->next = before;
    if (before)
        before->previous = record;
    // Without a predecessor the record becomes the head. The head is passed by reference for this
    // reason, and an empty list takes the same path.
    if (after)
        after->next = record;
    else
        head = record;
}

// ---- Textures ---------------------------------------------------------------------

void ReadTextureMapping(LwoInput& input, uint64_t end, LwoTextureMapping& mapping)
{
    ForEachSubChunk(input, end, [&](uint32_t id, uint64_t subEnd) {
        // Returning here leaves only this sub-chunk; the walk goes on with the next. The same
        // holds for the early returns in the other callbacks.
        if (!input.Holds(subEnd, MappingPartBytes(id)))
            return;
        switch (id)
        {
        case LwoId('S', 'I', 'Z', 'E'):
            ReadEnvelopedVector(input, mapping.size);
            break;
        case LwoId('C', 'N', 'T', 'R'):
            ReadEnvelopedVector(input, mapping.centre);
            break;
        case LwoId('R', 'O', 'T', 'A'):
            ReadEnvelopedVector(input, mapping.rotation);
            break;
        case LwoId('F', 'A', 'L', 'L'):
            mapping.falloffType = static_cast<int32_t>(input.U2());
            ReadEnvelopedVector(input, mapping.falloff);
            break;
        case LwoId('O', 'R', 'E', 'F'):
            mapping.referenceObject = input.S0();
            break;
        case LwoId('C', 'S', 'Y', 'S'):
            mapping.coordinateSystem = static_cast<int32_t>(input.U2());
            break;
        default:
            break;
        }
    });
}

// Sets the values that must not stay zero when the file is silent: full opacity, enabled, and a
// size of 1 on each axis. ReadBlock drops a texture that is not enabled, so without the default a
// header lacking ENAB would lose its texture.
LwoTexture* NewTexture(uint32_t type)
{
    LwoTexture* texture = LwoNew<LwoTexture>();
    if (!texture)
        return nullptr;
    texture->type = type;
    texture->opacity = 1.0f;
    texture->enabled = 1;
    for (float& s : texture->mapping.size.value)
        s = 1.0f;
    return texture;
}

void ReadTextureHeader(LwoInput& input, uint64_t end, LwoTexture& texture)
{
    // The ord stands in front of the header's sub-chunks and has no id of its own, so it has to be
    // read before the walk begins.
    texture.ord = input.S0();
    ForEachSubChunk(input, end, [&](uint32_t id, uint64_t subEnd) {
        if (!input.Holds(subEnd, HeaderPartBytes(id)))
            return;
        switch (id)
        {
        case LwoId('C', 'H', 'A', 'N'):
            texture.channel = input.U4();
            break;
        case LwoId('O', 'P', 'A', 'C'):
            texture.opacityType = static_cast<int32_t>(input.U2());
            texture.opacity = input.F4();
            texture.opacityEnvelope = static_cast<int32_t>(input.VX());
            break;
        case LwoId('E', 'N', 'A', 'B'):
            texture.enabled = static_cast<int32_t>(input.U2());
            break;
        case LwoId('N', 'E', 'G', 'A'):
            texture.negative = static_cast<int32_t>(input.U2());
            break;
        case LwoId('A', 'X', 'I', 'S'):
            texture.headerAxis = static_cast<int32_t>(input.U2());
            break;
        default:
            break;
        }
    });
}

// Handles one sub-chunk of an IMAP texture's body. TMAP goes to the texture's mapping and
// everything else to its imageMap, which is why the whole texture is passed in.
void ReadImageMapPart(LwoInput& input, uint32_t id, uint64_t end, LwoTexture& texture)
{
    LwoImageMap& map = texture.imageMap;
    if (!input.Holds(end, ImageMapPartBytes(id)))
        return;
    switch (id)
    {
    case LwoId('T', 'M', 'A', 'P'):
        ReadTextureMapping(input, end, texture.mapping);
        break;
    case LwoId('P', 'R', 'O', 'J'):
        map.projection = static_cast<int32_t>(input.U2());
        break;
    case LwoId('A', 'X', 'I', 'S'):
        map.axis = static_cast<int32_t>(input.U2());
        break;
    case LwoId('I', 'M', 'A', 'G'):
        // An index of variable length, of which the size table asks for the two-byte form. It
        // names a clip by the clip's index value, not by its place in the list.
        map.image = static_cast<int32_t>(input.VX());
        break;
    case LwoId('W', 'R', 'A', 'P'):
        map.widthWrap = static_cast<int32_t>(input.U2());
        map.heightWrap = static_cast<int32_t>(input.U2());
        break;
    case LwoId('W', 'R', 'P', 'W'):
        map.widthWrapAmount = ReadEnveloped(input);
        break;
    case LwoId('W', 'R', 'P', 'H'):
        map.heightWrapAmount = ReadEnveloped(input);
        break;
    case LwoId('V', 'M', 'A', 'P'):
        map.uvMapName = input.S0();
        break;
    case LwoId('A', 'A', 'S', 'T'):
        map.antialiasingFlags = static_cast<int32_t>(input.U2());
        map.antialiasingStrength = input.F4();
        break;
    case LwoId('P', 'I', 'X', 'B'):
        map.pixelBlending = static_cast<int32_t>(input.U2());
        break;
    case LwoId('S', 'T', 'C', 'K'):
        map.sticky = ReadEnveloped(input);
        break;
    case LwoId('T', 'A', 'M', 'P'):
        map.amplitude = ReadEnveloped(input);
        break;
    default:
        break;
    }
}

void ReadProceduralPart(LwoInput& input, uint32_t id, uint64_t end, LwoTexture& texture)
{
    LwoProcedural& procedural = texture.procedural;
    if (!input.Holds(end, ProceduralPartBytes(id)))
        return;
    switch (id)
    {
    case LwoId('T', 'M', 'A', 'P'):
        ReadTextureMapping(input, end, texture.mapping);
        break;
    case LwoId('A', 'X', 'I', 'S'):
        procedural.axis = static_cast<int32_t>(input.U2());
        break;
    case LwoId('V', 'A', 'L', 'U'):
    {
        // Measured before the first read, because the position moves with each float. Eight bytes
        // give two components and twelve give three; with ten bytes the third keeps its zero.
        const uint64_t size = end - input.GetPosition();
        procedural.value[0] = input.F4();
        if (size > 7)
            procedural.value[1] = input.F4();
        if (size > 11)
            procedural.value[2] = input.F4();
        break;
    }
    case LwoId('F', 'U', 'N', 'C'):
        procedural.name = input.S0();
        // The data is all that follows the name, so the name must be read first to put the
        // position at its start.
        procedural.data = input.Bytes(end, procedural.dataSize);
        break;
    default:
        break;
    }
}

// Reads a texture in two regions: a header with its own 16-bit size, then the body's sub-chunks up
// to `end`. With a header size of 30, the next 30 bytes belong to ReadTextureHeader and the body
// starts right after them, however much of the header was understood.
LwoTexture* ReadTexture(LwoInput& input, uint32_t type, uint64_t end)
{
    LwoTexture* texture = NewTexture(type);
    if (!texture)
        return nullptr;
    const uint32_t headerSize = input.U2();
    // The header cannot claim more than its block. If it claims too much, it takes the rest of the
    // block and the body is empty.
    const uint64_t headerEnd = std::min(input.End(input.GetPosition(), headerSize), end);
    const uint64_t whole = input.Limit(headerEnd);
    ReadTextureHeader(input, headerEnd, *texture);
    // The narrower limit has to be lifted before the body is read, since the body lies beyond the
    // header's end.
    input.Restore(whole);
    input.Seek(headerEnd);
    ForEachSubChunk(input, end, [&](uint32_t id, uint64_t subEnd) {
        // The same id can mean different things by type, so the texture type chooses the reader
        // first. AXIS, for one, sets the image map's axis in one and the procedural's in the
        // other. A gradient keeps only its TMAP.
        if (type == LwoId('I', 'M', 'A', 'P'))
            ReadImageMapPart(input, id, subEnd, *texture);
        else if (type == LwoId('P', 'R', 'O', 'C'))
            ReadProceduralPart(input, id, subEnd, *texture);
        else if (id == LwoId('T', 'M', 'A', 'P'))
            ReadTextureMapping(input, subEnd, texture->mapping);
    });
    return texture;
}

// The surface's texture list of the channel, or null for a channel that
// carries none.
LwoTexture** ChannelList(LwoSurface& surface, uint32_t channel)
{
    switch (channel)
    {
    case LwoId('C', 'O', 'L', 'R'):
        return &surface.colourTextures;
    case LwoId('L', 'U', 'M', 'I'):
        return &surface.luminosity.textures;
    case LwoId('D', 'I', 'F', 'F'):
        return &surface.diffuse.textures;
    case LwoId('S', 'P', 'E', 'C'):
        return &surface.specularity.textures;
    case LwoId('G', 'L', 'O', 'S'):
        return &surface.glossiness.textures;
    case LwoId('R', 'E', 'F', 'L'):
        return &surface.reflection.textures;
    case LwoId('T', 'R', 'A', 'N'):
        return &surface.transparency.textures;
    case LwoId('R', 'I', 'N', 'D'):
        return &surface.refractionIndex.textures;
    case LwoId('T', 'R', 'N', 'L'):
        return &surface.translucency.textures;
    case LwoId('B', 'U', 'M', 'P'):
        return &surface.bump.textures;
    case LwoId('N', 'R', 'M', 'L'):
        return &surface.normalTextures;
    default:
        return nullptr;
    }
}

// Reads a shader block and links it by ord. Unlike textures, shaders are kept and counted whether
// or not they are enabled, so users of the list must look at the flag.
void ReadShader(LwoInput& input, uint64_t end, LwoSurface& surface)
{
    LwoShader* shader = LwoNew<LwoShader>();
    if (!shader)
        return;
    // The header's 16-bit size is read only to step over it. ENAB from the header and FUNC from
    // the body are handled by a single walk, so the border between them is not needed.
    input.U2();
    shader->ord = input.S0();
    ForEachSubChunk(input, end, [&](uint32_t id, uint64_t subEnd) {
        if (id == LwoId('E', 'N', 'A', 'B') && input.Holds(subEnd, 2))
        {
            shader->enabled = static_cast<int32_t>(input.U2());
        }
        else if (id == LwoId('F', 'U', 'N', 'C'))
        {
            shader->name = input.S0();
            shader->data = input.Bytes(subEnd, shader->dataSize);
        }
    });
    InsertByOrd(surface.shaders, shader);
    ++surface.shaderCount;
}

// Sorts one BLOK by the identifier in its first four bytes. Other block types are left unread, and
// the calling walk skips them.
void ReadBlock(LwoInput& input, uint64_t end, LwoSurface& surface)
{
    const uint32_t type = input.U4();
    if (type == LwoId('S', 'H', 'D', 'R'))
    {
        ReadShader(input, end, surface);
        return;
    }
    if (type != LwoId('I', 'M', 'A', 'P') && type != LwoId('P', 'R', 'O', 'C') && type != LwoId('G', 'R', 'A', 'D'))
        return;
    LwoTexture* texture = ReadTexture(input, type, end);
    // The flag is known only after the header is read, so the texture is built in full first. A
    // disabled one is simply not linked and stays with the allocator until its scope ends.
    if (!texture || !texture->enabled)
        return;
    if (LwoTexture** list = ChannelList(surface, texture->channel))
        InsertByOrd(*list, texture);
}

// ---- Node-editor data -------------------------------------------------------------

struct NodeRecord
{
    NodeRecord* next;
    LwoTexture* imageTexture;
    char* serverName;
    char* className;
    char* nodeName;
};

// Declared ahead because node data can embed a clip, while the clip readers stand further down.
void ReadClipBody(LwoInput& input, uint64_t end, LwoClip& clip);

LwoClip* NewClip();

// Node data holds node data to any depth the bytes allow; deeper than this
// is no node a surface needs, and is skipped rather than read on the stack.
constexpr int32_t kMaxNodeDataDepth = 64;

// Fills the node from its tag and from any NDTA nested in it. Every depth writes to the same node,
// so an image part applies no matter how deep it lies, provided an IPIX came earlier in the file.
// Of repeated names the last one stays.
void ReadNodeTag(LwoInput& input, uint64_t end, NodeRecord& node, LwoObject& object, int32_t depth = 0)
{
    ForEachSubChunk(input, end, [&](uint32_t id, uint64_t subEnd) {
        switch (id)
        {
        case LwoId('N', 'R', 'N', 'M'):
            node.className = input.S0();
            return;
        case LwoId('N', 'N', 'M', 'E'):
            node.nodeName = input.S0();
            return;
        case LwoId('N', 'D', 'T', 'A'):
            // The outermost call has depth 0, so calls down to depth 64 are made and an NDTA
            // inside that last one is passed over. Each level costs stack for the call, the walk
            // and its callback.
            if (depth < kMaxNodeDataDepth)
                ReadNodeTag(input, subEnd, node, object, depth + 1);
            return;
        case LwoId('I', 'P', 'I', 'X'):
            // Only the first IPIX makes a texture. Later ones keep it, so values already read into
            // it are not lost.
            if (!node.imageTexture)
                if (LwoTexture* texture = LwoNew<LwoTexture>())
                {
                    texture->type = LwoId('I', 'M', 'A', 'P');
                    node.imageTexture = texture;
                }
            return;
        default:
            break;
        }
        LwoTexture* texture = node.imageTexture;
        // The parts below describe the node's image and have no place to go without a texture.
        // Parts that come before the IPIX are ignored.
        if (!texture || !input.Holds(subEnd, NodeImagePartBytes(id)))
            return;
        switch (id)
        {
        case LwoId('I', 'M', 'A', 'P'):
            // IMAP and PROJ both set the projection, from four and two bytes. When a node has
            // both, the later one counts.
            texture->imageMap.projection = static_cast<int32_t>(input.U4());
            break;
        case LwoId('P', 'R', 'O', 'J'):
            texture->imageMap.projection = static_cast<int32_t>(input.U2());
            break;
        case LwoId('I', 'A', 'X', 'S'):
            texture->imageMap.axis = static_cast<int32_t>(input.U2());
            break;
        case LwoId('I', 'U', 'V', 'I'):
            texture->imageMap.uvMapName = input.S0();
            break;
        case LwoId('I', 'I', 'M', 'G'):
            ForEachSubChunk(input, subEnd, [&](uint32_t clipId, uint64_t clipEnd) {
                if (clipId != LwoId('C', 'L', 'I', 'P'))
                    return;
                LwoClip* clip = NewClip();
                if (!clip)
                    return;
                ReadClipBody(input, clipEnd, *clip);
                // Must come after ReadClipBody, which stores the index found in the file. The
                // count is taken before it is raised: with 3 clips in the object the new one gets
                // 10003 and the next 10004, so two embedded clips never share a number.
                clip->index = object.clipCount + kNodeClipIndexBase;
                LwoAppend(object.clips, object.lastClip, clip);
                ++object.clipCount;
                // The texture refers to the clip by its new number. With several CLIP parts all of
                // them join the object, and the texture keeps the last.
                texture->imageMap.image = clip->index;
            });
            break;
        default:
            break;
        }
    });
}

void ReadNodes(LwoInput& input, uint64_t end, NodeRecord*& nodes, LwoObject& object)
{
    ForEachSubChunk(input, end, [&](uint32_t id, uint64_t subEnd) {
        if (id == LwoId('N', 'S', 'R', 'V'))
        {
            // Node records last as long as the read; the allocator scope
            // takes them back with everything else.
            NodeRecord* node = LwoNew<NodeRecord>();
            if (!node)
                return;
            node->serverName = input.S0();
            // The newest node goes to the front, so `*nodes` is the node that a following NTAG
            // describes. An NTAG before any NSRV has no node and is skipped.
            node->next = nodes;
            nodes = node;
        }
        else if (id == LwoId('N', 'T', 'A', 'G') && nodes)
        {
            ReadNodeTag(input, subEnd, *nodes, object);
        }
    });
}

bool SameTextNoCase(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // The loop ends at the shorter text, and both must end there to be equal. "Norm" against
    // "Normal" leaves a zero against an 'a' and is no match.
    return *a == *b;
}

bool InList(const LwoTexture* list, const LwoTexture* texture)
{
    for (; list; list = list->next)
        if (list == texture)
            return true;
    return false;
}

// Looks for a connection into an input named "Normal" and puts the image of the node it comes from
// into the surface's normal textures. All four texts must be present, although only the second and
// third are compared. Nodes have to be read before their connections.
void ReadConnection(LwoInput& input, uint64_t end, NodeRecord* nodes, LwoSurface& surface)
{
    char* texts[4] = {};
    static constexpr uint32_t kIds[4] = {LwoId('I', 'N', 'M', 'E'), LwoId('I', 'I', 'N', 'M'),
                                         LwoId('I', 'I', 'N', 'N'), LwoId('I', 'O', 'N', 'M')};
    ForEachSubChunk(input, end, [&](uint32_t id, uint64_t) {
        for (int32_t i = 0; i < 4; ++i)
            if (id == kIds[i])
                texts[i] = input.S0();
    });
    if (!texts[0] || !texts[1] || !texts[2] || !texts[3] || !SameTextNoCase(texts[1], "Normal"))
        return;
    for (NodeRecord* node = nodes; node; node = node->next)
    {
        LwoTexture* texture = node->imageTexture;
        // Node names match exactly, case included, unlike the input name above. The search does
        // not stop at a match, so all nodes with that name contribute their images.
        if (!texture || !node->nodeName || std::strcmp(node->nodeName, texts[2]) != 0)
            continue;
        // A texture joins the list once, however many connections name it.
        if (InList(surface.normalTextures, texture))
            continue;
        // Set here because node textures have no header to give a channel; it now agrees with the
        // list the texture joins.
        texture->channel = LwoId('N', 'R', 'M', 'L');
        InsertByOrd(surface.normalTextures, texture);
    }
}

void ReadNodeData(LwoInput& input, uint64_t end, LwoSurface& surface, LwoObject& object)
{
    // The node list starts empty for each NODS part, so connections see only nodes of the same
    // part. A connection that precedes its nodes finds nothing.
    NodeRecord* nodes = nullptr;
    ForEachSubChunk(input, end, [&](uint32_t id, uint64_t subEnd) {
        if (id == LwoId('N', 'N', 'D', 'S'))
            ReadNodes(input, subEnd, nodes, object);
        else if (id == LwoId('N', 'C', 'O', 'N'))
            ReadConnection(input, subEnd, nodes, surface);
    });
}

// ---- Surfaces ---------------------------------------------------------------------

void ReadSurfacePart(LwoInput& input, uint32_t id, uint64_t end, LwoSurface& surface, LwoObject& object)
{
    // Kept for LINE, which decides by length what it holds. It must be taken here, before any
    // value is read.
    const uint64_t size = end - input.GetPosition();
    if (!input.Holds(end, SurfacePartBytes(id)))
        return;
    switch (id)
    {
    case LwoId('C', 'O', 'L', 'R'):
        for (float& c : surface.colour)
            c = input.F4();
        surface.colourEnvelope = static_cast<int32_t>(input.VX());
        break;
    case LwoId('L', 'U', 'M', 'I'):
        ReadSurfaceValue(input, surface.luminosity);
        break;
    case LwoId('D', 'I', 'F', 'F'):
        ReadSurfaceValue(input, surface.diffuse);
        break;
    case LwoId('S', 'P', 'E', 'C'):
        ReadSurfaceValue(input, surface.specularity);
        break;
    case LwoId('G', 'L', 'O', 'S'):
        ReadSurfaceValue(input, surface.glossiness);
        break;
    case LwoId('R', 'E', 'F', 'L'):
        ReadSurfaceValue(input, surface.reflection);
        break;
    case LwoId('R', 'F', 'O', 'P'):
        surface.reflectionOptions = static_cast<int32_t>(input.U2());
        break;
    case LwoId('R', 'I', 'M', 'G'):
        surface.reflectionImage = static_cast<int32_t>(input.VX());
        break;
    case LwoId('R', 'S', 'A', 'N'):
        surface.reflectionSeamAngle = input.F4();
        break;
    case LwoId('T', 'R', 'A', 'N'):
        ReadSurfaceValue(input, surface.transparency);
        break;
    case LwoId('T', 'R', 'O', 'P'):
        surface.transparencyOptions = static_cast<int32_t>(input.U2());
        break;
    case LwoId('T', 'I', 'M', 'G'):
        surface.transparencyImage = static_cast<int32_t>(input.VX());
        break;
    case LwoId('R', 'I', 'N', 'D'):
        ReadSurfaceValue(input, surface.refractionIndex);
        break;
    case LwoId('T', 'R', 'N', 'L'):
        ReadSurfaceValue(input, surface.translucency);
        break;
    case LwoId('B', 'U', 'M', 'P'):
        ReadSurfaceValue(input, surface.bump);
        break;
    case LwoId('S', 'M', 'A', 'N'):
        surface.maxSmoothingAngle = input.F4();
        break;
    case LwoId('S', 'I', 'D', 'E'):
        surface.sidedness = static_cast<int32_t>(input.U2());
        break;
    case LwoId('A', 'V', 'A', 'L'):
        surface.alpha = input.F4();
        break;
    case LwoId('A', 'L', 'P', 'H'):
        surface.alphaMode = static_cast<int32_t>(input.U2());
        surface.alpha = input.F4();
        break;
    case LwoId('C', 'L', 'R', 'H'):
        surface.colourHighlights = ReadEnveloped(input);
        break;
    case LwoId('C', 'L', 'R', 'F'):
        surface.colourFilter = ReadEnveloped(input);
        break;
    case LwoId('A', 'D', 'T', 'R'):
        surface.additiveTransparency = ReadEnveloped(input);
        break;
    case LwoId('S', 'H', 'R', 'P'):
        surface.diffuseSharpness = ReadEnveloped(input);
        break;
    case LwoId('G', 'V', 'A', 'L'):
        surface.glow = ReadEnveloped(input);
        break;
    case LwoId('L', 'I', 'N', 'E'):
        // The presence of LINE enables lines, even when it is empty. Two bytes add the flags, six
        // the size and eight the envelope; a LINE of six bytes leaves the envelope at zero.
        surface.lineEnabled = 1;
        if (size > 1)
            surface.lineFlags = static_cast<int32_t>(input.U2());
        if (size > 5)
            surface.lineSize = input.F4();
        if (size > 7)
            surface.lineEnvelope = static_cast<int32_t>(input.VX());
        break;
    case LwoId('B', 'L', 'O', 'K'):
        ReadBlock(input, end, surface);
        break;
    case LwoId('V', 'C', 'O', 'L'):
        surface.vertexColourIntensity = input.F4();
        surface.vertexColourEnvelope = static_cast<int32_t>(input.VX());
        // The type follows the envelope index, whose length varies, so these reads cannot be
        // reordered or replaced by fixed offsets.
        surface.vertexColourType = input.U4();
        surface.vertexColourName = input.S0();
        break;
    case LwoId('N', 'O', 'R', 'M'):
        surface.normalMapName = input.S0();
        break;
    case LwoId('N', 'O', 'D', 'S'):
        ReadNodeData(input, end, surface, object);
        break;
    default:
        break;
    }
}

// ---- Envelopes ---------------------------------------------------------------------

// Goes after the last key whose time is not greater, so equal times keep
// file order; searched from the end, where keys in file order land at once.
void InsertKeyByTime(LwoEnvelope& envelope, LwoKey* key)
{
    // With keys at 0, 2 and 2, a key at 1 walks back over both and lands after 0, while another
    // key at 2 stays at the end.
    LwoKey* after = envelope.lastKey;
    while (after && after->time > key->time)
        after = after->previous;
    // When the walk ran off the front, `after` is null and the key goes before the old first one.
    // In an empty envelope both neighbours are null, and the key becomes first and last at once.
    LwoKey* before = after ? after->next : envelope.keys;
    key->previous = after;
    key->next = before;
    if (before)
        before->previous = key;
    else
        envelope.lastKey = key;
    if (after)
        after->next = key;
    else
        envelope.keys = key;
}

// Describes the span of a key that already exists. The caller has checked that four bytes are
// there for the type, which also keeps the subtraction below from wrapping.
void ReadSpan(LwoInput& input, uint64_t end, LwoKey& key)
{
    const uint32_t type = input.U4();
    float parameters[4] = {};
    int32_t count = 0;
    // Takes as many whole floats as there are, up to four. A span of 16 bytes has 12 left after
    // its type and gives three; the missing fourth is zero.
    while (count < 4 && end - input.GetPosition() >= 4)
        parameters[count++] = input.F4();
    // Set first so that a type not listed below keeps its identifier. For such a type, and for
    // linear and stepped, the floats read are not stored.
    key.shape = type;
    switch (type)
    {
    case LwoId('T', 'C', 'B', ' '):
        key.shape = 0;
        key.tension = parameters[0];
        key.continuity = parameters[1];
        key.bias = parameters[2];
        break;
    case LwoId('H', 'E', 'R', 'M'):
        key.shape = 1;
        std::memcpy(key.parameters, parameters, sizeof(parameters));
        break;
    case LwoId('B', 'E', 'Z', '2'):
        key.shape = 2;
        std::memcpy(key.parameters, parameters, sizeof(parameters));
        break;
    case LwoId('L', 'I', 'N', 'E'):
        key.shape = 3;
        break;
    case LwoId('S', 'T', 'E', 'P'):
        key.shape = 4;
        break;
    case LwoId('B', 'E', 'Z', 'I'):
        key.shape = 5;
        std::memcpy(key.parameters, parameters, sizeof(parameters));
        break;
    default:
        break;
    }
}

// ---- Clips ---------------------------------------------------------------------------

LwoClip* NewClip()
{
    LwoClip* clip = LwoNew<LwoClip>();
    if (!clip)
        return nullptr;
    clip->contrast.value = 1.0f;
    clip->brightness.value = 1.0f;
    clip->saturation.value = 1.0f;
    clip->gamma.value = 1.0f;
    return clip;
}

// Reads the source according to clip.type, which must be set already. An unknown type keeps its
// identifier in the clip but leaves the source fields empty.
void ReadClipSource(LwoInput& input, uint64_t end, LwoClip& clip)
{
    switch (clip.type)
    {
    case LwoId('S', 'T', 'I', 'L'):
        clip.fileName = input.S0();
        break;
    case LwoId('I', 'S', 'E', 'Q'):
        clip.digits = static_cast<int32_t>(input.U1());
        clip.sequenceFlags = static_cast<int32_t>(input.U1());
        for (int32_t& value : clip.sequenceValues)
            value = static_cast<int16_t>(input.U2());
        clip.fileName = input.S0();
        clip.suffix = input.S0();
        break;
    case LwoId('A', 'N', 'I', 'M'):
        clip.fileName = input.S0();
        clip.serverName = input.S0();
        clip.data = input.Bytes(end, clip.dataSize);
        break;
    case LwoId('X', 'R', 'E', 'F'):
        clip.referencedClip = static_cast<int32_t>(input.U4());
        clip.fileName = input.S0();
        break;
    case LwoId('S', 'T', 'C', 'C'):
        clip.sequenceValues[0] = static_cast<int16_t>(input.U2());
        clip.sequenceValues[1] = static_cast<int16_t>(input.U2());
        clip.fileName = input.S0();
        break;
    default:
        break;
    }
}

// Reads the index, then the source sub-chunk, then the sub-chunks that adjust it. The source is
// taken by hand and not in the walk, because it stands first and its identifier becomes the clip's
// type.
void ReadClipBody(LwoInput& input, uint64_t end, LwoClip& clip)
{
    clip.index = static_cast<int32_t>(input.U4());
    // A clip that ends after its index has no source. It keeps type zero and the defaults, and the
    // callers still link and count it, so its index can be found.
    if (end - input.GetPosition() < kSubChunkHeaderBytes)
        return;
    clip.type = input.U4();
    const uint32_t size = input.U2();
    const uint64_t sourceEnd = std::min(input.End(input.GetPosition(), size), end);
    const uint64_t whole = input.Limit(sourceEnd);
    ReadClipSource(input, sourceEnd, clip);
    input.Restore(whole);
    input.Seek(sourceEnd);
    ForEachSubChunk(input, end, [&](uint32_t id, uint64_t subEnd) {
        if (!input.Holds(subEnd, ClipPartBytes(id)))
            return;
        switch (id)
        {
        case LwoId('T', 'I', 'M', 'E'):
            clip.startTime = input.F4();
            clip.duration = input.F4();
            clip.frameRate = input.F4();
            break;
        case LwoId('C', 'O', 'N', 'T'):
            clip.contrast = ReadEnveloped(input);
            break;
        case LwoId('B', 'R', 'I', 'T'):
            clip.brightness = ReadEnveloped(input);
            break;
        case LwoId('S', 'A', 'T', 'R'):
            clip.saturation = ReadEnveloped(input);
            break;
        case LwoId('H', 'U', 'E', ' '):
            clip.hue = ReadEnveloped(input);
            break;
        case LwoId('G', 'A', 'M', 'M'):
            clip.gamma = ReadEnveloped(input);
            break;
        case LwoId('N', 'E', 'G', 'A'):
            clip.negative = static_cast<int32_t>(input.U2());
            break;
        case LwoId('I', 'F', 'L', 'T'):
            // Filters are appended, not sorted, so image and pixel filters each keep file order.
            // The count rises only together with the list.
            if (LwoPlugin* plugin = ReadPlugin(input, subEnd))
            {
                LwoAppend(clip.imageFilters, clip.lastImageFilter, plugin);
                ++clip.imageFilterCount;
            }
            break;
        case LwoId('P', 'F', 'L', 'T'):
            if (LwoPlugin* plugin = ReadPlugin(input, subEnd))
            {
                LwoAppend(clip.pixelFilters, clip.lastPixelFilter, plugin);
                ++clip.pixelFilterCount;
            }
            break;
        default:
            break;
        }
    });
}

} // namespace

// Sets just the defaults that are not zero, since the record comes zeroed. ReadLwoSurface starts
// from the same record with a null name, so a default changed here affects surfaces from the file
// as well as those made from a tag.
LwoSurface* NewDefaultLwoSurface(const char* name)
{
    LwoSurface* surface = LwoNew<LwoSurface>();
    if (!surface)
        return nullptr;
    for (float& c : surface->colour)
        c = kDefaultSurfaceColour;
    surface->diffuse.value = 1.0f;
    surface->glossiness.value = 0.4f;
    surface->refractionIndex.value = 1.0f;
    surface->bump.value = 1.0f;
    surface->sidedness = 1;
    if (name)
    {
        // The extra byte is for the terminating zero, which the copy brings along. If the text
        // cannot be allocated, the surface is still returned, with a null name.
        const size_t length = std::strlen(name);
        surface->name = static_cast<char*>(LwoAllocate(length + 1));
        if (surface->name)
            std::memcpy(surface->name, name, length + 1);
    }
    return surface;
}

// The two names come before the sub-chunks and have no ids, so their order is fixed. The surface
// is linked only after its parts are read; clips embedded in its node data have joined the object
// by then.
void ReadLwoSurface(LwoInput& input, uint64_t end, LwoObject& object)
{
    LwoSurface* surface = NewDefaultLwoSurface(nullptr);
    if (!surface)
        return;
    surface->name = input.S0();
    surface->sourceName = input.S0();
    ForEachSubChunk(input, end,
                    [&](uint32_t id, uint64_t subEnd) { ReadSurfacePart(input, id, subEnd, *surface, object); });
    LwoAppend(object.surfaces, object.lastSurface, surface);
    ++object.surfaceCount;
}

void ReadLwoEnvelope(LwoInput& input, uint64_t end, LwoObject& object)
{
    LwoEnvelope* envelope = LwoNew<LwoEnvelope>();
    if (!envelope)
        return;
    envelope->index = static_cast<int32_t>(input.VX());
    // The key read last, which need not be the last in time. After keys at 5 and then 2, a SPAN
    // belongs to the key at 2 although lastKey is the one at 5. A SPAN before any key is ignored.
    LwoKey* current = nullptr;
    ForEachSubChunk(input, end, [&](uint32_t id, uint64_t subEnd) {
        if (!input.Holds(subEnd, EnvelopePartBytes(id)))
            return;
        switch (id)
        {
        case LwoId('T', 'Y', 'P', 'E'):
            envelope->type = static_cast<int32_t>(input.U2());
            break;
        case LwoId('P', 'R', 'E', ' '):
            envelope->preBehaviour = static_cast<int32_t>(input.U2());
            break;
        case LwoId('P', 'O', 'S', 'T'):
            envelope->postBehaviour = static_cast<int32_t>(input.U2());
            break;
        case LwoId('N', 'A', 'M', 'E'):
            envelope->name = input.S0();
            break;
        case LwoId('K', 'E', 'Y', ' '):
            if (LwoKey* key = LwoNew<LwoKey>())
            {
                key->time = input.F4();
                key->value = input.F4();
                // The time must be set before this call, because the insertion compares it. Keys
                // may come in any order in the file.
                InsertKeyByTime(*envelope, key);
                current = key;
                ++envelope->keyCount;
            }
            break;
        case LwoId('S', 'P', 'A', 'N'):
            if (current)
                ReadSpan(input, subEnd, *current);
            break;
        case LwoId('C', 'H', 'A', 'N'):
            if (LwoPlugin* plugin = ReadPlugin(input, subEnd))
            {
                LwoAppend(envelope->plugins, envelope->lastPlugin, plugin);
                ++envelope->pluginCount;
            }
            break;
        default:
            break;
        }
    });
    LwoAppend(object.envelopes, object.lastEnvelope, envelope);
    ++object.envelopeCount;
}

// Unlike a clip embedded in node data, this one keeps the index that the file gives it. It still
// raises clipCount, from which the numbers of later embedded clips are made.
void ReadLwoClip(LwoInput& input, uint64_t end, LwoObject& object)
{
    LwoClip* clip = NewClip();
    if (!clip)
        return;
    ReadClipBody(input, end, *clip);
    LwoAppend(object.clips, object.lastClip, clip);
    ++object.clipCount;
}

} // namespace Halvenmark::HalvenmarkResource
