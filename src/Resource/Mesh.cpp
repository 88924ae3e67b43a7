/*
 * Stores a mesh to a stream and rebuilds it from one, as a 64-byte header, fixed-size bone records
 * and then, for each level, a geometry count followed by its geometries. Save and Load walk this
 * same order, so a change to one needs the matching change in the other. The material travels as a
 * position in the object's material list, which both sides reach through the layer. Load builds
 * bones and levels aside and touches the mesh's members only once the last geometry has been read.
 * Each geometry writes and reads its own part of the same stream.
 */
#include "Resource/Mesh.h"

#include <cstring>
#include <memory>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/MeshGeometry.h"
#include "Resource/MeshRecordReader.h"
#include "Resource/Object.h"
#include "Resource/SubdivisionLevel.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Written and read as raw bytes, so the field order and sizes are the stored layout: moving or
// resizing a field changes the format even where the total stays 64.
struct MeshHeader
{
    int32_t version;
    uint32_t boneCount;
    int32_t materialIndex;
    uint32_t levelCount;
    float boundsMin[3];
    float boundsMax[3];
    float fertilizerMin;
    float fertilizerMax;
    float secondRangeMin;
    float secondRangeMax;
    uint32_t bonesPerVertex;
    uint8_t isSubdivisionPatch;
    uint8_t reserved[3];
};
static_assert(sizeof(MeshHeader) == Mesh::kHeaderSize, "the mesh header is 64 bytes");

// The longest name a 256-byte field holds with its terminator, cut back to
// the start of a UTF-8 character so that no character is split.
size_t StoredNameLength(const std::string& name)
{
    constexpr size_t kLongest = Mesh::kNameFieldSize - 1;
    if (name.size() <= kLongest)
        return name.size();
    // name[length] is the first byte to be dropped. While it is a continuation byte (10xxxxxx),
    // the cut falls inside a character and moves back. With 300 bytes of two-byte characters, byte
    // 255 is a continuation and byte 254 a lead byte, so 254 bytes are kept.
    size_t length = kLongest;
    while (length > 0 && (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80)
        --length;
    HM_WARNING() << "Bone name of " << name.size() << " bytes cut to " << length << ": " << name.substr(0, length);
    return length;
}

void FillNameField(uint8_t* field, const std::string& name)
{
    // Clearing first supplies the terminator and the padding, since at most 255 of the 256 bytes
    // are copied.
    std::memset(field, 0, Mesh::kNameFieldSize);
    std::memcpy(field, name.data(), StoredNameLength(name));
}

std::string NameFromField(const uint8_t* field)
{
    // A field without its terminator still yields at most 255 bytes.
    const void* end = std::memchr(field, 0, Mesh::kNameFieldSize - 1);
    const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - field)
                              : Mesh::kNameFieldSize - 1;
    return std::string(reinterpret_cast<const char*>(field), length);
}

const Core::Array<Material*>* MaterialsOf(const ObjectLayer* layer)
{
    // Null when there is no layer or the layer has no object, which callers treat apart from an
    // empty list.
    return layer && layer->m_object ? &layer->m_object->m_materials : nullptr;
}

} // namespace

Mesh::Mesh(ObjectLayer* layer) : m_layer(layer) {}

Mesh::~Mesh()
{
    for (SubdivisionLevel* level : m_levels)
        delete level;
    m_levels.Free();
    m_bones.Free();
}

int32_t Mesh::FindBone(const std::string& secondName) const
{
    // With duplicate second names the lowest position wins; m_name is not compared.
    for (int32_t i = 0; i < m_bones.GetCount(); ++i)
    {
        if (m_bones[i].m_secondName == secondName)
            return i;
    }
    return -1;
}

void Mesh::CreateGPUResources()
{
    // Load does not need this call, as each geometry creates its own resources at the end of its
    // own Load.
    for (SubdivisionLevel* level : m_levels)
    {
        for (MeshGeometry* geometry : level->m_geometries)
            geometry->CreateGPUResources();
    }
}

bool Mesh::Save(Core::Stream& stream) const
{
    // Value-initialised so that the reserved bytes go out as zeros.
    MeshHeader header{};
    header.version = kVersion;
    header.boneCount = static_cast<uint32_t>(m_bones.GetCount());
    header.materialIndex = 0;
    if (const Core::Array<Material*>* materials = MaterialsOf(m_layer))
    {
        // Stays -1 when the list lacks m_material. With materials A, B, C and m_material C the
        // loop stores 2, and Load picks entry 2 again. Without a list the index stays 0.
        header.materialIndex = -1;
        for (int32_t i = 0; i < materials->GetCount(); ++i)
        {
            if ((*materials)[i] == m_material)
            {
                header.materialIndex = i;
                break;
            }
        }
    }
    header.levelCount = static_cast<uint32_t>(m_levels.GetCount());
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = m_boundsMin[axis];
        header.boundsMax[axis] = m_boundsMax[axis];
    }
    header.fertilizerMin = m_fertilizerMin;
    header.fertilizerMax = m_fertilizerMax;
    header.secondRangeMin = m_secondRangeMin;
    header.secondRangeMax = m_secondRangeMax;
    header.bonesPerVertex = m_bonesPerVertex;
    header.isSubdivisionPatch = m_isSubdivisionPatch ? 1 : 0;

    bool ok = stream.Write(&header, sizeof(header)) == sizeof(header);
    uint8_t bone[kBoneRecordSize];
    for (const MeshBone& entry : m_bones)
    {
        FillNameField(bone, entry.m_name);
        FillNameField(bone + kNameFieldSize, entry.m_secondName);
        // The last 4 of the record's 516 bytes are zeros that Load reads and ignores. Transforms
        // and pivots are not part of the record.
        std::memset(bone + 2 * kNameFieldSize, 0, 4);
        // The write stands left of && so that it still runs after an earlier failure, which ok
        // merely remembers.
        ok = stream.Write(bone, sizeof(bone)) == sizeof(bone) && ok;
    }
    for (const SubdivisionLevel* level : m_levels)
    {
        const int32_t count = level->m_geometries.GetCount();
        ok = stream.WriteInt32(&count) == 4 && ok;
        for (const MeshGeometry* geometry : level->m_geometries)
            ok = geometry->Save(stream) && ok;
    }
    return ok;
}

