#pragma once

// A point cache made by hand for the Point Based GI tests: surface points
// (grouped by fine cell, as the cache's sort leaves them) with a six-level
// hierarchy of aggregates above them on a 32-cell grid (levels of 32 down
// to 1 cells a side), in the records the point cache publishes, and its
// upload into buffers and volumes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Core/Image/FloatToHalf.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Resource/HalfToFloat.h"

namespace Halvenmark::Fwd::Test {

constexpr uint32_t kGrid = 32;
constexpr uint32_t kLevels = 6;
constexpr uint32_t kNothing = 0xFFFFFFu;
constexpr uint32_t kEmptyTexel = 0x00FFFFFFu;

struct TestPoint
{
    float g[3];
    float n[3];
    float light[3];
};

struct SampleRecord
{
    float m_result[4];
    float m_position[3];
    float m_normal[3];
    int32_t m_pixel[2];
};
static_assert(sizeof(SampleRecord) == 48);

inline uint32_t Quantise(float g)
{
    return uint32_t(std::clamp((g + 1.0f) * 0.5f, 0.0f, 1.0f) * 65535.0f);
}

inline uint32_t TenBits(float n)
{
    return uint32_t(std::lround(std::clamp((n + 1.0f) * 0.5f, 0.0f, 1.0f) * 1023.0f));
}

inline uint32_t CellOf(float g, uint32_t side)
{
    return std::min(Quantise(g) * side / 65535u, side - 1);
}

// The cache's records as the point cache publishes them: surface points
// first (grouped by fine cell), then one aggregate an occupied cell and
// level with the mean position, normal and light of the points below.
struct HandMadeCache
{
    std::vector<PBGIPoint> m_points;
    std::vector<uint32_t> m_light; // two words a record
    std::vector<std::vector<uint32_t>> m_levels;
    std::vector<uint32_t> m_cells; // (first, count) a fine cell

    void AddRecord(const float g[3], const float n[3], const float light[3])
    {
        PBGIPoint p;
        p.m_position[0] = Quantise(g[0]) | (Quantise(g[1]) << 16);
        p.m_position[1] = Quantise(g[2]);
        p.m_colour = 0;
        p.m_normal = TenBits(n[0]) | (TenBits(n[1]) << 10) | (TenBits(n[2]) << 20);
        m_points.push_back(p);
        m_light.push_back(uint32_t(Core::FloatToHalf(light[0])) | (uint32_t(Core::FloatToHalf(light[1])) << 16));
        m_light.push_back(uint32_t(Core::FloatToHalf(light[2])) | (uint32_t(Core::FloatToHalf(1.0f)) << 16));
    }

    static uint32_t CellIndex(const float g[3], uint32_t side)
    {
        return (CellOf(g[2], side) * side + CellOf(g[1], side)) * side + CellOf(g[0], side);
    }

    explicit HandMadeCache(const std::vector<TestPoint>& points)
    {
        m_cells.assign(size_t(kGrid) * kGrid * kGrid * 2, 0);
        for (uint32_t i = 0; i < points.size(); ++i)
        {
            AddRecord(points[i].g, points[i].n, points[i].light);
            const uint32_t cell = CellIndex(points[i].g, kGrid);
            if (m_cells[cell * 2 + 1] == 0)
                m_cells[cell * 2] = i;
            // The points of a cell lie together, as the sort leaves them.
            EXPECT_EQ(m_cells[cell * 2] + m_cells[cell * 2 + 1], i);
            ++m_cells[cell * 2 + 1];
        }
        for (uint32_t level = 0; level < kLevels; ++level)
        {
            const uint32_t side = kGrid >> level;
            m_levels.emplace_back(size_t(side) * side * side, 0u);
            std::map<uint32_t, std::vector<uint32_t>> occupied;
            for (uint32_t i = 0; i < points.size(); ++i)
                occupied[CellIndex(points[i].g, side)].push_back(i);
            for (const auto& [cell, members] : occupied)
            {
                float g[3] = {}, n[3] = {}, light[3] = {};
                for (uint32_t i : members)
                    for (int a = 0; a < 3; ++a)
                    {
                        g[a] += points[i].g[a] / float(members.size());
                        n[a] += points[i].n[a] / float(members.size());
                        light[a] += points[i].light[a] / float(members.size());
                    }
                m_levels[level][cell] = uint32_t(m_points.size());
                AddRecord(g, n, light);
            }
        }
        if (m_points.empty())
        {
            const float zero[3] = {};
            AddRecord(zero, zero, zero);
        }
    }

