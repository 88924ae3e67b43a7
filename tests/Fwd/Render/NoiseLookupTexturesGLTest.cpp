/*
 * Checks the noise lookup textures in four ways: contents against the CPU tables, those contents
 * against definitions restated here, sharing between handles, and binding to shaders by semantic.
 * The textures are read back from the GPU as raw bytes, and the fixture's helpers turn both texels
 * and tables into a form that can be compared directly. The first test only shows that upload and
 * table agree; the second shows that the values themselves are right. The binding test runs small
 * compute effects whose output buffer reveals which texture each parameter really held.
 */
#include "Fwd/Render/NoiseLookupTextures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using TestSupport::ReportCapture;

// The texel as R, G, B, A bytes.
struct Bytes
{
    uint8_t r, g, b, a;
    bool operator==(const Bytes& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
// Lets gtest print a mismatch readably; without the casts the bytes would be written as
// characters.
std::ostream& operator<<(std::ostream& out, const Bytes& t)
{
    return out << "(" << int(t.r) << ", " << int(t.g) << ", " << int(t.b) << ", " << int(t.a) << ")";
}

// The hash as the noise shaders compute it, written out once more here.
uint32_t ReferenceHash(uint32_t k)
{
    // All arithmetic is on unsigned 32-bit values and wraps modulo 2^32, which the hash relies on.
    uint32_t h = (k ^ 0xBC602Fu) * 0x9E3779B9u;
    // The two shifts add up to 32, so this is a rotation left by 6, mixed back in with exclusive
    // or.
    h ^= (h << 6) | (h >> 26);
    h *= 0x9E3779B9u;
    return h + ((h >> 12) ^ (h << 5));
}

class NoiseLookupTexturesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    std::vector<uint8_t> Texels(D3D11::Texture* texture) { return Read(*texture); }
    // Only for textures of four bytes a texel with packed rows. In a 256-wide texture, texel (17,
    // 200) starts at byte (200 * 256 + 17) * 4 = 204868.
    Bytes At(const std::vector<uint8_t>& texels, uint32_t width, uint32_t x, uint32_t y)
    {
        const uint8_t* p = &texels[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Subresource 0 is the top mip with all its depth slices, so one read returns the whole
    // volume.
    std::vector<uint8_t> VolumeBytes(D3D11::VolumeTexture* volume)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
    }
    // Copies the values' memory as it is, so T must be trivially copyable, and float tables are
    // compared bit for bit, without a tolerance.
    template <class T>
    static std::vector<uint8_t> AsBytes(const std::vector<T>& values)
    {
        std::vector<uint8_t> bytes(values.size() * sizeof(T));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    }
};

TEST_F(NoiseLookupTexturesGLTest, TexturesHoldTheirTables)
{
    NoiseLookupTextures noise;
    struct Case
    {
        const char* name;
        D3D11::Texture* texture;
        uint32_t width, height;
        std::vector<uint8_t> expected;
    };
    // The pointers are borrowed from the handle above, which outlives the table.
    const Case cases[] = {
        {"PERMTEXTURE", noise.m_permTexture.Get(), 256, 1, AsBytes(NoiseLookupTextures::PermutationTexels())},
        {"PERMTEXTURE2D", noise.m_permTexture2D.Get(), 256, 256, AsBytes(NoiseLookupTextures::Permutation2DTexels())},
        {"PERMGRADTEXTURE", noise.m_permGradTexture.Get(), 256, 1,
         AsBytes(NoiseLookupTextures::PermutationGradientTexels())},
        {"GRADTEXTURE4D", noise.m_gradTexture4D.Get(), 32, 1, AsBytes(NoiseLookupTextures::Gradient4DTexels())},
        {"HASHNOISETEXTURE", noise.m_hashNoiseTexture.Get(), 256, 256, AsBytes(NoiseLookupTextures::HashNoiseTexels())},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.texture);
        EXPECT_EQ(c.texture->m_desc.width, c.width);
        EXPECT_EQ(c.texture->m_desc.height, c.height);
        // A single mip, so subresource 0 is all there is to compare.
        EXPECT_EQ(c.texture->m_desc.mipLevels, 1u);
        EXPECT_EQ(c.texture->m_desc.format, Format::R8G8B8A8_Unorm);
        EXPECT_EQ(Texels(c.texture), c.expected);
    }
    ASSERT_TRUE(noise.m_noise3DTexture);
    EXPECT_EQ(noise.m_noise3DTexture->m_desc.width, 8u);
    EXPECT_EQ(noise.m_noise3DTexture->m_desc.height, 8u);
    EXPECT_EQ(noise.m_noise3DTexture->m_desc.depth, 8u);
    EXPECT_EQ(noise.m_noise3DTexture->m_desc.format, Format::R32G32B32A32_Float);
    EXPECT_EQ(VolumeBytes(noise.m_noise3DTexture.Get()), AsBytes(NoiseLookupTextures::Noise3DTexels()));
}

TEST_F(NoiseLookupTexturesGLTest, TablesMatchTheirDefinitions)
{
    NoiseLookupTextures noise;
    const std::vector<uint8_t> perm = Texels(noise.m_permTexture.Get());
    EXPECT_EQ(At(perm, 256, 0, 0), (Bytes{151, 151, 151, 151}));
    // The permutation: its known start, and every value once.
    const uint8_t start[10] = {151, 160, 137, 91, 90, 15, 131, 13, 201, 95};
    // Counts how often each byte value occurs; 256 texels with every count at exactly 1 prove a
    // permutation, which a sum or a range check would not.
    std::vector<int> seen(256, 0);
    for (uint32_t i = 0; i < 256; ++i)
    {
        if (i < 10)
        {
            EXPECT_EQ(perm[4 * i], start[i]);
        }
        ++seen[perm[4 * i]];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
    // Wraps the index as the lookups do, so entry 256 is entry 0 again. It reads the red channel
    // of the texture, not the CPU table.
    auto p = [&](uint32_t i) { return perm[4 * (i % 256)]; };

    // Gradient of P[0] = 151: 151 mod 16 = 7, (-1, 0, -1).
    const std::vector<uint8_t> grad = Texels(noise.m_permGradTexture.Get());
    // Components -1, 0 and 1 are stored as 0, 127 and 255: zero maps to 127.5 and the fraction is
    // dropped. Alpha is 255 throughout these samples.
    EXPECT_EQ(At(grad, 256, 0, 0), (Bytes{0, 127, 0, 255}));
    // P[1] = 160: 160 mod 16 = 0, (1, 1, 0).
    EXPECT_EQ(At(grad, 256, 1, 0), (Bytes{255, 255, 127, 255}));

    const std::vector<uint8_t> table = Texels(noise.m_permTexture2D.Get());
    // The corners exercise both wraps: at (255, 255) x + 1 returns to entry 0 and the sums run
    // past 255.
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{255u, 255u}, std::pair{17u, 200u}, std::pair{254u, 3u}})
    {
        // The sums are 32-bit, so they are wrapped only inside p. At (0, 0), a = 151 and b = 160,
        // and the texel holds P[151], P[152], P[160] and P[161].
        const uint32_t a = p(x) + y, b = p(x + 1) + y;
        EXPECT_EQ(At(table, 256, x, y), (Bytes{p(a), p(a + 1), p(b), p(b + 1)})) << x << ", " << y;
    }

