#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// What the GPU tests of the colour effects share: the stylisation fixture's
// layer, filled and read back in RGBA32F or RGBA16F, the effect run through
// its Execute as the chain runs it.
namespace Halvenmark::Fwd::ColourGradingTesting {

using StylisationTesting::Image;
using StylisationTesting::Texel;

inline float HalfBitsToFloat(uint16_t h)
{
    const uint32_t sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    return sign ? -value : value;
}

class ColourGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    // The layer's image becomes `image` in the format (RGBA32F or RGBA16F).
    void FillLayerAs(const Image& image, Platform::Gpu::Format format)
    {
        if (format == Platform::Gpu::Format::R32G32B32A32_Float)
        {
            FillLayer(image);
            return;
        }
        std::vector<uint16_t> halves(image.texels.size());
        for (size_t i = 0; i < halves.size(); ++i)
            halves[i] = Core::FloatToHalf(image.texels[i]);
        auto source = Core::MakeRefAdopted(new D3D11::Texture);
        ASSERT_TRUE(source->Create(image.width, image.height, 1, format, false, halves.data(), image.width * 8));
        m_layer.m_compositionBuffer =
            m_renderDevice->m_renderTargetCache->LeaseRenderTarget(image.width, image.height, format, 1);
        ASSERT_NE(m_layer.m_compositionBuffer.Get(), nullptr);
        m_context->CopyResource(m_layer.m_compositionBuffer->m_texture->m_texture.Get(), source->m_texture.Get());
    }

    Image ReadLayerAny()
    {
        D3D11::RenderTarget* target = m_layer.m_compositionBuffer.Get();
        if (target->m_desc.format == Platform::Gpu::Format::R32G32B32A32_Float)
            return ReadLayer();
        Image out(target->m_desc.width, target->m_desc.height, {0, 0, 0, 0});
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        EXPECT_EQ(bytes.size(), out.texels.size() * 2);
        for (size_t i = 0; i < out.texels.size() && 2 * i + 1 < bytes.size(); ++i)
        {
            uint16_t h;
            std::memcpy(&h, &bytes[2 * i], 2);
            out.texels[i] = HalfBitsToFloat(h);
        }
        return out;
    }

    // The node's Execute on the image, the layer's result read back; the
    // chain must hold one target afterwards. `drawn` says whether the
    // effect must replace the image or leave it.
    Image Run(BasePostProcessNode& node, const Image& input, bool drawn = true,
              Platform::Gpu::Format format = Platform::Gpu::Format::R32G32B32A32_Float)
    {
        FillLayerAs(input, format);
        const D3D11::RenderTarget* before = m_layer.m_compositionBuffer.Get();
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1) << "the chain hands on one target";
        EXPECT_EQ(m_layer.m_compositionBuffer.Get() != before, drawn);
        if (m_layer.m_compositionBuffer.Get())
        {
            EXPECT_EQ(m_layer.m_compositionBuffer->m_desc.format, format);
        }
        return ReadLayerAny();
    }
};

// One row of texels.
inline Image Row(std::initializer_list<Texel> texels)
{
    Image image(uint32_t(texels.size()), 1, {0, 0, 0, 0});
    uint32_t x = 0;
    for (const Texel& t : texels)
        image.Set(x++, 0, t);
    return image;
}

inline void ExpectTexelsNear(const Image& actual, const Image& expected, float tolerance)
{
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (uint32_t y = 0; y < actual.height; ++y)
        for (uint32_t x = 0; x < actual.width; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(actual.At(x, y)[c], expected.At(x, y)[c], tolerance)
                    << "texel " << x << "," << y << " channel " << c;
}

} // namespace Halvenmark::Fwd::ColourGradingTesting
