/*
 * Writes objects to the binary object file and reads them back. A file is a header, then
 * sub-materials, materials and layers in that order, because later records name sub-materials by
 * their position in the object's list. Reading goes through one reader whose failure is sticky,
 * and counts are compared with the bytes left before memory is reserved for them. An object is
 * read into a staged copy and moved over at the end, so damage leaves the target as it was. Corner
 * normals and tangents are not stored; they are rebuilt from the mesh vertices after a layer's
 * meshes are loaded.
 */
#include "Resource/ObjectFile.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/FileStream.h"
#include "Core/File/Stream.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "Resource/SubdivisionLevel.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// The smallest records, by which counts are held to the bytes left before
// anything is allocated for them.
constexpr uint64_t kMinSubMaterialRecordSize = 4 + 16 + 8 * 4 + 4 * 4 + 8 * 4 + 4;
// The sub-material count and four mode words, 20 bytes, for a material that names no
// sub-materials.
constexpr uint64_t kMinMaterialRecordSize = 4 + 4 * 4;
// What a layer's body check charges for each mesh, as a lower bound; the mesh record itself may be
// longer.
constexpr uint64_t kMeshHeaderSize = 64;

// Collects the writes of one record; a short write makes the whole save
// fail.
class RecordWriter
{
public:
    explicit RecordWriter(Core::Stream& stream) : m_stream(stream) {}

    void Bytes(const void* data, uint64_t size)
    {
        // An empty block never reaches the stream, so the null data pointer of an empty vector is
        // harmless. The flag is only ever cleared, so one short write decides the result even if
        // later ones succeed.
        if (size != 0 && m_stream.Write(data, size) != size)
            m_ok = false;
    }
    void Int(int32_t value) { Bytes(&value, sizeof(value)); }
    void Float(float value) { Bytes(&value, sizeof(value)); }
    // The text with each line feed as carriage return and line feed, then a
    // zero byte.
    void String(const std::string& text)
    {
        std::string field;
        field.reserve(text.size() + 1);
        for (const char c : text)
        {
            if (c == '\n')
                field.push_back('\r');
            field.push_back(c);
        }
        field.push_back('\0');
        Bytes(field.data(), field.size());
    }
    // The field goes straight to the same stream, so its result has to be folded into the flag by
    // hand.
    void NameField(const std::string& name, const char* owner)
    {
        if (!ObjectFile::WriteNameField(m_stream, name, owner))
            m_ok = false;
    }
    void Fail() { m_ok = false; }
    bool Ok() const { return m_ok; }

private:
    Core::Stream& m_stream;
    bool m_ok = true;
};

// An empty slot gives an empty name, which the reader turns back into an empty slot.
std::string TextureName(const SurfaceProperties& surface, int32_t slot)
{
    const D3D11::Texture* texture = surface.m_textures[slot].m_texture;
    return texture ? texture->GetName() : std::string();
}

// A sub-material outside the list gives -1, the stored mark for none, which readers accept in
// place of a position.
int32_t PositionIn(const Core::Array<SubMaterial*>& list, const SubMaterial* subMaterial)
{
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == subMaterial)
            return i;
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Name fields

std::string ObjectFile::FitNameField(const std::string& name)
{
    // Strictly shorter, because the field must also hold a closing zero: with 256 bytes, names up
    // to 255 pass unchanged.
    if (name.size() < kNameFieldSize)
        return name;
    // Back up over continuation bytes so no character is cut in two.
    size_t cut = kNameFieldSize - 1;
    // UTF-8 continuation bytes have the top bits 10. If a two-byte character fills bytes 254 and
    // 255, the cut starts at 255 on its second byte, moves to 254 and keeps bytes 0 to 253,
    // dropping the character whole.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u)
        --cut;
    return name.substr(0, cut);
}

bool ObjectFile::WriteNameField(Core::Stream& stream, const std::string& name, const char* owner)
{
    const std::string fitted = FitNameField(name);
    if (fitted.size() != name.size())
        HM_WARNING() << "The " << owner << " name \"" << fitted << "...\" is " << name.size()
                     << " bytes long; the object file keeps its first " << fitted.size() << ".";
    // The array starts as zeros and the fitted name is at most one byte shorter than the field, so
    // the text is always terminated and the rest of the field is written as zeros.
    char field[kNameFieldSize] = {};
    std::memcpy(field, fitted.data(), fitted.size());
    return stream.Write(field, kNameFieldSize) == kNameFieldSize;
}

// ---------------------------------------------------------------------------
// Reader

ObjectFileReader::ObjectFileReader(Core::Stream& stream) : m_stream(stream), m_size(stream.GetSize()) {}

uint64_t ObjectFileReader::GetPosition() const
{
    return m_stream.GetPosition();
}

// Asks the stream each time instead of keeping a tally, because mesh records are read directly
// from the stream and move its position without this reader knowing. A position past the end
// counts as nothing left.
uint64_t ObjectFileReader::GetBytesLeft() const
{
    const uint64_t size = m_stream.GetSize();
    const uint64_t position = m_stream.GetPosition();
    return size > position ? size - position : 0;
}

// Reports the first failure alone, since later ones merely follow from it. The constant false
// result lets callers report and leave in one return statement.
bool ObjectFileReader::Fail(const std::string& why)
{
    if (!m_failed)
        HM_WARNING() << "Object file damaged or cut short at byte " << GetPosition() << ": " << why << ".";
    m_failed = true;
    return false;
}