    const std::vector<uint8_t> grad4 = Texels(noise.m_gradTexture4D.Get());
    // Here alpha carries the fourth component: this texel is (0, -1, -1, -1), and texel 13 below
    // is (-1, 1, 0, 1).
    EXPECT_EQ(At(grad4, 32, 0, 0), (Bytes{127, 0, 0, 0}));
    EXPECT_EQ(At(grad4, 32, 13, 0), (Bytes{0, 255, 127, 255}));
    EXPECT_EQ(At(grad4, 32, 31, 0), (Bytes{127, 255, 255, 127}));

    // The hash texture: rows 0 to 238 have B = A = 0; rows 239 to 255 also
    // carry B, from offset texels already updated; A is never set.
    const std::vector<uint8_t> hash = Texels(noise.m_hashNoiseTexture.Get());
    for (uint32_t y = 0; y < 256; ++y)
    {
        uint32_t blue = 0;
        for (uint32_t x = 0; x < 256; ++x)
        {
            const Bytes t = At(hash, 256, x, y);
            ASSERT_EQ(t.a, 0) << x << ", " << y;
            blue += t.b != 0 ? 1 : 0;
            ASSERT_EQ(t.r, ReferenceHash(x + 256 * y) & 0xFF) << x << ", " << y;
            // Green is the red of the texel 37 columns and 17 rows further on, wrapped at the
            // edges.
            const uint32_t ox = (x + 37) % 256, oy = (y + 17) % 256;
            ASSERT_EQ(t.g, ReferenceHash(ox + 256 * oy) & 0xFF) << x << ", " << y;
            // From row 239 on, y + 17 wraps to a row near the top that already has its green, and
            // that becomes the blue here. Texel (0, 239) looks at (37, 0), so its green is the
            // hash of 37 and its blue the hash of 74 + 256 * 17 = 4426, low bytes only.
            if (y >= 239)
            {
                ASSERT_EQ(t.b, ReferenceHash((ox + 37) % 256 + 256 * ((oy + 17) % 256)) & 0xFF) << x << ", " << y;
            }
        }
        if (y <= 238)
            EXPECT_EQ(blue, 0u) << "row " << y;
        else
            EXPECT_GT(blue, 200u) << "row " << y;
    }

