#pragma once

#include <cstdint>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::D3D11 {

// What the checks ahead of a shader view decide. A texture not bound for
// sampling simply has no views, which its set-up counts as success.
enum class ShaderViewSlot
{
    Refused,
    NotSampled,
    Free,
};

// The whole-texture view: made once, only over a texture that exists.
inline ShaderViewSlot CheckShaderViewSlot(bool hasTexture, bool viewExists, uint32_t bindFlags)
{
    if (!hasTexture)
        return ShaderViewSlot::Refused;
    if (viewExists)
    {
        HM_REPORT(Core::Assert, "m_textureView == 0") << "texture view already created";
        return ShaderViewSlot::Refused;
    }
    if (!(bindFlags & Platform::Gpu::BindFlag::ShaderResource))
        return ShaderViewSlot::NotSampled;
    return ShaderViewSlot::Free;
}

// A one-level view: the level must exist in the texture and have a free slot
// in the per-level table, which the caller sized to the mip chain beforehand.
inline ShaderViewSlot CheckLevelShaderViewSlot(bool hasTexture, uint32_t bindFlags, uint32_t level,
                                               uint32_t mipLevels,
                                               const std::vector<Core::Ref<Platform::Gpu::ShaderResourceView>>& views)
{
    if (!hasTexture)
        return ShaderViewSlot::Refused;
    if (!(bindFlags & Platform::Gpu::BindFlag::ShaderResource))
        return ShaderViewSlot::NotSampled;
    if (level >= mipLevels)
    {
        HM_REPORT(Core::Warning, "") << "Invalid mip level for shader view.";
        return ShaderViewSlot::Refused;
    }
    if (level >= views.size())
    {
        HM_REPORT(Core::Assert, "level < m_levelShaderViews.size()") << "";
        return ShaderViewSlot::Refused;
    }
    if (views[level])
    {
        HM_REPORT(Core::Assert, "m_levelShaderViews[level] == 0") << "texture view already created";
        return ShaderViewSlot::Refused;
    }
    return ShaderViewSlot::Free;
}

} // namespace Halvenmark::D3D11