// Call this before sizing a container from a count in the file. A count is refused when negative
// or when its elements need more than the bytes left; an element size of 0 skips the second test.
bool ObjectFileReader::CheckCount(int64_t count, uint64_t elementSize, const char* what)
{
    if (m_failed)
        return false;
    if (count < 0)
        return Fail(std::string("negative ") + what + " " + std::to_string(count));
    const uint64_t left = GetBytesLeft();
    // Dividing the bytes left avoids a product that could overflow. With 50 bytes left and 20-byte
    // elements the limit is 2, so a count of 3 fails.
    if (elementSize != 0 && static_cast<uint64_t>(count) > left / elementSize)
        return Fail(std::to_string(count) + " " + what + " do not fit in the " + std::to_string(left) +
                    " bytes left");
    return true;
}

// The base of the fixed-size reads. Bytes are copied as they stand, without any byte order
// conversion, just as the writer put them. After a failure it returns at once, so calls can be
// chained with || and tested once.
bool ObjectFileReader::ReadBytes(void* data, uint64_t size, const char* what)
{
    if (m_failed)
        return false;
    if (size > GetBytesLeft())
        return Fail(std::string("the file ends inside the ") + what);
    if (size != 0 && m_stream.Read(data, size) != size)
        return Fail(std::string("the ") + what + " could not be read");
    return true;
}

bool ObjectFileReader::ReadInt32(int32_t& value, const char* what)
{
    return ReadBytes(&value, sizeof(value), what);
}

bool ObjectFileReader::ReadFloat(float& value, const char* what)
{
    return ReadBytes(&value, sizeof(value), what);
}

bool ObjectFileReader::ReadFloats(float* values, uint32_t count, const char* what)
{
    return ReadBytes(values, static_cast<uint64_t>(count) * sizeof(float), what);
}

// Reads byte by byte, as the length is not stored. A zero, a line feed, a carriage return or the
// pair of both ends the field and is consumed with it. On failure the text may hold the part read
// so far.
bool ObjectFileReader::ReadString(std::string& text, const char* what)
{
    text.clear();
    if (m_failed)
        return false;
    for (;;)
    {
        char c = 0;
        // Running out of bytes before a terminator is a failure, even when some text was found.
        if (GetBytesLeft() == 0 || m_stream.Read(&c, 1) != 1)
            return Fail(std::string("the file ends inside the ") + what);
        if (c == '\0' || c == '\n')
            return true;
        if (c == '\r')
        {
            // A carriage return ends the field; the line feed of a pair
            // belongs to it, any other byte to the next field.
            char next = 0;
            // The byte after a carriage return has to be read to be judged. In "a\rb" the b is
            // read, found not to be a line feed and given back by seeking one byte, so the next
            // field starts with it.
            if (GetBytesLeft() != 0 && m_stream.Read(&next, 1) == 1 && next != '\n')
                m_stream.Seek(static_cast<int64_t>(m_stream.GetPosition() - 1), Core::Stream::kSeekStart);
            return true;
        }
        text.push_back(c);
    }
}

// The whole field is consumed whatever the length of the name, so the stream stands at the next
// field afterwards. The text is left untouched when the read fails.
bool ObjectFileReader::ReadNameField(std::string& text, const char* what)
{
    char field[ObjectFile::kNameFieldSize];
    if (!ReadBytes(field, sizeof(field), what))
        return false;
    // A field without its zero gives its first 255 bytes, as a written one
    // holds at most.
    text.assign(field, strnlen(field, sizeof(field) - 1));
    return true;
}

// ---------------------------------------------------------------------------
// Sub-materials

bool SubMaterial::Write(Core::Stream& stream) const
{
    RecordWriter out(stream);
    // The working surface is what gets saved; reading puts the values in the imported surface and
    // then copies them here. The order below is the file format and must match SubMaterial::Read:
    // four strings, sixteen floats, eight integers and the smoothing angle.
    const SurfaceProperties& s = m_surface;
    out.String(m_name);
    out.String(TextureName(s, SurfaceProperties::kColourSlot));
    out.String(TextureName(s, SurfaceProperties::kNormalMapSlot));
    out.String(TextureName(s, SurfaceProperties::kDiffuseSlot));
    out.Float(s.m_colour.x);
    out.Float(s.m_colour.y);
    out.Float(s.m_colour.z);
    out.Float(s.m_colour.w);
    out.Float(s.m_metallicness);
    out.Float(s.m_roughness);
    out.Float(s.m_specularity);
    out.Float(s.m_specularAnisotrophy);
    out.Float(s.m_emissiveness);
    out.Float(s.m_displacement);
    out.Float(s.m_density);
    out.Float(s.m_glowAmount);
    out.Float(s.m_uvScale.x);
    out.Float(s.m_uvScale.y);
    out.Float(s.m_uvOffset.x);
    out.Float(s.m_uvOffset.y);
    // Eight integers from here on, which the reader takes as one block of words in this order.
    out.Int(s.m_lit);
    out.Int(s.m_castsShadows);
    out.Int(s.m_subsurfaceScattering);
    out.Int(s.m_environmentMapping);
    out.Int(s.m_normalMapMode);
    out.Int(s.m_alphaMode);
    out.Int(s.m_backfaceCullMode);
    out.Int(s.m_flipPolygons);
    out.Float(m_smoothingAngle);
    return out.Ok();
}

