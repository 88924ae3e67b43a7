/*
 * Puts a CPU array into a structured buffer, once its byte size is known to fit in 32 bits.
 */
#include "Fwd/Objects/GpuArrayBuffer.h"

#include <limits>

#include "Base/LogMessage.h"

namespace Halvenmark::Fwd {

Core::Ref<D3D11::StructuredBuffer> CreateArrayBuffer(uint64_t count, uint32_t elementSize, const void* data)
{
    // The zero element size has to be caught here, as the next test divides by it. Elements of 16
    // bytes pass up to a count of 268435455.
    if (count == 0 || elementSize == 0 || !data)
        return {};
    // The device takes 32-bit byte sizes.
    if (count > std::numeric_limits<uint32_t>::max() / elementSize)
    {
        HM_WARNING() << "Error: " << count << " elements of " << elementSize << " bytes are too many for one buffer";
        return {};
    }
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(static_cast<uint32_t>(count), elementSize, false, false, data))
        return {};
    return buffer;
}

} // namespace Halvenmark::Fwd
