/*
 * Builds stock meshes and line shapes: boxes, spheres, cylinders, cones, grids, discs and screen
 * quads. A typical factory gives its counts to a ShapeBuilder, fills an index array and one array
 * per attribute, then calls Finish, which turns them into buffers on a BaseGeometry. Counts must
 * be accepted before an array is asked for, because they size the allocations. When counts are
 * refused or a buffer fails, the caller still gets a geometry rather than null, but one without
 * buffers. Factories that take segment counts work them out in 64 bits first, so the 32-bit index
 * arithmetic in their loops cannot wrap.
 */
#include "Fwd/Render/GeometryFactories.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Base/LogMessage.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Render/BaseGeometry.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// Angles are single precision: 2 pi and pi as floats, sines and cosines
// taken in double precision on the float angle and rounded back, so a
// rebuilt mesh is identical to the bit.
constexpr float kTwoPi = 6.283185307179586f;
// Used where half a turn is enough: the sphere's polar angle and the spread of the wire sphere's
// circles.
constexpr float kPi = 3.1415927f;


float Sin(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }
float Cos(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle))); }

// (i / n) * 2 pi, each step in single precision.
float FractionOfTurn(uint32_t i, uint32_t n) { return (static_cast<float>(i) / static_cast<float>(n)) * kTwoPi; }

// -1..1 stored as 0..1.
float Encode(float c) { return c * 0.5f + 0.5f; }
// Undoes Encode: 0.5 becomes 0 and 1 stays 1. The tangent code uses it to read normals back out of
// their stream.
float Decode(float c) { return 2.0f * c - 1.0f; }

