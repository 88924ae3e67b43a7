#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"

namespace Halvenmark::HalvenmarkResource {

class ImportPolygonList;
struct ObjectLoadVertex;
struct PolygonCorner;
struct VertexInstance;

// Corners of one point whose normals are further apart than this do not
// smooth each other's frames.
constexpr float kSmoothingCosine = 0.17364818f; // cos(80 degrees)

// Gives the newest corner of each of the three points the tangent and
// bitangent of their triangle's texture coordinate set 0 (stored, not added:
// a corner shared by several fan triangles keeps the last). Nothing happens
// when two of the points are the same point.
void SetTriangleTangents(ObjectLoadVertex* a, ObjectLoadVertex* b, ObjectLoadVertex* c);
// As SetTriangleTangents, with the tangent and bitangent normalised: the
// same as normalising the three corners afterwards, at one normalisation
// per triangle rather than one per corner.
void SetTriangleUnitTangents(ObjectLoadVertex* a, ObjectLoadVertex* b, ObjectLoadVertex* c);

// The normalised sums of normal, tangent and bitangent over the corners of
// the list that share the instance's smoothing group and face within 80
// degrees of its normal (a zero sum stays zero).
void SmoothCornerFrame(Core::Vector3& normalOut, const PolygonCorner* cornerList, const VertexInstance& instance,
                       Core::Vector3& tangentOut, Core::Vector3& bitangentOut);

// Every instance gets the smoothed frame of its point's corners: a tangent
// made orthogonal to its normal with handedness (+1 or -1), and the smoothed
// normal in place of its own.
void ComputeTangentFrames(ObjectLoadVertex* points, uint32_t pointCount);
// As ComputeTangentFrames, and in the same walk every instance is pointed at
// the point whose chain holds it, as GenerateVertexData would do first. True
// when texture coordinate set 1 needs a stream of its own; hand it to
// GenerateVertexDataOfOwnedInstances, with no instance added or moved
// between the two.
bool ComputeTangentFramesAndOwners(ObjectLoadVertex* points, uint32_t pointCount);
// As ComputeTangentFrames, but corners count on the smoothing group alone and
// the instances keep their normals.
void AccumulateTangentFrames(ObjectLoadVertex* points, uint32_t pointCount);

// Every point's vertex normal: the normalised sum of the normals of the
// list's polygons that use it, each polygon weighing the same.
void ComputeVertexNormals(uint32_t pointCount, ObjectLoadVertex* points, const ImportPolygonList& polyList);

} // namespace Halvenmark::HalvenmarkResource
