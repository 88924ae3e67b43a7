#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

// The questions the FBX import asks of a loaded file. The reader of node
// objects and records (FBXReader, the node classes and the records) talks
// only to these interfaces, so any file reader that can answer them can
// stand behind the import. The handles stay valid while the scene that gave
// them is alive; the import copies everything it keeps.
namespace Halvenmark::HalvenmarkFBX {

// Times are counted in the file's own ticks, so that frame stepping is exact.
using FbxTime = int64_t;
constexpr FbxTime kFbxTicksPerSecond = 46186158000;

inline double FbxTimeToSeconds(FbxTime time)
{
    return static_cast<double>(time) / static_cast<double>(kFbxTicksPerSecond);
}

// An affine transform in doubles, in the engine's row-vector convention:
// translation in elements 12, 13 and 14, and a * b applies a first.
struct FbxAffine
{
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static FbxAffine Translation(double x, double y, double z);
    static FbxAffine FromMatrix(const Core::Matrix& matrix);

    FbxAffine operator*(const FbxAffine& other) const;
    // The general inverse; a singular matrix gives the identity.
    FbxAffine Inverse() const;
    Core::Matrix ToMatrix() const;
};

struct FbxVector3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Attribute type numbers as the file format numbers them.
enum class FbxAttributeType : int32_t
{
    Unknown = 0,
    Null = 1,
    Marker = 2,
    Skeleton = 3,
    Mesh = 4,
    Camera = 7,
    Light = 10,
};

enum class FbxApertureMode : int32_t
{
    HorizontalAndVertical = 0,
    Horizontal = 1,
    Vertical = 2,
    FocalLength = 3,
};

class FbxSourceNode;

class FbxSourceCamera
{
public:
    virtual ~FbxSourceCamera() = default;
    virtual FbxApertureMode GetApertureMode() const = 0;
    // The stored value of "FocalLength", "FieldOfView" or "FieldOfViewX".
    virtual double GetProperty(const char* name) const = 0;
    // The property's value at a time; an unanimated one answers its stored
    // value.
    virtual double EvaluateProperty(const char* name, FbxTime time) const = 0;
    // The horizontal field of view, in degrees, that a focal length (mm)
    // gives over this camera's film.
    virtual double ComputeFieldOfView(double focalLength) const = 0;
    virtual FbxVector3 EvaluatePosition(FbxTime time) const = 0;
    virtual FbxVector3 EvaluateLookAt(FbxTime time) const = 0;
    virtual FbxVector3 EvaluateUpDirection(const FbxVector3& position, const FbxVector3& lookAt) const = 0;
};

// One texture connected to a material property.
struct FbxSourceTexture
{
    std::string m_fileName;
    std::string m_objectName;
    std::string m_uvSet;
    double m_scale[2] = {1.0, 1.0};
    double m_translation[2] = {0.0, 0.0};
};

class FbxSourceMaterial
{
public:
    virtual ~FbxSourceMaterial() = default;
    virtual const std::string& GetName() const = 0;
    // The property's three components (looked up through the material's
    // templates); false when the material has no such property.
    virtual bool GetColourProperty(const char* name, double rgb[3]) const = 0;
    virtual bool GetDoubleProperty(const char* name, double& value) const = 0;
    // The file textures connected directly to the property, in order.
    virtual std::vector<FbxSourceTexture> GetFileTextures(const char* property) const = 0;
    // The layered textures connected to the property, each with its textures.
    virtual std::vector<std::vector<FbxSourceTexture>> GetLayeredTextures(const char* property) const = 0;
};

enum class FbxMappingMode : int32_t
{
    None = 0,
    ByControlPoint = 1,
    ByPolygonVertex = 2,
    ByPolygon = 3,
    ByEdge = 4,
    AllSame = 5,
};

enum class FbxReferenceMode : int32_t
{
    Direct = 0,
    Index = 1,
    IndexToDirect = 2,
};

struct FbxColourElement
{
    FbxMappingMode m_mapping = FbxMappingMode::ByPolygonVertex;
    FbxReferenceMode m_reference = FbxReferenceMode::Direct;
    std::vector<std::array<double, 4>> m_direct;
    std::vector<int32_t> m_index;
};

struct FbxMaterialElement
{
    FbxMappingMode m_mapping = FbxMappingMode::AllSame;
    std::vector<int32_t> m_index;
};

struct FbxSourceBlendShapeChannel
{
    std::string m_name;
    // The first target shape: its listed control-point indices and its
    // points, numbered by control point.
    bool m_hasTarget = false;
    std::vector<int32_t> m_indices;
    std::vector<FbxVector3> m_points;
};

struct FbxSourceBlendShape
{
    std::string m_name;
    std::vector<FbxSourceBlendShapeChannel> m_channels;
};

struct FbxSourceCluster
{
    const FbxSourceNode* m_link = nullptr;
    std::vector<int32_t> m_indices;
    std::vector<double> m_weights;
    FbxAffine m_transform;
    FbxAffine m_transformLink;
};

class FbxSourceMesh
{
public:
    virtual ~FbxSourceMesh() = default;
    virtual const std::string& GetName() const = 0;
    virtual int32_t GetControlPointCount() const = 0;
    virtual FbxVector3 GetControlPoint(int32_t index) const = 0;
    virtual int32_t GetPolygonCount() const = 0;
    virtual int32_t GetPolygonSize(int32_t polygon) const = 0;
    // The control-point index of a corner, as the file stores it (unchecked).
    virtual int32_t GetPolygonVertex(int32_t polygon, int32_t corner) const = 0;
    // The corner's normal; a mesh without normals answers normals generated
    // per polygon vertex.
    virtual FbxVector3 GetPolygonVertexNormal(int32_t polygon, int32_t corner) const = 0;
    virtual std::vector<std::string> GetUVSetNames() const = 0;
    // False when the corner is unmapped in the set.
    virtual bool GetPolygonVertexUV(int32_t polygon, int32_t corner, const std::string& set, double uv[2]) const = 0;
    virtual const std::vector<FbxColourElement>& GetColourElements() const = 0;
    // Material element 0, null when the mesh has none.
    virtual const FbxMaterialElement* GetMaterialElement() const = 0;
    // Deformers of each kind, in deformer order.
    virtual const std::vector<FbxSourceBlendShape>& GetBlendShapes() const = 0;
    virtual const std::vector<FbxSourceCluster>& GetSkinClusters() const = 0;
};

class FbxSourceNode
{
public:
    virtual ~FbxSourceNode() = default;
    virtual const std::string& GetName() const = 0;
    virtual FbxAttributeType GetAttributeType() const = 0;
    // The attribute's identity (null without one); several nodes may share it.
    virtual const void* GetAttribute() const = 0;
    virtual const FbxSourceCamera* GetCamera() const { return nullptr; }
    virtual const FbxSourceMesh* GetMesh() const { return nullptr; }
    virtual const FbxSourceNode* GetParent() const = 0;
    virtual int32_t GetChildCount() const = 0;
    virtual const FbxSourceNode* GetChild(int32_t index) const = 0;
    virtual int32_t GetMaterialCount() const { return 0; }
    virtual const FbxSourceMaterial* GetMaterial(int32_t /*index*/) const { return nullptr; }
    // The node's world transform at a time, pivots applied.
    virtual FbxAffine EvaluateGlobalTransform(FbxTime time) const = 0;
};

class FbxSourcePose
{
public:
    virtual ~FbxSourcePose() = default;
    virtual bool IsBindPose() const = 0;
    // The position of the node in the pose, -1 when it is not listed.
    virtual int32_t Find(const FbxSourceNode* node) const = 0;
    virtual FbxAffine GetMatrix(int32_t index) const = 0;
    virtual bool IsLocalMatrix(int32_t index) const = 0;
};

class FbxSourceScene
{
public:
    virtual ~FbxSourceScene() = default;
    virtual const FbxSourceNode* GetRootNode() const = 0;
    // One frame of the scene's time mode, and its frame rate.
    virtual FbxTime GetFrameDuration() const = 0;
    virtual double GetFrameRate() const = 0;
    virtual int32_t GetPoseCount() const = 0;
    virtual const FbxSourcePose* GetPose(int32_t index) const = 0;
    virtual std::vector<std::string> GetAnimationStackNames() const = 0;
    // Makes the named stack the one node evaluation follows; false when the
    // scene has no stack of that name.
    virtual bool SetCurrentAnimationStack(const std::string& name) = 0;
    // The local start and stop times of the named take; false without one.
    virtual bool GetTakeTimeSpan(const std::string& name, FbxTime& start, FbxTime& stop) const = 0;
};

} // namespace Halvenmark::HalvenmarkFBX