Core::Vector3 Sub(const Core::Vector3& a, const Core::Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// In right-handed axes, Cross(b - a, c - a) points to the side from which the corners a, b, c run
// anticlockwise. The box's winding tables and normals both depend on this order of arguments.
Core::Vector3 Cross(const Core::Vector3& a, const Core::Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Core::Vector3& a, const Core::Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Core::Vector3 Normalised(const Core::Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged instead of turning into NaNs, so degenerate triangles add
    // nothing to a vertex normal.
    if (length == 0.0f)
        return v;
    return {v.x / length, v.y / length, v.z / length};
}

// The vertex attributes the shapes carry, each in a buffer of its own.
enum class Attribute : uint8_t
{
    Position,
    Normal,
    TexCoord,       // two components, bound as TEXCOORD 0 and TEXCOORD 4
    ScreenTexCoord, // two components, bound as TEXCOORD 0 alone
    Slice,          // three-component TEXCOORD 0
    PointParameter, // one-component TEXCOORD 0
    Tangent,
    Colour, // opaque white
};

struct AttributeLayout
{
    const char* semantic;
    uint32_t index;
    Format format;
    uint32_t stride;
};

// Add takes its allocation size from here, and MakeVertexBuffers its buffer size and element
// description, so the two agree. No stride may exceed kWidestStride, since SetCounts tests the
// vertex count against that alone.
AttributeLayout LayoutOf(Attribute attribute)
{
    switch (attribute)
    {
    case Attribute::Position:
        return {"POSITION", 0, Format::R32G32B32_Float, 12};
    case Attribute::Normal:
        return {"NORMAL", 0, Format::R32G32B32_Float, 12};
    case Attribute::TexCoord:
    case Attribute::ScreenTexCoord:
        return {"TEXCOORD", 0, Format::R32G32_Float, 8};
    case Attribute::Slice:
        return {"TEXCOORD", 0, Format::R32G32B32_Float, 12};
    case Attribute::PointParameter:
        return {"TEXCOORD", 0, Format::R32_Float, 4};
    case Attribute::Tangent:
        return {"TANGENT", 0, Format::R32G32B32A32_Float, 16};
    case Attribute::Colour:
        return {"COLOR", 0, Format::R8G8B8A8_Unorm, 4};
    }
    // Reached only by a value outside the enumeration, as the switch returns for each enumerator.
    return {"POSITION", 0, Format::R32G32B32_Float, 12};
}

// The diffuse texture-coordinate stream shaders share with meshes.
constexpr uint32_t kDiffuseTexCoordIndex = 4;

// The widest attribute bounds what a shape's vertex count may be: every
// buffer's byte size must fit in 32 bits.
constexpr uint64_t kMaxBufferBytes = std::numeric_limits<uint32_t>::max();
// The four floats of Tangent. At 16 bytes a vertex the limit is 268,435,455 vertices, and the
// 32-bit size products in MakeVertexBuffers rely on it.
constexpr uint64_t kWidestStride = 16;

// Count arithmetic on 32-bit inputs that stops at the largest 64-bit value
// instead of wrapping, so a refused size can never pass as a small one.
uint64_t Times(uint64_t a, uint64_t b)
{
    // Tests by division before multiplying, with zero ruled out first as a divisor. For 2^32 times
    // 2^32 the product would wrap to 0; here the largest value divided by a is 2^32 - 1, which is
    // below b, so the largest value is returned.
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}
uint64_t Plus(uint64_t a, uint64_t b)
{
    // Compares a with the room left above b, because the sum itself might already have wrapped.
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Fills one geometry: the counts come first, then the CPU arrays, then the
// buffers in the order the arrays were asked for. The arrays become the
// buffers' system-memory copies.
class ShapeBuilder
{
public:
    // The geometry is held by a bare pointer that this class does not release. Finish, Refuse or
    // RefuseZeroCount passes it to the caller, so a factory has to end in one of them.
    ShapeBuilder(const char* factory, uint32_t topology)
        : m_factory(factory), m_geometry(new BaseGeometry)
    {
        m_geometry->m_topology = topology;
    }

    // False, with a report, when a buffer of the shape would not fit.
    bool SetCounts(uint64_t vertexCount, uint64_t primitiveCount, uint64_t indexCount)
    {
        // Vertices are tested against the widest stride even if the shape carries no tangents, and
        // indices against 4 bytes each. The primitive count needs no test of its own: in these
        // factories it is a constant or smaller than the index count. On refusal the stored counts
        // stay zero.
        if (vertexCount > kMaxBufferBytes / kWidestStride || indexCount > kMaxBufferBytes / 4)
        {
            HM_REPORT(Core::Assert, "bytes <= 0xFFFFFFFF")
                << "Error: " << m_factory << ": " << vertexCount << " vertices and " << indexCount
                << " indices are more than a buffer holds.";
            return false;
        }
        m_vertexCount = static_cast<uint32_t>(vertexCount);
        m_primitiveCount = static_cast<uint32_t>(primitiveCount);
        m_indexCount = static_cast<uint32_t>(indexCount);
        return true;
    }

    // A count the shape divides by is zero.
    BaseGeometry* RefuseZeroCount(const char* condition)
    {
        HM_REPORT(Core::Assert, condition) << "Error: " << m_factory
                                           << ": segment, ring and slice counts must be at least 1.";
        // Nothing has been attached at this point except bounds, if the factory set them before
        // testing its arguments.
        return m_geometry;
    }
    BaseGeometry* Refuse() { return m_geometry; }

    // The memory is uninitialised, so the factory must write as many entries as it declared. Call
    // this after SetCounts, and for indexed shapes only: Finish takes a non-null array as the
    // request for an index buffer.
    uint32_t* Indices()
    {
        m_indices.reset(new uint8_t[size_t(m_indexCount) * 4]);
        return reinterpret_cast<uint32_t*>(m_indices.get());
    }

    // The pointer stays valid through later Add calls, because a growing vector moves the
    // unique_ptr and not the bytes it owns. Apart from Colour the contents are uninitialised. The
    // order of the calls becomes the order of the streams.
    float* Add(Attribute attribute)
    {
        const AttributeLayout layout = LayoutOf(attribute);
        m_arrays.push_back({attribute, std::unique_ptr<uint8_t[]>(new uint8_t[size_t(m_vertexCount) * layout.stride])});
        uint8_t* bytes = m_arrays.back().bytes.get();
        // Four 0xFF bytes read as 1.0 in each UNORM channel, which is why factories can add this
        // stream and ignore the pointer.
        if (attribute == Attribute::Colour)
            std::memset(bytes, 0xFF, size_t(m_vertexCount) * layout.stride);
        return reinterpret_cast<float*>(bytes);
    }
    // Writes through an array added earlier.
    float* Array(Attribute attribute)
    {
        for (PendingArray& array : m_arrays)
            if (array.attribute == attribute)
                return reinterpret_cast<float*>(array.bytes.get());
        return nullptr;
    }

    void SetBounds(const Core::Vector3& minimum, const Core::Vector3& maximum)
    {
        // Six consecutive floats, the minimum corner first and the maximum after it.
        const float bounds[6] = {minimum.x, minimum.y, minimum.z, maximum.x, maximum.y, maximum.z};
        std::memcpy(m_geometry->m_bounds, bounds, sizeof(bounds));
    }
    void SetUnitBounds() { SetBounds({-1, -1, -1}, {1, 1, 1}); }
    // The componentwise extent of the first `count` positions.
    void SetBoundsOfPositions(uint32_t count)
    {
        // Positions must have been added and written before this call, and count must be at least
        // 1, since the first vertex seeds both extremes. Seeding from a vertex rather than from
        // zero keeps the box tight for a shape that does not contain the origin.
        const float* p = Array(Attribute::Position);
        Core::Vector3 minimum{p[0], p[1], p[2]};
        Core::Vector3 maximum = minimum;
        for (uint32_t i = 1; i < count; ++i)
        {
            const float* v = p + 3 * size_t(i);
            minimum = {std::min(minimum.x, v[0]), std::min(minimum.y, v[1]), std::min(minimum.z, v[2])};
            maximum = {std::max(maximum.x, v[0]), std::max(maximum.y, v[1]), std::max(maximum.z, v[2])};
        }
        SetBounds(minimum, maximum);
    }

    // Makes the buffers. A buffer the device refuses leaves the geometry
    // without streams, indices or primitives, so it never draws.
    BaseGeometry* Finish()
    {
        // A shape without indices skips the index buffer. Counts reach the geometry only after the
        // buffers exist, and on failure the streams added before the failing one are removed, so
        // no partial set remains.
        if ((m_indices && !MakeIndexBuffer()) || !MakeVertexBuffers())
        {
            m_geometry->m_streams.Clear();
            m_geometry->SetIndexBuffer(nullptr, true);
            return m_geometry;
        }
        m_geometry->m_vertexCount = m_vertexCount;
        m_geometry->m_primitiveCount = m_primitiveCount;
        return m_geometry;
    }

private:
    // Owns the bytes until their buffer has been created. Whatever has not been passed on is freed
    // with the builder, which covers the refused and failed paths.
    struct PendingArray
    {
        Attribute attribute;
        std::unique_ptr<uint8_t[]> bytes;
    };

    bool MakeIndexBuffer()
    {
        Core::Ref<D3D11::IndexBuffer> buffer = Core::MakeRefAdopted(new D3D11::IndexBuffer);
        // Indices are 32 bits wide, hence 4 bytes each; SetCounts has already ruled out overflow
        // in this product.
        if (!buffer->Create(m_indexCount * 4, false, m_indices.get(), false))
        {
            HM_REPORT(Core::Assert, "indexBuffer->Create()")
                << "Error: " << m_factory << ": unable to create the index buffer.";
            return false;
        }
        // Ownership is given up only now that Create has succeeded; on the failure path above, the
        // unique_ptr still frees the array.
        buffer->SetSystemMemoryData(m_indices.release());
        // Detach gives up the local reference together with the pointer, so leaving this function
        // does not release the buffer.
        m_geometry->SetIndexBuffer(buffer.Detach(), true);
        return true;
    }

    bool MakeVertexBuffers()
    {
        for (PendingArray& array : m_arrays)
        {
            const AttributeLayout layout = LayoutOf(array.attribute);
            Core::Ref<D3D11::VertexBuffer> buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
            if (!buffer->Create(m_vertexCount * layout.stride, false, array.bytes.get()))
            {
                HM_REPORT(Core::Assert, "vertexBuffer->Create()")
                    << "Error: " << m_factory << ": unable to create the vertex buffer of its " << layout.semantic
                    << " " << layout.index << " stream.";
                return false;
            }
            buffer->SetSystemMemoryData(array.bytes.release(), true);
            BaseGeometry::StreamDescription description;
            description.element.semanticName = layout.semantic;
            description.element.semanticIndex = layout.index;
            description.element.format = layout.format;
            // Zero because an attribute has a whole buffer to itself instead of a place inside an
            // interleaved vertex.
            description.element.alignedByteOffset = 0;
            description.stride = layout.stride;
            m_geometry->AddVertexStream(buffer.Get(), description);
            if (array.attribute == Attribute::TexCoord)
            {
                // The same buffer is added again under another semantic index, so TEXCOORD 0 and
                // TEXCOORD 4 read the same bytes and no second copy is made.
                description.element.semanticIndex = kDiffuseTexCoordIndex;
                m_geometry->AddVertexStream(buffer.Get(), description);
            }
        }
        return true;
    }

    const char* m_factory;
    BaseGeometry* m_geometry;
    uint32_t m_vertexCount = 0;
    uint32_t m_primitiveCount = 0;
    uint32_t m_indexCount = 0;
    std::unique_ptr<uint8_t[]> m_indices;
    std::vector<PendingArray> m_arrays;
};

void Put3(float* array, uint32_t vertex, float x, float y, float z)
{
    float* v = array + 3 * size_t(vertex);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}
void Put3(float* array, uint32_t vertex, const Core::Vector3& value) { Put3(array, vertex, value.x, value.y, value.z); }
void Put2(float* array, uint32_t vertex, float u, float v)
{
    array[2 * size_t(vertex)] = u;
    array[2 * size_t(vertex) + 1] = v;
}
void Put4(float* array, uint32_t vertex, float x, float y, float z, float w)
{
    float* v = array + 4 * size_t(vertex);
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}
Core::Vector3 Get3(const float* array, uint32_t vertex)
{
    const float* v = array + 3 * size_t(vertex);
    return {v[0], v[1], v[2]};
}
// The cursor is taken by reference and moved on two entries, so successive calls fill the array.
// The number of calls has to match the declared index count, as nothing here checks the end.
void PutLine(uint32_t*& out, uint32_t a, uint32_t b)
{
    *out++ = a;
    *out++ = b;
}
// Moves the same kind of cursor by three. The order of the corners decides which way the triangle
// faces.
void PutTriangle(uint32_t*& out, uint32_t a, uint32_t b, uint32_t c)
{
    *out++ = a;
    *out++ = b;
    *out++ = c;
}

// The corners shared by the box and its lines.
const Core::Vector3 kCorners[8] = {{-1, -1, 1}, {-1, -1, -1}, {1, -1, 1}, {1, -1, -1},
                                   {-1, 1, 1},  {-1, 1, -1},  {1, 1, 1},  {1, 1, -1}};

// The cone and its lines: the apex at the origin, the base of radius 1 at
// z = 1, its rim's angle accumulated in single precision.
constexpr uint32_t kConeRim = 16;
// Vertex 0 is the apex, 1 the centre of the base and 2 to 17 the rim, a layout that both cone
// factories' indices assume. The step is a sixteenth of a turn, so it has to change together with
// kConeRim.
void FillConePositions(float* positions)
{
    Put3(positions, 0, 0, 0, 0);
    Put3(positions, 1, 0, 0, 1);
    const float step = kTwoPi * 0.0625f;
    float angle = 0.0f;
    for (uint32_t k = 0; k < kConeRim; ++k)
    {
        Put3(positions, k + 2, Cos(angle), Sin(angle), 1);
        angle += step;
    }
}
// Gives the vertex after rim point k, with the two leading vertices already added: k = 0 gives 3,
// and k = 15 gives (16 % 16) + 2 = 2, which closes the rim.
uint32_t ConeNext(uint32_t k) { return ((k + 1) % kConeRim) + 2; }

} // namespace

// Sums the unit normals of the triangles around a vertex and normalises the total. Vertices shared
// between faces are smoothed, split ones stay flat. Indices must be below vertexCount, and the two
// vector arrays must not overlap, because normals is cleared before positions is read.
void ComputeVertexNormals(const Core::Vector3* positions, Core::Vector3* normals, const uint32_t* indices,
                          uint32_t vertexCount, uint32_t triangleCount)
{
    for (uint32_t i = 0; i < vertexCount; ++i)
        normals[i] = {0, 0, 0};
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        const uint32_t* corner = indices + 3 * size_t(t);
        const Core::Vector3 e1 = Normalised(Sub(positions[corner[1]], positions[corner[0]]));
        const Core::Vector3 e2 = Normalised(Sub(positions[corner[2]], positions[corner[0]]));
        // Unit length gives a triangle the same say whatever its area. A face therefore counts
        // once per triangle touching the vertex: corner 1 of the eight-corner unit box meets two
        // triangles on -x, two on -y and one on -z, so its normal is (-2, -2, -1) / 3.
        const Core::Vector3 face = Normalised(Cross(e1, e2));
        for (int k = 0; k < 3; ++k)
            normals[corner[k]] = normals[corner[k]] + face;
    }
    // A vertex that no triangle uses still has a zero sum here and keeps it, as Normalised leaves
    // zero alone.
    for (uint32_t i = 0; i < vertexCount; ++i)
        normals[i] = Normalised(normals[i]);
}

BaseGeometry* CreateBoxLinesGeometry()
{
    ShapeBuilder shape("CreateBoxLinesGeometry", GeometryTopology::kLineList);
    // The counts are small constants that cannot be refused, so the result is not tested; other
    // fixed shapes below do the same.
    shape.SetCounts(8, 12, 24);
    uint32_t* lines = shape.Indices();
    // Four pairs go round the face at y = -1, four round the face at y = 1, and the last four join
    // the two, for the 12 edges.
    const uint32_t pairs[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    std::memcpy(lines, pairs, sizeof(pairs));
    float* positions = shape.Add(Attribute::Position);
    for (uint32_t i = 0; i < 8; ++i)
        Put3(positions, i, kCorners[i]);
    shape.SetUnitBounds();
    return shape.Finish();
}

BaseGeometry* CreateArrowGeometry()
{
    ShapeBuilder shape("CreateArrowGeometry", GeometryTopology::kLineList);
    shape.SetCounts(9, 16, 32);
    // Vertex 0 is the tip at z = 1. The first row joins it to the four corners of the head and
    // closes their square; the second does the same with the four tail corners at z = -1.
    const uint32_t pairs[32] = {0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 2, 3, 3, 4, 4, 1,
                                0, 5, 0, 6, 0, 7, 0, 8, 5, 6, 6, 7, 7, 8, 8, 5};
    std::memcpy(shape.Indices(), pairs, sizeof(pairs));
    const float head = 0.4f;
    const float shaft = 0.1f;
    const Core::Vector3 points[9] = {{0, 0, 1},
                                     {-head, head, 0.25f},   {-head, -head, 0.25f}, {head, -head, 0.25f},
                                     {head, head, 0.25f},    {-shaft, shaft, -1},   {-shaft, -shaft, -1},
                                     {shaft, -shaft, -1},    {shaft, shaft, -1}};
    float* positions = shape.Add(Attribute::Position);
    for (uint32_t i = 0; i < 9; ++i)
        Put3(positions, i, points[i]);
    shape.SetUnitBounds();
    return shape.Finish();
}

BaseGeometry* CreateCircleLinesGeometry(uint32_t segments)
{
    ShapeBuilder shape("CreateCircleLinesGeometry", GeometryTopology::kLineList);
    // Bounds are set before the arguments are tested, so a refused shape carries them as well.
    shape.SetUnitBounds();
    if (segments == 0)
        return shape.RefuseZeroCount("segments > 0");
    const uint32_t n = segments;
    if (!shape.SetCounts(n, n, 2ull * n))
        return shape.Refuse();
    uint32_t* lines = shape.Indices();
    // The modulo joins the last point back to the first: with n = 4 the lines are 0-1, 1-2, 2-3
    // and 3-0.
    for (uint32_t i = 0; i < n; ++i)
        PutLine(lines, i, (i + 1) % n);
    float* positions = shape.Add(Attribute::Position);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Computed afresh from i, so rounding does not build up round the circle. Sine goes to x
        // and cosine to y, so point 0 is at (0, 1) and the next ones turn towards +x.
        const float t = FractionOfTurn(i, n);
        Put3(positions, i, Sin(t), Cos(t), 0);
    }
    return shape.Finish();
}

BaseGeometry* CreateCylinderLinesGeometry(uint32_t segments)
{
    ShapeBuilder shape("CreateCylinderLinesGeometry", GeometryTopology::kLineList);
    shape.SetUnitBounds();
    if (segments == 0)
        return shape.RefuseZeroCount("segments > 0");
    const uint32_t n = segments;
    // Two rings of n lines and four uprights: n = 6 gives 12 vertices, 16 lines and 32 indices.
    if (!shape.SetCounts(2ull * n, 2ull * n + 4, 2 * (2ull * n + 4)))
        return shape.Refuse();
    uint32_t* lines = shape.Indices();
    for (uint32_t i = 0; i < n; ++i)
        PutLine(lines, i, (i + 1) % n);
    for (uint32_t i = 0; i < n; ++i)
        PutLine(lines, n + i, n + (i + 1) % n);
    // Quarter turns by integer division: not exactly a quarter apart when
    // the segment count is not a multiple of 4.
    for (uint64_t quarter = 0; quarter < 4; ++quarter)
    {
        // With n = 6 the uprights stand at points 0, 1, 3 and 4, and below 4 segments some of them
        // coincide. The 64-bit quarter keeps the product from wrapping. Vertex n + k lies straight
        // above k, because the upper ring repeats the lower one's angles.
        const uint32_t k = static_cast<uint32_t>(quarter * n / 4);
        PutLine(lines, k, n + k);
    }
    float* positions = shape.Add(Attribute::Position);
    for (uint32_t i = 0; i < n; ++i)
    {
        const float t = FractionOfTurn(i, n);
        Put3(positions, i, Sin(t), -1, Cos(t));
        Put3(positions, n + i, Sin(t), 1, Cos(t));
    }
    return shape.Finish();
}

BaseGeometry* CreateSphereLinesGeometry(uint32_t segments, uint32_t circles)
{
    ShapeBuilder shape("CreateSphereLinesGeometry", GeometryTopology::kLineList);
    shape.SetUnitBounds();
    if (segments == 0 || circles == 0)
        return shape.RefuseZeroCount("segments > 0 && circles > 0");
    const uint32_t s = segments;
    const uint32_t c = circles;
    // The product saturates, so two huge arguments are refused by SetCounts. Once it has passed, k
    // * s + j below stays within 32 bits.
    const uint64_t count = Times(s, c);
    if (!shape.SetCounts(count, count, Times(2, count)))
        return shape.Refuse();
    uint32_t* lines = shape.Indices();
    for (uint32_t k = 0; k < c; ++k)
        for (uint32_t j = 0; j < s; ++j)
            PutLine(lines, k * s + j, k * s + (j + 1) % s);
    // Circle k is the XY circle turned by k / c of half a turn about y.
    float* positions = shape.Add(Attribute::Position);
    for (uint32_t k = 0; k < c; ++k)
    {
        // Half a turn covers the sphere, since turning a circle by pi gives the same circle again.
        // Four circles stand at 0, 45, 90 and 135 degrees.
        const float a = (static_cast<float>(k) / static_cast<float>(c)) * kPi;
        const float cosA = Cos(a);
        const float sinA = Sin(a);
        for (uint32_t j = 0; j < s; ++j)
        {
            const float p = FractionOfTurn(j, s);
            const float cosP = Cos(p);
            Put3(positions, k * s + j, cosP * cosA, Sin(p), -cosP * sinA);
        }
    }
    return shape.Finish();
}

namespace {

constexpr uint32_t kBoxTriangles = 12;
// Indexes kCorners directly. The winding makes Cross(e1, e2) point outwards: triangle 0, 1, 2 has
// edges (0, 0, -2) and (2, 0, 0), whose product is (0, -4, 0), the outward side of the face at y =
// -1.
const uint32_t kEightCornerTriangles[kBoxTriangles * 3] = {0, 1, 2, 2, 1, 3, 6, 5, 4, 7, 5, 6, 4, 1, 0, 5, 1, 4,
                                                           2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 5, 3, 1, 7, 3, 5};
// The faces of the split box, as corner quadruples, and whether each face's
// triangles are wound the other way round so that they face outwards.
const uint32_t kFaceCorners[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5},
                                     {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};
// Matches the rows of kFaceCorners one for one, so the two tables must be edited together.
const bool kFaceReversed[6] = {false, true, true, false, false, true};

// Emits the same twelve triangles in the same order as kEightCornerTriangles, but with four
// vertices of its own for a face. Face k owns vertices 4k to 4k + 3, which is also how
// CreateBoxGeometry writes the positions.
void FillSplitBoxTriangles(uint32_t* triangles)
{
    for (uint32_t k = 0; k < 6; ++k)
    {
        const uint32_t b = 4 * k;
        if (kFaceReversed[k])
        {
            // Swapping the first and last corner turns the triangle round without moving the
            // diagonal of the face.
            PutTriangle(triangles, b + 2, b + 1, b);
            PutTriangle(triangles, b + 3, b + 1, b + 2);
        }
        else
        {
            PutTriangle(triangles, b, b + 1, b + 2);
            PutTriangle(triangles, b + 2, b + 1, b + 3);
        }
    }
}

// Projects each triangle's corners on the plane its normal faces most, and
// derives a tangent and handedness from the projection. Later triangles
// overwrite what earlier ones wrote for a shared vertex.
void FillBoxTexCoordsAndTangents(const uint32_t* triangles, const float* positions, const float* normals,
                                 float* texCoords, float* tangents)
{
    for (uint32_t t = 0; t < kBoxTriangles; ++t)
    {
        const uint32_t* i = triangles + 3 * t;
        const Core::Vector3 p[3] = {Get3(positions, i[0]), Get3(positions, i[1]), Get3(positions, i[2])};
        const Core::Vector3 e1 = Sub(p[1], p[0]);
        const Core::Vector3 e2 = Sub(p[2], p[0]);
        // Taken from the positions and not from the vertex normals, so smoothing cannot change
        // which plane is chosen.
        const Core::Vector3 f = Normalised(Cross(e1, e2));
        const float ax = std::fabs(f.x), ay = std::fabs(f.y), az = std::fabs(f.z);
        float u[3], v[3];
        for (int k = 0; k < 3; ++k)
        {
            // The comparisons are strict, so a tie for the largest component can fall through to
            // the XY projection. Faces of a box have one dominant axis and do not tie.
            if (ax > ay && ax > az)
                u[k] = p[k].z, v[k] = p[k].y;
            else if (ay > ax && ay > az)
                u[k] = p[k].z, v[k] = -p[k].x;
            else
                u[k] = p[k].x, v[k] = p[k].y;
            // Positions already include the half extents, so the coordinates grow with the box: a
            // half extent of 1 gives 0 to 1, one of 2 gives -0.5 to 1.5.
            u[k] = Encode(u[k]);
            v[k] = Encode(v[k]);
            Put2(texCoords, i[k], u[k], v[k]);
        }
        const float du1 = u[1] - u[0], dv1 = v[1] - v[0], du2 = u[2] - u[0], dv2 = v[2] - v[0];
        // Twice the signed area of the triangle in texture space. A value near zero would make the
        // division explode, so the scale becomes 1; the tangent is normalised afterwards in either
        // case.
        const float det = du1 * dv2 - du2 * dv1;
        const float s = std::fabs(det) > 0.00001f ? 1.0f / det : 1.0f;
        // Solves the edges for the directions in which u and v grow. For corners 0, 1, 2 of the
        // unit box, du1 = -1, dv1 = 0, du2 = 0 and dv2 = -1, so det is 1 and the tangent is (0, 0,
        // 2).
        const Core::Vector3 tangent = Sub(e1 * dv2, e2 * dv1) * s;
        const Core::Vector3 bitangent = Sub(e2 * du1, e1 * du2) * s;
        const Core::Vector3 stored = Get3(normals, i[0]);
        // The stream holds encoded normals, and they must be decoded before they can be used in a
        // dot product.
        const Core::Vector3 n{Decode(stored.x), Decode(stored.y), Decode(stored.z)};
        // Removes the part of the tangent that lies along the normal, so the stored pair is
        // perpendicular.
        const Core::Vector3 orthogonal = Normalised(Sub(tangent, n * Dot(tangent, n)));
        // Records on which side the bitangent lies. In the same triangle it is (-2, 0, 0) while
        // Cross(tangent, n) is (2, 0, 0), so w is -1.
        const float w = Dot(bitangent, Cross(tangent, n)) < 0.0f ? -1.0f : 1.0f;
        // Components are written in z, y, x order, so a reader has to swap them back. Only these
        // three are encoded; w is stored as plain -1 or 1. The tangent (0, 0, 1) becomes (1, 0.5,
        // 0.5).
        for (int k = 0; k < 3; ++k)
            Put4(tangents, i[k], Encode(orthogonal.z), Encode(orthogonal.y), Encode(orthogonal.x), w);
    }
}

} // namespace

BaseGeometry* CreateBoxGeometry(bool splitFaces, bool normals, bool textureCoordinatesAndTangents, float halfX,
                                float halfY, float halfZ)
{
    ShapeBuilder shape("CreateBoxGeometry", GeometryTopology::kTriangleList);
    // Eight shared corners allow one normal each; splitting gives 6 * 4 = 24 vertices, so the
    // faces can differ in normal and texture coordinates.
    const uint32_t vertexCount = splitFaces ? 24 : 8;
    shape.SetCounts(vertexCount, kBoxTriangles, kBoxTriangles * 3);
    uint32_t* triangles = shape.Indices();
    if (splitFaces)
        FillSplitBoxTriangles(triangles);
    else
        std::memcpy(triangles, kEightCornerTriangles, sizeof(kEightCornerTriangles));

    float* positions = shape.Add(Attribute::Position);
    auto scaled = [&](const Core::Vector3& c) { return Core::Vector3{c.x * halfX, c.y * halfY, c.z * halfZ}; };
    if (splitFaces)
    {
        for (uint32_t k = 0; k < 6; ++k)
            for (uint32_t c = 0; c < 4; ++c)
                Put3(positions, 4 * k + c, scaled(kCorners[kFaceCorners[k][c]]));
    }
    else
    {
        for (uint32_t c = 0; c < 8; ++c)
            Put3(positions, c, scaled(kCorners[c]));
    }

    if (normals)
    {
        // Sized for the split box, the larger of the two cases.
        Core::Vector3 corners[24];
        Core::Vector3 vertexNormals[24];
        for (uint32_t v = 0; v < vertexCount; ++v)
            corners[v] = Get3(positions, v);
        // Works on the scaled positions and gives plain unit vectors; they are encoded when they
        // are copied into the stream below.
        ComputeVertexNormals(corners, vertexNormals, triangles, vertexCount, kBoxTriangles);
        float* out = shape.Add(Attribute::Normal);
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            const Core::Vector3& n = vertexNormals[v];
            Put3(out, v, Encode(n.x), Encode(n.y), Encode(n.z));
        }
    }
    // Texture coordinates need split faces, as a shared corner could hold just one face's
    // projection, and tangents need the normals written above. If either is missing, the request
    // is dropped without a report.
    if (splitFaces && normals && textureCoordinatesAndTangents)
    {
        float* texCoords = shape.Add(Attribute::TexCoord);
        float* tangents = shape.Add(Attribute::Tangent);
        FillBoxTexCoordsAndTangents(triangles, positions, shape.Array(Attribute::Normal), texCoords, tangents);
    }
    shape.Add(Attribute::Colour);
    // Taken straight from the half extents, which must not be negative if the minimum is to stay
    // below the maximum.
    shape.SetBounds({-halfX, -halfY, -halfZ}, {halfX, halfY, halfZ});
    return shape.Finish();
}

