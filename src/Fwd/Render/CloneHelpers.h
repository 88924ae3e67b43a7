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