// Reads the whole record into locals before touching a member, so a record cut short leaves the
// sub-material unchanged. The colour, normal map and diffuse textures are then fetched by name
// through the handler.
bool SubMaterial::Read(ObjectFileReader& reader, BaseObjectLoaderHandler& handler)
{
    std::string name;
    std::string textureNames[3];
    float reals[16] = {};
    int32_t words[8] = {};
    float smoothingAngle = 0.0f;
    if (!reader.ReadString(name, "sub-material name") ||
        !reader.ReadString(textureNames[0], "colour texture name") ||
        !reader.ReadString(textureNames[1], "normal map name") ||
        !reader.ReadString(textureNames[2], "diffuse texture name") ||
        !reader.ReadFloats(reals, 16, "sub-material values") ||
        !reader.ReadBytes(words, sizeof(words), "sub-material switches") ||
        !reader.ReadFloat(smoothingAngle, "smoothing angle"))
        return false;

    SurfaceProperties& s = m_importedSurface;
    m_name = name;
    static constexpr int32_t kSlots[3] = {SurfaceProperties::kColourSlot, SurfaceProperties::kNormalMapSlot,
                                          SurfaceProperties::kDiffuseSlot};
    for (int32_t i = 0; i < 3; ++i)
    {
        SurfaceProperties::TextureSlot& slot = s.m_textures[kSlots[i]];
        // The slot gives up its old texture before the pointer is replaced; otherwise that
        // reference would be lost.
        if (slot.m_texture)
            slot.m_texture->Release();
        // An empty slot was written as an empty name and stays empty.
        slot.m_texture = textureNames[i].empty() ? nullptr : handler.GetTexture(textureNames[i]);
        slot.m_sourceInput = nullptr;
    }
    // The sixteen values fall into colour (0 to 3), eight single settings (4 to 11), texture scale
    // (12 and 13) and texture offset (14 and 15), in the order SubMaterial::Write puts them out.
    s.m_colour = Core::Vector4(reals[0], reals[1], reals[2], reals[3]);
    s.m_metallicness = reals[4];
    s.m_roughness = reals[5];
    s.m_specularity = reals[6];
    s.m_specularAnisotrophy = reals[7];
    s.m_emissiveness = reals[8];
    s.m_displacement = reals[9];
    s.m_density = reals[10];
    s.m_glowAmount = reals[11];
    s.m_uvScale = Core::Vector2(reals[12], reals[13]);
    s.m_uvOffset = Core::Vector2(reals[14], reals[15]);
    s.m_lit = words[0];
    s.m_castsShadows = words[1];
    s.m_subsurfaceScattering = words[2];
    s.m_environmentMapping = words[3];
    s.m_normalMapMode = words[4];
    s.m_alphaMode = words[5];
    s.m_backfaceCullMode = words[6];
    s.m_flipPolygons = words[7];
    m_smoothingAngle = smoothingAngle;
    // Both surfaces start out alike: the imported one keeps the file's values and the working one
    // is the one Write saves.
    m_surface = m_importedSurface;
    return true;
}

// ---------------------------------------------------------------------------
// Materials

bool Material::Write(Core::Stream& stream, const Object& object) const
{
    RecordWriter out(stream);
    out.Int(m_subMaterials.GetCount());
    // Pointers mean nothing in a file, so each sub-material is stored as its position in the
    // object's list. The same list order must be written and read for the positions to hold.
    for (const SubMaterial* subMaterial : m_subMaterials)
        out.Int(object.FindSubMaterialIndex(subMaterial));
    out.Int(m_alphaMode);
    out.Int(m_normalMapMode);
    out.Int(m_castsShadows);
    out.Int(m_lit);
    return out.Ok();
}

// The list passed in must be the sub-materials of the same file in file order, already read.
// Positions are taken in and checked before any reference is added, so a bad one fails without a
// half-filled list.
bool Material::Read(ObjectFileReader& reader, const Core::Array<SubMaterial*>& subMaterials)
{
    int32_t count = 0;
    if (!reader.ReadInt32(count, "material sub-material count") ||
        !reader.CheckCount(count, sizeof(int32_t), "material sub-material positions"))
        return false;
    std::vector<int32_t> positions(static_cast<size_t>(count));
    int32_t modes[4] = {};
    if (!reader.ReadBytes(positions.data(), positions.size() * sizeof(int32_t), "material sub-material positions") ||
        !reader.ReadBytes(modes, sizeof(modes), "material modes"))
        return false;
    // With three sub-materials, -1 to 2 are accepted and 3 fails the whole read.
    for (const int32_t position : positions)
        if (position < -1 || position >= subMaterials.GetCount())
            return reader.Fail("a material names sub-material " + std::to_string(position) + " of " +
                               std::to_string(subMaterials.GetCount()));
    // -1: the writer found the sub-material outside the object's list.
    for (const int32_t position : positions)
    {
        if (position < 0 || !subMaterials[position])
            continue;
        // The material holds a reference of its own beside the one the object's list holds.
        subMaterials[position]->AddRef();
        m_subMaterials.Add(subMaterials[position]);
    }
    m_alphaMode = modes[0];
    m_normalMapMode = modes[1];
    m_castsShadows = modes[2];
    m_lit = modes[3];
    return true;
}

