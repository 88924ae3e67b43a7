#pragma once

#include <cstdint>
#include <string>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::Scenegraph {
class Bone;
}

namespace Halvenmark::HalvenmarkResource {

class BaseObjectLoaderHandler;
class Material;
class ObjectLayer;
class SubdivisionLevel;

// One entry of a mesh's bone list. Imported meshes leave m_name empty and
// name the bone in m_secondName, which look-ups by name compare.
struct MeshBone
{
    MeshBone() { m_transform.SetIdentity(); }

    std::string m_name;
    std::string m_secondName;
    Core::Matrix m_transform;
    Core::Vector3 m_pivot;
    // Bound by the object node every frame; never stored.
    Scenegraph::Bone* m_boneNode = nullptr;
};

// The polygons of one material of a layer, as a list of subdivision levels,
// coarsest first, with their bounds, fertilizer range and bones.
class Mesh
{
public:
    static constexpr int32_t kVersion = 1000;
    static constexpr uint32_t kHeaderSize = 64;
    static constexpr uint32_t kNameFieldSize = 256;
    static constexpr uint32_t kBoneRecordSize = 2 * kNameFieldSize + 4;

    explicit Mesh(ObjectLayer* layer);
    // Deletes the levels, and with them their geometries.
    virtual ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Writes the mesh record with its levels and geometries; false when the
    // stream takes fewer bytes than written.
    bool Save(Core::Stream& stream) const;
    // Reads a mesh record, creating levels and geometries through the
    // handler. False, with a report, on a bad version, a record cut short or
    // a geometry that fails; the mesh is then left as it was.
    bool Load(Core::Stream& stream, BaseObjectLoaderHandler& handler);
    // Builds the GPU resources of every geometry of every level.
    void CreateGPUResources();

    int32_t GetNumLevels() const { return m_levels.GetCount(); }
    SubdivisionLevel* GetLevel(int32_t index) const { return m_levels[index]; }
    // The position of the bone whose second name is the given one, or -1.
    int32_t FindBone(const std::string& secondName) const;

    ObjectLayer* m_layer = nullptr;
    float m_boundsMin[3] = {0.0f, 0.0f, 0.0f};
    float m_boundsMax[3] = {0.0f, 0.0f, 0.0f};
    // Owned by the object; a mesh without one is not drawn.
    Material* m_material = nullptr;
    Core::Array<SubdivisionLevel*> m_levels;
    float m_fertilizerMin = 0.0f;
    float m_fertilizerMax = 0.0f;
    float m_secondRangeMin = 3.4028235e38f;
    float m_secondRangeMax = -3.4028235e38f;
    uint32_t m_bonesPerVertex = 0;
    bool m_isSubdivisionPatch = false;
    Core::Array<MeshBone> m_bones;
};

} // namespace Halvenmark::HalvenmarkResource
