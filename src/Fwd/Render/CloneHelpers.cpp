/*
 * Turns a clone count held on the GPU into indirect draw arguments, creating its generator and
 * argument buffer on first use and keeping both for later calls.
 */
#include "Fwd/Render/CloneHelpers.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"

namespace Halvenmark::Fwd {

CloneHelpers::CloneHelpers() = default;

CloneHelpers::~CloneHelpers() = default;

D3D11::DrawIndirectArgumentBuffer* CloneHelpers::GenerateIndirectDrawArgs(D3D11::StructuredBuffer* count)
{
    if (!count || !D3D11::GpuDevice())
        return nullptr;
    if (!m_arguments)
    {
        // Stored in the member only once Create succeeds, so a failure is retried on the next
        // call.
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced, nullptr))
            return nullptr;
        m_arguments = arguments;
    }
    if (!m_generator)
        m_generator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    // Successive calls write the same buffer.
    m_generator->GenerateDrawInstanced(m_arguments.Get(), count, 1);
    return m_arguments.Get();
}

} // namespace Halvenmark::Fwd
