#include "Core/Math/FlowNoise.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace Halvenmark::Core {
namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(FlowNoiseTest, SameSeedAndVariationGiveIdenticalRecords)
{
    auto a = std::make_unique<FlowNoise>(17u, 0.5f);
    auto b = std::make_unique<FlowNoise>(17u, 0.5f);
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(FlowNoise)), 0);

    // The gradients start as the hash noise of the same seed.
    auto plain = std::make_unique<HashNoise3>(17u);
    EXPECT_EQ(std::memcmp(&a->m_noise, plain.get(), sizeof(HashNoise3)), 0);

    const float lo = 6.2831855f * 0.75f;
    const float hi = 6.2831855f * 1.25f;
    for (int k = 0; k < FlowNoise::kSize; ++k)
    {
        ASSERT_GE(a->m_spinRates[k], lo);
        ASSERT_LE(a->m_spinRates[k], hi);
        ASSERT_NEAR(a->m_spinAxes[k].Length(), 1.0f, 1e-6f);
    }
}

TEST(FlowNoiseTest, GradientsTurnAboutTheirAxes)
{
    // Without variation every gradient turns once per unit of time.
    auto noise = std::make_unique<FlowNoise>(5u, 0.0f);
    noise->UpdateGradients(0.5f);
    for (int k = 0; k < FlowNoise::kSize; ++k)
    {
        SCOPED_TRACE(k);
        const Vector3& o = noise->m_baseGradients[k];
        const Vector3& a = noise->m_spinAxes[k];
        // Half a turn mirrors the gradient through its axis.
        ExpectNear(noise->GetGradients()[k], a * (2.0f * Vector3Dot(a, o)) - o, 2e-5f);
    }

    noise->UpdateGradients(1.0f);
    for (int k = 0; k < FlowNoise::kSize; ++k)
        ExpectNear(noise->GetGradients()[k], noise->m_baseGradients[k], 2e-5f);

    // A quarter turn about the axis is right-handed: a x o is where o goes.
    noise->UpdateGradients(0.25f);
    const Vector3& o = noise->m_baseGradients[0];
    const Vector3& a = noise->m_spinAxes[0];
    ExpectNear(noise->GetGradients()[0], Vector3Cross(a, o) + a * Vector3Dot(a, o), 2e-5f);
}

TEST(FlowNoiseTest, PlanarGradientsTurnClockwise)
{
    FlowNoise2 noise(8, 0.0f);
    noise.UpdateGradients(0.25f);
    for (int k = 0; k < FlowNoise2::kSize; ++k)
    {
        const Vector2& b = noise.m_baseVectors[k];
        // A quarter turn takes (x, y) to (y, -x).
        ASSERT_NEAR(noise.GetGradients()[k].x, b.y, 2e-5f);
        ASSERT_NEAR(noise.GetGradients()[k].y, -b.x, 2e-5f);
    }
    noise.UpdateGradients(0.0f);
    for (int k = 0; k < FlowNoise2::kSize; ++k)
        ASSERT_EQ(noise.GetGradients()[k], noise.m_baseVectors[k]);
}

} // namespace
} // namespace Halvenmark::Core