bool Mesh::Load(Core::Stream& stream, BaseObjectLoaderHandler& handler)
{
    MeshRecordReader reader(stream);
    MeshHeader header{};
    if (!reader.Read(&header, sizeof(header)))
    {
        HM_WARNING() << "Mesh record cut short in its header";
        return false;
    }
    if (header.version != kVersion)
    {
        HM_WARNING() << "Bad version for saved mesh";
        return false;
    }
    // The count comes from the stream, so it is checked before it sizes an allocation.
    if (!reader.Holds(header.boneCount, kBoneRecordSize))
    {
        HM_WARNING() << "Mesh record cut short in its bones";
        return false;
    }
    Core::Array<MeshBone> bones;
    bones.SetCapacity(static_cast<int32_t>(header.boneCount));
    uint8_t record[kBoneRecordSize];
    for (uint32_t i = 0; i < header.boneCount; ++i)
    {
        reader.Read(record, sizeof(record));
        MeshBone bone;
        bone.m_name = NameFromField(record);
        bone.m_secondName = NameFromField(record + kNameFieldSize);
        bones.Add(bone);
    }
    // Every level has at least its geometry count.
    if (!reader.Holds(header.levelCount, 4))
    {
        HM_WARNING() << "Mesh record cut short in its levels";
        return false;
    }

    // Levels are kept aside until the whole record has been read.
    struct Levels
    {
        Core::Array<SubdivisionLevel*> list;
        ~Levels()
        {
            // Runs on each early return below, deleting the levels made so far.
            for (SubdivisionLevel* level : list)
                delete level;
        }
    } levels;
    for (uint32_t l = 0; l < header.levelCount; ++l)
    {
        // The geometries read through the stream themselves: count afresh.
        MeshRecordReader levelReader(stream);
        int32_t geometryCount = 0;
        // The sign is tested before the cast, which would turn -1 into 4294967295 geometries.
        if (!levelReader.Read(&geometryCount, 4) || geometryCount < 0 ||
            !levelReader.Holds(static_cast<uint32_t>(geometryCount), MeshGeometry::kHeaderSize))
        {
            HM_WARNING() << "Mesh record cut short in a level";
            return false;
        }
        SubdivisionLevel* level = handler.CreateSubdivisionLevel(this);
        if (!level)
        {
            HM_WARNING() << "Failed to load mesh geometry";
            return false;
        }
        // Listed at once, so that a failure in one of its geometries deletes the level too.
        levels.list.Add(level);
        for (int32_t g = 0; g < geometryCount; ++g)
        {
            std::unique_ptr<MeshGeometry> geometry(handler.CreateMeshGeometry(this, level));
            if (!geometry || !geometry->Load(stream, handler))
            {
                HM_WARNING() << "Failed to load mesh geometry";
                return false;
            }
            // The level takes ownership only after a full load; until then the unique_ptr deletes
            // the geometry on failure.
            level->m_geometries.Add(geometry.release());
        }
    }

    // From here on nothing returns false, so the members change together.
    m_bones = bones;
    for (SubdivisionLevel* level : levels.list)
        m_levels.Add(level);
    // The mesh owns the levels now; left in this list, they would be deleted on return.
    levels.list.Clear();
    m_material = nullptr;
    if (const Core::Array<Material*>* materials = MaterialsOf(m_layer))
    {
        // An index of -1, or one past the end of the current list, leaves the material null.
        if (header.materialIndex >= 0 && header.materialIndex < materials->GetCount())
            m_material = (*materials)[header.materialIndex];
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        m_boundsMin[axis] = header.boundsMin[axis];
        m_boundsMax[axis] = header.boundsMax[axis];
    }
    m_fertilizerMin = header.fertilizerMin;
    m_fertilizerMax = header.fertilizerMax;
    m_secondRangeMin = header.secondRangeMin;
    m_secondRangeMax = header.secondRangeMax;
    m_bonesPerVertex = header.bonesPerVertex;
    m_isSubdivisionPatch = header.isSubdivisionPatch != 0;
    return true;
}

} // namespace Halvenmark::HalvenmarkResource
