/*
 * Fills LUT and IES objects in memory, without a file, and calls CreateGPUResources directly to
 * see which texture it makes. The bytes read back are compared with the source table, so a change
 * of order, format or precision shows up. Unusable tables have their own cases: creation still
 * returns true but leaves the texture pointers null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Objects/CubeLUTFile.h"
#include "Fwd/Objects/IESLightFile.h"
#include "Platform/Gpu/GpuTestDevice.h"

// LUT and IES textures made on the software rasteriser's device and read
// back byte for byte.

namespace Halvenmark::Fwd {
namespace {

using LookupTexturesGLTest = D3D11::Test::D3D11GLTest;

std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

void FillTable(CubeLUTFile& lut, int32_t dimension, uint32_t size)
{
    lut.m_dimension = dimension;
    lut.m_size = size;
    lut.m_count = dimension == 1 ? size : size * size * size;
    lut.m_data.resize(lut.m_count);
    // The third channel, k / 2, differs for every entry, so a misplaced texel cannot go unnoticed.
    // With size 33, entry 34 holds 1/33, 1, 17 and 1.
    for (uint32_t k = 0; k < lut.m_count; ++k)
        lut.m_data[k] = {float(k % size) / float(size), float((k / size) % size), float(k) * 0.5f, 1.0f};
}

TEST_F(LookupTexturesGLTest, ASize33CubeIsAFloat4VolumeInTheTablesOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    CubeLUTFile lut;
    FillTable(lut, 3, 33);
    EXPECT_TRUE(lut.CreateGPUResources());
    ASSERT_NE(lut.m_texture3D, nullptr);
    EXPECT_EQ(lut.m_texture1D, nullptr);
    const auto& desc = lut.m_texture3D->m_desc;
    EXPECT_EQ(desc.width, 33u);
    EXPECT_EQ(desc.height, 33u);
    EXPECT_EQ(desc.depth, 33u);
    EXPECT_EQ(desc.mipLevels, 1u);
    EXPECT_EQ(desc.format, Platform::Gpu::Format::R32G32B32A32_Float);
    const std::vector<uint8_t> read =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, lut.m_texture3D->m_texture.Get(), 0);
    // An entry is four floats, 16 bytes. The sizes must match too, so the bytes read back may hold
    // no row padding.
    EXPECT_EQ(read, Bytes(lut.m_data.data(), lut.m_data.size() * 16));
}

TEST_F(LookupTexturesGLTest, AOneDimensionalTableIsOneRowAndSizeZeroMakesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    CubeLUTFile lut;
    FillTable(lut, 1, 64);
    EXPECT_TRUE(lut.CreateGPUResources());
    ASSERT_NE(lut.m_texture1D, nullptr);
    EXPECT_EQ(lut.m_texture3D, nullptr);
    EXPECT_EQ(lut.m_texture1D->m_desc.width, 64u);
    EXPECT_EQ(lut.m_texture1D->m_desc.height, 1u);
    EXPECT_EQ(Read(*lut.m_texture1D), Bytes(lut.m_data.data(), 64 * 16));

    // Only the dimension is set, so there is a kind of table but no entries to upload.
    CubeLUTFile empty;
    empty.m_dimension = 3;
    EXPECT_TRUE(empty.CreateGPUResources());
    EXPECT_EQ(empty.m_texture1D, nullptr);
    EXPECT_EQ(empty.m_texture3D, nullptr);
}

TEST_F(LookupTexturesGLTest, ATableShortOfItsSizeOrBeyondATextureMakesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    CubeLUTFile shortTable;
    FillTable(shortTable, 3, 4);
    // A 4 * 4 * 4 table needs 64 entries. m_count still says 64, so only the length of the data
    // reveals the missing one.
    shortTable.m_data.resize(63);
    EXPECT_TRUE(shortTable.CreateGPUResources());
    EXPECT_EQ(shortTable.m_texture3D, nullptr);

    CubeLUTFile huge;
    huge.m_dimension = 3;
    // One past the limit. No data is allocated, because the size alone is what matters here.
    huge.m_size = CubeLUTFile::kMaxSize3D + 1;
    EXPECT_TRUE(huge.CreateGPUResources());
    EXPECT_EQ(huge.m_texture3D, nullptr);

    CubeLUTFile other;
    FillTable(other, 1, 4);
    // The table itself is complete, but there is no texture kind for dimension 2.
    other.m_dimension = 2;
    EXPECT_TRUE(other.CreateGPUResources());
    EXPECT_EQ(other.m_texture1D, nullptr);
    EXPECT_EQ(other.m_texture3D, nullptr);
}

TEST_F(LookupTexturesGLTest, TheIESProfileTextureHoldsTheTable)
{
    if (NoDevice())
        GTEST_SKIP();
    IESLightFile file;
    file.m_verticalAngles = {0.0, 30.0, 60.0, 90.0};
    file.m_candela = {{800.0, 400.0, 100.0, 0.0}};
    EXPECT_TRUE(file.CreateGPUResources());
    ASSERT_NE(file.m_profileTexture, nullptr);
    EXPECT_EQ(file.m_profileTexture->m_desc.width, IESLightFile::kProfileTexels);
    EXPECT_EQ(file.m_profileTexture->m_desc.height, 1u);
    EXPECT_EQ(file.m_profileTexture->m_desc.format, Platform::Gpu::Format::R32_Float);
    IESLightFile::Profile profile{};
    // The expected bytes come from the same object's ComputeProfile, so this checks the upload and
    // not the curve's values.
    ASSERT_TRUE(file.ComputeProfile(profile));
    EXPECT_EQ(Read(*file.m_profileTexture), Bytes(profile.data(), sizeof(profile)));

    // A profile without values gives its texture up.
    file.m_candela.clear();
    // The texture from the first call is still held at this point, so a second call has to release
    // it.
    EXPECT_TRUE(file.CreateGPUResources());
    EXPECT_EQ(file.m_profileTexture, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
