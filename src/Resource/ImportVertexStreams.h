#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"

namespace Halvenmark::HalvenmarkResource {

class BaseObjectLoaderHandler;
class ObjectLayer;
struct BoneNameTable;
struct ObjectLoadVertex;

// Gives every chunk of the newest level of every mesh of the layer that has
// no position stream yet its own vertex numbering (first use by its
// triangles), its vertex streams and its index buffer, all made through the
// handler; then rewrites every chunk's point-animation coordinates for a
// texture that holds one texel per vertex of this pass.
void GenerateVertexData(uint32_t pointCount, ObjectLayer& layer, ObjectLoadVertex* points,
                        BaseObjectLoaderHandler& handler, BoneNameTable& boneTable);

// The smallest texture, doubling width and height in turn, with at least
// vertexCount texels; each side at least 32.
void ChooseVertexTextureSize(uint32_t& width, uint32_t& height, uint32_t vertexCount);

// A unit vector as stored in vertex streams: each component c becomes
// (c x 0.5 + 0.5) x 255, clamped and truncated; x in bits 16-23, y in 8-15,
// z in 0-7 and w in 24-31.
uint32_t PackUnitVector(const Core::Vector3& v, float w);
// As PackUnitVector with bits 24-31 zero.
uint32_t PackUnitVector(const Core::Vector3& v);

} // namespace Halvenmark::HalvenmarkResource
