/*
 * Turns one set of shape parameters into a complete indexed mesh on the CPU. BuildPrimitive3DShape
 * clears the outputs, clamps the axis and the subdivision counts, and hands over to one builder
 * per shape. A builder states its exact element counts, lets AllocateShapeMesh size the arrays,
 * writes positions and vertex attributes, and then emits polygons and triangles through a
 * ShapeMeshWriter. Corner normals, UVs and tangents come last where they are looked up through the
 * corner indices. The counts and the writes have to agree, because the writer fills arrays of
 * fixed size by running cursors. The Plane alone goes on to derive neighbour lists, using a
 * temporary table of linked lists.
 */
#include "Fwd/GeometryII/Primitive3DShapes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <new>
#include <sstream>

#include "Base/LogMessage.h"
#include "Core/Math/MathUtils.h"

namespace Halvenmark::Fwd {

namespace {

using Core::Vector2;
using Core::Vector3;
using Core::Vector4;

// Every array the node uploads is addressed with 32-bit byte sizes.
constexpr uint64_t kShapeMaxArrayBytes = std::numeric_limits<uint32_t>::max();
// Half thickness of a flat shape's bounds along its axis.
constexpr float kShapeFlatHalfThickness = 0.001f;
// Below this |det| a triangle's UVs are taken to have no area.
constexpr float kShapeTangentDetEpsilon = 1e-5f;

// Sines and cosines in double precision on the float angle.
float ShapeSin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
float ShapeCos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }

// Works on a copy because Normalise changes the vector it is called on.
Vector3 ShapeNormalised(const Vector3& v)
{
    Vector3 out = v;
    out.Normalise();
    return out;
}

// The lower limit is applied first and the upper one last, so hi wins should lo ever be greater
// than hi.
int32_t ShapeClamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

// The element counts of one shape, computed in 64 bits so that the limit
// test sees the true sizes.
struct ShapeArrayCounts
{
    // Welded vertices: positions, vertex normals and vertex UVs each get this many entries.
    uint64_t m_vertices = 0;
    // Sizes the corner arrays at three entries per triangle, whether or not the builder fills them
    // all; the plain Line uses only two of each three.
    uint64_t m_triangles = 0;
    uint64_t m_polygons = 0;
    // The sum of all polygon sizes. It must equal what the writer emits, since each polygon's
    // m_first is the running total of the polygons before it.
    uint64_t m_polygonIndices = 0;
};

// Sizes every array of the mesh exactly (zero-filled), or answers false with
// the mesh left empty when one would pass the 32-bit limit or cannot be
// allocated.
bool AllocateShapeMesh(const char* shape, const ShapeArrayCounts& counts, Primitive3DShapeMesh& mesh,
                  std::string* error)
{
    // Starting from a fresh mesh also clears what is not resized below: the neighbour arrays, the
    // bounds and m_lineList. A mesh reused for another shape therefore carries nothing over.
    mesh = Primitive3DShapeMesh{};
    const uint64_t corners = counts.m_triangles * 3;
    struct ArraySize
    {
        // Used only in the error text, to say which array was too large.
        const char* m_name;
        uint64_t m_elements;
        uint64_t m_elementBytes;
    };
    // One row per array sized below, so an array added to the resize calls needs a row here as
    // well. The first row that is too large is the one reported. The Plane's neighbour arrays are
    // absent because their length is known only after its polygons exist.
    const ArraySize sizes[] = {
        {"position", counts.m_vertices, sizeof(Vector4)},
        {"vertex normal", counts.m_vertices, sizeof(Vector4)},
        {"vertex UV", counts.m_vertices, sizeof(Vector2)},
        {"corner normal", corners, sizeof(Vector4)},
        {"corner UV", corners, sizeof(Vector2)},
        {"corner tangent", corners, sizeof(Vector4)},
        {"corner index", corners, sizeof(uint32_t)},
        {"polygon index", counts.m_polygonIndices, sizeof(uint32_t)},
        {"polygon list", counts.m_polygons, sizeof(Primitive3DShapeMesh::Polygon)},
    };
    const auto describe = [&](std::ostringstream& text) {
        text << "Shape 3D " << shape << " of " << counts.m_vertices << " vertices, "
             << counts.m_triangles << " triangles and " << counts.m_polygons << " polygons";
    };
    // Dividing the limit avoids multiplying before the test. With a 16-byte Vector4 the quotient
    // is 268435455 elements; a Plane of 16384 by 16384 segments has 16385 * 16385 = 268468225
    // vertices and is refused at its positions. Passing this test also keeps the builders' later
    // 32-bit vertex and polygon index arithmetic in range.
    for (const ArraySize& size : sizes)
    {
        // Counts stay below 2^62 for every clamped input, so the product
        // cannot wrap; the division guards it anyway.
        if (size.m_elements > kShapeMaxArrayBytes / size.m_elementBytes)
        {
            if (error)
            {
                std::ostringstream text;
                describe(text);
                text << " needs " << size.m_elements * size.m_elementBytes << " " << size.m_name
                     << " bytes, more than an array may hold (" << kShapeMaxArrayBytes << ")";
                *error = text.str();
            }
            return false;
        }
    }
    // The resize calls value-initialise their elements, and several builders rely on the zeros:
    // the Circle never writes its centre position, and the Rounded Box never writes the UVs of its
    // first eight vertices.
    try
    {
        mesh.m_positions.resize(counts.m_vertices);
        mesh.m_vertexNormals.resize(counts.m_vertices);
        mesh.m_vertexUvs.resize(counts.m_vertices);
        mesh.m_normals.resize(corners);
        mesh.m_uvs.resize(corners);
        mesh.m_tangents.resize(corners);
        mesh.m_triangleIndices.resize(corners);
        mesh.m_polygonIndices.resize(counts.m_polygonIndices);
        mesh.m_polygons.resize(counts.m_polygons);
    }
    catch (const std::bad_alloc&)
    {
        // An allocation can fail after some arrays have already grown. Replacing the whole mesh
        // drops those too, so a caller never sees arrays of mismatched lengths.
        mesh = Primitive3DShapeMesh{};
        if (error)
        {
            std::ostringstream text;
            describe(text);
            text << " could not be allocated";
            *error = text.str();
        }
        return false;
    }
    return true;
}

// Appends polygons and triangles to a mesh whose arrays are already sized.
class ShapeMeshWriter
{
public:
    // Keeps a reference, so the mesh must outlive the writer. The mesh must already be sized,
    // because the methods index into its arrays and do not extend them. A builder uses a single
    // writer throughout, as a second one would start again at the first slot.
    explicit ShapeMeshWriter(Primitive3DShapeMesh& mesh) : m_mesh(mesh) {}

    // Records the polygon before copying its indices, so that m_first is the cursor's value ahead
    // of this polygon. After a polygon of three and one of four, the next starts at 7.
    void Polygon(std::initializer_list<uint32_t> indices)
    {
        m_mesh.m_polygons[m_polygon++] = {m_polygonIndex, static_cast<uint32_t>(indices.size())};
        for (uint32_t index : indices)
            m_mesh.m_polygonIndices[m_polygonIndex++] = index;
    }
    // A polygon of count indices given by index(k) for k = 0 .. count - 1.
    template <typename IndexOf>
    void Polygon(uint32_t count, IndexOf index)
    {
        // Serves polygons whose size is known only at run time, such as the Rounded Cylinder's
        // caps with one index per segment. The callback is asked for k in rising order, so it
        // alone decides the winding.
        m_mesh.m_polygons[m_polygon++] = {m_polygonIndex, count};
        for (uint32_t k = 0; k < count; ++k)
            m_mesh.m_polygonIndices[m_polygonIndex++] = index(k);
    }
    // Writes the triangle's corner indices; answers its first corner.
    size_t Triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        // Remembered before the cursor moves, so that the caller can write UVs, normals and
        // tangents to the same three corners. Two triangles written in a row occupy first to first
        // + 5, which the quad loops depend on.
        const size_t first = m_corner;
        m_mesh.m_triangleIndices[m_corner++] = a;
        m_mesh.m_triangleIndices[m_corner++] = b;
        m_mesh.m_triangleIndices[m_corner++] = c;
        return first;
    }
    // A polygon that is also its one render triangle.
    size_t TrianglePolygon(uint32_t a, uint32_t b, uint32_t c)
    {
        // The polygon and the triangle share one index order, so both have the same winding.
        Polygon({a, b, c});
        return Triangle(a, b, c);
    }
    // A two-vertex segment of a line list.
    void Segment(uint32_t a, uint32_t b)
    {
        // Moves the corner cursor by two and not three. Segments and triangles must therefore not
        // be mixed in one mesh, or GetTriangleCount and the corner-to-triangle rule c / 3 would no
        // longer fit.
        Polygon({a, b});
        m_mesh.m_triangleIndices[m_corner++] = a;
        m_mesh.m_triangleIndices[m_corner++] = b;
    }

private:
    // The three cursors below advance independently: one counts polygons, one their packed indices
    // and one the triangle corners. A builder may therefore write all polygons first and the
    // triangles afterwards.
    Primitive3DShapeMesh& m_mesh;
    size_t m_polygon = 0;
    uint32_t m_polygonIndex = 0;
    size_t m_corner = 0;
};

void SetShapeBounds(Primitive3DShapeMesh& mesh, const Vector3& halfExtents)
{
    // The shapes are centred on the origin, so one vector of half extents gives both corners. Its
    // components are expected to be non-negative; callers whose axis mapping can flip a sign take
    // absolute values first.
    mesh.m_boundsMin = -halfExtents;
    mesh.m_boundsMax = halfExtents;
}

// Corner normals and UVs taken from each corner's welded vertex.
void CopyShapeVertexAttributesToCorners(Primitive3DShapeMesh& mesh, bool normals, bool uvs)
{
    // Must run after the last triangle is written, since it walks the index array and an unwritten
    // entry would read as vertex 0. A builder that has already put seam-corrected UVs on its
    // corners passes uvs as false, or the plain vertex values would overwrite them.
    for (size_t c = 0; c < mesh.m_triangleIndices.size(); ++c)
    {
        const uint32_t v = mesh.m_triangleIndices[c];
        if (normals)
            mesh.m_normals[c] = mesh.m_vertexNormals[v];
        if (uvs)
            mesh.m_uvs[c] = mesh.m_vertexUvs[v];
    }
}

// The UV gradient of one triangle: T along growing u, B along growing v.
struct ShapeTriangleFrame
{
    Vector3 m_tangent;
    Vector3 m_bitangent;
};