    // The volume: hashes of 4e + 1 .. 4e + 4 scaled into [0, 1).
    const std::vector<uint8_t> volume = VolumeBytes(noise.m_noise3DTexture.Get());
    std::vector<float> values(volume.size() / 4);
    std::memcpy(values.data(), volume.data(), volume.size());
    // Four floats for each of 512 texels, so the last index sampled below, 511, uses hash inputs
    // 2045 to 2048.
    ASSERT_EQ(values.size(), 8u * 8 * 8 * 4);
    for (uint32_t e : {0u, 1u, 100u, 511u})
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(values[4 * e + c], float(ReferenceHash(4 * e + c + 1)) * (1.0f / 4294967296.0f)) << e;
    // Multiplying by 2^-32 alone does not guarantee a result below 1: a hash of 0xFFFFFF80 or more
    // rounds up to 2^32 as a float. The loop shows that none of the stored values does so.
    for (float v : values)
    {
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
    }
}

TEST_F(NoiseLookupTexturesGLTest, HandlesShareOneTextureOfEachKindUntilTheLastGoes)
{
    // Declared outside the block so that the bytes survive the handles and can be compared with
    // the textures made afterwards.
    std::vector<uint8_t> first;
    {
        NoiseLookupTextures a;
        {
            NoiseLookupTextures b;
            EXPECT_EQ(a.m_permTexture.Get(), b.m_permTexture.Get());
            EXPECT_EQ(a.m_hashNoiseTexture.Get(), b.m_hashNoiseTexture.Get());
            EXPECT_EQ(a.m_noise3DTexture.Get(), b.m_noise3DTexture.Get());
            // Exactly one reference for each handle, so whatever lets the handles find a shared
            // texture does not itself keep it alive.
            EXPECT_EQ(a.m_permTexture->GetRefCount(), 2);
            EXPECT_EQ(a.m_noise3DTexture->GetRefCount(), 2);
        }
        // The inner handle has gone and given back its reference; the read that follows shows that
        // the texture still serves the remaining one.
        EXPECT_EQ(a.m_permTexture->GetRefCount(), 1);
        first = Texels(a.m_permTexture2D.Get());
    }
    // Every texture went with the last handle (the fixture checks that no
    // texture is left registered); a new handle makes them again, the same.
    NoiseLookupTextures again;
    ASSERT_TRUE(again.m_permTexture2D);
    EXPECT_EQ(again.m_permTexture2D->GetRefCount(), 1);
    EXPECT_EQ(Texels(again.m_permTexture2D.Get()), first);
    EXPECT_EQ(Texels(again.m_hashNoiseTexture.Get()), AsBytes(NoiseLookupTextures::HashNoiseTexels()));
}

