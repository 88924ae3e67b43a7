#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"

// What the Alembic import asks of an archive: its object hierarchy, the
// schema of every object, and the samples, time sampling, geometry
// parameters and face sets of the schemas it reads. An archive is a tree of
// plain objects; a storage backend fills one from a file, and tests build
// one in memory.
namespace Halvenmark::HalvenmarkABC {

constexpr const char* kXformSchema = "AbcGeom_Xform_v3";
constexpr const char* kSubDSchema = "AbcGeom_SubD_v1";
constexpr const char* kPolyMeshSchema = "AbcGeom_PolyMesh_v1";
constexpr const char* kCameraSchema = "AbcGeom_Camera_v1";
constexpr const char* kCurveSchema = "AbcGeom_Curve_v2";
constexpr const char* kNuPatchSchema = "AbcGeom_NuPatch_v2";
constexpr const char* kPointsSchema = "AbcGeom_Points_v1";
constexpr const char* kFaceSetSchema = "AbcGeom_FaceSet_v1";

enum class AbcGeometryScope : int32_t
{
    Constant,
    Uniform,
    Varying,
    Vertex,
    FaceVarying,
    Unknown,
};

enum class AbcTopologyVariance : int32_t
{
    Constant,
    Homogeneous,
    Heterogeneous,
};

// Uniform sampling from a start time at a fixed step, or explicit times.
struct AbcTimeSampling
{
    double m_start = 0.0;
    double m_step = 1.0 / 24.0;
    std::vector<double> m_times;

    double GetSampleTime(size_t index) const
    {
        if (!m_times.empty())
            return m_times[index < m_times.size() ? index : m_times.size() - 1];
        return m_start + m_step * static_cast<double>(index);
    }
};

// One arbitrary geometry parameter.
struct AbcParameter
{
    enum class Type : int32_t
    {
        Float2,  // two-float vectors
        Colour3, // RGB
        Colour4, // RGBA
        Other,
    };

    std::string m_name;
    Type m_type = Type::Other;
    std::map<std::string, std::string> m_metadata;
    AbcGeometryScope m_scope = AbcGeometryScope::FaceVarying;
    // The flat values of each sample (2, 3 or 4 floats per value).
    std::vector<std::vector<float>> m_samples;
    bool m_indexed = false;
    std::vector<int32_t> m_indices;
};

struct AbcMeshSample
{
    std::vector<Core::Vector3> m_positions;
    std::vector<int32_t> m_faceCounts;
    std::vector<int32_t> m_faceIndices;
};

// The defaults of a camera sample (apertures in centimetres).
struct AbcCameraSample
{
    double m_focalLength = 35.0;
    double m_lensSqueezeRatio = 1.0;
    double m_horizontalAperture = 3.6;
    double m_verticalAperture = 2.4;
    double m_horizontalFilmOffset = 0.0;
    double m_verticalFilmOffset = 0.0;
    double m_overscanLeft = 0.0;
    double m_overscanRight = 0.0;
    double m_overscanTop = 0.0;
    double m_overscanBottom = 0.0;
    double m_nearClippingPlane = 0.1;
    double m_farClippingPlane = 100000.0;
    double m_focusDistance = 5.0;
    double m_fStop = 5.6;
};

struct AbcScalarProperty
{
    std::string m_name;
    // 64-bit floats per sample; the extent is the count of the first.
    std::vector<std::vector<double>> m_samples;
};

struct AbcObject
{
    std::string m_name;
    std::string m_schema;
    std::vector<std::unique_ptr<AbcObject>> m_children;
    std::vector<AbcScalarProperty> m_scalarProperties;
    AbcTimeSampling m_timeSampling;

    // Transform: the combined local matrix of each sample (16 doubles, row
    // vectors, translation in 12 to 14).
    std::vector<std::vector<double>> m_xformSamples;

    // Polygon mesh: its samples, their topology variance and its arbitrary
    // geometry parameters (absent when m_hasGeometryParameters is false).
    std::vector<AbcMeshSample> m_meshSamples;
    AbcTopologyVariance m_topology = AbcTopologyVariance::Constant;
    bool m_hasGeometryParameters = true;
    std::vector<AbcParameter> m_parameters;

    // Face set: the faces of its first sample.
    std::vector<int32_t> m_faces;

    // Camera: its samples.
    std::vector<AbcCameraSample> m_cameraSamples;

    AbcObject* AddChild(const std::string& name, const std::string& schema)
    {
        m_children.push_back(std::make_unique<AbcObject>());
        m_children.back()->m_name = name;
        m_children.back()->m_schema = schema;
        return m_children.back().get();
    }
};

class AbcArchive
{
public:
    virtual ~AbcArchive() = default;
    virtual const AbcObject& GetTop() const = 0;
};

// An archive held in memory, as tests and the storage backends build it.
class AbcMemoryArchive : public AbcArchive
{
public:
    AbcMemoryArchive() { m_top.m_name = "ABC"; }
    const AbcObject& GetTop() const override { return m_top; }
    AbcObject& Top() { return m_top; }

private:
    AbcObject m_top;
};

// A read-only character stream over a block of bytes, so that archives lying
// in memory can be read as streams.
class MemoryStreamBuffer : public std::streambuf
{
public:
    MemoryStreamBuffer(const char* begin, const char* end);

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};

// Opens an archive from an input stream or a file. This build has no storage
// backend for Alembic files: both answer null with the reason in error.
std::unique_ptr<AbcArchive> OpenAbcArchive(std::istream& stream, std::string& error);
std::unique_ptr<AbcArchive> OpenAbcArchive(const std::string& fileName, std::string& error);

} // namespace Halvenmark::HalvenmarkABC
