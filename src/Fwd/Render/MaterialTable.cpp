// The frame's material table: one record per distinct surface, registered
// while the scene submits its draws and written to the material buffer once
// the frame is prepared.
#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"

namespace Halvenmark::Fwd {

namespace {

using ShaderStructures::MaterialProperties;

// The position of the texture in the list, appended when absent. A null
// texture is a texture like any other: records without one share an entry.
uint32_t FindOrAddTexture(Core::Array<D3D11::Texture*>& textures, D3D11::Texture* texture)
{
    for (int32_t i = 0; i < textures.GetCount(); ++i)
        if (textures[i] == texture)
            return static_cast<uint32_t>(i);
    textures.Add(texture);
    return static_cast<uint32_t>(textures.GetCount() - 1);
}

} // namespace

uint32_t RenderManager::RegisterMaterial(const RenderMaterialRecord& record)
{
    const int32_t count = m_materialRecords.GetCount();
    for (int32_t i = 0; i < count; ++i)
        if (m_materialRecords[i].Equals(record))
            return static_cast<uint32_t>(i);
    m_materialRecords.Add(record);
    return static_cast<uint32_t>(count);
}

bool RenderManager::ReserveMaterialBuffer(uint32_t records)
{
    // Without a device there is no buffer to make (and a failed one would
    // be made again every frame).
    if (!D3D11::GpuDevice())
        return false;
    const uint32_t held = m_materialBuffer ? m_materialBuffer->m_elementCount : 0;
    if (m_materialBuffer && held >= records)
        return true;
    // Draws index the buffer with their record's index, so it holds every
    // record of the frame: it starts at the usual size and doubles, and it
    // never shrinks, so a scene that needed more once does not make it again.
    uint32_t capacity = held ? held : kMaterialBufferElements;
    while (capacity < records)
        capacity *= 2;
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    if (!buffer->Create(capacity, sizeof(MaterialProperties), true, false, nullptr))
        return false;
    m_materialBuffer = buffer;
    return true;
}

void RenderManager::UploadMaterialBuffer()
{
    m_materialTextures.Clear();
    const int32_t records = m_materialRecords.GetCount();
    for (int32_t j = 0; j < records; ++j)
    {
        RenderMaterialRecord& record = m_materialRecords[j];
        record.m_textureIndex = static_cast<int32_t>(FindOrAddTexture(m_materialTextures, record.m_colourTexture));
    }
    if (!ReserveMaterialBuffer(static_cast<uint32_t>(records)))
        return;
    auto* elements = static_cast<MaterialProperties*>(m_materialBuffer->Lock());
    if (!elements)
        return;
    const uint32_t capacity = m_materialBuffer->m_elementCount;
    for (int32_t j = 0; j < records; ++j)
        ConvertMaterialRecord(elements[j], m_materialRecords[j]);
    // The buffer was discarded by the lock: the elements past the records
    // would otherwise hold whatever the driver hands out.
    std::memset(static_cast<void*>(elements + records), 0, (capacity - records) * sizeof(MaterialProperties));
    m_materialBuffer->Unlock();
}

} // namespace Halvenmark::Fwd
