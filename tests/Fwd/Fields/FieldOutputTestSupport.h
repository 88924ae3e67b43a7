/*
 * Moves grids of cells between CPU and GPU as half floats, so that a test can write a field's
 * colour by hand and check what the output stage makes of it. MakeGrids creates the root's
 * textures, Output2D or Output3D uploads a colour grid, runs one zero-length step and reads the
 * result back, and ExpectCellsNear compares it. MakeGrids has to come first, because the uploads
 * assert that their target exists. The steps share m_root and m_ctx, so the helpers that zero the
 * time step put it back.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/HalfToFloat.h"

namespace Halvenmark::Fwd::FieldTesting {

using Format = Platform::Gpu::Format;

struct Cell
{
    float r = 0, g = 0, b = 0, a = 0;
};

// A grid of cells, x fastest, then y, then z.
struct Cells
{
    uint32_t w = 0, h = 0, d = 0;
    std::vector<Cell> cells;

    Cells() = default;
    // Widening the first factor makes the whole product a size_t instead of a 32-bit one.
    Cells(uint32_t width, uint32_t height, uint32_t depth)
        : w(width), h(height), d(depth), cells(size_t(width) * height * depth)
    {
    }
    // In a 4 x 3 x 2 grid, (1, 2, 1) is cell 1 + 4 x (2 + 3 x 1) = 21. The range is not checked,
    // so callers keep x < w, y < h and z < d.
    Cell& At(uint32_t x, uint32_t y, uint32_t z) { return cells[x + size_t(w) * (y + size_t(h) * z)]; }
    const Cell& At(uint32_t x, uint32_t y, uint32_t z) const { return cells[x + size_t(w) * (y + size_t(h) * z)]; }
    void Fill(const std::function<Cell(uint32_t, uint32_t, uint32_t)>& value)
    {
        for (uint32_t z = 0; z < d; ++z)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    At(x, y, z) = value(x, y, z);
    }
};

// Callers multiply the result by two bytes, so the format has to be a half-float one; the default
// stands for four channels.
inline uint32_t Channels(Format format)
{
    switch (format)
    {
    case Format::R16_Float: return 1;
    case Format::R16G16_Float: return 2;
    default: return 4;
    }
}

// A field root (3D when deeper than one cell) whose output stage the test
// drives: the grids are made by a first step, the colour field is then
// written by the test and a paused step runs the output affectors and
// renderers on its copy.
class FieldOutputGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_root = std::make_unique<FieldNode>();
        m_root->SetEndTime(100000);
        m_root->m_colourFade.m_currentValue = 0.0f;
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that returned early, and then there is no root.
        if (m_root)
        {
            m_root->ClearChildren();
            m_root->ResetState();
        }
        // The root holds GPU textures, so it goes before the base fixture is torn down.
        m_root.reset();
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    void Below(Scenegraph::BaseNode& node)
    {
        node.SetEndTime(100000);
        m_root->AddChild(&node);
    }

    // Sizes the root's grids and makes them anew with one step (the root
    // keeps grids of the right size through a change of mode).
    void MakeGrids(uint32_t w, uint32_t h, uint32_t d, int32_t mode = FieldNode::kColours)
    {
        m_root->ResetState();
        m_root->m_gridWidth = int32_t(w);
        m_root->m_gridHeight = int32_t(h);
        m_root->m_gridDepth = int32_t(d);
        m_root->m_densityFieldMode = mode;
        m_root->m_resetPending = 1;
        const float step = m_ctx.m_timeStep;
        // A zero step makes the grids without advancing time; the old step is put back because
        // later updates use the same context.
        m_ctx.m_timeStep = 0.0f;
        m_root->UpdateField(m_ctx, nullptr);
        m_ctx.m_timeStep = step;
    }

    // Half floats of the texture's format from the cells.
    static std::vector<uint16_t> Halves(const Cells& cells, Format format)
    {
        // Channels the format lacks are dropped: with R16G16_Float two cells become r0, g0, r1,
        // g1.
        const uint32_t channels = Channels(format);
        std::vector<uint16_t> halves;
        halves.reserve(cells.cells.size() * channels);
        for (const Cell& c : cells.cells)
        {
            const float values[4] = {c.r, c.g, c.b, c.a};
            for (uint32_t k = 0; k < channels; ++k)
                halves.push_back(Core::FloatToHalf(values[k]));
        }
        return halves;
    }

    void Upload(D3D11::VolumeTexture* volume, const Cells& cells)
    {
        // A failed ASSERT leaves this helper only. The calling test goes on with the failure
        // recorded.
        ASSERT_NE(volume, nullptr);
        ASSERT_EQ(volume->m_desc.width, cells.w);
        ASSERT_EQ(volume->m_desc.depth, cells.d);
        const std::vector<uint16_t> halves = Halves(cells, volume->m_desc.format);
        const uint32_t row = cells.w * Channels(volume->m_desc.format) * 2;
        // The null box writes the whole volume, so the cells must match its size. For 16 x 16
        // slices of four channels the row pitch is 16 x 4 x 2 = 128 bytes and the slice pitch 128
        // x 16 = 2048.
        m_context->UpdateSubresource(volume->m_texture.Get(), 0, nullptr, halves.data(), row, row * cells.h);
    }
    void Upload(D3D11::RenderTarget* target, const Cells& cells)
    {
        ASSERT_NE(target, nullptr);
        const std::vector<uint16_t> halves = Halves(cells, target->m_desc.format);
        const uint32_t row = cells.w * Channels(target->m_desc.format) * 2;
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, halves.data(), row, 0);
    }

    // A half-float texture or volume as cells (missing channels 0).
    Cells Download(Platform::Gpu::Resource* resource, uint32_t w, uint32_t h, uint32_t d, Format format)
    {
        Cells out(w, h, d);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(m_device, m_context, resource, 0);
        const uint32_t channels = Channels(format);
        EXPECT_EQ(bytes.size(), out.cells.size() * channels * 2);
        // A short read is reported by the check above, and the loop then stops at the last whole
        // cell, leaving the rest 0. With four channels cell i needs (i + 1) x 8 bytes.
        for (size_t i = 0; i < out.cells.size() && (i + 1) * channels * 2 <= bytes.size(); ++i)
        {
            float values[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < channels; ++k)
            {
                uint16_t half = 0;
                std::memcpy(&half, bytes.data() + (i * channels + k) * 2, 2);
                values[k] = HalvenmarkResource::HalfToFloat(half);
            }
            out.cells[i] = Cell{values[0], values[1], values[2], values[3]};
        }
        return out;
    }
    Cells Download(D3D11::VolumeTexture* volume)
    {
        // A missing volume gives an empty grid, which then fails the size check in ExpectCellsNear
        // instead of crashing here.
        if (!volume)
            return {};
        return Download(volume->m_texture.Get(), volume->m_desc.width, volume->m_desc.height, volume->m_desc.depth,
                        volume->m_desc.format);
    }
    Cells Download(D3D11::RenderTarget* target)
    {
        if (!target || !target->m_texture)
            return {};
        return Download(target->m_texture->m_texture.Get(), target->m_desc.width, target->m_desc.height, 1,
                        target->m_desc.format);
    }

    // One paused step over a colour field the test wrote: what the output
    // affectors made of it.
    Cells Output3D(const Cells& colour)
    {
        // The upload has to follow MakeGrids, which resets the root, and precede the step, which
        // reads the colour.
        Upload(m_root->m_colourVolume.Get(), colour);
        const float step = m_ctx.m_timeStep;
        m_ctx.m_timeStep = 0.0f;
        m_root->UpdateField(m_ctx, nullptr);
        m_ctx.m_timeStep = step;
        return Download(m_root->GetResultVolume());
    }
    Cells Output2D(const Cells& colour)
    {
        Upload(m_root->m_colourTarget2D.Get(), colour);
        const float step = m_ctx.m_timeStep;
        m_ctx.m_timeStep = 0.0f;
        m_root->UpdateField(m_ctx, nullptr);
        m_ctx.m_timeStep = step;
        return Download(m_root->m_outputTarget2D.Get());
    }

    static void ExpectCellsNear(const Cells& got, const Cells& want, float tolerance, const char* what)
    {
        ASSERT_EQ(got.cells.size(), want.cells.size()) << what;
        // Counts all the mismatches, but only the first eight are printed one by one; the closing
        // check reports the total.
        uint32_t wrong = 0;
        for (size_t i = 0; i < got.cells.size(); ++i)
        {
            const float a[4] = {got.cells[i].r, got.cells[i].g, got.cells[i].b, got.cells[i].a};
            const float b[4] = {want.cells[i].r, want.cells[i].g, want.cells[i].b, want.cells[i].a};
            // The allowance is absolute plus 0.2% of the expected value, which leaves room for
            // half-float rounding: for 2.0 and a tolerance of 0.01 it is 0.014. The negated
            // comparison makes NaN count as wrong.
            for (int k = 0; k < 4; ++k)
                if (!(std::fabs(a[k] - b[k]) <= tolerance + 0.002f * std::fabs(b[k])) && wrong++ < 8)
                    ADD_FAILURE() << what << ": cell " << i << " channel " << k << " is " << a[k] << ", expected "
                                  << b[k];
        }
        EXPECT_EQ(wrong, 0u) << what;
    }

    std::unique_ptr<FieldNode> m_root;
    RenderContext m_ctx;
};

} // namespace Halvenmark::Fwd::FieldTesting
