#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Resource/HalfToFloat.h"

// Field roots with real grids on the software rasteriser: the root's own
// step takes its half-float velocity grid, which a test then fills texel
// by texel or reads back as floats.
namespace Halvenmark::Fwd::AffectorTesting {

class FieldGridGLTest : public AffectorGLTest
{
protected:
    // (x, y, z) of a cell; the grid's value there.
    using CellValue = std::function<Float4(uint32_t, uint32_t, uint32_t)>;

    // The root's grid made by a paused step (nothing written), then filled.
    static void MakeGrid(FieldNode& field, uint32_t width, uint32_t height, uint32_t depth)
    {
        field.m_gridWidth = int32_t(width);
        field.m_gridHeight = int32_t(height);
        field.m_gridDepth = int32_t(depth);
        field.SetEndTime(100000);
        RenderContext ctx;
        field.UpdateField(ctx, nullptr);
    }

    void Fill(FieldNode& field, const CellValue& at)
    {
        if (D3D11::RenderTarget* target = field.m_velocityTarget2D)
        {
            const uint32_t w = target->m_desc.width, h = target->m_desc.height;
            std::vector<uint16_t> texels(size_t(w) * h * 2);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const Float4 v = at(x, y, 0);
                    texels[(size_t(y) * w + x) * 2] = Core::FloatToHalf(v.x);
                    texels[(size_t(y) * w + x) * 2 + 1] = Core::FloatToHalf(v.y);
                }
            m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), w * 4, 0);
        }
        else if (D3D11::VolumeTexture* volume = field.GetVelocityVolume())
        {
            const uint32_t w = volume->m_desc.width, h = volume->m_desc.height, d = volume->m_desc.depth;
            std::vector<uint16_t> texels(size_t(w) * h * d * 4);
            for (uint32_t z = 0; z < d; ++z)
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                    {
                        const Float4 v = at(x, y, z);
                        uint16_t* texel = &texels[((size_t(z) * h + y) * w + x) * 4];
                        texel[0] = Core::FloatToHalf(v.x);
                        texel[1] = Core::FloatToHalf(v.y);
                        texel[2] = Core::FloatToHalf(v.z);
                        texel[3] = Core::FloatToHalf(v.w);
                    }
            m_context->UpdateSubresource(volume->m_texture.Get(), 0, nullptr, texels.data(), w * 8, w * h * 8);
        }
    }

    // The root's grid as floats, four a cell (a 2D grid's blue and alpha 0).
    std::vector<float> ReadGrid(const FieldNode& field)
    {
        std::vector<uint8_t> bytes;
        uint32_t channels = 4;
        if (field.m_velocityTarget2D)
        {
            bytes = Read(*field.m_velocityTarget2D->m_texture);
            channels = 2;
        }
        else if (D3D11::VolumeTexture* volume = field.GetVelocityVolume())
            bytes = Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        std::vector<float> values;
        for (size_t i = 0; i < halves.size(); i += channels)
            for (uint32_t c = 0; c < 4; ++c)
                values.push_back(c < channels ? HalvenmarkResource::HalfToFloat(halves[i + c]) : 0.0f);
        return values;
    }

    // The grid position (-1 to 1, y up, first row at the top) of a cell's
    // centre.
    static Float4 CellCentre(uint32_t x, uint32_t y, uint32_t z, uint32_t width, uint32_t height, uint32_t depth)
    {
        return Float4{(float(x) + 0.5f) / float(width) * 2.0f - 1.0f, 1.0f - (float(y) + 0.5f) / float(height) * 2.0f,
                      depth > 1 ? (float(z) + 0.5f) / float(depth) * 2.0f - 1.0f : 0.0f, 1.0f};
    }
};

} // namespace Halvenmark::Fwd::AffectorTesting