BaseGeometry* CreateQuadGeometry(bool normals, bool tangents, bool colour)
{
    ShapeBuilder shape("CreateQuadGeometry", GeometryTopology::kTriangleList);
    shape.SetCounts(4, 2, 6);
    uint32_t* triangles = shape.Indices();
    // Wound so that the edge product points along -z, the direction written to the normals below.
    PutTriangle(triangles, 2, 1, 0);
    PutTriangle(triangles, 3, 1, 2);
    float* positions = shape.Add(Attribute::Position);
    float* texCoords = shape.Add(Attribute::TexCoord);
    // Position x and y, then u and v. The v coordinate runs downwards: 0 at y = 1 and 1 at y = -1.
    const float corners[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        Put3(positions, i, corners[i][0], corners[i][1], 0);
        Put2(texCoords, i, corners[i][2], corners[i][3]);
    }
    if (normals)
    {
        float* out = shape.Add(Attribute::Normal);
        for (uint32_t i = 0; i < 4; ++i)
            Put3(out, i, 0, 0, -1);
        // Nested under normals, so asking for tangents alone adds neither stream.
        if (tangents)
        {
            float* tangent = shape.Add(Attribute::Tangent);
            for (uint32_t i = 0; i < 4; ++i)
                Put4(tangent, i, 1, 0.5f, 0.5f, 1);
        }
    }
    if (colour)
        shape.Add(Attribute::Colour);
    shape.SetUnitBounds();
    return shape.Finish();
}

