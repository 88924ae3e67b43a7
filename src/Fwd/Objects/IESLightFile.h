#pragma once

#include <array>
#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Resource/IESLightFile.h"

namespace Halvenmark::Fwd {

// A light profile on the GPU: 1024 texels of relative intensity over the
// vertical angle 0..180 degrees, from the profile's first horizontal plane,
// peaking at 1 (all zero stays zero).
class IESLightFile : public HalvenmarkResource::IESLightFile
{
public:
    static constexpr uint32_t kProfileTexels = 1024;
    using Profile = std::array<float, kProfileTexels>;

    IESLightFile();
    ~IESLightFile() override;

    // Rebuilds the lookup texture; none without a first row of candela
    // values. Always true.
    bool CreateGPUResources() override;
    // The texels the texture holds; false without a first row.
    bool ComputeProfile(Profile& out) const;

    Core::Ref<D3D11::Texture> m_profileTexture;
};

} // namespace Halvenmark::Fwd