// ---------------------------------------------------------------------------
// Layers

namespace {

// The fixed front of a layer record, read in one block but written field by field in
// ObjectLayer::Write, so the order of members here must match the order of writes there.
struct LayerHeader
{
    int32_t version = 0;
    char name[ObjectFile::kNameFieldSize] = {};
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    int32_t layerNumber = 0;
    int32_t meshCount = 0;
    int32_t reserved = 0;
    int32_t retainedPolygonCount = 0;
    int32_t retainedVertexCount = 0;
    int32_t subMaterialCount = 0;
    int32_t retainedCornerCount = 0;
};
// The sizes add up to 4 + 256 + 24 + 28 = 312. Padding or a new member would shift what the block
// read puts in each field, so the size is checked when compiling.
static_assert(sizeof(LayerHeader) == ObjectFile::kLayerHeaderSize, "the layer header is 312 bytes");

} // namespace

bool ObjectLayer::Write(Core::Stream& stream) const
{
    RecordWriter out(stream);
    // A layer without retained polygons writes both counts as 0 and leaves out the polygon part at
    // the end of the record.
    const RetainedVertexIndices* retained = m_retainedVertexIndices.get();
    const int32_t polygonCount = retained ? retained->GetNumPolygons() : 0;
    const int32_t cornerCount = retained ? retained->GetNumCorners() : 0;

    out.Int(ObjectFile::kVersion);
    out.NameField(m_name, "layer");
    out.Float(m_boundsMin.x);
    out.Float(m_boundsMin.y);
    out.Float(m_boundsMin.z);
    out.Float(m_boundsMax.x);
    out.Float(m_boundsMax.y);
    out.Float(m_boundsMax.z);
    out.Int(m_layerNumber);
    out.Int(m_meshes.GetCount());
    // Fills the reserved word of the header; the reader does not use its value.
    out.Int(0);
    out.Int(polygonCount);
    out.Int(GetNumRetainedVertices());
    out.Int(m_subMaterials.GetCount());
    out.Int(cornerCount);

    static const Core::Array<SubMaterial*> kNoSubMaterials;
    // Positions refer to the owning object's list. A layer without an object is compared with an
    // empty list, so each of its sub-materials is stored as -1.
    const Core::Array<SubMaterial*>& objectList = m_object ? m_object->m_subMaterials : kNoSubMaterials;
    for (const SubMaterial* subMaterial : m_subMaterials)
        out.Int(PositionIn(objectList, subMaterial));
    // Meshes write to the stream themselves, so their result is passed on by hand. Once anything
    // has failed no further mesh is written.
    for (const Mesh* mesh : m_meshes)
        if (out.Ok() && !mesh->Save(stream))
            out.Fail();
    out.Bytes(m_retainedVertices.data(), m_retainedVertices.size() * sizeof(RetainedVertex));

    // The reader stops after the vertices when the polygon count is 0, so nothing may be written
    // in that case.
    if (polygonCount > 0)
    {
        // Two integers a polygon, corner count and sub-material position. The corner indices of
        // all polygons follow as one run, which the reader divides up again by these corner
        // counts.
        for (const RetainedPolygon& polygon : retained->polygons)
        {
            out.Int(polygon.cornerCount);
            out.Int(PositionIn(objectList, polygon.subMaterial));
        }
        out.Bytes(retained->vertexIndices.data(), retained->vertexIndices.size() * sizeof(int32_t));
        // Texture coordinate set 0 of every corner; a list without the set
        // stores zeros in its place.
        const std::vector<float>& uvs = retained->uvs[0];
        // Two floats a corner. The size of this block follows from the corner count in the header,
        // so it has to be written in full whether or not the layer has the set.
        const size_t uvFloats = 2 * static_cast<size_t>(cornerCount);
        if (uvs.size() >= uvFloats)
            out.Bytes(uvs.data(), uvFloats * sizeof(float));
        else
        {
            const std::vector<float> zeros(uvFloats, 0.0f);
            out.Bytes(zeros.data(), uvFloats * sizeof(float));
        }
    }
    return out.Ok();
}