BaseGeometry* CreateFullScreenTriangleGeometry()
{
    ShapeBuilder shape("CreateFullScreenTriangleGeometry", GeometryTopology::kTriangleList);
    // No index buffer: with zero indices declared and Indices not called, the three vertices stand
    // in drawing order.
    shape.SetCounts(3, 1, 0);
    float* positions = shape.Add(Attribute::Position);
    // The triangle extends well past the -1 to 1 square. Its slanted edge is the line y = x - 6,
    // and the square's nearest corner (1, -1) lies inside it, so the whole square is covered.
    Put3(positions, 0, -3, 3, 0);
    Put3(positions, 1, -3, -9, 0);
    Put3(positions, 2, 9, 3, 0);
    // Full-screen passes read TEXCOORD 0 alone.
    float* texCoords = shape.Add(Attribute::ScreenTexCoord);
    Put2(texCoords, 0, -1, -1);
    Put2(texCoords, 1, -1, 3);
    Put2(texCoords, 2, 3, -1);
    shape.SetUnitBounds();
    return shape.Finish();
}

// Bypasses ShapeBuilder and sets the topology alone. Unlike the other factories it returns a
// counted reference, so the caller has nothing to adopt.
Core::Ref<BaseGeometry> CreateStreamlessGeometry(uint32_t topology)
{
    auto geometry = Core::MakeRefAdopted(new BaseGeometry());
    geometry->m_topology = topology;
    return geometry;
}

