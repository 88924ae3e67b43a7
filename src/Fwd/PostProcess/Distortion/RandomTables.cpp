/*
 * Builds tables of repeatable pseudo-random floats on the CPU and shares them as textures. Shared
 * passes the services a factory that runs Make, which calls Entry for each index, and uploads the
 * result.
 */
#include "Fwd/PostProcess/Distortion/RandomTables.h"

#include "D3D11/Texture.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd::RandomTables {

namespace {

constexpr uint32_t kRandomTableSalt = 0x00BC602Fu;
constexpr uint32_t kRandomTableGolden = 0x9E3779B9u;
// 2^-32: a 32-bit hash becomes a fraction of one.
constexpr float kRandomTableUnit = 2.3283064365386963e-10f;

} // namespace

float Entry(uint32_t index, uint32_t seed)
{
    uint32_t x = (index + seed) ^ kRandomTableSalt;
    x *= kRandomTableGolden;
    // The shifts add up to 32, so together they are x rotated left by 6 bits, which is then mixed
    // into x.
    x = x ^ (x >> 26) ^ (x << 6);
    x *= kRandomTableGolden;
    x += (x >> 12) ^ (x << 5);
    // Exact through double, then rounded once to float; the scaling stays
    // in single precision.
    const float value = static_cast<float>(static_cast<double>(x));
    // Maps the hash linearly: 0 gives -1, 2147483648 gives 0 and 3221225472 gives 0.5.
    return value * 2.0f * kRandomTableUnit - 1.0f;
}

Table Make(uint32_t seed)
{
    Table table{};
    for (uint32_t i = 0; i < kEntryCount; ++i)
        table[i] = Entry(i, seed);
    return table;
}

D3D11::SharedRef<D3D11::Texture> Shared(RenderServices& services, std::string_view key, uint32_t seed)
{
    // The services see the key but not the seed, so each seed needs a key of its own.
    return services.Shared<D3D11::Texture>(key, [seed]() -> D3D11::Texture* {
        const Table table = Make(seed);
        auto* texture = new D3D11::Texture();
        if (!texture->Create(kEntryCount, 1, 1, Platform::Gpu::Format::R32_Float, false, table.data(),
                             kEntryCount * sizeof(float)))
        {
            // No SharedRef owns the texture yet, so it has to be released by hand.
            texture->Release();
            return nullptr;
        }
        return texture;
    });
}

} // namespace Halvenmark::Fwd::RandomTables