namespace {

// A mesh vertex as the import made it for the corners of one point: its
// first texture coordinates and its corner frame.
struct CornerFrame
{
    float uv[2];
    float normal[3];
    float tangent[4];
};

// Maps one byte of a packed word from 0..255 to -1..1: 255 gives 1, 0 gives -1 and 128 gives about
// 0.004. No byte gives exactly 0, so unpacked vectors are slightly off unit length.
float UnpackComponent(uint32_t packed, int shift)
{
    return static_cast<float>((packed >> shift) & 0xFFu) / 255.0f * 2.0f - 1.0f;
}

// The CPU copy of a level-0 stream when it holds `count` elements of `size`
// bytes, else null.
const uint8_t* StreamData(const MeshGeometry& geometry, uint32_t kind, uint32_t count, uint32_t size)
{
    const Core::BaseVertexBuffer* stream = geometry.GetStream(kind);
    // The product is formed in 64 bits so a large count cannot wrap and pass the test. A buffer
    // larger than needed is accepted.
    if (!stream || !stream->GetSystemMemoryData() || uint64_t(stream->GetSize()) < uint64_t(count) * size)
        return nullptr;
    return stream->GetSystemMemoryData();
}

// The object file keeps no corner normals or tangents, and without them a
// lit material shades every corner black. Each corner of a read layer takes
// its frame from the mesh vertex the import made for it: among the vertices
// of the corner's point, the one with the corner's texture coordinates whose
// normal lies closest to its polygon's; the point's own normal when the
// meshes hold no vertex of that point.
void RestoreCornerFrames(const ObjectLayer& layer, const std::vector<RetainedVertex>& points,
                         RetainedVertexIndices& retained)
{
    // Sized to every corner by the reader, which linked the polygons.
    if (retained.normals.size() < 3 * retained.vertexIndices.size() ||
        retained.tangents.size() < 4 * retained.vertexIndices.size())
        return;
    // Vertices are sorted by the source point they came from, so each corner below searches the
    // few frames of its own point instead of the whole layer.
    std::vector<std::vector<CornerFrame>> framesOfPoint(points.size());
    for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
    {
        const Mesh* mesh = layer.GetMesh(m);
        // Frames come from level 0 alone; a mesh without that level adds none.
        if (!mesh || mesh->GetNumLevels() == 0 || !mesh->GetLevel(0))
            continue;
        const SubdivisionLevel& level = *mesh->GetLevel(0);
        for (int32_t g = 0; g < level.GetNumGeometries(); ++g)
        {
            const MeshGeometry* geometry = level.GetGeometry(g);
            if (!geometry)
                continue;
            const uint32_t count = geometry->m_vertexCount;
            // The element sizes here, 4 bytes for source points, normals and tangents and 8 for
            // two floats of texture coordinates, decide whether a stream is long enough to be read
            // as that type.
            const auto* sources = reinterpret_cast<const uint32_t*>(StreamData(*geometry, StreamSourcePoint, count, 4));
            const auto* normals = reinterpret_cast<const uint32_t*>(StreamData(*geometry, StreamNormal, count, 4));
            const auto* uvs = reinterpret_cast<const float*>(StreamData(*geometry, StreamUV0, count, 8));
            const auto* tangents = reinterpret_cast<const uint32_t*>(StreamData(*geometry, StreamTangent, count, 4));
            // Source points and normals are required. Without texture coordinates or tangents the
            // frame is still used, with zeros in their place.
            if (!sources || !normals)
                continue;
            for (uint32_t v = 0; v < count; ++v)
            {
                // A source number beyond the retained points would index outside the table, so
                // that vertex is skipped.
                if (sources[v] >= framesOfPoint.size())
                    continue;
                CornerFrame frame{};
                frame.uv[0] = uvs ? uvs[2 * v] : 0.0f;
                frame.uv[1] = uvs ? uvs[2 * v + 1] : 0.0f;
                // A packed normal keeps x in bits 16 to 23, y in bits 8 to 15 and z in the lowest
                // byte.
                frame.normal[0] = UnpackComponent(normals[v], 16);
                frame.normal[1] = UnpackComponent(normals[v], 8);
                frame.normal[2] = UnpackComponent(normals[v], 0);
                // x, y and z below the handedness in the top byte.
                constexpr int kTangentShifts[4] = {16, 8, 0, 24};
                if (tangents)
                    for (int k = 0; k < 4; ++k)
                        frame.tangent[k] = UnpackComponent(tangents[v], kTangentShifts[k]);
                framesOfPoint[sources[v]].push_back(frame);
            }
        }
    }

    constexpr float kUvTolerance = 0.0001f;
    // Index of the current polygon's first corner in the layer-wide normal and tangent arrays,
    // which follow polygon order.
    size_t first = 0;
    for (const RetainedPolygon& polygon : retained.polygons)
    {
        // The polygon's normal by Newell's sum over its corners.
        float face[3] = {0.0f, 0.0f, 0.0f};
        for (int32_t c = 0; c < polygon.cornerCount; ++c)
        {
            const int32_t a = polygon.vertexIndices[c];
            // The modulo joins the last corner to the first. A polygon with no corners never
            // enters the loop, so there is no division by zero.
            const int32_t b = polygon.vertexIndices[(c + 1) % polygon.cornerCount];
            if (a < 0 || b < 0 || size_t(a) >= points.size() || size_t(b) >= points.size())
                continue;
            const float* p = points[size_t(a)].position;
            const float* q = points[size_t(b)].position;
            // For the unit square (0,0,0), (1,0,0), (1,1,0), (0,1,0) only the third edge adds
            // anything, (1 - 0) * (1 + 1), which gives (0, 0, 2). The length is twice the area and
            // is left so, because alignments are compared only within one polygon.
            face[0] += (p[1] - q[1]) * (p[2] + q[2]);
            face[1] += (p[2] - q[2]) * (p[0] + q[0]);
            face[2] += (p[0] - q[0]) * (p[1] + q[1]);
        }
        for (int32_t c = 0; c < polygon.cornerCount; ++c)
        {
            const int32_t point = polygon.vertexIndices[c];
            // A corner with a point number out of range keeps the zero normal and tangent the
            // arrays were filled with.
            if (point < 0 || size_t(point) >= points.size())
                continue;
            const float* uv = polygon.uvs[0];
            const CornerFrame* best = nullptr;
            bool bestMatchesUv = false;
            float bestAlignment = -INFINITY;
            for (const CornerFrame& frame : framesOfPoint[size_t(point)])
            {
                // A polygon without texture coordinates treats all frames as matching, which
                // leaves the choice to the normals alone.
                const bool matchesUv = !uv || (std::fabs(frame.uv[0] - uv[2 * c]) <= kUvTolerance &&
                                               std::fabs(frame.uv[1] - uv[2 * c + 1]) <= kUvTolerance);
                const float alignment =
                    frame.normal[0] * face[0] + frame.normal[1] * face[1] + frame.normal[2] * face[2];
                // Matching texture coordinates outrank alignment: a matching frame at 0.2 replaces
                // a non-matching one at 1.8, and never the other way round. Among equals the
                // higher alignment wins, and on a tie the earlier vertex stays.
                if (!best || (matchesUv && !bestMatchesUv) || (matchesUv == bestMatchesUv && alignment > bestAlignment))
                {
                    best = &frame;
                    bestMatchesUv = matchesUv;
                    bestAlignment = alignment;
                }
            }
            float* normal = &retained.normals[3 * (first + size_t(c))];
            const float* source = best ? best->normal : points[size_t(point)].normal;
            const float length = std::sqrt(source[0] * source[0] + source[1] * source[1] + source[2] * source[2]);
            // Scaled to unit length, since unpacking leaves small errors and the point's own
            // normal may have any length. A zero normal stays zero instead of dividing by 0.
            for (int k = 0; k < 3; ++k)
                normal[k] = length > 0.0f ? source[k] / length : 0.0f;
            // Without a matching vertex there is no tangent to take, and the corner keeps its
            // zeros.
            if (best)
                std::memcpy(&retained.tangents[4 * (first + size_t(c))], best->tangent, sizeof(best->tangent));
        }
        // Moves on by the full corner count, including skipped corners, to stay in step with the
        // arrays.
        first += size_t(polygon.cornerCount);
    }
}

} // namespace