BaseGeometry* CreatePointGeometry()
{
    ShapeBuilder shape("CreatePointGeometry", GeometryTopology::kPointList);
    shape.SetCounts(1, 1, 0);
    // The single vertex has no position stream, just this one float. That is also why the bounds
    // are set by hand and not scanned.
    float* parameter = shape.Add(Attribute::PointParameter);
    parameter[0] = 0.0f;
    shape.SetUnitBounds();
    return shape.Finish();
}

BaseGeometry* CreateQuadListGeometry(uint32_t slices)
{
    ShapeBuilder shape("CreateQuadListGeometry", GeometryTopology::kTriangleList);
    shape.SetUnitBounds();
    if (slices == 0)
        return shape.RefuseZeroCount("slices > 0");
    const uint32_t n = slices;
    if (!shape.SetCounts(4ull * n, 2ull * n, 6ull * n))
        return shape.Refuse();
    uint32_t* triangles = shape.Indices();
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t b = 4 * i;
        // Both triangles run along the shared edge between corners 1 and 2. The winding is the
        // reverse of the single quad's, so these face +z.
        PutTriangle(triangles, b, b + 1, b + 2);
        PutTriangle(triangles, b + 2, b + 1, b + 3);
    }
    float* positions = shape.Add(Attribute::Position);
    float* coordinates = shape.Add(Attribute::Slice);
    const float corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (uint32_t i = 0; i < n; ++i)
    {
        // Divided by n and not by n - 1, so the last slice stops short of the far end: four slices
        // give f = 0, 0.25, 0.5, 0.75 and z = -1, -0.5, 0, 0.5. It also gives 0 for a single slice
        // without dividing by zero.
        const float f = static_cast<float>(i) / static_cast<float>(n);
        const float z = 2.0f * f - 1.0f;
        for (uint32_t c = 0; c < 4; ++c)
        {
            Put3(positions, 4 * i + c, corners[c][0], corners[c][1], z);
            Put3(coordinates, 4 * i + c, uv[c][0], uv[c][1], f);
        }
    }
    return shape.Finish();
}