ShapeTriangleFrame ComputeShapeTriangleFrame(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                   const Vector2& uv0, const Vector2& uv1, const Vector2& uv2)
{
    // Solves e1 = T * du1 + B * dv1 and e2 = T * du2 + B * dv2 for T and B by inverting the 2 by 2
    // matrix of UV differences. If the UVs grow by 2 along each edge, det is 4 and T is e1 * 2 /
    // 4, half the edge for each unit of u.
    const Vector3 e1 = p1 - p0;
    const Vector3 e2 = p2 - p0;
    const float du1 = uv1.x - uv0.x;
    const float dv1 = uv1.y - uv0.y;
    const float du2 = uv2.x - uv0.x;
    const float dv2 = uv2.y - uv0.y;
    const float det = du1 * dv2 - du2 * dv1;
    // With a determinant near zero the combinations are left unscaled, which avoids dividing by
    // zero. Three equal UVs then give zero vectors for both T and B.
    const float rcp = std::fabs(det) > kShapeTangentDetEpsilon ? 1.0f / det : 1.0f;
    return {(e1 * dv2 - e2 * dv1) * rcp, (e2 * du1 - e1 * du2) * rcp};
}

// T made orthogonal to the normal (normalised unless zero), with the
// handedness of B against T x N in w.
Vector4 ShapeCornerTangent(const ShapeTriangleFrame& frame, const Vector3& normal)
{
    // Removes the part of T that lies along the normal, which gives a perpendicular result only if
    // the normal has unit length.
    const Vector3 t = ShapeNormalised(frame.m_tangent - normal * Core::Vector3Dot(normal, frame.m_tangent));
    // With T = (1, 0, 0) and N = (0, 0, 1), T x N is (0, -1, 0), so B = (0, 1, 0) gives -1. A dot
    // product of exactly zero counts as +1, so w is never 0.
    const float handedness =
        Core::Vector3Dot(frame.m_bitangent, Core::Vector3Cross(frame.m_tangent, normal)) < 0.0f ? -1.0f
                                                                                                : 1.0f;
    return {t, handedness};
}

// The Box and the Rounded Box project each triangle's corners onto the plane
// across its dominant face-normal axis.
Vector2 ProjectShapeBoxUv(const Vector3& faceNormal, const Vector3& p)
{
    // Only the relative size of the components matters, so the face normal need not be normalised.
    // Both tests are strict: a tie for the largest component, such as (1, 1, 0), or a zero normal
    // falls through to the x, y projection.
    const float ax = std::fabs(faceNormal.x);
    const float ay = std::fabs(faceNormal.y);
    const float az = std::fabs(faceNormal.z);
    // UVs come from the position itself, so they grow with the shape: a coordinate running from -1
    // to 1 maps to 0 to 1, and one from -2 to 2 maps to -0.5 to 1.5.
    if (ax > ay && ax > az)
        return {0.5f + 0.5f * p.z, 0.5f + 0.5f * p.y};
    if (ay > ax && ay > az)
        return {0.5f + 0.5f * p.z, 0.5f - 0.5f * p.x};
    return {0.5f + 0.5f * p.x, 0.5f + 0.5f * p.y};
}

// Flat shapes: one normal, one tangent, corner UVs from the vertices.
void FillFlatShapeCorners(Primitive3DShapeMesh& mesh, int32_t axis, size_t filledCorners)
{
    // Needs the vertex UVs and the corner indices to be in place already, but not the positions,
    // because normal and tangent depend on the axis alone.
    const Vector4 normal(GetFlatAxisNormal(axis), 0.0f);
    const Vector4 tangent(GetFlatAxisTangent(axis), 1.0f);
    for (Vector4& n : mesh.m_vertexNormals)
        n = normal;
    // The plain Line passes 2X here although its arrays hold 3X corners, which leaves the unused
    // tail at zero. The other callers pass the full corner count.
    for (size_t c = 0; c < filledCorners; ++c)
    {
        mesh.m_normals[c] = normal;
        mesh.m_tangents[c] = tangent;
        mesh.m_uvs[c] = mesh.m_vertexUvs[mesh.m_triangleIndices[c]];
    }
}

// The Plane's, Circle's and Ring's bounds from in-plane half extents.
Vector3 FlatShapePlaneHalfExtents(int32_t axis, float p, float q)
{
    // Puts p and q in the same components as MapPlaneFrame does, without its signs, since half
    // extents have none. The two switches must change together or the bounds would no longer
    // enclose the vertices.
    switch (axis)
    {
    case 0: return {kShapeFlatHalfThickness, p, q};
    case 2: return {p, q, kShapeFlatHalfThickness};
    default: return {p, kShapeFlatHalfThickness, q};
    }
}

Vector3 FlatShapeLineHalfExtents(int32_t axis, float across, float along)
{
    // The counterpart of MapLineFrame. For axis 2 the line runs along x, so along comes first
    // here, unlike in the plane version.
    switch (axis)
    {
    case 0: return {kShapeFlatHalfThickness, across, along};
    case 2: return {along, across, kShapeFlatHalfThickness};
    default: return {across, kShapeFlatHalfThickness, along};
    }
}

Vector3 ShapeAxisVector(int32_t axis)
{
    // Every value other than 0 and 2 is treated as Y. The other axis switches in these helpers
    // share that default, so they agree with one another even on an unexpected value.
    switch (axis)
    {
    case 0: return {1.0f, 0.0f, 0.0f};
    case 2: return {0.0f, 0.0f, 1.0f};
    default: return {0.0f, 1.0f, 0.0f};
    }
}

} // namespace

Vector3 MapPlaneFrame(int32_t axis, float p, float q)
{
    // The signs keep one handedness on all three axes: the direction of p crossed with that of q
    // is always the negative axis normal. That is why the flat builders can use a single index
    // order and still have (p1 - p0) x (p2 - p0) point along the positive axis. Changing one sign
    // would turn the triangles over on that axis only.
    switch (axis)
    {
    case 0: return {0.0f, p, -q};
    case 2: return {-p, q, 0.0f};
    default: return {p, 0.0f, q};
    }
}

Vector3 MapLineFrame(int32_t axis, float across, float along)
{
    // Holds to the same rule as MapPlaneFrame, with across in the place of p and along in the
    // place of q, so ribbons can use the Plane's index pattern on each axis.
    switch (axis)
    {
    case 0: return {0.0f, across, -along};
    case 2: return {along, across, 0.0f};
    default: return {across, 0.0f, along};
    }
}

Vector3 GetFlatAxisNormal(int32_t axis) { return ShapeAxisVector(axis); }

Vector3 GetFlatAxisTangent(int32_t axis)
{
    // A fixed unit vector lying in the plane, perpendicular to GetFlatAxisNormal for the same
    // axis. It is not derived from the UVs.
    switch (axis)
    {
    case 0: return {0.0f, 0.0f, 1.0f};
    case 2: return {0.0f, 1.0f, 0.0f};
    default: return {1.0f, 0.0f, 0.0f};
    }
}

Vector3 MapRoundedCylinderAxis(int32_t axis, const Vector3& v)
{
    // Both mappings are proper rotations, with determinant +1, that take +Y to +X or +Z. The
    // winding built around Y therefore stays valid afterwards, and the same function serves
    // positions, normals and tangents.
    switch (axis)
    {
    case 0: return {v.y, v.x, -v.z};
    case 2: return {v.x, -v.z, v.y};
    default: return v;
    }
}

// ---------------------------------------------------------------------------
// Sphere

bool BuildSphere(int32_t segmentsX, int32_t ringsY, float radius, Primitive3DShapeMesh& mesh,
                 std::string* error)
{
    const uint32_t X = static_cast<uint32_t>(segmentsX);
    const uint32_t Y = static_cast<uint32_t>(ringsY);
    ShapeArrayCounts counts;
    // X segments of Y rings, plus the two poles. For X = 4 and Y = 2 that makes 10 vertices, 16
    // triangles (8 in the caps, 8 between the rings), 12 polygons and 40 polygon indices. Y - 1 is
    // unsigned, so Y must be at least 1.
    counts.m_vertices = uint64_t(X) * Y + 2;
    counts.m_triangles = 2 * uint64_t(X) * Y;
    counts.m_polygons = uint64_t(X) * (Y + 1);
    counts.m_polygonIndices = 6 * uint64_t(X) + 4 * uint64_t(X) * (Y - 1);
    if (!AllocateShapeMesh("Sphere", counts, mesh, error))
        return false;

    const float dphi = Core::kTwoPi / static_cast<float>(X);
    // Dividing by Y + 1 keeps the rings off the poles: two rings lie at 60 and 120 degrees from
    // the top.
    const float dtheta = Core::kPi / static_cast<float>(Y + 1);
    std::vector<Vector4> vertexTangents(counts.m_vertices);

    // Vertex 0 is the top pole and vertex 1 the bottom one; the ring vertices start at 2.
    mesh.m_positions[0] = {0.0f, radius, 0.0f, 0.0f};
    mesh.m_vertexNormals[0] = {0.0f, 1.0f, 0.0f, 0.0f};
    mesh.m_vertexUvs[0] = {0.0f, 0.0f};
    mesh.m_positions[1] = {0.0f, -radius, 0.0f, 0.0f};
    mesh.m_vertexNormals[1] = {0.0f, -1.0f, 0.0f, 0.0f};
    mesh.m_vertexUvs[1] = {0.0f, 1.0f};

    float phi = 0.0f;
    for (uint32_t j = 0; j < X; ++j)
    {
        const float sinPhi = ShapeSin(phi);
        const float cosPhi = ShapeCos(phi);
        float theta = dtheta;
        for (uint32_t i = 0; i < Y; ++i)
        {
            const float sinTheta = ShapeSin(theta);
            // Phi = 0 faces +Z and a quarter turn faces -X. The vector has unit length, so it
            // serves directly as the normal and, scaled, as the position.
            const Vector3 d(-sinTheta * sinPhi, ShapeCos(theta), sinTheta * cosPhi);
            // Vertices are stored segment by segment, with the Y rings of one segment next to each
            // other. The ring lambda below repeats this layout and has to match it.
            const uint32_t v = 2 + j * Y + i;
            mesh.m_positions[v] = {d * radius, 0.0f};
            mesh.m_vertexNormals[v] = {d, 0.0f};
            mesh.m_vertexUvs[v] = {phi / Core::kTwoPi, theta / Core::kPi};
            vertexTangents[v] = {-sinPhi, 0.0f, cosPhi, 1.0f};
            theta += dtheta;
        }
        phi += dphi;
    }

    // Taking j modulo X lets segment X stand for segment 0, so the last column of faces closes the
    // sphere without duplicate vertices.
    const auto ring = [&](uint32_t j, uint32_t i) { return 2 + (j % X) * Y + i; };
    ShapeMeshWriter writer(mesh);
    // Caps: the seam runs through the cap corners' u, so that the last
    // segment ends at u = 1.
    for (uint32_t cap = 0; cap < 2; ++cap)
    {
        const bool north = cap == 0;
        const uint32_t i = north ? 0 : Y - 1;
        for (uint32_t j = 0; j < X; ++j)
        {
            // Computed from j and not read from the vertices, because segment X wraps to segment
            // 0, whose stored u is 0. With X = 4 the last cap triangle spans 0.75 to 1.
            const float u0 = static_cast<float>(j) * dphi / Core::kTwoPi;
            const float u1 = (static_cast<float>(j) * dphi + dphi) / Core::kTwoPi;
            const uint32_t a = ring(j, i);
            const uint32_t b = ring(j + 1, i);
            // The two caps need opposite index orders to face outwards. The order written is b, a,
            // pole at the top and pole, a, b at the bottom, so a is the second corner both times
            // while b and the pole swap ends.
            const size_t c = north ? writer.TrianglePolygon(b, a, 0) : writer.TrianglePolygon(1, a, b);
            const size_t cornerA = c + 1;
            const size_t cornerB = north ? c : c + 2;
            const size_t cornerPole = north ? c + 2 : c;
            mesh.m_uvs[cornerA] = {u0, mesh.m_vertexUvs[a].y};
            mesh.m_uvs[cornerB] = {u1, mesh.m_vertexUvs[b].y};
            // The pole is one welded vertex but belongs to X triangles, so each triangle gives its
            // pole corner its own u.
            mesh.m_uvs[cornerPole] = {u0, north ? 0.0f : 1.0f};
            mesh.m_tangents[cornerA] = vertexTangents[a];
            mesh.m_tangents[cornerB] = vertexTangents[b];
            mesh.m_tangents[cornerPole] = vertexTangents[north ? b : a];
        }
    }

    const float seamStep = dphi / Core::kTwoPi;
    for (uint32_t j = 0; j < X; ++j)
    {
        // Written as i + 1 < Y to avoid unsigned subtraction. With a single ring there are no
        // quads and the caps form the whole surface.
        for (uint32_t i = 0; i + 1 < Y; ++i)
        {
            const uint32_t a = ring(j, i);
            const uint32_t b = ring(j + 1, i);
            const uint32_t c = ring(j, i + 1);
            const uint32_t d = ring(j + 1, i + 1);
            writer.Polygon({b, d, c, a});
            const size_t first = writer.Triangle(a, b, c);
            writer.Triangle(c, b, d);
            // The u of segment j is the reference for the seam test. Along the segments u only
            // grows, so a smaller u on segment j + 1 can only mean that it wrapped: with X = 4 and
            // j = 3, 0 is below 0.75 and becomes 1.
            const float uA = mesh.m_vertexUvs[a].x;
            for (size_t k = first; k < first + 6; ++k)
            {
                const uint32_t v = mesh.m_triangleIndices[k];
                Vector2 uv = mesh.m_vertexUvs[v];
                // Corners on segment j + 1 that wrapped round to segment 0.
                if ((v == b || v == d) && uv.x < uA)
                    uv.x = uA + seamStep;
                mesh.m_uvs[k] = uv;
                mesh.m_tangents[k] = vertexTangents[v];
            }
        }
    }
    // Copies the normals only, because the corner UVs already hold the seam and pole values that
    // the welded vertices cannot express.
    CopyShapeVertexAttributesToCorners(mesh, true, false);
    SetShapeBounds(mesh, {radius, radius, radius});
    return true;
}