// Fills the layer in file order: header, sub-material positions, meshes, retained vertices, then
// polygons. Members are set as the parts arrive, so a failure leaves a partly filled layer;
// Object::Read throws away its staged object in that case.
bool ObjectLayer::Read(ObjectFileReader& reader, BaseObjectLoaderHandler& handler,
                       const Core::Array<SubMaterial*>& subMaterials)
{
    LayerHeader header;
    if (!reader.ReadBytes(&header, sizeof(header), "layer header"))
        return false;
    // Returns false without marking the reader as failed. That difference lets Object::Read keep
    // this layer and go on, where damage ends the whole read.
    if (header.version != ObjectFile::kVersion)
    {
        HM_WARNING() << "Bad version on object layer.";
        return false;
    }

    m_boundsMin = Core::Vector3(header.boundsMin[0], header.boundsMin[1], header.boundsMin[2]);
    m_boundsMax = Core::Vector3(header.boundsMax[0], header.boundsMax[1], header.boundsMax[2]);
    m_layerNumber = header.layerNumber;
    m_name.assign(header.name, strnlen(header.name, sizeof(header.name) - 1));

    // Every count is held to the bytes left before anything is made for it.
    const int64_t bodyBytes = static_cast<int64_t>(header.subMaterialCount) * 4 +
                              static_cast<int64_t>(header.meshCount) * static_cast<int64_t>(kMeshHeaderSize) +
                              static_cast<int64_t>(header.retainedVertexCount) * 72 +
                              (header.retainedPolygonCount > 0
                                   ? static_cast<int64_t>(header.retainedPolygonCount) * 8 +
                                         static_cast<int64_t>(header.retainedCornerCount) * 12
                                   : 0);
    // The sum above is formed in 64 bits and cannot overflow, but a negative count could hide
    // behind a positive one, so the signs are tested before the sum is used.
    if (header.subMaterialCount < 0 || header.meshCount < 0 || header.retainedVertexCount < 0 ||
        header.retainedPolygonCount < 0 || header.retainedCornerCount < 0)
        return reader.Fail("a layer header holds a negative count");
    // One sub-material, 2 meshes, 10 vertices and 3 polygons with 12 corners need at least 4 + 128
    // + 720 + 24 + 144 = 1020 bytes. A corner costs 12: a 4-byte index and two floats.
    if (!reader.CheckCount(bodyBytes, 1, "bytes of layer body"))
        return false;

    std::vector<int32_t> positions(static_cast<size_t>(header.subMaterialCount));
    if (!reader.ReadBytes(positions.data(), positions.size() * sizeof(int32_t), "layer sub-material positions"))
        return false;
    for (const int32_t position : positions)
    {
        // -1: the writer found the sub-material outside the object's list.
        if (position == -1)
            continue;
        // Any other position outside the list marks the reader as failed, which ends the read of
        // the whole object.
        if (position < 0 || position >= subMaterials.GetCount())
        {
            HM_WARNING() << "Invalid submaterial index.";
            return reader.Fail("a layer names sub-material " + std::to_string(position) + " of " +
                               std::to_string(subMaterials.GetCount()));
        }
        AddSubMaterial(subMaterials[position]);
    }

    for (int32_t i = 0; i < header.meshCount; ++i)
    {
        Mesh* mesh = handler.CreateMesh(this);
        if (!mesh)
            return reader.Fail("the loader made no mesh");
        // The mesh joins the layer before it is loaded, so the layer already has it when the load
        // fails, and the layer's meshes keep the order of the file.
        AddMesh(mesh);
        // The mesh reads from the raw stream and not through the reader, so its failure has to be
        // reported to the reader here for the object read to stop.
        if (!mesh->Load(reader.GetStream(), handler))
            return reader.Fail("mesh " + std::to_string(i) + " of layer \"" + m_name + "\" could not be read");
    }
    // Both collections run after the loop, when the layer has all its meshes.
    CollectMeshMaterials();
    CollectBones();

    std::vector<RetainedVertex> vertices(static_cast<size_t>(header.retainedVertexCount));
    if (!reader.ReadBytes(vertices.data(), vertices.size() * sizeof(RetainedVertex), "retained vertices"))
        return false;
    // Has to be in place before the corner frames are restored below, as they use the point
    // positions and normals.
    m_retainedVertices = std::move(vertices);

    // Negative counts were refused above, so 0 is the one case without polygon data. The layer
    // then gets no retained index list from this record.
    if (header.retainedPolygonCount == 0)
        return true;

    const int32_t polygonCount = header.retainedPolygonCount;
    const int32_t cornerCount = header.retainedCornerCount;
    // Read with its own bound: a mesh record may have used bytes the header
    // count check counted on.
    if (!reader.CheckCount(static_cast<int64_t>(polygonCount) * 8 + static_cast<int64_t>(cornerCount) * 12, 1,
                           "bytes of retained polygons"))
        return false;
    auto retained = std::make_unique<RetainedVertexIndices>();
    retained->polygons.resize(static_cast<size_t>(polygonCount));
    std::vector<int32_t> entries(2 * static_cast<size_t>(polygonCount));
    if (!reader.ReadBytes(entries.data(), entries.size() * sizeof(int32_t), "retained polygon entries"))
        return false;
    // Summed in 64 bits, so that many large corner counts cannot wrap round to the expected total.
    int64_t offset = 0;
    for (int32_t i = 0; i < polygonCount; ++i)
    {
        RetainedPolygon& polygon = retained->polygons[static_cast<size_t>(i)];
        const int32_t corners = entries[2 * static_cast<size_t>(i)];
        const int32_t position = entries[2 * static_cast<size_t>(i) + 1];
        // Checked one by one because the total alone would not show it: 7 and -3 add up to a
        // believable 4.
        if (corners < 0)
            return reader.Fail("retained polygon " + std::to_string(i) + " has " + std::to_string(corners) +
                               " corners");
        if (position < -1 || position >= subMaterials.GetCount())
            return reader.Fail("retained polygon " + std::to_string(i) + " names sub-material " +
                               std::to_string(position) + " of " + std::to_string(subMaterials.GetCount()));
        polygon.cornerCount = corners;
        // The polygon gets a plain pointer and no reference is taken here; -1 becomes null.
        polygon.subMaterial = position >= 0 ? subMaterials[position] : nullptr;
        offset += corners;
    }
    // The arrays below are sized by the header's corner count but divided up by the polygons' own
    // counts. If the two differed, the last polygons would reach past the end.
    if (offset != cornerCount)
        return reader.Fail("the retained polygons have " + std::to_string(offset) + " corners, the layer " +
                           std::to_string(cornerCount));
    retained->vertexIndices.resize(static_cast<size_t>(cornerCount));
    retained->uvs[0].resize(2 * static_cast<size_t>(cornerCount));
    // Normals and tangents are sized and zeroed here although the file has none, because the frame
    // restoration writes into them and returns early when they are too short.
    retained->normals.assign(3 * static_cast<size_t>(cornerCount), 0.0f);
    if (!reader.ReadBytes(retained->vertexIndices.data(), retained->vertexIndices.size() * sizeof(int32_t),
                          "retained corner indices") ||
        !reader.ReadBytes(retained->uvs[0].data(), retained->uvs[0].size() * sizeof(float),
                          "retained texture coordinates"))
        return false;
    retained->tangents.assign(4 * static_cast<size_t>(cornerCount), 0.0f);
    // Linking waits until the corner arrays have their final size and content, and comes before
    // the restoration, which reads the corners through the polygons.
    retained->LinkPolygons();
    RestoreCornerFrames(*this, m_retainedVertices, *retained);
    // Handed to the layer last, so a failure on the way never leaves it with a half-read polygon
    // list. The list stays at the same heap address when the pointer moves.
    m_retainedVertexIndices = std::move(retained);
    return true;
}

