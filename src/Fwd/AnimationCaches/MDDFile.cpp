#include "Fwd/AnimationCaches/MDDFile.h"

#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/GpuArrayBuffer.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kPositionBytes = 12;

} // namespace

MDDFile::MDDFile() = default;

MDDFile::~MDDFile() = default;

bool MDDFile::CreateGPUResources()
{
    m_pointBuffer.Reset();
    // A count that the stored positions do not cover gives no buffer rather
    // than an upload past them.
    m_pointBuffer = CreateArrayBuffer(GetPositionCount(), kPositionBytes, m_points.data());
    return true;
}

} // namespace Halvenmark::Fwd