// ---------------------------------------------------------------------------
// Box

bool BuildBox(float sizeX, float sizeY, float sizeZ, Primitive3DShapeMesh& mesh, std::string* error)
{
    ShapeArrayCounts counts;
    counts.m_vertices = 8;
    counts.m_triangles = 12;
    counts.m_polygons = 6;
    counts.m_polygonIndices = 24;
    if (!AllocateShapeMesh("Box", counts, mesh, error))
        return false;

    for (uint32_t i = 0; i < 8; ++i)
    {
        // The vertex number encodes its corner: bit 1 selects +x, bit 2 selects +y and bit 0
        // selects -z. Vertex 5 is therefore (-x, +y, -z). The polygon and triangle tables below
        // depend on this numbering.
        const float x = (i & 2) ? 1.0f : -1.0f;
        const float y = (i & 4) ? 1.0f : -1.0f;
        const float z = (i & 1) ? -1.0f : 1.0f;
        // The sizes are half extents, so the box spans twice each of them.
        mesh.m_positions[i] = {x * sizeX, y * sizeY, z * sizeZ, 0.0f};
        // Built from the signs and not from the sizes, so the vertex normal points along the
        // cube's diagonal even on a long, thin box.
        mesh.m_vertexNormals[i] = {ShapeNormalised({x, y, z}), 0.0f};
    }

    ShapeMeshWriter writer(mesh);
    // Faces -Y, +Y, -X, +X, +Z, -Z.
    writer.Polygon({1, 3, 2, 0});
    writer.Polygon({4, 6, 7, 5});
    writer.Polygon({0, 4, 5, 1});
    writer.Polygon({3, 7, 6, 2});
    writer.Polygon({2, 6, 4, 0});
    writer.Polygon({1, 5, 7, 3});
    // Two triangles per face, in the same face order as the polygons above. Each is wound so that
    // e1 x e2 points outwards: 0, 1, 2 gives a vector along -Y.
    static constexpr uint32_t kTriangles[12][3] = {{0, 1, 2}, {2, 1, 3}, {6, 5, 4}, {7, 5, 6},
                                                   {4, 1, 0}, {5, 1, 4}, {2, 3, 6}, {6, 3, 7},
                                                   {0, 2, 4}, {4, 2, 6}, {5, 3, 1}, {7, 3, 5}};
    for (const auto& t : kTriangles)
    {
        const size_t c = writer.Triangle(t[0], t[1], t[2]);
        const Vector3 p[3] = {mesh.m_positions[t[0]].XYZ(), mesh.m_positions[t[1]].XYZ(),
                              mesh.m_positions[t[2]].XYZ()};
        const Vector3 e1 = p[1] - p[0];
        const Vector3 e2 = p[2] - p[0];
        const Vector3 g = ShapeNormalised(Core::Vector3Cross(e1, e2));
        // Corner normals are per face, unlike the diagonal vertex normals, so the box shades with
        // hard edges although its vertices are welded.
        const Vector3 faceNormal = ShapeNormalised(Core::Vector3Cross(ShapeNormalised(e1), ShapeNormalised(e2)));
        Vector2 uv[3];
        for (int k = 0; k < 3; ++k)
            uv[k] = ProjectShapeBoxUv(g, p[k]);
        const ShapeTriangleFrame frame = ComputeShapeTriangleFrame(p[0], p[1], p[2], uv[0], uv[1], uv[2]);
        for (int k = 0; k < 3; ++k)
        {
            mesh.m_uvs[c + k] = uv[k];
            mesh.m_normals[c + k] = {faceNormal, 0.0f};
            mesh.m_tangents[c + k] = ShapeCornerTangent(frame, faceNormal);
            // The last corner that uses a vertex gives it its UV.
            mesh.m_vertexUvs[t[k]] = uv[k];
        }
    }
    SetShapeBounds(mesh, {sizeX, sizeY, sizeZ});
    return true;
}

// ---------------------------------------------------------------------------
// Cylinder

bool BuildCylinder(int32_t segmentsX, int32_t heightSegmentsY, float topRadius, int32_t axis,
                   float halfHeight, float bottomRadius, Primitive3DShapeMesh& mesh,
                   std::string* error)
{
    if (axis < 0 || axis > 2)
    {
        Core::LogMessage(Core::Assert, "Primitive3DNode", 3124, "axis >= 0 && axis <= 2").Stream();
        // For callers that do not come through BuildPrimitive3DShape, which has already clamped
        // the axis. An axis of -1 continues as 0 and one of 5 as 2.
        axis = ShapeClamp(axis, 0, 2);
    }
    const uint32_t X = static_cast<uint32_t>(segmentsX);
    const uint32_t Y = static_cast<uint32_t>(heightSegmentsY);
    ShapeArrayCounts counts;
    // Y + 1 rows of X side vertices and two cap centres. X = 3 and Y = 1 give 8 vertices, 12
    // triangles, 9 polygons and 30 polygon indices. The caps reuse the side's rim vertices.
    counts.m_vertices = uint64_t(X) * (Y + 1) + 2;
    counts.m_triangles = 2 * uint64_t(X) * Y + 2 * uint64_t(X);
    counts.m_polygons = uint64_t(X) * Y + 2 * uint64_t(X);
    counts.m_polygonIndices = 4 * uint64_t(X) * Y + 6 * uint64_t(X);
    if (!AllocateShapeMesh("Cylinder", counts, mesh, error))
        return false;

    for (uint32_t j = 0; j < X; ++j)
    {
        const float s = static_cast<float>(j) / static_cast<float>(X);
        const float phi = Core::kTwoPi * s;
        const float S = ShapeSin(phi);
        const float C = ShapeCos(phi);
        for (uint32_t i = 0; i <= Y; ++i)
        {
            // Runs from 0 at the bottom to 1 at the top. L and M interpolate height and radius
            // with it, and the stored v is 1 - n, so the top row has v = 0.
            const float n = static_cast<float>(i) / static_cast<float>(Y);
            const float L = 2.0f * halfHeight * n - halfHeight;
            const float M = (topRadius - bottomRadius) * n + bottomRadius;
            Vector3 position;
            Vector3 normal;
            // The sign changes keep the same handedness around each axis, so the triangles below
            // need no variant per axis. The normal is the radial direction and does not take the
            // radii into account; that is exact for equal radii, which is what
            // BuildPrimitive3DShape passes.
            switch (axis)
            {
            case 0: position = {L, -C * M, S * M}; normal = {0.0f, -C, S}; break;
            case 2: position = {C * M, -S * M, L}; normal = {C, -S, 0.0f}; break;
            default: position = {C * M, L, S * M}; normal = {C, 0.0f, S}; break;
            }
            const uint32_t v = j * (Y + 1) + i;
            mesh.m_positions[v] = {position, 0.0f};
            mesh.m_vertexNormals[v] = {normal, 0.0f};
            mesh.m_vertexUvs[v] = {s, 1.0f - n};
        }
    }
    const Vector3 axisVector = ShapeAxisVector(axis);
    // The centres follow the grid of X * (Y + 1) side vertices, so an index below that number is
    // always a side vertex.
    const uint32_t bottom = X * (Y + 1);
    const uint32_t top = bottom + 1;
    mesh.m_positions[bottom] = {axisVector * -halfHeight, 0.0f};
    mesh.m_vertexNormals[bottom] = {-axisVector, 0.0f};
    mesh.m_vertexUvs[bottom] = {0.0f, 1.0f};
    mesh.m_positions[top] = {axisVector * halfHeight, 0.0f};
    mesh.m_vertexNormals[top] = {axisVector, 0.0f};
    mesh.m_vertexUvs[top] = {0.0f, 0.0f};

    // Column X wraps to column 0. The layout is the same as that of v above: all rows of one
    // column together.
    const auto side = [&](uint32_t j, uint32_t i) { return (j % X) * (Y + 1) + i; };
    ShapeMeshWriter writer(mesh);
    for (uint32_t j = 0; j < X; ++j)
    {
        for (uint32_t i = 0; i < Y; ++i)
        {
            writer.Polygon({side(j, i + 1), side(j + 1, i + 1), side(j + 1, i), side(j, i)});
            const size_t first = writer.Triangle(side(j, i), side(j, i + 1), side(j + 1, i));
            writer.Triangle(side(j + 1, i), side(j, i + 1), side(j + 1, i + 1));
            for (size_t c = first; c < first + 6; ++c)
            {
                // Vertices 0 to Y form column 0, and in the last segment they can only be the
                // wrapped side. With X = 4 their u changes from 0 to 1 there, so the segment spans
                // 0.75 to 1 and does not run backwards across the texture.
                const uint32_t v = mesh.m_triangleIndices[c];
                mesh.m_normals[c] = mesh.m_vertexNormals[v];
                mesh.m_uvs[c] = mesh.m_vertexUvs[v];
                // The last segment closes onto column 0 at u = 1.
                if (j == X - 1 && v < Y + 1)
                    mesh.m_uvs[c].x = 1.0f;
            }
        }
    }
    for (uint32_t j = 0; j < X; ++j)
    {
        const float u0 = static_cast<float>(j) / static_cast<float>(X);
        const float u1 = static_cast<float>(j + 1) / static_cast<float>(X);
        // The bottom fan begins at its centre and the top fan ends at its own, with the rim order
        // reversed, so that the two caps face opposite ways.
        const size_t b = writer.TrianglePolygon(bottom, side(j, 0), side(j + 1, 0));
        mesh.m_uvs[b] = {u0, 1.0f};
        mesh.m_uvs[b + 1] = {u0, 1.0f};
        mesh.m_uvs[b + 2] = {u1, 1.0f};
        const size_t t = writer.TrianglePolygon(side(j + 1, Y), side(j, Y), top);
        mesh.m_uvs[t] = {u1, 0.0f};
        mesh.m_uvs[t + 1] = {u0, 0.0f};
        mesh.m_uvs[t + 2] = {u0, 0.0f};
        // The rim's welded vertices carry the radial side normal. Writing the axis normal on the
        // cap corners gives a hard edge between side and cap.
        for (int k = 0; k < 3; ++k)
        {
            mesh.m_normals[b + k] = {-axisVector, 0.0f};
            mesh.m_normals[t + k] = {axisVector, 0.0f};
        }
    }
    // Has to come after all corner UVs and normals, caps included, since the tangents are derived
    // from both.
    ComputeCornerTangents(mesh.m_uvs.data(), mesh.m_normals.data(), mesh.m_positions.data(),
                          mesh.m_triangleIndices.data(), static_cast<uint32_t>(counts.m_triangles),
                          mesh.m_tangents.data());

    // A failed comparison (NaN) takes the top radius.
    const float across = bottomRadius > topRadius ? bottomRadius : topRadius;
    // Starts with the larger radius on all three axes and then replaces the cylinder's own axis
    // with the half height. Radius 2 and half height 3 on axis 1 give (2, 3, 2).
    Vector3 half(across, across, across);
    (axis == 0 ? half.x : axis == 1 ? half.y : half.z) = halfHeight;
    SetShapeBounds(mesh, half);
    return true;
}

