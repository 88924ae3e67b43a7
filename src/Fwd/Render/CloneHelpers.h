#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class StructuredBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// One clone as cloners and the nodes that clone their parts (text letters)
// write it for effectors: its parent transform, placement, index and colour,
// and the values it started from and had last frame. 184 bytes, tightly
// packed as the GPU reads it.
struct CloneInstance
{
    float m_parentTransform[16];
    float m_position[3];
    float m_rotation[3];
    float m_scale[3];
    uint32_t m_index;
    float m_colour[4];
    float m_quaternion[4];
    float m_origPosition[3];
    float m_origRotation[3];
    float m_origScale[3];
    float m_previousPosition[3];
};
static_assert(sizeof(CloneInstance) == 184, "clone records are 184 bytes");

// The GPU steps that clone users share.
class CloneHelpers
{
public:
    CloneHelpers();
    ~CloneHelpers();
    CloneHelpers(const CloneHelpers&) = delete;
    CloneHelpers& operator=(const CloneHelpers&) = delete;

    // Instanced-draw arguments (one vertex an instance) from the clone count
    // in the first element of `count`, made on the GPU; null without a
    // device.
    D3D11::DrawIndirectArgumentBuffer* GenerateIndirectDrawArgs(D3D11::StructuredBuffer* count);

private:
    Core::Ref<D3D11::GenerateDrawCall> m_generator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_arguments;
};

} // namespace Halvenmark::Fwd
