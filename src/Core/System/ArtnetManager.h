#pragma once

#include <cstdint>

namespace Halvenmark::Core {

class ArtnetManager;

// The one Art-Net manager of the process, or null while Art-Net input is off.
// Its constructor sets it and its destructor clears it.
extern ArtnetManager* g_artnetManager;

// The published side of the Art-Net input: the DMX channels that envelopes
// read by index (universe u, channel c at byte u x 512 + c) and the flag
// that lets them. Only the main thread writes the published buffer, so
// readers on that thread take no lock.
class ArtnetManager
{
public:
    static constexpr int32_t kChannelBufferSize = 32768;

    ArtnetManager();
    ~ArtnetManager();

    ArtnetManager(const ArtnetManager&) = delete;
    ArtnetManager& operator=(const ArtnetManager&) = delete;

    // The published channels, kChannelBufferSize bytes.
    const uint8_t* GetData() const { return m_published; }
    int32_t GetDataSize() const { return kChannelBufferSize; }

    bool IsEnabled() const { return m_enabled != 0; }

protected:
    uint8_t* m_published = nullptr;
    uint8_t m_enabled = 1;
};

} // namespace Halvenmark::Core
