/*
 * Writes small LUT and IES files to a temporary folder, loads them and compares the texels of the
 * resulting textures with values worked out from the text. Load both parses the file and creates
 * the texture, so a check on a texel covers the whole path from text to GPU. The generators
 * IndexedCube and Profile produce text whose numbers can be traced to a texel index. Each test
 * skips itself when there is no device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Objects/CubeLUTFile.h"
#include "Fwd/Objects/IESLightFile.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// LUT and IES files read into their textures on the software rasteriser's
// device, the texels read back.

namespace Halvenmark::Fwd {
namespace {

using LookupFilesGLTest = D3D11::Test::D3D11GLTest;

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// Bytes beyond the last whole float are dropped.
std::vector<float> Floats(const std::vector<uint8_t>& bytes)
{
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// A 3D table whose entry k = x + N y + N^2 z holds (x, y, z) / 64, so that
// every texel names the entry it came from.
std::string IndexedCube(uint32_t size)
{
    std::string text = "LUT_3D_SIZE " + std::to_string(size) + "\n";
    // The innermost loop runs over x, so x changes fastest in the file. to_string prints six
    // decimals, which is enough for multiples of 1/64 (0.015625) to be written exactly.
    for (uint32_t z = 0; z < size; ++z)
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                text += std::to_string(x / 64.0) + " " + std::to_string(y / 64.0) + " " + std::to_string(z / 64.0) + "\n";
    return text;
}

TEST_F(LookupFilesGLTest, ACube33FileIsAVolumeWhoseTexelXYZIsEntryXPlus33YPlus1089Z)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    auto lut = Core::MakeRefAdopted(new CubeLUTFile());
    ASSERT_TRUE(lut->Load(folder.Write("grid.cube", IndexedCube(33))));
    ASSERT_NE(lut->m_texture3D, nullptr);
    EXPECT_EQ(lut->m_texture1D, nullptr);
    const auto& desc = lut->m_texture3D->m_desc;
    EXPECT_EQ(desc.width, 33u);
    EXPECT_EQ(desc.height, 33u);
    EXPECT_EQ(desc.depth, 33u);
    const std::vector<float> texels =
        Floats(Platform::Gpu::Test::ReadSubresource(m_device, m_context, lut->m_texture3D->m_texture.Get(), 0));
    ASSERT_EQ(texels.size(), 33u * 33u * 33u * 4u);
    // The ends of the three axes expose swapped axes, and a point with three different coordinates
    // exposes mixed strides. For (5, 17, 29) the entry is 5 + 561 + 31581 = 32147. The file gives
    // three numbers per entry; the fourth channel is filled with 1.
    const uint32_t points[][3] = {{0, 0, 0}, {32, 0, 0}, {0, 32, 0}, {0, 0, 32}, {5, 17, 29}, {32, 32, 32}};
    for (const auto& p : points)
    {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << "," << p[2]);
        const size_t texel = (size_t(p[2]) * 33 * 33 + size_t(p[1]) * 33 + p[0]) * 4;
        EXPECT_EQ(texel / 4, p[0] + 33u * p[1] + 1089u * p[2]);
        EXPECT_FLOAT_EQ(texels[texel + 0], float(p[0] / 64.0));
        EXPECT_FLOAT_EQ(texels[texel + 1], float(p[1] / 64.0));
        EXPECT_FLOAT_EQ(texels[texel + 2], float(p[2] / 64.0));
        EXPECT_EQ(texels[texel + 3], 1.0f);
    }
}

TEST_F(LookupFilesGLTest, A1024RowFileIsOneRowAndTablesBeyondATextureAreRefused)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    std::string row = "LUT_1D_SIZE 1024\n";
    // Writes values such as 511e-3, so the parser must accept exponents. The last one, 1.023, also
    // shows that values above 1 are not clamped.
    for (int32_t i = 0; i < 1024; ++i)
        row += std::to_string(i) + "e-3 0.5 1\n";
    auto lut = Core::MakeRefAdopted(new CubeLUTFile());
    ASSERT_TRUE(lut->Load(folder.Write("row.cube", row)));
    ASSERT_NE(lut->m_texture1D, nullptr);
    EXPECT_EQ(lut->m_texture1D->m_desc.width, 1024u);
    EXPECT_EQ(lut->m_texture1D->m_desc.height, 1u);
    const std::vector<float> texels = Floats(Read(*lut->m_texture1D));
    ASSERT_EQ(texels.size(), 1024u * 4u);
    for (uint32_t i : {0u, 1u, 511u, 1023u})
    {
        EXPECT_FLOAT_EQ(texels[i * 4 + 0], float(i) * 1e-3f) << i;
        EXPECT_EQ(texels[i * 4 + 1], 0.5f) << i;
        EXPECT_EQ(texels[i * 4 + 3], 1.0f) << i;
    }

    // One texel beyond the device's limits: refused as the size line is read.
    for (const char* size : {"LUT_1D_SIZE 16385\n", "LUT_3D_SIZE 2049\n"})
    {
        // A refused file makes Load return false and leaves neither a texture nor table data
        // behind.
        SCOPED_TRACE(size);
        TestSupport::ReportCapture reports;
        auto refused = Core::MakeRefAdopted(new CubeLUTFile());
        EXPECT_FALSE(refused->Load(folder.Write("big.cube", size)));
        EXPECT_EQ(refused->m_texture1D, nullptr);
        EXPECT_EQ(refused->m_texture3D, nullptr);
        EXPECT_TRUE(refused->m_data.empty());
    }
}

// A profile of one or more horizontal planes over the vertical angles.
std::string Profile(const std::vector<double>& angles, const std::vector<std::vector<double>>& rows,
                    uint32_t announcedAngles = 0)
{
    // Zero means that the header announces as many vertical angles as are given. Any other number
    // is written as it stands, so the header and the rows can be made to disagree.
    const uint32_t vertical = announcedAngles ? announcedAngles : uint32_t(angles.size());
    std::string text = "IESNA:LM-63-2002\n[TEST] lookup\nTILT=NONE\n1 1000 1 " + std::to_string(vertical) + " " +
                       std::to_string(rows.size()) + " 1 2 0 0 0\n1 1 100\n";
    for (double angle : angles)
        text += std::to_string(angle) + " ";
    text += "\n";
    for (size_t h = 0; h < rows.size(); ++h)
        text += std::to_string(h * 90) + " ";
    text += "\n";
    for (const auto& row : rows)
    {
        for (double value : row)
            text += std::to_string(value) + " ";
        text += "\n";
    }
    return text;
}

// The text without the blanks after its last number, so that the file ends
// inside the row.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text;
}

TEST_F(LookupFilesGLTest, IESFilesBecomeTheirLookupTexture)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Texel
    {
        uint32_t index;
        float value;
    };
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<Texel> texels;
        // Texels [from, to) that all hold the value.
        uint32_t from, to;
        float held;
    };
    // Texel j stands for the angle j * 180 / 1024, and values are divided by the peak. In the
    // first case texel 256 is 45 degrees, halfway from 1000 to 500, so 750 / 1000 = 0.75. Texel
    // 1023 is 511/512 of the way from 500 to 0, which leaves 500 / 512 / 1000 = 0.0009765625. In
    // the second case texel 512 is exactly 90 degrees, so the held range ends at 513 to include
    // it.
    const Case cases[] = {
        {"falls from 1 to 0.5 to near 0", Profile({0, 90, 180}, {{1000, 500, 0}}),
         {{0, 1.0f}, {256, 0.75f}, {512, 0.5f}, {1023, 0.0009765625f}}, 0, 0, 0.0f},
        {"angles from 90 hold the first value", Profile({90, 180}, {{800, 400}}), {{768, 0.75f}}, 0, 513, 1.0f},
        {"angles up to 90 hold the last value", Profile({0, 90}, {{1000, 250}}), {{0, 1.0f}}, 512, 1024, 0.25f},
        {"only the first plane counts", Profile({0, 90, 180}, {{1000, 500, 0}, {0, 0, 1000}}),
         {{0, 1.0f}, {512, 0.5f}}, 0, 0, 0.0f},
        {"all zeros stay zeros", Profile({0, 90, 180}, {{0, 0, 0}}), {}, 0, 1024, 0.0f},
        // The first row ends after two values: its last value stands for
        // the rest.
        {"a short first row", Trimmed(Profile({0, 90, 180}, {{1000, 500}}, 3)), {{0, 1.0f}}, 512, 1024, 0.5f},
    };
    TestSupport::TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto profile = Core::MakeRefAdopted(new IESLightFile());
        ASSERT_TRUE(profile->Load(folder.Write("p.ies", c.text)));
        ASSERT_NE(profile->m_profileTexture, nullptr);
        EXPECT_EQ(profile->m_profileTexture->m_desc.width, IESLightFile::kProfileTexels);
        const std::vector<float> texels = Floats(Read(*profile->m_profileTexture));
        // Has to hold before the loops below index up to texel 1023.
        ASSERT_EQ(texels.size(), IESLightFile::kProfileTexels);
        for (const Texel& t : c.texels)
            EXPECT_NEAR(texels[t.index], t.value, 1e-6f) << t.index;
        for (uint32_t j = c.from; j < c.to; ++j)
            ASSERT_FLOAT_EQ(texels[j], c.held) << j;
    }
    // A tilt table is not read: the profile loads without data or texture.
    auto tilted = Core::MakeRefAdopted(new IESLightFile());
    // Load still returns true here, so its result alone does not tell a caller that a texture
    // exists; the pointer has to be checked.
    ASSERT_TRUE(tilted->Load(folder.Write("t.ies", "IESNA91\nTILT=INCLUDE\n1\n2\n0 90\n1 1\n")));
    EXPECT_EQ(tilted->m_profileTexture, nullptr);
    EXPECT_TRUE(tilted->m_candela.empty());
}

} // namespace
} // namespace Halvenmark::Fwd
