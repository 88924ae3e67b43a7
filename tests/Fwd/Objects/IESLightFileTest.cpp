#include "Fwd/Objects/IESLightFile.h"

#include <gtest/gtest.h>

#include <vector>

// The profile table a light's IES texture holds, computed without a device.

namespace Halvenmark::Fwd {
namespace {

IESLightFile::Profile ProfileOf(const std::vector<double>& angles, const std::vector<std::vector<double>>& candela)
{
    IESLightFile file;
    file.m_verticalAngles = angles;
    file.m_candela = candela;
    IESLightFile::Profile profile{};
    EXPECT_TRUE(file.ComputeProfile(profile));
    return profile;
}

// Texel j samples the angle j / 1024 x 180 degrees.
uint32_t TexelOf(double degrees)
{
    return uint32_t(degrees / 180.0 * 1024.0);
}

TEST(IESLightFileTest, AnglesUpToNinetyGiveTheLastValueBeyond)
{
    const IESLightFile::Profile profile = ProfileOf({0.0, 45.0, 90.0}, {{100.0, 50.0, 25.0}, {7.0, 7.0, 7.0}});
    // Normalised by the peak, 100.
    EXPECT_FLOAT_EQ(profile[0], 1.0f);
    EXPECT_FLOAT_EQ(profile[TexelOf(45.0)], 0.5f);
    // Texel 128 is 22.5 degrees: half way between the first two values.
    EXPECT_FLOAT_EQ(profile[128], 0.75f);
    for (uint32_t j = TexelOf(90.0) + 1; j < IESLightFile::kProfileTexels; ++j)
        ASSERT_FLOAT_EQ(profile[j], 0.25f) << j;
}

TEST(IESLightFileTest, AllZeroCandelaStaysUnnormalised)
{
    const IESLightFile::Profile profile = ProfileOf({0.0, 180.0}, {{0.0, 0.0}});
    for (float value : profile)
        ASSERT_EQ(value, 0.0f);
}

TEST(IESLightFileTest, NoCandelaRowMakesNoProfile)
{
    IESLightFile file;
    IESLightFile::Profile profile{};
    EXPECT_FALSE(file.ComputeProfile(profile));
    file.m_candela.push_back({});
    EXPECT_FALSE(file.ComputeProfile(profile));
    EXPECT_TRUE(file.CreateGPUResources());
    EXPECT_EQ(file.m_profileTexture, nullptr);
}

TEST(IESLightFileTest, ARowShorterThanTheAnglesIsReadOnlyAsFarAsItGoes)
{
    const IESLightFile::Profile profile = ProfileOf({0.0, 10.0, 20.0, 30.0}, {{4.0, 2.0}});
    EXPECT_FLOAT_EQ(profile[0], 1.0f);
    EXPECT_FLOAT_EQ(profile[IESLightFile::kProfileTexels - 1], 0.5f);
}

} // namespace
} // namespace Halvenmark::Fwd