// ---------------------------------------------------------------------------
// Curved Plane

bool BuildCurvedPlane(int32_t segmentsX, float arcAngle, Primitive3DShapeMesh& mesh,
                      std::string* error)
{
    const uint32_t X = static_cast<uint32_t>(segmentsX);
    ShapeArrayCounts counts;
    // X + 1 columns of two vertices each. Column k owns vertex 2k at y = -1 and 2k + 1 at y = 1.
    counts.m_vertices = 2 * uint64_t(X) + 2;
    counts.m_triangles = 2 * uint64_t(X);
    counts.m_polygons = X;
    counts.m_polygonIndices = 4 * uint64_t(X);
    if (!AllocateShapeMesh("Curved Plane", counts, mesh, error))
        return false;

    const float step = arcAngle / static_cast<float>(X);
    // Stretches the chord to run from x = +1 to x = -1.
    const float m = ShapeSin(-arcAngle / 2.0f);
    float t = -arcAngle / 2.0f;
    for (uint32_t k = 0; k <= X; ++k)
    {
        const float x = ShapeSin(t) / m;
        const float z = ShapeCos(t);
        const Vector4 normal(ShapeCos(t), 0.0f, ShapeSin(t), 0.0f);
        // Falls from 1 to 0 while x falls from 1 to -1, so u grows in the direction of +x.
        const float u = 1.0f - static_cast<float>(k) / static_cast<float>(X);
        mesh.m_positions[2 * k] = {x, -1.0f, z, 0.0f};
        mesh.m_positions[2 * k + 1] = {x, 1.0f, z, 0.0f};
        mesh.m_vertexNormals[2 * k] = normal;
        mesh.m_vertexNormals[2 * k + 1] = normal;
        mesh.m_vertexUvs[2 * k] = {u, 1.0f};
        mesh.m_vertexUvs[2 * k + 1] = {u, 0.0f};
        t += step;
    }
    ShapeMeshWriter writer(mesh);
    for (uint32_t k = 0; k < X; ++k)
    {
        writer.Polygon({2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1});
        writer.Triangle(2 * k + 2, 2 * k + 1, 2 * k);
        writer.Triangle(2 * k + 3, 2 * k + 1, 2 * k + 2);
    }
    CopyShapeVertexAttributesToCorners(mesh, true, true);
    std::fill(mesh.m_tangents.begin(), mesh.m_tangents.end(), Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    // A fixed box, whatever the segment count. With an arc of 2 the strip reaches x and y of -1
    // and 1, while z stays between about 0.54 and 1.
    SetShapeBounds(mesh, {1.0f, 1.0f, 1.0f});
    return true;
}

// ---------------------------------------------------------------------------
// Plane

bool BuildPlane(int32_t segmentsX, int32_t segmentsY, int32_t axis, float sizeX, float sizeY,
                Primitive3DShapeMesh& mesh, std::string* error)
{
    const uint32_t X = static_cast<uint32_t>(segmentsX);
    const uint32_t Y = static_cast<uint32_t>(segmentsY);
    ShapeArrayCounts counts;
    // A grid of (X + 1) * (Y + 1) welded vertices. The additions are made in 64 bits, so that the
    // limit test gets the true product at the largest subdivisions.
    counts.m_vertices = (uint64_t(X) + 1) * (uint64_t(Y) + 1);
    counts.m_triangles = 2 * uint64_t(X) * Y;
    counts.m_polygons = uint64_t(X) * Y;
    counts.m_polygonIndices = 4 * uint64_t(X) * Y;
    if (!AllocateShapeMesh("Plane", counts, mesh, error))
        return false;

    for (uint32_t w = 0; w <= Y; ++w)
    {
        const float b = static_cast<float>(w) / static_cast<float>(Y);
        for (uint32_t i = 0; i <= X; ++i)
        {
            const float a = static_cast<float>(i) / static_cast<float>(X);
            // Row by row along the first direction, so k + 1 is the next vertex in the row and k +
            // X + 1 the one in the following row. The quads below rely on this.
            const uint32_t k = w * (X + 1) + i;
            // The sizes are half extents: a runs from 0 to 1 and maps to -sizeX to +sizeX, and b
            // does the same for sizeY.
            mesh.m_positions[k] = {MapPlaneFrame(axis, (2.0f * a - 1.0f) * sizeX, (2.0f * b - 1.0f) * sizeY), 0.0f};
            mesh.m_vertexUvs[k] = {a, b};
        }
    }
    ShapeMeshWriter writer(mesh);
    for (uint32_t w = 0; w < Y; ++w)
    {
        for (uint32_t i = 0; i < X; ++i)
        {
            const uint32_t k = w * (X + 1) + i;
            writer.Polygon({k + X + 1, k + X + 2, k + 1, k});
            // Both triangles share the diagonal from k to k + X + 2, and both wind so that their
            // geometric normal agrees with the one that FillFlatShapeCorners writes.
            writer.Triangle(k + X + 2, k, k + X + 1);
            writer.Triangle(k + 1, k, k + X + 2);
        }
    }
    FillFlatShapeCorners(mesh, axis, mesh.m_triangleIndices.size());
    SetShapeBounds(mesh, FlatShapePlaneHalfExtents(axis, sizeX, sizeY));
    try
    {
        // Reads the finished polygon arrays, so it comes after the writer. It allocates memory of
        // its own that AllocateShapeMesh did not check, hence the separate handler.
        BuildNeighbourLists(mesh.m_polygons, mesh.m_polygonIndices, mesh.GetPolygonCount(),
                            mesh.GetVertexCount(), mesh);
    }
    catch (const std::bad_alloc&)
    {
        // Discards the otherwise finished mesh, so that a failure here looks to the caller like a
        // failure of the first allocation: an empty mesh and false.
        mesh = Primitive3DShapeMesh{};
        if (error)
        {
            std::ostringstream text;
            text << "Shape 3D Plane of " << counts.m_vertices << " vertices, " << counts.m_triangles
                 << " triangles and " << counts.m_polygons
                 << " polygons: its neighbour lists could not be allocated";
            *error = text.str();
        }
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Circle

bool BuildCircle(int32_t segmentsX, int32_t axis, float radius, Primitive3DShapeMesh& mesh,
                 std::string* error)
{
    const uint32_t X = static_cast<uint32_t>(segmentsX);
    ShapeArrayCounts counts;
    counts.m_vertices = uint64_t(X) + 1;
    counts.m_triangles = X;
    counts.m_polygons = X;
    counts.m_polygonIndices = 3 * uint64_t(X);
    if (!AllocateShapeMesh("Circle", counts, mesh, error))
        return false;

    // Vertex 0 is the centre. Its position is not written, because the zero-filled array already
    // holds the origin.
    mesh.m_vertexUvs[0] = {0.5f, 0.5f};
    for (uint32_t j = 0; j < X; ++j)
    {
        const float phi = (static_cast<float>(j) / static_cast<float>(X)) * Core::kTwoPi;
        const float S = ShapeSin(phi);
        const float C = ShapeCos(phi);
        mesh.m_positions[1 + j] = {MapPlaneFrame(axis, radius * S, radius * C), 0.0f};
        // Taken from the unit circle and not from the position, so the texture fills the disc
        // whatever its radius.
        mesh.m_vertexUvs[1 + j] = {0.5f + 0.5f * S, 0.5f + 0.5f * C};
    }
    ShapeMeshWriter writer(mesh);
    // The modulo joins the last rim vertex to the first. With X = 4 the last triangle is 0, 4, 1.
    for (uint32_t j = 0; j < X; ++j)
        writer.TrianglePolygon(0, 1 + j, 1 + (j + 1) % X);
    FillFlatShapeCorners(mesh, axis, mesh.m_triangleIndices.size());
    SetShapeBounds(mesh, FlatShapePlaneHalfExtents(axis, radius, radius));
    return true;
}

// ---------------------------------------------------------------------------
// Ring

bool BuildRing(int32_t segmentsX, int32_t axis, float outerRadius, float startAngle, float endAngle,
               float innerRadius, Primitive3DShapeMesh& mesh, std::string* error)
{
    // Keeps the inner circle strictly inside the outer one.
    constexpr float kInnerGap = 0.000099f;
    const uint32_t X = static_cast<uint32_t>(segmentsX);
    // Angles are in degrees here. A ring that covers the whole turn, within a thousandth of a
    // degree at each end, shares its first and last pair of vertices; an arc needs an extra pair
    // to end on. Four segments take 4 pairs when closed and 5 when open.
    const bool closed = startAngle <= 0.001f && endAngle >= 359.999f;
    const uint32_t pairs = closed ? X : X + 1;
    ShapeArrayCounts counts;
    counts.m_vertices = 2 * uint64_t(pairs);
    counts.m_triangles = 2 * uint64_t(X);
    counts.m_polygons = X;
    counts.m_polygonIndices = 4 * uint64_t(X);
    if (!AllocateShapeMesh("Ring", counts, mesh, error))
        return false;

    // The comparison also turns a NaN radius into 0.
    const float outer = outerRadius > 0.0f ? outerRadius : 0.0f;
    float inner = innerRadius;
    // The tests around this are written as !(x < y), so a NaN inner radius is replaced as well. An
    // inner radius of 1 within an outer one of 1 becomes 0.999901.
    if (!(inner < outer - kInnerGap))
        inner = outer - kInnerGap;
    // Must follow the gap test, which can produce a negative value: an outer radius of 0 gives
    // -0.000099, which becomes 0 here.
    if (!(inner > 0.0f))
        inner = 0.0f;
    // An outer radius of 0 puts every vertex at the centre; the inner UVs
    // then sit at the centre too.
    const float ratio = outer > 0.0f ? inner / outer : 0.0f;
    const float a0 = startAngle * Core::kPi / 180.0f;
    const float a1 = endAngle * Core::kPi / 180.0f;
    for (uint32_t i = 0; i < pairs; ++i)
    {
        const float s = static_cast<float>(i) / static_cast<float>(X);
        // Divides by X and not by the number of pairs. An open arc therefore ends exactly at
        // endAngle, while a closed ring stops one step short and leaves the last step to the wrap
        // below.
        const float phi = (1.0f - s) * a0 + s * a1;
        const float S = ShapeSin(phi);
        const float C = ShapeCos(phi);
        // Even vertices lie on the outer circle and odd ones on the inner, each pair at the same
        // angle.
        mesh.m_positions[2 * i] = {MapPlaneFrame(axis, outer * S, outer * C), 0.0f};
        mesh.m_vertexUvs[2 * i] = {0.5f + 0.5f * S, 0.5f + 0.5f * C};
        mesh.m_positions[2 * i + 1] = {MapPlaneFrame(axis, inner * S, inner * C), 0.0f};
        mesh.m_vertexUvs[2 * i + 1] = {0.5f + 0.5f * ratio * S, 0.5f + 0.5f * ratio * C};
    }
    ShapeMeshWriter writer(mesh);
    for (uint32_t i = 0; i < X; ++i)
    {
        const uint32_t o = 2 * i;
        // Wraps only in the closed case. An open arc has X + 1 pairs, so i + 1 never reaches that
        // count and the ends stay apart.
        const uint32_t m = 2 * ((i + 1) % pairs);
        writer.Polygon({m, m + 1, o + 1, o});
        writer.Triangle(o, m, o + 1);
        writer.Triangle(o + 1, m, m + 1);
    }
    FillFlatShapeCorners(mesh, axis, mesh.m_triangleIndices.size());
    // Uses the full outer circle even for a short arc, so the bounds do not depend on the angles.
    SetShapeBounds(mesh, FlatShapePlaneHalfExtents(axis, outer, outer));
    return true;
}

// ---------------------------------------------------------------------------
// Line and Line Array

bool BuildLine(int32_t segmentsX, bool ribbon, int32_t axis, float thickness,
               Primitive3DShapeMesh& mesh, std::string* error)
{
    const uint32_t X = static_cast<uint32_t>(segmentsX);
    const uint32_t sides = ribbon ? 2 : 1;
    // Thickness is the half width of the ribbon: its edges lie at -thickness and +thickness.
    const float halfWidth = ribbon ? thickness : 0.0f;
    ShapeArrayCounts counts;
    counts.m_vertices = (uint64_t(X) + 1) * sides;
    // The plain line is also given X triangles, 3X corners, although it needs only 2X of them.
    // This keeps the rule of three corners per triangle true for the arrays' lengths.
    counts.m_triangles = uint64_t(X) * sides;
    counts.m_polygons = X;
    counts.m_polygonIndices = uint64_t(X) * 2 * sides;
    if (!AllocateShapeMesh("Line", counts, mesh, error))
        return false;

    for (uint32_t i = 0; i <= X; ++i)
    {
        const float a = static_cast<float>(i) / static_cast<float>(X);
        for (uint32_t j = 0; j < sides; ++j)
        {
            // Gives -1 and +1 for the two sides of a ribbon. A plain line has only j = 0 and so
            // stores v = -1, while its zero half width keeps the vertex on the axis.
            const float sigma = 2.0f * static_cast<float>(j) - 1.0f;
            const uint32_t v = i * sides + j;
            mesh.m_positions[v] = {MapLineFrame(axis, sigma * halfWidth, 2.0f * a - 1.0f), 0.0f};
            mesh.m_vertexUvs[v] = {a, sigma};
        }
    }
    ShapeMeshWriter writer(mesh);
    if (ribbon)
    {
        for (uint32_t k = 0; k < X; ++k)
        {
            writer.Polygon({2 * k + 2, 2 * k + 3, 2 * k + 1, 2 * k});
            // The same pattern as the Plane's quads: even vertices on one side and odd ones on the
            // other, with 2k and 2k + 3 as the shared diagonal.
            writer.Triangle(2 * k + 3, 2 * k, 2 * k + 2);
            writer.Triangle(2 * k + 1, 2 * k, 2 * k + 3);
        }
        FillFlatShapeCorners(mesh, axis, mesh.m_triangleIndices.size());
    }
    else
    {
        // A line list of the first 2X corners; the last X stay zero.
        for (uint32_t k = 0; k < X; ++k)
            writer.Segment(k, k + 1);
        // Limited to the corners that the segments use. Only this branch sets m_lineList, which
        // says how the indices must be drawn.
        FillFlatShapeCorners(mesh, axis, 2 * size_t(X));
        mesh.m_lineList = true;
    }
    SetShapeBounds(mesh, FlatShapeLineHalfExtents(axis, halfWidth, 1.0f));
    return true;
}

bool BuildLineArray(int32_t segmentsX, int32_t lineCount, bool thick, int32_t axis, float thickness,
                    bool radial, Primitive3DShapeMesh& mesh, std::string* error)
{
    const uint32_t X = static_cast<uint32_t>(segmentsX);
    const uint32_t N = static_cast<uint32_t>(lineCount);
    const uint32_t sides = thick ? 2 : 1;
    // The line count has no upper limit of its own, so these products can be very large. They are
    // formed in 64 bits and refused in AllocateShapeMesh before any 32-bit index is computed from
    // them.
    ShapeArrayCounts counts;
    counts.m_vertices = (uint64_t(X) + 1) * N * sides;
    counts.m_triangles = uint64_t(X) * N * sides;
    counts.m_polygons = uint64_t(X) * N;
    counts.m_polygonIndices = uint64_t(X) * N * 2 * sides;
    if (!AllocateShapeMesh("Line Array", counts, mesh, error))
        return false;

    // The maximum keeps the divisor at 1 or more. Three lines get a spacing of 0.5 and offsets of
    // -1, 0 and 1; a single line gets a spacing of 1 and lies at -1.
    const float spacing = 1.0f / static_cast<float>(std::max<uint32_t>(N, 2) - 1);
    // Offsets are 2 * spacing apart, so a thickness of 1 gives ribbons whose edges just meet, and
    // 0.5 leaves gaps as wide as the ribbons.
    const float halfWidth = thick ? spacing * thickness : 0.0f;
    for (uint32_t m = 0; m < N; ++m)
    {
        const float offset = 2.0f * static_cast<float>(m) * spacing - 1.0f;
        for (uint32_t i = 0; i <= X; ++i)
        {
            const float a = static_cast<float>(i) / static_cast<float>(X);
            const float along = 2.0f * a - 1.0f;
            for (uint32_t j = 0; j < sides; ++j)
            {
                const float sigma = 2.0f * static_cast<float>(j) - 1.0f;
                const float across = sigma * halfWidth + offset;
                Vector3 position;
                if (radial)
                {
                    // Bends the flat layout into polar form: across from -1 to 1 becomes an angle
                    // from 0 to a full turn, and along becomes a distance from 0 at the centre to
                    // 1. A thick line's two sides differ in angle, so it widens outwards like a
                    // wedge.
                    const float angle = Core::kTwoPi * (0.5f * across + 0.5f);
                    const float rho = 0.5f * along + 0.5f;
                    position = MapLineFrame(axis, rho * ShapeSin(angle), rho * ShapeCos(angle));
                }
                else
                {
                    position = MapLineFrame(axis, across, along);
                }
                const uint32_t v = (m * (X + 1) + i) * sides + j;
                mesh.m_positions[v] = {position, 0.0f};
                mesh.m_vertexUvs[v] = {a, sigma};
            }
        }
    }
    ShapeMeshWriter writer(mesh);
    for (uint32_t m = 0; m < N; ++m)
    {
        for (uint32_t k = 0; k < X; ++k)
        {
            if (thick)
            {
                // The last of the quad's four vertices, g - 3 to g. For the first quad g is 3 and
                // the polygon is 2, 3, 1, 0, the same as the ribbon's first.
                const uint32_t g = 2 * m * (X + 1) + 3 + 2 * k;
                writer.Polygon({g - 1, g, g - 2, g - 3});
                writer.Triangle(g, g - 3, g - 1);
                writer.Triangle(g - 2, g - 3, g);
            }
            else
            {
                // Thin lines are seen through the edge lines only: their
                // triangles have no area.
                const uint32_t e = m * (X + 1) + k;
                writer.Polygon({e, e + 1});
                // The repeated index keeps the list a triangle list with three corners per entry,
                // so m_lineList stays false here, unlike in the plain Line.
                writer.Triangle(e, e + 1, e + 1);
            }
        }
    }
    FillFlatShapeCorners(mesh, axis, mesh.m_triangleIndices.size());
    SetShapeBounds(mesh, FlatShapeLineHalfExtents(axis, 1.0f, 1.0f));
    return true;
}

// ---------------------------------------------------------------------------
// Rounded Box

namespace {

// The profile angle of row j of c: the upper half reaches the equator from
// above, the lower half leaves it, so the equator occurs in both. An odd
// count splits the same way at c / 2.
float RoundedBoxProfileAngle(uint32_t j, uint32_t c)
{
    // With c = 4 the four rows lie at 45, 90, 90 and 135 degrees. The angles 0 and 180 never
    // occur, because the flat top and bottom faces have vertices of their own.
    const uint32_t half = c / 2;
    const float step = static_cast<float>(j < half ? j + 1 : j);
    return step * Core::kPi / static_cast<float>(c);
}

// Per-triangle box-projected UVs and the tangent from them.
void FillRoundedBoxCorners(Primitive3DShapeMesh& mesh)
{
    // Needs final positions and all triangles. It leaves the corner normals alone, since those are
    // copied smoothly from the vertices.
    const size_t triangles = mesh.m_triangleIndices.size() / 3;
    for (size_t t = 0; t < triangles; ++t)
    {
        const size_t c = 3 * t;
        const Vector3 p[3] = {mesh.m_positions[mesh.m_triangleIndices[c]].XYZ(),
                              mesh.m_positions[mesh.m_triangleIndices[c + 1]].XYZ(),
                              mesh.m_positions[mesh.m_triangleIndices[c + 2]].XYZ()};
        const Vector3 e1 = p[1] - p[0];
        const Vector3 e2 = p[2] - p[0];
        // Left unnormalised because the projection only compares its components. A triangle
        // collapsed by a bevel of 0 has a zero vector here and takes the x, y projection.
        const Vector3 faceNormal = Core::Vector3Cross(e1, e2);
        Vector2 uv[3];
        for (int k = 0; k < 3; ++k)
            uv[k] = ProjectShapeBoxUv(faceNormal, p[k]);
        const ShapeTriangleFrame frame = ComputeShapeTriangleFrame(p[0], p[1], p[2], uv[0], uv[1], uv[2]);
        const Vector3 f = ShapeNormalised(Core::Vector3Cross(ShapeNormalised(e1), ShapeNormalised(e2)));
        // Made perpendicular to the flat face normal and not to the smooth corner normals, so one
        // tangent serves all three corners.
        const Vector4 tangent = ShapeCornerTangent(frame, f);
        for (int k = 0; k < 3; ++k)
        {
            mesh.m_uvs[c + k] = uv[k];
            mesh.m_tangents[c + k] = tangent;
        }
    }
}

} // namespace

bool BuildRoundedBox(int32_t outlinePoints, int32_t profileRows, float sizeX, float sizeY,
                     float sizeZ, float bevel, Primitive3DShapeMesh& mesh, std::string* error)
{
    // The outline count must be a multiple of 4 and at least 8: it is cut into four quarters, and
    // n - 4 is a divisor below. BuildPrimitive3DShape guarantees this by passing 4 times a value
    // of at least 2.
    const uint32_t n = static_cast<uint32_t>(outlinePoints);
    const uint32_t c = static_cast<uint32_t>(profileRows);
    ShapeArrayCounts counts;
    counts.m_vertices = uint64_t(n) * c + 8;
    // Each of the two bevel caps takes n + 4 triangles, because four of its n steps are quads. The
    // side takes 2n(c - 1) and the two flat faces take 4. With n = 8 and c = 2 that is 24 + 16 + 4
    // = 44, the same as 2 * 8 * 2 + 12.
    counts.m_triangles = 2 * uint64_t(n) * c + 12;
    counts.m_polygons = 2 * uint64_t(n) + uint64_t(n) * (c - 1) + 2;
    counts.m_polygonIndices = 2 * (3 * uint64_t(n) + 4) + 4 * uint64_t(n) * (c - 1) + 8;
    if (!AllocateShapeMesh("Rounded Box", counts, mesh, error))
        return false;

    // A NaN bevel becomes 0; the bevel never exceeds the smallest size.
    float b = bevel > 0.0f ? bevel : 0.0f;
    if (sizeZ < b)
        b = sizeZ;
    if (sizeY < b)
        b = sizeY;
    if (sizeX < b)
        b = sizeX;
    // Half extents of the inner box that carries the rounding. Each bevel direction is scaled by b
    // and added to one of its corners, so the outside still reaches the full sizes.
    const float ex = sizeX - b;
    const float ey = sizeY - b;
    const float ez = sizeZ - b;
    const uint32_t q = n / 4;
    const uint32_t half = c / 2;

    for (uint32_t k = 0; k < 8; ++k)
    {
        // Bit 0 selects +x, bit 1 +y and bit 2 +z, which is not the numbering BuildBox uses. These
        // eight are the corners of the flat top and bottom faces, so x and z stop at the inner box
        // while y takes the full size.
        const float sx = (k & 1) ? 1.0f : -1.0f;
        const float sy = (k & 2) ? 1.0f : -1.0f;
        const float sz = (k & 4) ? 1.0f : -1.0f;
        mesh.m_positions[k] = {sx * ex, sy * sizeY, sz * ez, 0.0f};
        mesh.m_vertexNormals[k] = {0.0f, sy, 0.0f, 0.0f};
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        // Subtracting the quarter repeats the angle where two quarters meet. For n = 8 the angles
        // are 0, 90, 90, 180, 180, 270, 270 and 360 degrees. The two points at one angle differ
        // only in their corner offset, and the gap between them forms the straight side.
        const uint32_t quarter = i / q;
        const float theta = Core::kTwoPi * static_cast<float>(i - quarter) / static_cast<float>(n - 4);
        const float sinTheta = ShapeSin(theta);
        const float cosTheta = ShapeCos(theta);
        // These signs name the corner that the quarter turns around, in the order -x+z, -x-z,
        // +x-z, +x+z. They have to agree with the direction that theta gives.
        const float sx = i < n / 2 ? -1.0f : 1.0f;
        const float sz = (i < n / 4 || i >= 3 * n / 4) ? 1.0f : -1.0f;
        for (uint32_t j = 0; j < c; ++j)
        {
            const float phi = RoundedBoxProfileAngle(j, c);
            const float sinPhi = ShapeSin(phi);
            const Vector3 d(-sinTheta * sinPhi, ShapeCos(phi), cosTheta * sinPhi);
            // The profile angle repeats at row half, so the switch of sign there separates two
            // rows of equal angle and makes the upright wall between them.
            const float sy = j < half ? 1.0f : -1.0f;
            const uint32_t v = 8 + i * c + j;
            mesh.m_positions[v] = {d * b + Vector3(sx * ex, sy * ey, sz * ez), 0.0f};
            mesh.m_vertexNormals[v] = {d, 0.0f};
            mesh.m_vertexUvs[v] = {theta / Core::kTwoPi, phi / Core::kPi};
        }
    }

    // The flat-face corner that belongs to each quarter, in the same order as the quarters' signs.
    // Quarter 0 is -x+z, so its top vertex has bits 1 and 2 set: 6.
    static constexpr uint32_t kTop[4] = {6, 2, 3, 7};
    static constexpr uint32_t kBottom[4] = {4, 0, 1, 5};
    const auto ring = [&](uint32_t i, uint32_t j) { return 8 + (i % n) * c + j; };
    ShapeMeshWriter writer(mesh);
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t k = i / q;
        const uint32_t top = kTop[k];
        const uint32_t nextTop = kTop[(k + 1) % 4];
        // Within a quarter the outline turns about a single flat-face corner, so a triangle is
        // enough. The last step of a quarter also moves on to the next corner and needs a quad,
        // which is what the other branch writes.
        if (i % q != q - 1)
        {
            writer.TrianglePolygon(ring(i + 1, 0), ring(i, 0), top);
        }
        else
        {
            writer.Polygon({nextTop, ring(i + 1, 0), ring(i, 0), top});
            writer.Triangle(top, nextTop, ring(i, 0));
            writer.Triangle(ring(i, 0), nextTop, ring(i + 1, 0));
        }
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t k = i / q;
        const uint32_t bottom = kBottom[k];
        const uint32_t nextBottom = kBottom[(k + 1) % 4];
        // Mirrors the top cap, using the last profile row and reversed index orders so that the
        // faces point down.
        if (i % q != q - 1)
        {
            writer.TrianglePolygon(bottom, ring(i, c - 1), ring(i + 1, c - 1));
        }
        else
        {
            writer.Polygon({bottom, ring(i, c - 1), ring(i + 1, c - 1), nextBottom});
            writer.Triangle(nextBottom, bottom, ring(i + 1, c - 1));
            writer.Triangle(ring(i + 1, c - 1), bottom, ring(i, c - 1));
        }
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        // Pairs neighbouring rows. The pair that spans the repeated angle is the upright wall, and
        // with a bevel of 0 the other pairs shrink to no height.
        for (uint32_t j = 0; j + 1 < c; ++j)
        {
            writer.Polygon({ring(i + 1, j), ring(i + 1, j + 1), ring(i, j + 1), ring(i, j)});
            writer.Triangle(ring(i, j), ring(i + 1, j), ring(i, j + 1));
            writer.Triangle(ring(i, j + 1), ring(i + 1, j), ring(i + 1, j + 1));
        }
    }
    // The flat bottom and top faces, each a single polygon of four of the first eight vertices.
    writer.Polygon({1, 5, 4, 0});
    writer.Triangle(0, 1, 4);
    writer.Triangle(4, 1, 5);
    writer.Polygon({2, 6, 7, 3});
    writer.Triangle(3, 2, 7);
    writer.Triangle(7, 2, 6);

    // Normals are smooth, from the vertices, but the UVs are not copied: FillRoundedBoxCorners
    // projects them for each triangle, and the angle-based vertex UVs stay on the vertices only.
    CopyShapeVertexAttributesToCorners(mesh, true, false);
    FillRoundedBoxCorners(mesh);
    SetShapeBounds(mesh, {sizeX, sizeY, sizeZ});
    return true;
}

// ---------------------------------------------------------------------------
// Rounded Cylinder

bool BuildRoundedCylinder(int32_t segments, int32_t profileRows, int32_t axis, float radius,
                          float halfHeight, float bevel, Primitive3DShapeMesh& mesh,
                          std::string* error)
{
    const uint32_t s = static_cast<uint32_t>(segments);
    const uint32_t r = static_cast<uint32_t>(profileRows);
    ShapeArrayCounts counts;
    // The row count must be even and at least 4, since r - 2 is a divisor and the rows are split
    // in half. BuildPrimitive3DShape passes twice a value of at least 2.
    counts.m_vertices = uint64_t(s) * r + 2;
    counts.m_triangles = 2 * uint64_t(s) * r;
    counts.m_polygons = 2 + uint64_t(s) * (r - 1);
    counts.m_polygonIndices = 2 * uint64_t(s) + 4 * uint64_t(s) * (r - 1);
    if (!AllocateShapeMesh("Rounded Cylinder", counts, mesh, error))
        return false;

    // Negative or NaN heights and bevels become 0. The bevel is then limited by both the half
    // height and the radius, so rho and e do not drop below 0 for a non-negative radius.
    const float h = halfHeight > 0.0f ? halfHeight : 0.0f;
    float b = bevel > 0.0f ? bevel : 0.0f;
    if (h < b)
        b = h;
    if (radius < b)
        b = radius;
    const float rho = radius - b;
    const float e = h - b;
    const uint32_t half = r / 2;

    std::vector<Vector4> vertexTangents(counts.m_vertices);
    mesh.m_positions[0] = {0.0f, -h, 0.0f, 0.0f};
    mesh.m_vertexNormals[0] = {0.0f, -1.0f, 0.0f, 0.0f};
    mesh.m_positions[1] = {0.0f, h, 0.0f, 0.0f};
    mesh.m_vertexNormals[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    // The cap centres have no direction of growing angle; a unit tangent in
    // the cap plane keeps the material's tangent frame sound there.
    vertexTangents[0] = {1.0f, 0.0f, 0.0f, 1.0f};
    vertexTangents[1] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < s; ++i)
    {
        const float theta = Core::kTwoPi * static_cast<float>(i) / static_cast<float>(s);
        const float sinTheta = ShapeSin(theta);
        const float cosTheta = ShapeCos(theta);
        for (uint32_t k = 0; k < r; ++k)
        {
            // The row in the middle repeats its predecessor's angle, and the wall stretches
            // between the two. With r = 4, t is 0, 0.5, 0.5 and 1. The subtraction applies only
            // from row half on, so it cannot wrap below zero.
            const float t = static_cast<float>(k - (k >= half ? 1 : 0)) / static_cast<float>(r - 2);
            const float phi = Core::kPi * t;
            const float sinPhi = ShapeSin(phi);
            const float cosPhi = ShapeCos(phi);
            const float yk = k < half ? -e : e;
            // Equals rho at the edge of each cap and the full radius on the wall, where sinPhi is
            // 1.
            const float reach = rho + b * sinPhi;
            const uint32_t v = 2 + i * r + k;
            mesh.m_positions[v] = {cosTheta * reach, -b * cosPhi + yk, -sinTheta * reach, 0.0f};
            mesh.m_vertexNormals[v] = {cosTheta * sinPhi, -cosPhi, -sinTheta * sinPhi, 0.0f};
            mesh.m_vertexUvs[v] = {static_cast<float>(i) / static_cast<float>(s), t};
            vertexTangents[v] = {-sinTheta, 0.0f, -cosTheta, 1.0f};
        }
    }

    const auto ring = [&](uint32_t i, uint32_t k) { return 2 + (i % s) * r + k; };
    ShapeMeshWriter writer(mesh);
    // Each cap is one polygon with a vertex per segment and without the centre. The bottom lists
    // its rim backwards so that it faces the other way. The triangles below fan out from the
    // centres instead.
    writer.Polygon(s, [&](uint32_t k) { return ring(s - 1 - k, 0); });
    writer.Polygon(s, [&](uint32_t k) { return ring(k, r - 1); });
    for (uint32_t i = 0; i < s; ++i)
        for (uint32_t k = 0; k + 1 < r; ++k)
            writer.Polygon({ring(i + 1, k), ring(i + 1, k + 1), ring(i, k + 1), ring(i, k)});
    for (uint32_t i = 0; i < s; ++i)
        writer.Triangle(0, ring(i + 1, 0), ring(i, 0));
    for (uint32_t i = 0; i < s; ++i)
        writer.Triangle(1, ring(i, r - 1), ring(i + 1, r - 1));
    // Two caps of s triangles have been written by now, 6s corners. The seam pass below finds the
    // side triangles from this position, so the caps must stay first and the sides must stay
    // ordered by segment.
    const size_t firstSideCorner = 6 * size_t(s);
    for (uint32_t i = 0; i < s; ++i)
    {
        for (uint32_t k = 0; k + 1 < r; ++k)
        {
            writer.Triangle(ring(i, k), ring(i + 1, k), ring(i, k + 1));
            writer.Triangle(ring(i, k + 1), ring(i + 1, k), ring(i + 1, k + 1));
        }
    }
    for (size_t c = 0; c < mesh.m_triangleIndices.size(); ++c)
    {
        const uint32_t v = mesh.m_triangleIndices[c];
        mesh.m_normals[c] = mesh.m_vertexNormals[v];
        mesh.m_uvs[c] = mesh.m_vertexUvs[v];
        mesh.m_tangents[c] = vertexTangents[v];
    }
    // The last segment's side closes onto segment 0 at u = 1.
    const size_t lastSegmentCorner = firstSideCorner + 6 * size_t(s - 1) * (r - 1);
    // With s = 4 and r = 4 this starts at corner 24 + 6 * 3 * 3 = 78 of 96. Vertices from 2 to r +
    // 1 are segment 0, which in this range appears only as the wrapped side.
    for (size_t c = lastSegmentCorner; c < mesh.m_triangleIndices.size(); ++c)
    {
        const uint32_t v = mesh.m_triangleIndices[c];
        if (v >= 2 && v < 2 + r)
            mesh.m_uvs[c].x = 1.0f;
    }

    // Everything is built around Y and turned at the end, so the code above needs no case per
    // axis. The w component is carried over because it holds the tangent's handedness.
    const auto mapVector = [axis](Vector4& v) { v = {MapRoundedCylinderAxis(axis, v.XYZ()), v.w}; };
    for (Vector4& p : mesh.m_positions)
        mapVector(p);
    for (Vector4& n : mesh.m_vertexNormals)
        mapVector(n);
    // The corner normals were copied before the turn, so they need it just as the vertex normals
    // do.
    for (Vector4& n : mesh.m_normals)
        mapVector(n);
    for (Vector4& t : mesh.m_tangents)
        mapVector(t);
    // The mapping can negate components: radius 1 and height 3 on axis 2 become (1, -1, 3). The
    // absolute values restore proper half extents.
    const Vector3 extents = MapRoundedCylinderAxis(axis, {radius, h, radius});
    SetShapeBounds(mesh, {std::fabs(extents.x), std::fabs(extents.y), std::fabs(extents.z)});
    return true;
}

// ---------------------------------------------------------------------------
// Torus

bool BuildTorus(int32_t rings, int32_t tubeSegments, float tubeRadius, float ringRadius,
                Primitive3DShapeMesh& mesh, std::string* error)
{
    const uint32_t a = static_cast<uint32_t>(rings);
    const uint32_t b = static_cast<uint32_t>(tubeSegments);
    ShapeArrayCounts counts;
    // Both directions close on themselves, so there are no poles or end columns: each vertex
    // starts exactly one quad.
    counts.m_vertices = uint64_t(a) * b;
    counts.m_triangles = 2 * uint64_t(a) * b;
    counts.m_polygons = uint64_t(a) * b;
    counts.m_polygonIndices = 4 * uint64_t(a) * b;
    if (!AllocateShapeMesh("Torus", counts, mesh, error))
        return false;

    std::vector<Vector4> vertexTangents(counts.m_vertices);
    for (uint32_t i = 0; i < a; ++i)
    {
        const float U = Core::kTwoPi * static_cast<float>(i) / static_cast<float>(a);
        const float sinU = ShapeSin(U);
        const float cosU = ShapeCos(U);
        for (uint32_t j = 0; j < b; ++j)
        {
            const float W = Core::kTwoPi * static_cast<float>(j) / static_cast<float>(b);
            const float sinW = ShapeSin(W);
            const float cosW = ShapeCos(W);
            // Distance from the axis. A ring radius of 2 with a tube radius of 0.5 runs from 2.5
            // on the outside to 1.5 on the inside.
            const float reach = ringRadius + tubeRadius * cosW;
            const uint32_t v = i * b + j;
            mesh.m_positions[v] = {reach * cosU, tubeRadius * sinW, -reach * sinU, 0.0f};
            mesh.m_vertexNormals[v] = {cosU * cosW, sinW, -sinU * cosW, 0.0f};
            mesh.m_vertexUvs[v] = {static_cast<float>(i) / static_cast<float>(a),
                                   static_cast<float>(j) / static_cast<float>(b)};
            vertexTangents[v] = {-sinU, 0.0f, -cosU, 1.0f};
        }
    }
    ShapeMeshWriter writer(mesh);
    const float uStep = 1.0f / static_cast<float>(a);
    const float vStep = 1.0f / static_cast<float>(b);
    for (uint32_t i = 0; i < a; ++i)
    {
        for (uint32_t j = 0; j < b; ++j)
        {
            // B is the neighbour on the next ring, C the next one around the tube and D the one
            // across. Each index wraps on its own, so the last quad joins back to vertex 0.
            const uint32_t A = i * b + j;
            const uint32_t B = ((i + 1) % a) * b + j;
            const uint32_t C = i * b + (j + 1) % b;
            const uint32_t D = ((i + 1) % a) * b + (j + 1) % b;
            writer.Polygon({B, D, C, A});
            const size_t first = writer.Triangle(A, B, C);
            writer.Triangle(C, B, D);
            const Vector2 uvA = mesh.m_vertexUvs[A];
            // The UV of a wrapped neighbour is smaller than that of A. For a 4 by 4 torus the quad
            // at vertex 15 starts at (0.75, 0.75), and its D is vertex 0 with UV (0, 0). Both
            // seams apply there, and D's corners get (1, 1).
            const bool uSeam = uvA.x > mesh.m_vertexUvs[B].x;
            const bool vSeam = uvA.y > mesh.m_vertexUvs[C].y;
            for (size_t c = first; c < first + 6; ++c)
            {
                const uint32_t v = mesh.m_triangleIndices[c];
                Vector2 uv = mesh.m_vertexUvs[v];
                if (uSeam && (v == B || v == D))
                    uv.x = uvA.x + uStep;
                if (vSeam && (v == C || v == D))
                    uv.y = uvA.y + vStep;
                mesh.m_uvs[c] = uv;
                mesh.m_normals[c] = mesh.m_vertexNormals[v];
                mesh.m_tangents[c] = vertexTangents[v];
            }
        }
    }
    const float outer = ringRadius + tubeRadius;
    SetShapeBounds(mesh, {outer, tubeRadius, outer});
    return true;
}

// ---------------------------------------------------------------------------
// Helpers

void VertexLinkTable::Init(uint32_t vertexCount)
{
    // The value -1 marks an empty list and also ends each chain, so the walks stop at the first
    // negative link.
    m_heads.assign(vertexCount, -1);
    m_links.clear();
}

void VertexLinkTable::AddLink(uint32_t vertex, uint32_t other, int32_t flag)
{
    // Each neighbour is stored once per vertex, and the first flag it was given stays. The order
    // in which BuildNeighbourLists adds its kinds of link therefore decides how a pair is
    // classified.
    for (int32_t link = m_heads[vertex]; link >= 0; link = m_links[static_cast<size_t>(link)].m_next)
    {
        if (m_links[static_cast<size_t>(link)].m_other == static_cast<int32_t>(other))
            return;
    }
    // Grows to 16 links first, then doubles.
    if (m_links.size() == m_links.capacity())
        m_links.reserve(m_links.empty() ? 16 : 2 * m_links.capacity());
    // The new link points at the old head and then becomes the head, so a walk yields the latest
    // neighbours first. Links are referred to by index and not by address, which keeps the chains
    // valid when the vector moves.
    m_links.push_back({static_cast<int32_t>(other), m_heads[vertex], flag});
    m_heads[vertex] = static_cast<int32_t>(m_links.size() - 1);
}

void VertexLinkTable::AddSecondRing(uint32_t vertex, uint32_t neighbour)
{
    // Links are only ever put in front, so walking from the head as it is
    // now sees exactly the links that existed before.
    for (int32_t link = m_heads[neighbour]; link >= 0;
         link = m_links[static_cast<size_t>(link)].m_next)
    {
        // A copy, because the AddLink calls below may reallocate m_links and would leave a
        // reference dangling.
        const Link l = m_links[static_cast<size_t>(link)];
        // Follows edge links only, so the second ring is exactly two edge steps away and does not
        // spread through diagonals or links added earlier in this pass. A vertex is never made its
        // own neighbour.
        if (l.m_flag != 0 || l.m_other == static_cast<int32_t>(vertex))
            continue;
        AddLink(vertex, static_cast<uint32_t>(l.m_other), 2);
        AddLink(static_cast<uint32_t>(l.m_other), vertex, 2);
    }
}

void VertexLinkTable::Free()
{
    // Swapping with an empty temporary gives the memory back, which clear would not do.
    std::vector<int32_t>().swap(m_heads);
    std::vector<Link>().swap(m_links);
}

void BuildNeighbourLists(const std::vector<Primitive3DShapeMesh::Polygon>& polygons,
                         const std::vector<uint32_t>& polygonIndices, uint32_t polygonCount,
                         uint32_t vertexCount, Primitive3DShapeMesh& mesh)
{
    VertexLinkTable table;
    table.Init(vertexCount);
    for (uint32_t p = 0; p < polygonCount; ++p)
    {
        const Primitive3DShapeMesh::Polygon& polygon = polygons[p];
        for (uint32_t k = 0; k < polygon.m_count; ++k)
        {
            // Walks the closed outline, the modulo joining the last vertex to the first, and links
            // each edge both ways. An edge shared by two polygons comes up twice, and AddLink
            // drops the repeat.
            const uint32_t a = polygonIndices[polygon.m_first + k];
            const uint32_t b = polygonIndices[polygon.m_first + (k + 1) % polygon.m_count];
            table.AddLink(a, b, 0);
            table.AddLink(b, a, 0);
        }
    }
    for (uint32_t p = 0; p < polygonCount; ++p)
    {
        const Primitive3DShapeMesh::Polygon& polygon = polygons[p];
        // Only quads have the diagonals wanted here. They are linked before the second ring, so
        // that a vertex across a quad, itself two edges away, keeps flag 1.
        if (polygon.m_count != 4)
            continue;
        for (uint32_t k = 0; k < 4; ++k)
        {
            const uint32_t a = polygonIndices[polygon.m_first + k];
            const uint32_t b = polygonIndices[polygon.m_first + (k + 2) % 4];
            table.AddLink(a, b, 1);
            table.AddLink(b, a, 1);
        }
    }
    // Runs after all edges are known, since a partly filled table would miss neighbours.
    // AddSecondRing puts links in front of the list being walked, so this walk does not meet them.
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        for (int32_t link = table.GetHead(v); link >= 0; link = table.GetLink(link).m_next)
        {
            const VertexLinkTable::Link l = table.GetLink(link);
            if (l.m_flag == 0)
                table.AddSecondRing(v, static_cast<uint32_t>(l.m_other));
        }
    }

    mesh.m_neighbourRuns.assign(vertexCount, {});
    // Counted first, so that the index array is allocated once at its final size.
    size_t total = 0;
    for (uint32_t v = 0; v < vertexCount; ++v)
        for (int32_t link = table.GetHead(v); link >= 0; link = table.GetLink(link).m_next)
            ++total;
    mesh.m_neighbourIndices.assign(total, 0);
    uint32_t offset = 0;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        // Runs are packed one after another in vertex order. A Plane of one quad has the polygon
        // 2, 3, 1, 0; each vertex gets three neighbours, vertex 0 in the order 3, 2, 1, and the
        // runs start at 0, 3, 6 and 9.
        mesh.m_neighbourRuns[v].m_offset = offset;
        for (int32_t link = table.GetHead(v); link >= 0; link = table.GetLink(link).m_next)
            mesh.m_neighbourIndices[offset++] = static_cast<uint32_t>(table.GetLink(link).m_other);
        mesh.m_neighbourRuns[v].m_count = offset - mesh.m_neighbourRuns[v].m_offset;
    }
    table.Free();
}

