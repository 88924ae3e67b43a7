#include "Fwd/Objects/Morph.h"

#include "Base/LogMessage.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/GpuArrayBuffer.h"

namespace Halvenmark::Fwd {

Morph::Morph() = default;

Morph::~Morph() = default;

void Morph::CreateGPUResources()
{
    m_deltaBuffer.Reset();
    if (m_deltaCount <= 0)
        return;
    // The count says how many offsets the buffer holds; the stored offsets
    // must cover it, or the upload would read past them.
    if (m_deltas.size() < static_cast<size_t>(m_deltaCount))
    {
        HM_WARNING() << "Error: morph " << m_name << " names " << m_deltaCount << " offsets but holds "
                     << m_deltas.size();
        return;
    }
    m_deltaBuffer = CreateArrayBuffer(static_cast<uint64_t>(m_deltaCount), sizeof(Core::Vector4), m_deltas.data());
}

} // namespace Halvenmark::Fwd
