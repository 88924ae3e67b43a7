#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::Fwd {

class BaseGeometry;

// Builders of the standard shapes the engine draws: full-screen and screen
// quads, cubes, planes, spheres, cylinders, cones, discs, slice stacks, a
// point and the line drawings of editor objects and gizmos. The same
// arguments always give the same vertices and indices in the same order.
// Each returns a new geometry carrying one reference for the caller. A count
// of zero, or a buffer the device cannot make, gives a report and a geometry
// with no primitives, which never draws. Render thread only.
//
// Encoded directions store d * 0.5 + 0.5 per component; the handedness of a
// tangent (its fourth component) is never encoded. Two-component texture
// coordinates are one buffer bound twice, as TEXCOORD 0 and TEXCOORD 4, so
// shaders reading either stream find them.

BaseGeometry* CreateBoxLinesGeometry();
BaseGeometry* CreateArrowGeometry();
BaseGeometry* CreateCircleLinesGeometry(uint32_t segments);
BaseGeometry* CreateCylinderLinesGeometry(uint32_t segments);
BaseGeometry* CreateSphereLinesGeometry(uint32_t segments, uint32_t circles);
// Texture coordinates and tangents come only with split faces and normals.
BaseGeometry* CreateBoxGeometry(bool splitFaces, bool normals, bool textureCoordinatesAndTangents, float halfX,
                                float halfY, float halfZ);
// Tangents come only with normals.
BaseGeometry* CreateQuadGeometry(bool normals, bool tangents, bool colour);
// Covers the square -1..1, where its texture coordinate is (x / 3, -y / 3).
BaseGeometry* CreateFullScreenTriangleGeometry();
// A geometry without streams of the given topology, for passes that pull
// their vertices from the vertex number; its counts are set before each
// draw.
Core::Ref<BaseGeometry> CreateStreamlessGeometry(uint32_t topology);
BaseGeometry* CreatePointGeometry();
// Slices from z = -1 up to z = 1 - 2 / slices, with a three-component
// coordinate whose third component is the slice's fraction.
BaseGeometry* CreateQuadListGeometry(uint32_t slices);
BaseGeometry* CreateSphereGeometry(uint32_t segments, uint32_t rings, float radius);
// Axis mode 2 stands the cylinder along z; every other mode along y.
BaseGeometry* CreateCylinderGeometry(uint32_t segments, bool capped, bool normals, float bottomRadius,
                                     float topRadius, int32_t axisMode, float halfHeight);
BaseGeometry* CreateConeGeometry();
BaseGeometry* CreateConeLinesGeometry();
// Plane 2 is the XY plane; every other plane the XZ plane.
BaseGeometry* CreateGridLinesGeometry(uint32_t segmentsX, uint32_t segmentsY, int32_t plane);
// Axis 2 is a wall in the XY plane; every other axis a floor in XZ.
BaseGeometry* CreatePlaneGridGeometry(uint32_t segmentsX, uint32_t segmentsY, int32_t axis, float halfWidth,
                                      float halfHeight);
BaseGeometry* CreateDiscGeometry(uint32_t segments, float radius);
BaseGeometry* CreateFrustumLinesGeometry();

// Vertex normals of a triangle list: each triangle adds its unit face normal
// to its three corners, whatever its area or angles; the sums are then
// normalised. A zero vector stays zero.
void ComputeVertexNormals(const Core::Vector3* positions, Core::Vector3* normals, const uint32_t* indices,
                          uint32_t vertexCount, uint32_t triangleCount);

} // namespace Halvenmark::Fwd
