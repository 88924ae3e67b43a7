#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The questions the Cinema 4D import asks of a file kit. The kit parses the
// document; the import only walks what it produced. No backend is linked in
// this build: a kit is handed to the scene reader by whoever has one (the
// tests build documents in memory).
namespace Halvenmark::HalvenmarkC4D::C4DKit {

// The identifier a document's hyper file is opened with for reading.
constexpr int32_t kDocumentIdentifier = 1127498806;

// Type ids the import asks about.
constexpr int32_t kTypePolygonObject = 5100;
constexpr int32_t kTypeSplineObject = 5101;
constexpr int32_t kTypeTexture = 5616;
constexpr int32_t kTypeUVW = 5671;
constexpr int32_t kTypePolygonSelection = 5673;
constexpr int32_t kTypeVertexMap = 5682;
constexpr int32_t kTypeNormal = 5711;
constexpr int32_t kTypeBitmapShader = 5833;
constexpr int32_t kTypePluginMaterial = 5705;
constexpr int32_t kTypeWeight = 1019365;
constexpr int32_t kTypeObjectList = 1009290;
constexpr int32_t kPluginPointLevelAnimation = 100004812;
constexpr int32_t kBitIgnoredForSource = 512;

// Track data kinds.
constexpr int32_t kTrackValue = 1;
constexpr int32_t kTrackData = 2;
constexpr int32_t kTrackPlugin = 3;
// Key interpolation that holds the value until the next key.
constexpr int32_t kInterpolationStep = 3;

struct Vector
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Offset and three axes.
struct Matrix
{
    Vector off;
    Vector v1{1.0, 0.0, 0.0};
    Vector v2{0.0, 1.0, 0.0};
    Vector v3{0.0, 0.0, 1.0};
};

// Four point indices; a triangle when c equals d.
struct Polygon
{
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    int32_t d = 0;
};

struct Tangent
{
    Vector left;
    Vector right;
};

class Element;
class Object;

// The import keeps single-precision triples.
inline std::array<float, 3> ToFloat3(const Vector& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Custom data of type kTypeObjectList.
struct ObjectList
{
    std::vector<const Object*> objects;
};

// Custom data of a point-level animation key (its parameter 10003).
struct PointData
{
    std::vector<Vector> points;
};

// A parameter as the kit hands it out.
struct Value
{
    enum class Kind
    {
        None,
        Integer,
        Float,
        Vector,
        Link,
        String,
        Boolean,
        Custom,
    };
    Kind kind = Kind::None;
    int64_t integer = 0;
    double real = 0.0;
    C4DKit::Vector vector;
    const Element* link = nullptr;
    std::string text;
    bool boolean = false;
    int32_t customType = 0;
    const void* custom = nullptr;

    // Reads as the kit converts: numbers between each other, a link or
    // custom data only as what it is.
    int64_t GetInteger() const;
    double GetFloat() const;
    C4DKit::Vector GetVector() const;
    bool GetBoolean() const;
};

// One unique-id entry of an element.
struct UniqueIdEntry
{
    int32_t applicationId = 0;
    std::vector<uint8_t> bytes;
};

// What the client attaches to a kit element; the execution pass calls
// Execute with the element it belongs to, and the result goes to the kit.
class AlienData
{
public:
    virtual ~AlienData();
    virtual int32_t Execute(const Element& owner) = 0;
};

// What every document element answers.
class Element
{
public:
    virtual ~Element();
    virtual int32_t GetType() const = 0;
    // False when the element has no name.
    virtual bool GetName(std::string& out) const = 0;
    // False when the element has no such parameter.
    virtual bool GetParameter(int32_t id, Value& out) const = 0;
    // The client's instance for this element; none when the client made none.
    virtual AlienData* GetAlienData() const = 0;

    virtual int32_t GetUniqueIdCount() const = 0;
    // False when entry i cannot be read.
    virtual bool GetUniqueIdEntry(int32_t i, UniqueIdEntry& out) const = 0;
    // Looks an entry up by its application id.
    virtual bool FindUniqueId(int32_t applicationId, UniqueIdEntry& out) const = 0;
};

class Key
{
public:
    virtual ~Key();
    virtual double GetTime() const = 0;
    virtual double GetValue() const = 0;
    virtual int32_t GetInterpolation() const = 0;
    virtual bool GetParameter(int32_t id, Value& out) const = 0;
};

class Track
{
public:
    virtual ~Track();
    virtual std::string GetName() const = 0;
    virtual const Track* GetNext() const = 0;
    virtual int32_t GetDataKind() const = 0;
    virtual int32_t GetPluginId() const = 0;
    // The keys of the track's curve.
    virtual int32_t GetKeyCount() const = 0;
    virtual const Key* GetKey(int32_t i) const = 0;
};

class Tag : public Element
{
public:
    virtual const Tag* GetNext() const = 0;

    // UVW and normal tags: the corner values of polygon i; false past the
    // tag's own polygon count.
    virtual int32_t GetTagPolygonCount() const = 0;
    virtual bool GetCorners(int32_t polygon, Vector out[4]) const = 0;
    // Vertex map tags.
    virtual int32_t GetValueCount() const = 0;
    virtual const float* GetValues() const = 0;
    // Weight tags.
    virtual int32_t GetJointCount() const = 0;
    virtual const Object* GetJoint(int32_t joint) const = 0;
    virtual float GetWeight(int32_t joint, int32_t point) const = 0;
    // Polygon selection tags.
    virtual bool IsSelected(int32_t polygon) const = 0;
};

class Layer : public Element
{
};

class Shader : public Element
{
public:
    virtual const Shader* GetNext() const = 0;
    virtual const Shader* GetDown() const = 0;
    // Bitmap shaders: the file name.
    virtual std::string GetFileName() const = 0;
};

class Material : public Element
{
public:
    virtual bool IsChannelEnabled(int32_t channel) const = 0;
};

class Object : public Element
{
public:
    virtual const Object* GetNext() const = 0;
    virtual const Object* GetDown() const = 0;
    virtual const Object* GetDeformCache() const = 0;
    virtual const Object* GetCache() const = 0;
    virtual bool GetBit(int32_t bit) const = 0;
    virtual bool IsInstanceOf(int32_t type) const = 0;
    virtual Matrix GetLocalMatrix() const = 0;
    virtual Vector GetRelativePosition() const = 0;
    // Heading, pitch, bank.
    virtual Vector GetRelativeRotation() const = 0;
    virtual Vector GetRelativeScale() const = 0;
    virtual const Tag* GetFirstTag() const = 0;
    virtual const Track* GetFirstTrack() const = 0;
    virtual const Layer* GetLayer() const = 0;

    // Point objects; null arrays are allowed with counts that say otherwise.
    virtual int32_t GetPointCount() const = 0;
    virtual const Vector* GetPoints() const = 0;
    virtual int32_t GetPolygonCount() const = 0;
    virtual const Polygon* GetPolygons() const = 0;
    // Splines.
    virtual int32_t GetTangentCount() const = 0;
    virtual const Tangent* GetTangents() const = 0;
    virtual bool IsClosed() const = 0;

    // The first tag of a type, or none.
    const Tag* GetFirstTagOfType(int32_t type) const;
};

// An opened document.
class Document
{
public:
    virtual ~Document();
    virtual const Object* GetFirstObject() const = 0;
    // Calls the execute operation of the document, every layer, every
    // material and every object, in that order.
    virtual void ExecutePass() = 0;
};

// The client's side: the classes the kit stores what it reads in.
class Client
{
public:
    virtual ~Client();
    virtual int32_t GetWriterId() const = 0;
    virtual std::string GetWriterName() const = 0;
    // Object data by type; known is false (and the result none) for types
    // the client has no class for, and the kit then uses its own.
    virtual std::unique_ptr<AlienData> CreateObjectData(int32_t type, bool& known) = 0;
    virtual std::unique_ptr<AlienData> CreateTagData(int32_t type, bool& known) = 0;
    // The elements of the root lists.
    virtual std::unique_ptr<AlienData> CreateDocument() = 0;
    virtual std::unique_ptr<AlienData> CreateLayer() = 0;
    virtual std::unique_ptr<AlienData> CreateMaterial(int32_t type) = 0;
    virtual std::unique_ptr<AlienData> CreateRenderData() = 0;
    // The root object list: the type the kit creates an element of type as,
    // and for splines the client's spline element (none for other types).
    virtual int32_t GetCreatedObjectType(int32_t type) const = 0;
    virtual std::unique_ptr<AlienData> CreateSplineObject(int32_t type) = 0;
};

// The kit: opens a document from a memory file.
class FileKit
{
public:
    virtual ~FileKit();
    // Opens the hyper file over the block with the identifier and lets a
    // document read itself from it, creating its elements through the
    // client. None when opening or reading fails.
    virtual std::unique_ptr<Document> Open(const uint8_t* data, uint64_t size, int32_t identifier,
                                           Client& client) = 0;
    // The display name of a type id.
    virtual std::string GetTypeName(int32_t type) const = 0;
};

} // namespace Halvenmark::HalvenmarkC4D::C4DKit