// ---------------------------------------------------------------------------
// Objects

bool Object::Write(Core::Stream& stream) const
{
    // The counts go out as materials, sub-materials, layers, but the records follow with
    // sub-materials first, since materials and layers refer to them by position.
    RecordWriter out(stream);
    out.Int(ObjectFile::kVersion);
    out.NameField(m_name, "object");
    out.Int(m_materials.GetCount());
    out.Int(m_subMaterials.GetCount());
    out.Int(m_layers.GetCount());
    // Each record reports its own result, and after the first failure the remaining records are
    // skipped.
    for (const SubMaterial* subMaterial : m_subMaterials)
        if (out.Ok() && !subMaterial->Write(stream))
            out.Fail();
    for (const Material* material : m_materials)
        if (out.Ok() && !material->Write(stream, *this))
            out.Fail();
    for (const ObjectLayer* layer : m_layers)
        if (out.Ok() && !layer->Write(stream))
            out.Fail();
    return out.Ok();
}

bool Object::SaveToFile(const std::string& path) const
{
    // A save that breaks off must never leave a torn file under the name,
    // which loading would prefer to the source: the bytes go to a new file
    // beside it that takes the name only when complete.
    Core::AtomicFile file;
    if (!file.Begin(path))
        return false;
    // The records go to the new file through the stream interface. A failed write discards that
    // file, so the path keeps whatever it held before.
    if (!Write(file))
    {
        HM_WARNING() << "The object file " << path << " could not be written; nothing was saved.";
        file.Discard();
        return false;
    }
    // The path takes on the new content at this step, so its result is the result of the save.
    return file.Commit();
}