BaseGeometry* CreateSphereGeometry(uint32_t segments, uint32_t rings, float radius)
{
    ShapeBuilder shape("CreateSphereGeometry", GeometryTopology::kTriangleList);
    // Tested before anything else because both counts become divisors below.
    if (segments == 0 || rings == 0)
        return shape.RefuseZeroCount("segments > 0 && rings > 0");
    const uint32_t n = segments;
    const uint32_t m = rings;
    // The seam column and both pole rows are stored in full, hence the + 1 on each side: 4
    // segments and 2 rings make 15 vertices and 16 triangles. The additions are made in 64 bits
    // because 0xFFFFFFFF + 1 would wrap to 0.
    const uint64_t vertexCount = Times(uint64_t(n) + 1, uint64_t(m) + 1);
    const uint64_t triangleCount = Times(2, Times(n, m));
    if (!shape.SetCounts(vertexCount, triangleCount, Times(3, triangleCount)))
        return shape.Refuse();
    uint32_t* triangles = shape.Indices();
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < m; ++j)
        {
            // Here l is the vertex on column i and q its neighbour on the next one, with m + 1
            // vertices to a column. For m = 2 the first cell has l = 0 and q = 3 and yields 0, 3,
            // 1 and 1, 3, 4. No modulo is needed, because the last column is a copy of the first.
            const uint32_t l = j + (m + 1) * i;
            const uint32_t q = j + (m + 1) * (i + 1);
            PutTriangle(triangles, l, q, l + 1);
            PutTriangle(triangles, l + 1, q, q + 1);
        }
    float* positions = shape.Add(Attribute::Position);
    float* texCoords = shape.Add(Attribute::TexCoord);
    shape.Add(Attribute::Colour);
    // Both angles accumulate a single-precision step, as the shared meshes
    // always have; the last column lands near, not exactly on, a full turn.
    const float stepTheta = kTwoPi / static_cast<float>(n);
    const float stepPhi = kPi / static_cast<float>(m);
    float theta = 0.0f;
    for (uint32_t i = 0; i <= n; ++i)
    {
        const float cosTheta = Cos(theta);
        const float sinTheta = Sin(theta);
        // Restarts for each column, so the columns go through identical polar angles and their
        // rows line up.
        float phi = 0.0f;
        for (uint32_t j = 0; j <= m; ++j)
        {
            const uint32_t vertex = i * (m + 1) + j;
            const float sinPhi = Sin(phi);
            Put3(positions, vertex, cosTheta * sinPhi * radius, Cos(phi) * radius, sinTheta * sinPhi * radius);
            // The seam vertices repeat the first column's place with u near 1 instead of 0, so the
            // texture does not run backwards across the last segment. Pole vertices of different
            // columns also keep their own u.
            Put2(texCoords, vertex, theta / kTwoPi, phi / kPi);
            phi += stepPhi;
        }
        theta += stepTheta;
    }
    // Scanned because a coarse sphere need not reach its radius on both sides: 3 segments and 2
    // rings span x from -0.5 to 1 times the radius.
    shape.SetBoundsOfPositions(static_cast<uint32_t>(vertexCount));
    return shape.Finish();
}

