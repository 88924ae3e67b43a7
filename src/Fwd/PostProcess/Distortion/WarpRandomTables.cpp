#include "Fwd/PostProcess/Distortion/WarpRandomTables.h"

#include <array>
#include <string>

#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace WarpRandomTablesDetail {

constexpr uint32_t kScrambleMask = 0x00BC602Fu;
constexpr uint32_t kGoldenRatio = 0x9E3779B9u;
// 2^-32: maps a 32-bit value onto [0, 1).
constexpr float kInverseTwoTo32 = 2.3283064365386963e-10f;

D3D11::Texture* MakeTable(uint32_t seedOffset)
{
    std::array<float, WarpRandomTables::kEntryCount> values;
    for (uint32_t i = 0; i < WarpRandomTables::kEntryCount; ++i)
        values[i] = WarpRandomTables::Entry(i, seedOffset);
    auto* texture = new D3D11::Texture;
    if (!texture->Create(WarpRandomTables::kEntryCount, 1, 1, Platform::Gpu::Format::R32_Float, false, values.data(),
                         WarpRandomTables::kEntryCount * sizeof(float)))
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

} // namespace WarpRandomTablesDetail

float WarpRandomTables::Entry(uint32_t index, uint32_t seedOffset)
{
    using namespace WarpRandomTablesDetail;
    uint32_t x = (index + seedOffset) ^ kScrambleMask;
    x *= kGoldenRatio;
    x = x ^ (x >> 26) ^ (x << 6);
    x *= kGoldenRatio;
    x = x + ((x >> 12) ^ (x << 5));
    // Exact in double, rounded once to float; the scaling in float.
    const float value = static_cast<float>(static_cast<double>(x));
    return value * 2.0f * kInverseTwoTo32 - 1.0f;
}

void WarpRandomTables::Acquire(const char* classKey)
{
    if (m_first && m_second)
        return;
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    const std::string key(classKey);
    if (!m_first)
        m_first = services->Shared<D3D11::Texture>(key + "/randomTable", [] {
            return WarpRandomTablesDetail::MakeTable(kFirstSeedOffset);
        });
    if (!m_second)
        m_second = services->Shared<D3D11::Texture>(key + "/randomTable2", [] {
            return WarpRandomTablesDetail::MakeTable(kSecondSeedOffset);
        });
}

void WarpRandomTables::Bind(BaseShader& shader) const
{
    D3D11::Texture* const first = m_first.Get();
    D3D11::Texture* const second = m_second.Get();
    shader.SetTextureParam("RANDOMTABLE", &first);
    shader.SetTextureParam("RANDOMTABLE2", &second);
}

void WarpRandomTables::Unbind(BaseShader& shader) const
{
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("RANDOMTABLE", &none);
    shader.SetTextureParam("RANDOMTABLE2", &none);
}

void WarpRandomTables::Release()
{
    m_first.Reset();
    m_second.Reset();
}

} // namespace Halvenmark::Fwd