// Reads one texel of each lookup texture, and of a texture the handle does
// not know, into a buffer.
const char* kProbeEffect = R"(
Texture2D Perm : PERMTEXTURE;
Texture2D Perm2D : PERMTEXTURE2D;
Texture2D PermGrad : PERMGRADTEXTURE;
Texture2D Grad4D : GRADTEXTURE4D;
Texture2D HashNoise : HASHNOISETEXTURE;
Texture3D<float4> Noise3D : NOISE3DTEXTURE;
Texture2D Other : OTHERTEXTURE;
RWStructuredBuffer<float4> Out;
[numthreads(1, 1, 1)] void CS()
{
    Out[0] = Perm.Load(int3(1, 0, 0));
    Out[1] = Perm2D.Load(int3(17, 200, 0));
    Out[2] = PermGrad.Load(int3(0, 0, 0));
    Out[3] = Grad4D.Load(int3(13, 0, 0));
    Out[4] = HashNoise.Load(int3(5, 250, 0));
    Out[5] = Noise3D.Load(int4(1, 2, 3, 0));
    Out[6] = Other.Load(int3(0, 0, 0));
}
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Semantics near the six but not theirs: letter case counts.
const char* kUnrelatedEffect = R"(
Texture2D Lower : permtexture;
Texture2D Other : OTHERTEXTURE;
RWStructuredBuffer<float4> Out;
[numthreads(1, 1, 1)] void CS()
{
    Out[0] = Lower.Load(int3(0, 0, 0));
    Out[1] = Other.Load(int3(0, 0, 0));
}
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Fills every parameter with a grey texture, calls Bind, and lets the shader write out what it
// reads. A parameter that Bind set shows noise data; one it left alone still shows grey.
TEST_F(NoiseLookupTexturesGLTest, BindSetsTheSixSemanticsAndNothingElse)
{
    NoiseLookupTextures noise;
    const uint8_t grey[4] = {10, 20, 30, 40};
    Core::Ref<D3D11::Texture> other = Core::MakeRefAdopted(new D3D11::Texture);
    // One texel, with a row pitch of 4 bytes.
    ASSERT_TRUE(other->Create(1, 1, 1, Format::R8G8B8A8_Unorm, false, grey, 4));
    RenderContext ctx;

    struct Run
    {
        const char* effect;
        // Has to equal the number of Out elements the effect writes, since it sizes the buffer.
        uint32_t outputs;
    };
    std::vector<std::vector<float>> results;
    for (const Run& run : {Run{kProbeEffect, 7}, Run{kUnrelatedEffect, 2}})
    {
        Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(shader->CreateFromMemory("noise.fx", run.effect, std::strlen(run.effect), nullptr, nullptr, 0))
            << shader->GetLastError();
        ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("Probe")));
        // Whatever the effect holds beforehand: the grey texture.
        for (const auto& param : shader->GetParams())
            param->Set(other.Get());
        Core::Ref<D3D11::StructuredBuffer> out = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        ASSERT_TRUE(out->Create(run.outputs, 16, false, true, nullptr));
        shader->GetParamByName("Out")->Set(out->m_unorderedAccessView.Get());
        // Starts before Bind, so a report about a semantic the effect lacks would be caught; the
        // second effect has none of the six.
        ReportCapture reports;
        noise.Bind(*shader);
        EXPECT_EQ(reports.Count(), 0u);
        shader->Dispatch(ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        results.push_back(values);
        shader->OnEndFrame();
    }
    // The texel as a shader sees it: an 8-bit normalised channel loads as byte / 255.
    auto unit = [](const std::vector<uint8_t>& texels, uint32_t width, uint32_t x, uint32_t y) {
        const uint8_t* t = &texels[(size_t(y) * width + x) * 4];
        return std::vector<float>{t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
    };
    // In the order of Out[0] to Out[4] in the probe effect, with the same coordinates; a change to
    // one has to be made in the other.
    const std::vector<std::vector<float>> expected = {
        unit(Texels(noise.m_permTexture.Get()), 256, 1, 0),
        unit(Texels(noise.m_permTexture2D.Get()), 256, 17, 200),
        unit(Texels(noise.m_permGradTexture.Get()), 256, 0, 0),
        unit(Texels(noise.m_gradTexture4D.Get()), 32, 13, 0),
        unit(Texels(noise.m_hashNoiseTexture.Get()), 256, 5, 250),
    };
    const std::vector<float> greyUnit = {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f};
    // Seven outputs of four floats.
    ASSERT_EQ(results[0].size(), 28u);
    for (size_t i = 0; i < expected.size(); ++i)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(results[0][4 * i + c], expected[i][c], 1e-6f) << "texture " << i;
    const std::vector<float> volume = NoiseLookupTextures::Noise3DTexels();
    // Texel (1, 2, 3) of the 8 by 8 by 8 volume, x running fastest: 1 + 16 + 192 = 209, so its
    // floats begin at index 836.
    const size_t e = 1 + 8 * 2 + 64 * 3;
    for (size_t c = 0; c < 4; ++c)
    {
        // Output 5 begins at float 20 and output 6 at float 24. The volume holds floats that are
        // loaded without conversion, so equality is exact here, while the grey bytes need a
        // tolerance.
        EXPECT_EQ(results[0][20 + c], volume[4 * e + c]);
        EXPECT_NEAR(results[0][24 + c], greyUnit[c], 1e-6f);
        // The unrelated effect still reads what it held.
        EXPECT_NEAR(results[1][c], greyUnit[c], 1e-6f);
        // The second output is the unknown semantic again, this time in an effect where nothing at
        // all should be bound.
        EXPECT_NEAR(results[1][4 + c], greyUnit[c], 1e-6f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
