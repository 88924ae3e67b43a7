/*
 * Resets and copies per-object deform state; the buffers are plain pointers, so neither operation
 * releases or duplicates one.
 */
#include "Fwd/ObjectDeformContext.h"

namespace Halvenmark::Fwd {

void ObjectDeformContext::Reset()
{
    for (D3D11::Buffer*& buffer : m_buffers)
        buffer = nullptr;
    for (float& word : m_lineSettings)
        word = 0.0f;
    m_lineSettings[0] = 1.0f;
}

void ObjectDeformContext::CopyFrom(const ObjectDeformContext& other)
{
    *this = other;
}

} // namespace Halvenmark::Fwd
