/*
 * Resamples the first candela row at 1024 even steps over the vertical angle, scales the result by
 * its peak, and uploads it as a one-row float texture.
 */
#include "Fwd/Objects/IESLightFile.h"

#include <algorithm>

#include "D3D11/Texture.h"

namespace Halvenmark::Fwd {

IESLightFile::IESLightFile() = default;

IESLightFile::~IESLightFile() = default;

bool IESLightFile::ComputeProfile(Profile& out) const
{
    if (m_candela.empty() || m_candela[0].empty())
        return false;
    const std::vector<double>& row = m_candela[0];
    // A row shorter than the angle list is read only as far as it goes.
    const size_t n = std::min(m_verticalAngles.size(), row.size());
    // Kept from texel to texel: the sampled angles only rise, so one pass over the angle list
    // serves them all. This needs the list in ascending order.
    size_t i = 0;
    double peak = 0.0;
    std::array<double, kProfileTexels> values{};
    for (uint32_t j = 0; j < kProfileTexels; ++j)
    {
        const double angle = double(j) / double(kProfileTexels) * 180.0;
        while (i < n && angle > m_verticalAngles[i])
            ++i;
        double value;
        if (i >= n)
            value = row[n == 0 ? 0 : n - 1];
        else if (i == 0)
            value = row[0];
        else
        {
            // The search has passed a0 and stopped at a1, so a0 < angle <= a1 and the division is
            // never by zero. With 100 at 0 degrees and 60 at 45, texel 128 lies at 22.5 degrees
            // and gets 80.
            const double a0 = m_verticalAngles[i - 1], a1 = m_verticalAngles[i];
            const double t = (angle - a0) / (a1 - a0);
            value = row[i - 1] + (row[i] - row[i - 1]) * t;
        }
        values[j] = value;
        peak = std::max(peak, value);
    }
    for (uint32_t j = 0; j < kProfileTexels; ++j)
        out[j] = static_cast<float>(peak > 0.0 ? values[j] / peak : values[j]);
    return true;
}

bool IESLightFile::CreateGPUResources()
{
    m_profileTexture = nullptr;
    Profile profile;
    if (!ComputeProfile(profile))
        return true;
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    if (texture->Create(kProfileTexels, 1, 1, Platform::Gpu::Format::R32_Float, false, profile.data(),
                        kProfileTexels * sizeof(float)))
        m_profileTexture = texture;
    return true;
}

} // namespace Halvenmark::Fwd