BaseGeometry* CreateCylinderGeometry(uint32_t segments, bool capped, bool normals, float bottomRadius,
                                     float topRadius, int32_t axisMode, float halfHeight)
{
    ShapeBuilder shape("CreateCylinderGeometry", GeometryTopology::kTriangleList);
    if (segments == 0)
        return shape.RefuseZeroCount("segments > 0");
    const uint32_t n = segments;
    const uint64_t ringVertices = 2ull * n;
    const uint64_t vertexCount = ringVertices + (capped ? 2 : 0);
    // Two triangles a segment for the wall, and with caps one more a segment at either end.
    const uint64_t triangleCount = capped ? 4ull * n : 2ull * n;
    if (!shape.SetCounts(vertexCount, triangleCount, 3 * triangleCount))
        return shape.Refuse();
    uint32_t* triangles = shape.Indices();
    for (uint32_t i = 0; i < n; ++i)
    {
        // Even vertices form the lower ring and odd ones the upper. The modulo returns the last
        // segment to vertices 0 and 1, so there is no repeated seam column as on the sphere.
        const uint32_t next = (i + 1) % n;
        PutTriangle(triangles, 2 * i, 2 * i + 1, 2 * next);
        PutTriangle(triangles, 2 * next, 2 * i + 1, 2 * next + 1);
    }
    // The cap centres come after the rings: 8 and 9 for four segments. These vertices exist only
    // if capped is set, so each use of the two names is guarded by it.
    const uint32_t lowerCentre = 2 * n;
    const uint32_t upperCentre = 2 * n + 1;
    if (capped)
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint32_t next = (i + 1) % n;
            // The caps go round their rims in opposite directions, so they face away from each
            // other.
            PutTriangle(triangles, lowerCentre, 2 * i, 2 * next);
            PutTriangle(triangles, 2 * next + 1, 2 * i + 1, upperCentre);
        }

    // Only the value 2 lays the cylinder along z; any other mode puts it along y.
    const bool alongZ = axisMode == 2;
    auto place = [&](float c, float s, float along) {
        return alongZ ? Core::Vector3{c, s, along} : Core::Vector3{c, along, s};
    };
    float* positions = shape.Add(Attribute::Position);
    const float step = kTwoPi / static_cast<float>(n);
    float theta = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float c = Cos(theta);
        const float s = Sin(theta);
        Put3(positions, 2 * i, place(c * bottomRadius, s * bottomRadius, -halfHeight));
        Put3(positions, 2 * i + 1, place(c * topRadius, s * topRadius, halfHeight));
        theta += step;
    }
    if (capped)
    {
        Put3(positions, lowerCentre, place(0, 0, -halfHeight));
        Put3(positions, upperCentre, place(0, 0, halfHeight));
    }
    if (normals)
    {
        float* out = shape.Add(Attribute::Normal);
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            const Core::Vector3 d = Normalised(Get3(positions, v));
            Put3(out, v, Encode(d.x), Encode(d.y), Encode(d.z));
        }
    }
    float* texCoords = shape.Add(Attribute::TexCoord);
    // Starts again and repeats the same additions as the position loop, so u matches the rounded
    // angle of its vertex exactly.
    theta = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        Put2(texCoords, 2 * i, theta / kTwoPi, 1);
        Put2(texCoords, 2 * i + 1, theta / kTwoPi, 0);
        theta += step;
    }
    if (capped)
    {
        Put2(texCoords, lowerCentre, 0, 1);
        Put2(texCoords, upperCentre, 0, 0);
    }
    shape.Add(Attribute::Colour);
    // The centres are left out of the scan; from three segments on they lie within the extent of
    // the rims.
    shape.SetBoundsOfPositions(static_cast<uint32_t>(ringVertices));
    return shape.Finish();
}

BaseGeometry* CreateConeGeometry()
{
    ShapeBuilder shape("CreateConeGeometry", GeometryTopology::kTriangleList);
    // 18 vertices and 32 triangles: sixteen for the side and sixteen for the base.
    shape.SetCounts(2 + kConeRim, 2 * kConeRim, 6 * kConeRim);
    uint32_t* triangles = shape.Indices();
    for (uint32_t k = 0; k < kConeRim; ++k)
    {
        const uint32_t o = ConeNext(k);
        // The side and base triangles cross the shared rim edge in opposite directions, so the
        // surface is wound consistently.
        PutTriangle(triangles, o, k + 2, 0);
        PutTriangle(triangles, 1, k + 2, o);
    }
    FillConePositions(shape.Add(Attribute::Position));
    shape.SetBoundsOfPositions(2 + kConeRim);
    return shape.Finish();
}

BaseGeometry* CreateConeLinesGeometry()
{
    ShapeBuilder shape("CreateConeLinesGeometry", GeometryTopology::kLineList);
    shape.SetCounts(2 + kConeRim, 2 * kConeRim, 4 * kConeRim);
    uint32_t* lines = shape.Indices();
    for (uint32_t k = 0; k < kConeRim; ++k)
    {
        // One line from the rim to the apex and one along the rim for each point; the base centre,
        // vertex 1, is not used by any line.
        PutLine(lines, k + 2, 0);
        PutLine(lines, k + 2, ConeNext(k));
    }
    FillConePositions(shape.Add(Attribute::Position));
    shape.SetBoundsOfPositions(2 + kConeRim);
    return shape.Finish();
}

BaseGeometry* CreateGridLinesGeometry(uint32_t segmentsX, uint32_t segmentsY, int32_t plane)
{
    ShapeBuilder shape("CreateGridLinesGeometry", GeometryTopology::kLineList);
    shape.SetUnitBounds();
    if (segmentsX == 0 || segmentsY == 0)
        return shape.RefuseZeroCount("segmentsX > 0 && segmentsY > 0");
    const uint32_t a = segmentsX;
    const uint32_t b = segmentsY;
    const uint64_t vertexCount = Times(uint64_t(a) + 1, uint64_t(b) + 1);
    // The saturating sum matters when the product has already stopped at the largest value, since
    // a plain addition would wrap it to a small count. With a = 2 and b = 1 it gives 4 + 3 = 7
    // lines.
    const uint64_t lineCount = Plus(Times(2, Times(a, b)), uint64_t(a) + b); // b(a + 1) + a(b + 1)
    if (!shape.SetCounts(vertexCount, lineCount, Times(2, lineCount)))
        return shape.Refuse();
    uint32_t* lines = shape.Indices();
    for (uint32_t i = 0; i <= b; ++i)
        for (uint32_t j = 0; j <= a; ++j)
        {
            const uint32_t d = i * (a + 1) + j;
            // A vertex draws the line to the next row and the line to its right-hand neighbour.
            // The last row and the last column skip the one that would leave the grid, which makes
            // the number of lines equal lineCount.
            if (i < b)
                PutLine(lines, d, d + a + 1);
            if (j < a)
                PutLine(lines, d, d + 1);
        }
    float* positions = shape.Add(Attribute::Position);
    for (uint32_t i = 0; i <= b; ++i)
        for (uint32_t j = 0; j <= a; ++j)
        {
            // The first and last points fall exactly on -1 and 1, as 0 / a and a / a are exact.
            const float x = (static_cast<float>(j) / static_cast<float>(a)) * 2.0f - 1.0f;
            const float t = (static_cast<float>(i) / static_cast<float>(b)) * 2.0f - 1.0f;
            // Only the value 2 gives the XY plane; any other lays the grid in XZ.
            Put3(positions, i * (a + 1) + j, plane == 2 ? Core::Vector3{x, t, 0} : Core::Vector3{x, 0, t});
        }
    return shape.Finish();
}

