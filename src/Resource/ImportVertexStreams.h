#pragma once

#include <cmath>
#include <cstdint>

#include "Core/Math/Vector.h"
#include "Resource/ObjectLoaderElements.h"

namespace Halvenmark::HalvenmarkResource {

class BaseObjectLoaderHandler;
class ObjectLayer;
struct BoneNameTable;

// Whether texture coordinate set 1 needs a stream of its own, over the
// instances added: only when some instance has it non-zero and some has it
// apart from set 0 by more than kTolerance. Inline: the chain walks ask it
// of every instance.
class SecondUvSetCheck
{
public:
    static constexpr float kTolerance = 0.0001f;

    void Add(const VertexInstance& instance)
    {
        const float* uv0 = instance.m_uv0;
        const float* uv1 = instance.Uv(1);
        m_nonZero |= uv1[0] != 0.0f || uv1[1] != 0.0f;
        m_differs |= std::fabs(uv1[0] - uv0[0]) > kTolerance || std::fabs(uv1[1] - uv0[1]) > kTolerance;
    }
    bool IsSeparate() const { return m_nonZero && m_differs; }

private:
    bool m_nonZero = false;
    bool m_differs = false;
};

// Gives every chunk of the newest level of every mesh of the layer that has
// no position stream yet its own vertex numbering (first use by its
// triangles), its vertex streams and its index buffer, all made through the
// handler; then rewrites every chunk's point-animation coordinates for a
// texture that holds one texel per vertex of this pass.
void GenerateVertexData(uint32_t pointCount, ObjectLayer& layer, ObjectLoadVertex* points,
                        BaseObjectLoaderHandler& handler, BoneNameTable& boneTable);
// As GenerateVertexData, for instances that a walk over every point's chain
// (ComputeTangentFramesAndOwners) has already pointed at their points and
// checked for set 1: that walk is not made again.
void GenerateVertexDataOfOwnedInstances(uint32_t pointCount, ObjectLayer& layer, ObjectLoadVertex* points,
                                        BaseObjectLoaderHandler& handler, BoneNameTable& boneTable,
                                        bool separateSecondUvSet);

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
