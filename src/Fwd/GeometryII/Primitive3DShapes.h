#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Fwd/GeometryII/Primitive3DShapeMesh.h"

namespace Halvenmark::Fwd {

// The shape types of the Shape 3D node, by their stored value.
enum class Primitive3DShapeType : int32_t
{
    Sphere = 0,
    Box = 1,
    Plane = 2,
    Cylinder = 3,
    Line = 4,
    LineArray = 5,
    CurvedPlane = 6,
    Circle = 7,
    Ring = 8,
    RoundedBox = 9,
    Capsule = 10,
    Torus = 11,
    RoundedCylinder = 12,
};

// The fourteen shape-defining values of the Shape 3D node, as it stores
// them (defaults are the node's). BuildPrimitive3DShape applies each shape
// type's subdivision clamps itself, so values the node has clamped already
// build the same mesh.
struct Primitive3DShapeParameters
{
    int32_t m_shapeType = 0;
    int32_t m_subdivisionsX = 20;
    int32_t m_subdivisionsY = 20;
    // 0 X, 1 Y, 2 Z; clamped to 0..2 here as well.
    int32_t m_axis = 1;
    float m_lineThickness = 0.1f;
    float m_radius = 1.0f;
    float m_innerRadius = 0.5f;
    float m_bevelRadius = 0.1f;
    float m_sizeX = 1.0f;
    float m_sizeY = 1.0f;
    float m_sizeZ = 1.0f;
    // Degrees.
    float m_startAngle = 0.0f;
    float m_endAngle = 360.0f;
    int32_t m_lineArrayRadial = 0;
};

// Builds the shape of p.m_shapeType into mesh (cleared first) with the
// per-type clamps and arguments of the node's build table. Answers false
// with an empty mesh when the type is none of the thirteen (error left
// empty) or when the shape's arrays would not fit (a byte size past 32 bits,
// or memory exhausted); then error, when given, names the shape, its counts
// and the array that does not fit.
bool BuildPrimitive3DShape(const Primitive3DShapeParameters& p, Primitive3DShapeMesh& mesh,
                           std::string* error = nullptr);

// The generators. Each takes already clamped arguments, clears and fills the
// whole mesh (positions carry reveal time 0 in w), and answers false,
// building nothing, when an array's byte size would pass 32 bits or cannot
// be allocated, or when a count is below the least the shape can be built
// with; error, when given, then says which. Sizes are half extents;
// angles of the Ring are degrees, the Curved Plane's arc radians.
bool BuildSphere(int32_t segmentsX, int32_t ringsY, float radius, Primitive3DShapeMesh& mesh,
                 std::string* error = nullptr);
bool BuildBox(float sizeX, float sizeY, float sizeZ, Primitive3DShapeMesh& mesh,
              std::string* error = nullptr);
bool BuildCylinder(int32_t segmentsX, int32_t heightSegmentsY, float topRadius, int32_t axis,
                   float halfHeight, float bottomRadius, Primitive3DShapeMesh& mesh,
                   std::string* error = nullptr);
bool BuildCurvedPlane(int32_t segmentsX, float arcAngle, Primitive3DShapeMesh& mesh,
                      std::string* error = nullptr);
bool BuildPlane(int32_t segmentsX, int32_t segmentsY, int32_t axis, float sizeX, float sizeY,
                Primitive3DShapeMesh& mesh, std::string* error = nullptr);
bool BuildCircle(int32_t segmentsX, int32_t axis, float radius, Primitive3DShapeMesh& mesh,
                 std::string* error = nullptr);
bool BuildRing(int32_t segmentsX, int32_t axis, float outerRadius, float startAngle, float endAngle,
               float innerRadius, Primitive3DShapeMesh& mesh, std::string* error = nullptr);
bool BuildLine(int32_t segmentsX, bool ribbon, int32_t axis, float thickness,
               Primitive3DShapeMesh& mesh, std::string* error = nullptr);
bool BuildLineArray(int32_t segmentsX, int32_t lineCount, bool thick, int32_t axis, float thickness,
                    bool radial, Primitive3DShapeMesh& mesh, std::string* error = nullptr);
// outlinePoints = 4 x (Subdivisions X), profileRows = Subdivisions Y; also
// the Capsule, with the sizes and bevel the node derives.
bool BuildRoundedBox(int32_t outlinePoints, int32_t profileRows, float sizeX, float sizeY,
                     float sizeZ, float bevel, Primitive3DShapeMesh& mesh,
                     std::string* error = nullptr);
// profileRows = 2 x (Subdivisions Y).
bool BuildRoundedCylinder(int32_t segments, int32_t profileRows, int32_t axis, float radius,
                          float halfHeight, float bevel, Primitive3DShapeMesh& mesh,
                          std::string* error = nullptr);
bool BuildTorus(int32_t rings, int32_t tubeSegments, float tubeRadius, float ringRadius,
                Primitive3DShapeMesh& mesh, std::string* error = nullptr);

// Per-vertex linked lists of neighbours with a flag each (0 edge, 1 quad
// diagonal, 2 second ring); new links go in front of a vertex's list.
class VertexLinkTable
{
public:
    struct Link
    {
        int32_t m_other = -1;
        int32_t m_next = -1;
        int32_t m_flag = 0;
    };

    void Init(uint32_t vertexCount);
    // Puts {other, flag} in front of vertex's list unless the list holds
    // other already (whatever its flag).
    void AddLink(uint32_t vertex, uint32_t other, int32_t flag);
    // Links vertex both ways with every flag-0 neighbour of neighbour other
    // than vertex itself, with flag 2.
    void AddSecondRing(uint32_t vertex, uint32_t neighbour);
    void Free();

    int32_t GetHead(uint32_t vertex) const { return m_heads[vertex]; }
    const Link& GetLink(int32_t link) const { return m_links[static_cast<size_t>(link)]; }

private:
    std::vector<int32_t> m_heads;
    std::vector<Link> m_links;
};

// The extended neighbour lists of a mesh's authored polygons: edge
// neighbours, quad diagonals and second-ring vertices of every vertex, into
// mesh.m_neighbourRuns and mesh.m_neighbourIndices (each vertex's run most
// recently added first).
void BuildNeighbourLists(const std::vector<Primitive3DShapeMesh::Polygon>& polygons,
                         const std::vector<uint32_t>& polygonIndices, uint32_t polygonCount,
                         uint32_t vertexCount, Primitive3DShapeMesh& mesh);

// Per-corner tangents from corner UVs and normals over triangleCount
// triangles: the UV gradient projected off each corner normal, normalised
// unless zero, w the handedness ±1.
void ComputeCornerTangents(const Core::Vector2* cornerUvs, const Core::Vector4* cornerNormals,
                           const Core::Vector4* positions, const uint32_t* cornerIndices,
                           uint32_t triangleCount, Core::Vector4* cornerTangents);

// Where the flat shapes put their in-plane coordinates for Axis 0 (X),
// 1 (Y), 2 (Z): the Plane, Circle and Ring frame F(p, q), the Line frame
// L(across, along), the axis normal n and the flat tangent t.
Core::Vector3 MapPlaneFrame(int32_t axis, float p, float q);
Core::Vector3 MapLineFrame(int32_t axis, float across, float along);
Core::Vector3 GetFlatAxisNormal(int32_t axis);
Core::Vector3 GetFlatAxisTangent(int32_t axis);
// The Rounded Cylinder is built along Y; Axis X maps (x, y, z) to
// (y, x, -z), Axis Z to (x, -z, y).
Core::Vector3 MapRoundedCylinderAxis(int32_t axis, const Core::Vector3& v);

} // namespace Halvenmark::Fwd