BaseGeometry* CreatePlaneGridGeometry(uint32_t segmentsX, uint32_t segmentsY, int32_t axis, float halfWidth,
                                      float halfHeight)
{
    ShapeBuilder shape("CreatePlaneGridGeometry", GeometryTopology::kTriangleList);
    const bool wall = axis == 2;
    // The sheet itself is flat; 0.001 to either side gives its box some depth.
    if (wall)
        shape.SetBounds({-halfWidth, -halfHeight, -0.001f}, {halfWidth, halfHeight, 0.001f});
    else
        shape.SetBounds({-halfWidth, -0.001f, -halfHeight}, {halfWidth, 0.001f, halfHeight});
    if (segmentsX == 0 || segmentsY == 0)
        return shape.RefuseZeroCount("segmentsX > 0 && segmentsY > 0");
    const uint32_t a = segmentsX;
    const uint32_t b = segmentsY;
    const uint64_t vertexCount = Times(uint64_t(a) + 1, uint64_t(b) + 1);
    const uint64_t triangleCount = Times(2, Times(a, b));
    if (!shape.SetCounts(vertexCount, triangleCount, Times(3, triangleCount)))
        return shape.Refuse();
    uint32_t* triangles = shape.Indices();
    for (uint32_t i = 0; i < b; ++i)
    {
        // First vertex of the next row. With a = 2 the first cell has w = 3 and corner = 0 and
        // yields 4, 0, 3 and 1, 0, 4.
        const uint32_t w = (i + 1) * (a + 1);
        for (uint32_t j = 0; j < a; ++j)
        {
            const uint32_t corner = i * (a + 1) + j;
            PutTriangle(triangles, w + j + 1, corner, w + j);
            PutTriangle(triangles, corner + 1, corner, w + j + 1);
        }
    }
    float* positions = shape.Add(Attribute::Position);
    float* normals = shape.Add(Attribute::Normal);
    float* texCoords = shape.Add(Attribute::TexCoord);
    float* tangents = shape.Add(Attribute::Tangent);
    shape.Add(Attribute::Colour);
    // Already in encoded form, where 0.5 stands for 0 and 1 for 1, and the same for the whole
    // sheet.
    const Core::Vector3 normal = wall ? Core::Vector3{0.5f, 0.5f, 1} : Core::Vector3{0.5f, 1, 0.5f};
    const Core::Vector3 tangent = wall ? Core::Vector3{0.5f, 1, 0.5f} : Core::Vector3{0.5f, 0.5f, 1};
    for (uint32_t i = 0; i <= b; ++i)
    {
        // Runs from 0 to 1 inclusive, so v and u meet the edges of the texture exactly at the
        // edges of the sheet.
        const float v = static_cast<float>(i) / static_cast<float>(b);
        const float y = (2.0f * v - 1.0f) * halfHeight;
        for (uint32_t j = 0; j <= a; ++j)
        {
            const uint32_t vertex = i * (a + 1) + j;
            const float u = static_cast<float>(j) / static_cast<float>(a);
            const float x = (2.0f * u - 1.0f) * halfWidth;
            Put3(positions, vertex, wall ? Core::Vector3{x, y, 0} : Core::Vector3{x, 0, y});
            Put3(normals, vertex, normal);
            Put2(texCoords, vertex, u, v);
            Put4(tangents, vertex, tangent.x, tangent.y, tangent.z, 1);
        }
    }
    return shape.Finish();
}

BaseGeometry* CreateDiscGeometry(uint32_t segments, float radius)
{
    ShapeBuilder shape("CreateDiscGeometry", GeometryTopology::kTriangleList);
    // Like the plane grid, a flat shape whose box is given a thin depth.
    shape.SetBounds({-radius, -radius, -0.001f}, {radius, radius, 0.001f});
    if (segments == 0)
        return shape.RefuseZeroCount("segments > 0");
    const uint32_t n = segments;
    if (!shape.SetCounts(uint64_t(n) + 1, n, 3ull * n))
        return shape.Refuse();
    uint32_t* triangles = shape.Indices();
    // Rim vertices are numbered 1 to n around the centre at 0, so the modulo comes before the + 1:
    // with n = 3 the last triangle is 0, 3, 1.
    for (uint32_t k = 1; k <= n; ++k)
        PutTriangle(triangles, 0, k, (k % n) + 1);
    float* positions = shape.Add(Attribute::Position);
    float* normals = shape.Add(Attribute::Normal);
    float* texCoords = shape.Add(Attribute::TexCoord);
    shape.Add(Attribute::Colour);
    Put3(positions, 0, 0, 0, 0);
    Put2(texCoords, 0, 0.5f, 0.5f);
    for (uint32_t i = 0; i < n; ++i)
    {
        const float t = FractionOfTurn(i, n);
        const float s = Sin(t);
        const float c = Cos(t);
        Put3(positions, i + 1, s * radius, c * radius, 0);
        // Maps the rim to the circle of radius 0.5 about (0.5, 0.5), whatever the disc's radius.
        Put2(texCoords, i + 1, 0.5f + 0.5f * s, 0.5f + 0.5f * c);
    }
    for (uint32_t v = 0; v <= n; ++v)
        Put3(normals, v, 0, 0, 1);
    return shape.Finish();
}

BaseGeometry* CreateFrustumLinesGeometry()
{
    ShapeBuilder shape("CreateFrustumLinesGeometry", GeometryTopology::kLineList);
    shape.SetCounts(5, 8, 16);
    // The first four pairs join the origin to the corners at z = 1, the last four go round those
    // corners. The points below are listed in ring order, so neighbours differ in one coordinate
    // and no line is a diagonal.
    const uint32_t pairs[16] = {0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 2, 3, 3, 4, 4, 1};
    std::memcpy(shape.Indices(), pairs, sizeof(pairs));
    float* positions = shape.Add(Attribute::Position);
    const Core::Vector3 points[5] = {{0, 0, 0}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}};
    for (uint32_t i = 0; i < 5; ++i)
        Put3(positions, i, points[i]);
    shape.SetUnitBounds();
    return shape.Finish();
}

} // namespace Halvenmark::Fwd
