#pragma once

#include <cstdint>
#include <string>

#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"

namespace Halvenmark::Core {

// What every GPU texture shows to code that does not know the device layer:
// a name, an id, and whether it is a two-dimensional or a volume texture.
// Draw contexts find textures by name or id; image resources read the name
// back as their own.
class BaseTexture : public RenderDeviceListener, public RefCounter
{
public:
    static constexpr int32_t kTexture2D = 1;
    static constexpr int32_t kVolumeTexture = 2;

    BaseTexture() = default;
    ~BaseTexture() override = default;

    bool OnLostDevice() override = 0;
    bool OnResetDevice() override = 0;
    // kTexture2D or kVolumeTexture.
    virtual int32_t GetTextureType() const = 0;

    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }

    // Loaders set the name to the file path, creations to the empty string.
    std::string m_name;
    // -1 until a user hands one out.
    int32_t m_id = -1;
};

} // namespace Halvenmark::Core
