#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

// One GPU query. Released when the device is lost and made again, with the
// same kind, when it is reset.
class Query : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    Query();
    ~Query() override;

    bool Create(Platform::Gpu::QueryType kind);
    bool Begin();
    bool End();
    // True when a result was read into the storage. Waits for the GPU; a
    // device that can no longer answer ends the wait with false.
    bool GetData();

    // 8 bytes of a timestamp or the 16 of a disjoint record.
    const uint8_t* GetResult() const { return m_result; }
    uint64_t GetTimestamp() const;
    Platform::Gpu::QueryDataTimestampDisjoint GetDisjoint() const;
    bool IsIssued() const { return m_issued; }

    bool OnLostDevice() override;
    bool OnResetDevice() override;

    Core::Ref<Platform::Gpu::Query> m_query;
    Platform::Gpu::QueryType m_kind = Platform::Gpu::QueryType::Event;

private:
    alignas(8) uint8_t m_result[16] = {};
    bool m_issued = false;
};

} // namespace Halvenmark::D3D11