    float Light(uint32_t index, int channel) const
    {
        const uint32_t word = m_light[index * 2 + channel / 2];
        return HalvenmarkResource::HalfToFloat(uint16_t(channel % 2 ? word >> 16 : word & 0xFFFF));
    }
};


// The cache's records in GPU buffers and volumes, owned here; Publish puts
// them where a point cache publishes its own.
struct UploadedPointCache
{
    Core::Ref<D3D11::StructuredBuffer> m_points;
    Core::Ref<D3D11::StructuredBuffer> m_light;
    Core::Ref<D3D11::StructuredBuffer> m_count;
    Core::Ref<D3D11::VolumeTexture> m_hierarchy;
    Core::Ref<D3D11::VolumeTexture> m_cells;

    static Core::Ref<D3D11::VolumeTexture> Volume(Platform::Gpu::DeviceContext& context, uint32_t mips,
                                                  Platform::Gpu::Format format, uint32_t texelBytes,
                                                  const std::vector<const void*>& levels)
    {
        auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        // Writable, so that its levels take CPU data.
        EXPECT_TRUE(volume->Create(kGrid, kGrid, kGrid, mips, format, nullptr, 0, format, true));
        for (uint32_t level = 0; level < mips; ++level)
        {
            const uint32_t side = kGrid >> level;
            context.UpdateSubresource(volume->m_texture.Get(), level, nullptr, levels[level], side * texelBytes,
                                      side * side * texelBytes);
        }
        return volume;
    }

    template <typename T>
    static Core::Ref<D3D11::StructuredBuffer> Buffer(const std::vector<T>& items, uint32_t stride)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(buffer->Create(uint32_t(items.size() * sizeof(T) / stride), stride, false, false, items.data()));
        return buffer;
    }

    UploadedPointCache(const HandMadeCache& cache, Platform::Gpu::DeviceContext& context)
    {
        m_points = Buffer(cache.m_points, sizeof(PBGIPoint));
        m_light = Buffer(cache.m_light, 8);
        m_count = Buffer(std::vector<uint32_t>{uint32_t(cache.m_points.size()), 0, 0, 0}, 4);
        std::vector<const void*> levels;
        for (const auto& level : cache.m_levels)
            levels.push_back(level.data());
        m_hierarchy = Volume(context, kLevels, Platform::Gpu::Format::R32_Uint, 4, levels);
        m_cells = Volume(context, 1, Platform::Gpu::Format::R32G32_Uint, 8, {cache.m_cells.data()});
    }

    void Publish(PointCacheNode& node) const
    {
        node.m_pointBuffer = m_points.Get();
        node.m_lightResultBuffer = m_light.Get();
        node.m_surfacePointCountBuffer = m_count.Get();
        node.m_pointCountBuffer = m_count.Get();
        node.m_hierarchyTexture = m_hierarchy.Get();
        node.m_cellOffsetCount = m_cells.Get();
    }

    static void Forget(PointCacheNode& node)
    {
        node.m_pointBuffer = nullptr;
        node.m_lightResultBuffer = nullptr;
        node.m_surfacePointCountBuffer = nullptr;
        node.m_pointCountBuffer = nullptr;
        node.m_hierarchyTexture = nullptr;
        node.m_cellOffsetCount = nullptr;
    }
};

// A wall `z` units in front of the test camera filling a single-sample
// G-buffer: grey, rough, with normal `normal` and material 1, except the
// pixel (unmaterialledX, unmaterialledY), whose material index is 0.
inline GBuffer MakeWallGBuffer(uint32_t width, uint32_t height, float z, const float (&normal)[3],
                               int unmaterialledX = -1, int unmaterialledY = -1)
{
    GBuffer g;
    g.width = width;
    g.height = height;
    g.samples = 1;
    g.texels.assign(size_t(width) * height * 16, 0.0f);
    const float q = kFar / (kFar - kNear);
    const float depth = Unorm24(q * (1.0f - kNear / z));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            float* t = g.At(x, y, 0);
            const bool material = !(int(x) == unmaterialledX && int(y) == unmaterialledY);
            const float v[12] = {0.5f, 0.5f, 0.5f, 1.0f, normal[0], normal[1], normal[2], material ? 1.0f : 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.5f};
            for (int i = 0; i < 8; ++i)
                t[i] = Quantised(v[i]);
            for (int i = 8; i < 12; ++i)
                t[i] = Unorm8(v[i]);
            t[12] = depth;
        }
    return g;
}

} // namespace Halvenmark::Fwd::Test
