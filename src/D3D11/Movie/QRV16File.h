#pragma once

#include <string>

#include "Core/System/Video.h"
#include "Core/Video/Qrv16File.h"

namespace Halvenmark::D3D11 {

// A QRV16 movie: its frames reach the GPU only through the prefetcher, so
// this keeps the frame index and the front index and makes no textures.
class QRV16File : public Core::Video
{
public:
    QRV16File() = default;
    ~QRV16File() override = default;

    bool SetFrame(float frame, float frameRate, float timeStep, bool loop) override;
    const void* GetFrameData(int32_t /*frame*/) override { return nullptr; }
    Texture* GetTexture() override { return nullptr; }
    Texture* GetPreviousTexture() override { return nullptr; }
    // Kept for the slot; answers false.
    virtual bool QueryFrameInfo(int32_t /*first*/, int32_t /*second*/) { return false; }
    virtual bool Open(const std::string& path, int32_t reserved, bool fromDisk);

    Core::Qrv16File& GetReader() { return m_reader; }
    int32_t GetFrontIndex() const { return m_front; }

private:
    Core::Qrv16File m_reader;
    int32_t m_front = 0;
};

} // namespace Halvenmark::D3D11
