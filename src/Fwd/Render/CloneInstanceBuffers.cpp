#include "Fwd/Render/CloneInstanceBuffers.h"

#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/DeviceCache.h"

namespace Halvenmark::Fwd {

bool CloneInstanceBuffers::Create(uint32_t count, bool withColour, bool withPrevious)
{
    if (m_transformBuffer)
        return true;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || count == 0)
        return false;
    m_transformBuffer = cache->GetStructuredBuffer(count, kTransformBytes, false, true);
    if (m_transformBuffer)
        m_transformBuffer->ResetCounter();
    m_inverseTransposeBuffer = cache->GetStructuredBuffer(count, kTransformBytes, false, false);
    if (withColour)
        m_colourBuffer = cache->GetStructuredBuffer(count, kColourBytes, false, false);
    if (withPrevious)
        m_previousTransformBuffer = cache->GetStructuredBuffer(count, kTransformBytes, false, false);
    m_indexBuffer = cache->GetStructuredBuffer(count, kIndexBytes, false, false);
    m_countBuffer = cache->GetStructuredBuffer(kCountElements, 4, false, false);
    return m_transformBuffer && m_inverseTransposeBuffer && (!withColour || m_colourBuffer) &&
           (!withPrevious || m_previousTransformBuffer) && m_indexBuffer && m_countBuffer;
}

void CloneInstanceBuffers::Release()
{
    D3D11::RenderTargetCache* cache = RenderCache();
    for (D3D11::StructuredBuffer** slot : {&m_transformBuffer, &m_inverseTransposeBuffer, &m_colourBuffer,
                                           &m_countBuffer, &m_previousTransformBuffer, &m_indexBuffer})
    {
        if (*slot && cache)
            cache->UnlockEntry(cache->m_structuredBuffers, *slot);
        *slot = nullptr;
    }
    Reset();
}

void CloneInstanceBuffers::Reset()
{
    m_transform.SetIdentity();
    m_previousTransform.SetIdentity();
    m_inverseTranspose.SetIdentity();
    m_transformBuffer = nullptr;
    m_inverseTransposeBuffer = nullptr;
    m_colourBuffer = nullptr;
    m_countBuffer = nullptr;
    m_previousTransformBuffer = nullptr;
    m_indexBuffer = nullptr;
}

} // namespace Halvenmark::Fwd