bool Object::LoadFromFile(const std::string& path, BaseObjectLoaderHandler& handler)
{
    Core::FileStream file;
    if (!file.Open(path))
        return false;
    HM_INFO() << "Loading HOB: " << path;
    // The result is kept so that the file is closed on success and failure alike.
    const bool read = Read(file, handler);
    file.Close();
    return read;
}

// Appends to what the object already holds and replaces only its name. Handler-made parts are put
// into the staged object before they are read, so an early return cleans them up with it.
bool Object::Read(Core::Stream& stream, BaseObjectLoaderHandler& handler)
{
    ObjectFileReader reader(stream);
    int32_t version = 0;
    std::string name;
    int32_t counts[3] = {};
    if (!reader.ReadInt32(version, "object header"))
        return false;
    // The version is read and tested on its own, before any field whose layout might depend on it.
    if (version != ObjectFile::kVersion)
    {
        HM_WARNING() << "Bad object file version.";
        return false;
    }
    if (!reader.ReadNameField(name, "object header") || !reader.ReadBytes(counts, sizeof(counts), "object header"))
        return false;
    // The stored order of the counts differs from the order of the records: materials are counted
    // first but read second.
    const int32_t materialCount = counts[0];
    const int32_t subMaterialCount = counts[1];
    const int32_t layerCount = counts[2];
    // Each count is tested separately against the same bytes left. With 1000 bytes left, at most
    // 50 materials of 20 bytes or 3 layers of 312 bytes would pass.
    if (!reader.CheckCount(subMaterialCount, kMinSubMaterialRecordSize, "sub-materials") ||
        !reader.CheckCount(materialCount, kMinMaterialRecordSize, "materials") ||
        !reader.CheckCount(layerCount, ObjectFile::kLayerHeaderSize, "layers"))
        return false;

    // Everything is read into an object of its own and moved over only when
    // the whole file has been read, so a damaged file changes nothing here.
    Core::Ref<Object> staged(new Object(), Core::AdoptRef);
    for (int32_t i = 0; i < subMaterialCount; ++i)
    {
        SubMaterial* subMaterial = handler.CreateSubMaterial();
        if (!subMaterial)
            return reader.Fail("the loader made no sub-material");
        // The staged list takes over the new sub-material without adding a reference, so releasing
        // the staged object is enough to let go of it.
        staged->m_subMaterials.Add(subMaterial);
        if (!subMaterial->Read(reader, handler))
            return false;
    }
    for (int32_t i = 0; i < materialCount; ++i)
    {
        Material* material = handler.CreateMaterial();
        if (!material)
            return reader.Fail("the loader made no material");
        staged->m_materials.Add(material);
        // Positions are looked up in the staged list, which holds this file's sub-materials alone.
        // Sub-materials already in the target object would shift them.
        if (!material->Read(reader, staged->m_subMaterials))
            return false;
    }
    for (int32_t i = 0; i < layerCount; ++i)
    {
        ObjectLayer* layer = handler.CreateObjectLayer(staged.Get());
        if (!layer)
            return reader.Fail("the loader made no layer");
        staged->AddLayer(layer);
        // A layer of another version stays as far as it was read, and the
        // next layer record is read from where it ended.
        layer->Read(reader, handler, staged->m_subMaterials);
        // Tests the reader and not the layer's result, because a layer of another version also
        // answers false but does not stop the read.
        if (reader.HasFailed())
            return false;
    }

    // From here on nothing can be refused by the reader, so the target changes only after the
    // complete file was accepted.
    m_name = name;
    // The pointers change hands without AddRef, so each reference must end up with one owner. The
    // staged lists are therefore emptied below; otherwise the staged object's destructor would
    // release what this object now holds.
    for (SubMaterial* subMaterial : staged->m_subMaterials)
        m_subMaterials.Add(subMaterial);
    for (Material* material : staged->m_materials)
        m_materials.Add(material);
    // AddLayer also points each layer back at this object; until now the back pointer named the
    // staged one, which is about to go away.
    for (ObjectLayer* layer : staged->m_layers)
        AddLayer(layer);
    // The references and layers now belong to this object.
    staged->m_subMaterials.Free();
    staged->m_materials.Free();
    staged->m_layers.Free();
    return true;
}

} // namespace Halvenmark::HalvenmarkResource