void ComputeCornerTangents(const Vector2* cornerUvs, const Vector4* cornerNormals,
                           const Vector4* positions, const uint32_t* cornerIndices,
                           uint32_t triangleCount, Vector4* cornerTangents)
{
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        // Widened before the multiplication, so that the corner number cannot wrap at 32 bits.
        const size_t c = 3 * size_t(t);
        const ShapeTriangleFrame frame = ComputeShapeTriangleFrame(
            positions[cornerIndices[c]].XYZ(), positions[cornerIndices[c + 1]].XYZ(),
            positions[cornerIndices[c + 2]].XYZ(), cornerUvs[c], cornerUvs[c + 1], cornerUvs[c + 2]);
        // The three corners share one UV frame, but each is made perpendicular to its own normal,
        // so tangents can differ within a triangle on smoothly shaded sides.
        for (size_t k = c; k < c + 3; ++k)
            cornerTangents[k] = ShapeCornerTangent(frame, cornerNormals[k].XYZ());
    }
}

// ---------------------------------------------------------------------------
// Entry point

bool BuildPrimitive3DShape(const Primitive3DShapeParameters& p, Primitive3DShapeMesh& mesh,
                           std::string* error)
{
    // Both outputs are reset before anything can fail, so a message or mesh from an earlier call
    // does not survive.
    mesh = Primitive3DShapeMesh{};
    if (error)
        error->clear();
    // After this the axis is 0, 1 or 2, so the default branches of the axis switches mean Y.
    const int32_t axis = ShapeClamp(p.m_axis, 0, 2);
    // The lower limits keep the builders' divisors above zero and their unsigned subtractions from
    // wrapping. The upper limits bound the work, but AllocateShapeMesh can still refuse a size
    // within them.
    const auto subdivisions = [](int32_t v, int32_t lo, int32_t hi) { return ShapeClamp(v, lo, hi); };
    switch (static_cast<Primitive3DShapeType>(p.m_shapeType))
    {
    case Primitive3DShapeType::Sphere:
        return BuildSphere(subdivisions(p.m_subdivisionsX, 2, 1024), subdivisions(p.m_subdivisionsY, 2, 1024),
                           p.m_radius, mesh, error);
    case Primitive3DShapeType::Box:
        return BuildBox(p.m_sizeX, p.m_sizeY, p.m_sizeZ, mesh, error);
    case Primitive3DShapeType::Plane:
        return BuildPlane(subdivisions(p.m_subdivisionsX, 1, 16384), subdivisions(p.m_subdivisionsY, 1, 16384),
                          axis, p.m_sizeX, p.m_sizeY, mesh, error);
    case Primitive3DShapeType::Cylinder:
        // The same radius is passed for top and bottom, so this path always yields a straight
        // cylinder, and m_sizeY is its half height.
        return BuildCylinder(subdivisions(p.m_subdivisionsX, 3, 1024), subdivisions(p.m_subdivisionsY, 1, 1024),
                             p.m_radius, axis, p.m_sizeY, p.m_radius, mesh, error);
    case Primitive3DShapeType::Line:
        // For a Line the second subdivision value is a switch: any value other than 0 makes a
        // ribbon.
        return BuildLine(subdivisions(p.m_subdivisionsX, 1, 65536), p.m_subdivisionsY != 0, axis,
                         p.m_lineThickness, mesh, error);
    case Primitive3DShapeType::LineArray:
        // Here the second subdivision value is the number of lines, raised to at least 1. A
        // thickness of 0, below 0 or NaN selects thin lines.
        return BuildLineArray(subdivisions(p.m_subdivisionsX, 1, 65536), std::max(p.m_subdivisionsY, 1),
                              p.m_lineThickness > 0.0f, axis, p.m_lineThickness, p.m_lineArrayRadial != 0,
                              mesh, error);
    case Primitive3DShapeType::CurvedPlane:
        return BuildCurvedPlane(subdivisions(p.m_subdivisionsX, 1, 1024), 2.0f, mesh, error);
    case Primitive3DShapeType::Circle:
        return BuildCircle(subdivisions(p.m_subdivisionsX, 1, 16384), axis, p.m_radius, mesh, error);
    case Primitive3DShapeType::Ring:
        return BuildRing(subdivisions(p.m_subdivisionsX, 1, 16384), axis, p.m_radius, p.m_startAngle,
                         p.m_endAngle, p.m_innerRadius, mesh, error);
    case Primitive3DShapeType::RoundedBox:
        // The factor 4 gives every quarter of the outline the same number of points, at least two.
        return BuildRoundedBox(4 * subdivisions(p.m_subdivisionsX, 2, 1024), subdivisions(p.m_subdivisionsY, 2, 1024),
                               p.m_sizeX, p.m_sizeY, p.m_sizeZ, p.m_bevelRadius, mesh, error);
    case Primitive3DShapeType::Capsule:
    {
        // A capsule is a rounded box whose bevel equals its half width. With r = 1, h = 2 and axis
        // 1 the sizes are (1, 3, 1), so the inner box shrinks to a line of half length 2 and the
        // rounding forms the two half spheres.
        const float r = p.m_radius > 0.0f ? p.m_radius : 0.0f;
        const float h = p.m_sizeY > 0.0f ? p.m_sizeY : 0.0f;
        Vector3 sizes(r, r, r);
        (axis == 0 ? sizes.x : axis == 1 ? sizes.y : sizes.z) = h + r;
        return BuildRoundedBox(4 * subdivisions(p.m_subdivisionsX, 2, 1024), subdivisions(p.m_subdivisionsY, 2, 1024),
                               sizes.x, sizes.y, sizes.z, r, mesh, error);
    }
    case Primitive3DShapeType::Torus:
        // The tube radius comes first: m_innerRadius is the thickness of the tube and m_radius the
        // distance from the centre to its middle.
        return BuildTorus(subdivisions(p.m_subdivisionsX, 2, 1024), subdivisions(p.m_subdivisionsY, 2, 1024),
                          p.m_innerRadius, p.m_radius, mesh, error);
    case Primitive3DShapeType::RoundedCylinder:
        // Doubling the row count keeps it even, so the profile splits into equal lower and upper
        // halves.
        return BuildRoundedCylinder(subdivisions(p.m_subdivisionsX, 2, 1024),
                                    2 * subdivisions(p.m_subdivisionsY, 2, 1024), axis, p.m_radius, p.m_sizeY,
                                    p.m_bevelRadius, mesh, error);
    }
    // Reached for a shape type without a case above. The mesh is empty and so is the error text,
    // so a caller has to go by the return value.
    return false;
}

} // namespace Halvenmark::Fwd
