#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/GeneratorRandom.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGeneratorRandomProbe;
extern const size_t kGeneratorRandomProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd::GeneratorRandomTests {
namespace {

// The keys the probe effect hashes, in its order.
constexpr int32_t kProbeKeys[8] = {0, 1, 2, -1, 2147483647, -123456789, 65536 * 8191, 8257 * 7 + 133791 * -3};

TEST(GeneratorRandomTest, HashGivesTheKnownValues)
{
    EXPECT_EQ(GeneratorRandom::Hash(0), 1376312589);
    EXPECT_EQ(GeneratorRandom::Hash(1), 1316808037);
    EXPECT_EQ(GeneratorRandom::Hash(2), 758455919);
    for (int32_t n : kProbeKeys)
    {
        EXPECT_GE(GeneratorRandom::Hash(n), 0);
        EXPECT_GE(GeneratorRandom::HashUnit(n), 0.0f);
        EXPECT_LE(GeneratorRandom::HashUnit(n), 1.0f);
    }
    // The value noise takes the corner values at the lattice points and
    // stays within them between.
    EXPECT_FLOAT_EQ(GeneratorRandom::ValueNoise(3.0f, 2.0f), GeneratorRandom::SineHash(3.0f + 57.0f * 2.0f));
    for (float x : {-2.7f, 0.25f, 5.5f})
    {
        const float v = GeneratorRandom::ValueNoise(x, 1.5f);
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
}

class GeneratorRandomGLTest : public D3D11::Test::D3D11GLTest
{
};

// The shared shader header and its CPU copy give the same hashes bit for
// bit and the same value noise within the device's sine error.
TEST_F(GeneratorRandomGLTest, ShaderHeaderMatchesTheCpuCopy)
{
    if (NoDevice())
        GTEST_SKIP();
    auto probe = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(probe->Create(EmbeddedEffectBlob::kGeneratorRandomProbe, EmbeddedEffectBlob::kGeneratorRandomProbeSize, 0));
    const std::vector<uint32_t> zeros(24, 0);
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(out->Create(24, 4, false, true, zeros.data()));
    ASSERT_TRUE(probe->SetTechnique(probe->GetTechniqueByName("Probe")));
    probe->GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
    RenderContext ctx;
    probe->Dispatch(ctx, 1, 1, 1);
    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
    ASSERT_EQ(bytes.size(), 24u * 4);
    std::vector<uint32_t> words(24);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    auto asFloat = [](uint32_t w) {
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    };
    for (uint32_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(int32_t(words[i * 3]), GeneratorRandom::Hash(kProbeKeys[i]));
        EXPECT_EQ(asFloat(words[i * 3 + 1]), GeneratorRandom::HashUnit(kProbeKeys[i]));
        EXPECT_NEAR(asFloat(words[i * 3 + 2]),
                    GeneratorRandom::ValueNoise(float(i) * 1.37f - 3.3f, float(i) * -0.61f + 2.2f), 2e-3f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorRandomTests
