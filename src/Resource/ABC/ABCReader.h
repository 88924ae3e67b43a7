#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Resource/ABC/AbcArchive.h"

namespace Halvenmark::Core {
class MemStream;
}

namespace Halvenmark::HalvenmarkABC {

class ABCBase
{
public:
    enum Kind : int32_t
    {
        kRoot = 0,
        kXform = 1,
        kCamera = 2,
        kMesh = 5,
    };

    ABCBase() : m_name("Unknown") {}
    explicit ABCBase(const AbcObject& object) : m_name(object.m_name) {}
    virtual ~ABCBase() = default;
    ABCBase(const ABCBase&) = delete;
    ABCBase& operator=(const ABCBase&) = delete;

    virtual int32_t GetKind() const { return kRoot; }

    std::string m_name;
    std::string m_uniqueName;
    ABCBase* m_parent = nullptr;
    std::vector<ABCBase*> m_children; // not owned
};

class ABCMaterial : public ABCBase
{
public:
    explicit ABCMaterial(const std::string& name) { m_name = name; }
    int32_t GetKind() const override { return kRoot; }

    int32_t m_value = 0;
};

class ABCXform : public ABCBase
{
public:
    explicit ABCXform(const AbcObject& object) : ABCBase(object) {}
    int32_t GetKind() const override { return kXform; }
    void Read(const AbcObject& object);

    double m_startTime = 0.0;
    double m_endTime = 0.0;
    std::vector<Core::Matrix> m_samples;
};

// A UV or colour set: its values with the parameter's index array
// (0, 1, 2 ... when the parameter is not indexed).
struct ABCVertexSet
{
    std::vector<std::array<float, 4>> m_values; // UVs use the first two
    std::vector<int32_t> m_indices;
    std::string m_name;
    bool m_matchesCorners = false;
    bool m_animated = false;
    bool m_fourComponents = false;
    int32_t m_parameterNumber = 0;

    // The value of a corner, looked up through the index array; an index past
    // the values gives null.
    const std::array<float, 4>* ValueOfCorner(size_t corner) const;
};

struct ABCSampleValues
{
    std::vector<std::array<float, 4>> m_values;
    int32_t m_setNumber = 0;
};

struct ABCMeshSample
{
    std::vector<Core::Vector3> m_points;
    std::vector<std::unique_ptr<ABCSampleValues>> m_uvSets;
    std::vector<std::unique_ptr<ABCSampleValues>> m_colourSets;
};

struct ABCFaceSet
{
    std::string m_name;
    ABCMaterial* m_material = nullptr;
};

class ABCMesh : public ABCBase
{
public:
    explicit ABCMesh(const AbcObject& object) : ABCBase(object) {}
    int32_t GetKind() const override { return kMesh; }
    // Face indices outside the points drop their face, with one warning.
    void Read(const AbcObject& object);

    std::vector<Core::Vector3> m_points;
    std::vector<int32_t> m_faceCounts;
    std::vector<int32_t> m_faceSetOfFace;
    std::vector<int32_t> m_faceIndices;
    std::string m_unused;
    std::vector<std::unique_ptr<ABCVertexSet>> m_uvSets;
    std::vector<std::unique_ptr<ABCVertexSet>> m_colourSets;
    std::vector<std::unique_ptr<ABCMeshSample>> m_samples;
    std::vector<std::unique_ptr<ABCFaceSet>> m_faceSets;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
};

class ABCCamera : public ABCBase
{
public:
    explicit ABCCamera(const AbcObject& object) : ABCBase(object) {}
    int32_t GetKind() const override { return kCamera; }
    void Read(const AbcObject& object);

    float m_focalLength = 0.0f;
    float m_lensSqueezeRatio = 0.0f;
    float m_horizontalAperture = 0.0f;
    float m_verticalAperture = 0.0f;
    float m_horizontalFilmOffset = 0.0f;
    float m_verticalFilmOffset = 0.0f;
    float m_overscan = 0.0f;
    float m_nearClippingPlane = 0.0f;
    float m_farClippingPlane = 0.0f;
    float m_focusDistance = 0.0f;
    float m_fStop = 0.0f;
};

// Mirrors every transform, polygon mesh and camera of an archive as node
// objects with their samples copied, turns face-set names into materials
// and computes the end time.
class ABCReader
{
public:
    ABCReader() = default;
    ABCReader(const ABCReader&) = delete;
    ABCReader& operator=(const ABCReader&) = delete;

    // The whole file in a memory stream.
    bool OpenFromStream(const Core::MemStream& stream);
    bool OpenFromFile(const std::string& fileName);
    // An archive already open.
    bool OpenArchive(const AbcArchive& archive);

    std::unique_ptr<ABCBase> m_root;
    std::vector<ABCBase*> m_topLevel;
    std::vector<std::unique_ptr<ABCMesh>> m_meshes;
    std::vector<std::unique_ptr<ABCMaterial>> m_materials;
    std::vector<std::unique_ptr<ABCXform>> m_transforms;
    std::vector<std::unique_ptr<ABCCamera>> m_cameras;
    int32_t m_nameCounter = 0;
    double m_endTime = 0.0;

private:
    void Walk(const AbcObject& object, ABCBase* parent);
    void Attach(ABCBase& node, ABCBase* parent);
    void CollectMaterialsAndEndTime();
};

} // namespace Halvenmark::HalvenmarkABC
