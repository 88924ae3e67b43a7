/*
 * Checks mip chain generation on real textures, from the level count to the texels read back. The
 * generator draws the smaller levels into scratch targets borrowed from the device's cache, then
 * hands back a new texture holding the whole chain; a texture can also replace its own contents
 * with such a chain. Generators share one effect, which lives as long as any of them does.
 * Expected texels come from a linear ramp, whose box averages can be worked out by hand.
 */
#include <cstring>
#include <limits>
#include <vector>

#include "D3D11/GenerateMipMaps.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Shader.h"
#include "D3D11TestDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using namespace Platform::Gpu;
using Halvenmark::TestSupport::ReportCapture;

// Passed as the maximum, this sets no limit, so the size alone decides the number of levels.
constexpr uint32_t kAll = std::numeric_limits<uint32_t>::max();

// Supplies a source with predictable texels and a float view of the bytes read back.
class GenerateMipMapsGLTest : public D3D11GLTest
{
protected:
    // A float texture whose texel (x, y) holds x + 10 y in every channel.
    Core::Ref<Texture> Ramp(uint32_t width, uint32_t height)
    {
        // Widened to size_t before multiplying, so the product is not computed in 32 bits.
        std::vector<float> texels(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                    texels[(size_t(y) * width + x) * 4 + c] = float(x + 10 * y);
        Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
        // The row pitch is 16 bytes per texel: four channels of four bytes. EXPECT is used because
        // an ASSERT cannot return from a function that yields a value.
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(), width * 16));
        return texture;
    }
    std::vector<float> ReadFloats(Texture& texture, uint32_t level)
    {
        const std::vector<uint8_t> bytes = Read(texture, level);
        std::vector<float> floats(bytes.size() / 4);
        // Copying the bytes avoids reading them through a float pointer, which the aliasing rules
        // forbid.
        std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
        return floats;
    }
};

TEST_F(GenerateMipMapsGLTest, ChainsStopAtFourTexelsAndAtTheMaximum)
{
    struct Case
    {
        uint32_t width, height, maximum, levels;
    };
    // Levels are added while the longer side is above 4. 1024 halves eight times to reach 4, which
    // makes 9 levels; 1920 has 7 left after eight halvings and needs a ninth, which makes 10. The
    // maximum cuts this count, and a maximum of 0 gives no levels.
    const Case cases[] = {
        {1024, 1024, kAll, 9}, {1920, 1080, kAll, 10}, {1024, 1024, 3, 3}, {4, 4, kAll, 1},
        {5, 5, kAll, 2},       {1024, 8, kAll, 9},     {8, 1024, 2, 2},     {1024, 1024, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GenerateMipMaps::CountLevels(c.width, c.height, c.maximum), c.levels)
            << c.width << " x " << c.height << " max " << c.maximum;

    Core::Ref<GenerateMipMaps> generator = Core::MakeRefAdopted(new GenerateMipMaps);
    // Checked first, so a shader that does not compile shows its own error text and not just a
    // missing chain later.
    ASSERT_NE(generator->GetShader()->GetEffect(), nullptr) << generator->GetShader()->GetLastError();
    struct Made
    {
        uint32_t width, height, maximum, levels, lastWidth, lastHeight;
    };
    const Made made[] = {{1920, 1080, kAll, 10, 3, 2}, {1024, 1024, 3, 3, 256, 256}, {4, 4, kAll, 1, 4, 4}};
    for (const Made& m : made)
    {
        Core::Ref<Texture> source = Core::MakeRefAdopted(new Texture);
        ASSERT_TRUE(source->Create(m.width, m.height, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0));
        Core::Ref<Texture> chain = generator->Generate(source.Get(), m.maximum);
        ASSERT_NE(chain, nullptr) << m.width << " x " << m.height;
        EXPECT_EQ(chain->m_desc.mipLevels, m.levels);
        // The finished chain can only be sampled; the drawing happens in the scratch targets, not
        // in this texture.
        EXPECT_EQ(chain->m_desc.bindFlags, BindFlag::ShaderResource);
        // Views for single levels exist only when there is more than one level; the 4 x 4 source
        // gets none.
        EXPECT_EQ(chain->m_levelShaderViews.size(), m.levels > 1 ? m.levels : 0u);
        EXPECT_EQ(std::max(1u, m.width >> (m.levels - 1)), m.lastWidth);
        EXPECT_EQ(std::max(1u, m.height >> (m.levels - 1)), m.lastHeight);
    }
    // Every scratch texture went back to the cache.
    for (int32_t i = 0; i < m_renderDevice->m_renderTargetCache->m_textures.GetCount(); ++i)
        EXPECT_FALSE(m_renderDevice->m_renderTargetCache->m_textures[i]->IsLocked());
}

TEST_F(GenerateMipMapsGLTest, LevelsAreBoxAveragesOfTheLevelAbove)
{
    Core::Ref<GenerateMipMaps> generator = Core::MakeRefAdopted(new GenerateMipMaps);

    // 5 x 5: level 1 is 2 x 2; its texel (1, 1) averages (2, 2) to (3, 3).
    Core::Ref<Texture> odd = Ramp(5, 5);
    Core::Ref<Texture> oddChain = generator->Generate(odd.Get(), kAll);
    ASSERT_NE(oddChain, nullptr);
    ASSERT_EQ(oddChain->m_desc.mipLevels, 2u);
    EXPECT_EQ(ReadFloats(*oddChain, 0), ReadFloats(*odd, 0)) << "level 0 is the source";
    const std::vector<float> level1 = ReadFloats(*oddChain, 1);
    // 2 x 2 texels with four channels. The checks read the first channel, so texel (x, y) sits at
    // (y * 2 + x) * 4. The fifth row and column of the source contribute to no texel.
    ASSERT_EQ(level1.size(), 16u);
    EXPECT_EQ(level1[0], (0 + 1 + 10 + 11) / 4.0f);
    EXPECT_EQ(level1[(1 * 2 + 1) * 4], (22 + 23 + 32 + 33) / 4.0f);
    EXPECT_EQ(level1[(1 * 2 + 0) * 4], (20 + 21 + 30 + 31) / 4.0f);

    // 16 x 16: level 2 reads level 1 out of the scratch textures, so each of
    // its texels is the mean of a 4 x 4 block.
    Core::Ref<Texture> square = Ramp(16, 16);
    Core::Ref<Texture> chain = generator->Generate(square.Get(), kAll);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->m_desc.mipLevels, 3u);
    const std::vector<float> level2 = ReadFloats(*chain, 2);
    ASSERT_EQ(level2.size(), 4u * 4u * 4u);
    // The mean of four neighbours starting at 4x is 4x + 1.5, and rows weigh ten times as much.
    // Texel (1, 2) is 5.5 + 10 * 9.5 = 100.5.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(level2[(y * 4 + x) * 4], float(4 * x + 1.5f + 10 * (4 * y + 1.5f))) << x << ", " << y;

    // A level one texel high does not read the stale row below it.
    Core::Ref<Texture> wide = Ramp(32, 4);
    Core::Ref<Texture> wideChain = generator->Generate(wide.Get(), kAll);
    ASSERT_NE(wideChain, nullptr);
    // The height reaches 1 at level 2 and stays there while the width goes on halving.
    ASSERT_EQ(wideChain->m_desc.mipLevels, 4u); // 32x4, 16x2, 8x1, 4x1
    const std::vector<float> level3 = ReadFloats(*wideChain, 3);
    ASSERT_EQ(level3.size(), 4u * 4u);
    // Level 2 texel x holds 4x + 1.5 + 10 * 1.5; level 3 averages two of them.
    EXPECT_EQ(level3[0], (1.5f + 5.5f) / 2 + 15.0f);
}

TEST_F(GenerateMipMapsGLTest, RefusedSourcesAndTheSharedEffect)
{
    Core::Ref<GenerateMipMaps> first = Core::MakeRefAdopted(new GenerateMipMaps);
    Core::Ref<GenerateMipMaps> second = Core::MakeRefAdopted(new GenerateMipMaps);
    // Both generators hold the same shader object, with one reference each.
    ASSERT_EQ(first->GetShader(), second->GetShader());
    EXPECT_EQ(first->GetShader()->GetRefCount(), 2);

    struct Case
    {
        uint32_t width, height;
        Format format;
    };
    // Either side below 4 is enough for a refusal, and so is the format alone at a size that would
    // otherwise do.
    const Case refused[] = {
        {3, 1024, Format::R8G8B8A8_Unorm},
        {1024, 3, Format::R8G8B8A8_Unorm},
        {8, 8, Format::B8G8R8A8_Unorm}, // 87: not block-compressed, still refused
        {8, 8, Format::BC1_Unorm},
        {8, 8, Format::BC7_Unorm},
    };
    for (const Case& c : refused)
    {
        Core::Ref<Texture> source = Core::MakeRefAdopted(new Texture);
        // Creating the source has to succeed, so that the refusal below can only come from the
        // generator.
        ASSERT_TRUE(source->Create(c.width, c.height, 1, c.format, false, nullptr, 0));
        EXPECT_EQ(first->Generate(source.Get(), kAll), nullptr) << int(c.format);
        Core::Ref<Texture> destination = Core::MakeRefAdopted(new Texture);
        // A valid destination with two levels: GenerateInto turns down the source, not the target.
        ASSERT_TRUE(destination->Create(8, 8, 2, Format::R8G8B8A8_Unorm, false, nullptr, 0));
        EXPECT_FALSE(first->GenerateInto(destination.Get(), source.Get())) << int(c.format);
    }
    // Both ends of the refused range belong to it: 70 and 99 are refused, 69 and 100 are not.
    EXPECT_TRUE(GenerateMipMaps::IsRefusedFormat(70));
    EXPECT_TRUE(GenerateMipMaps::IsRefusedFormat(99));
    EXPECT_FALSE(GenerateMipMaps::IsRefusedFormat(69));
    EXPECT_FALSE(GenerateMipMaps::IsRefusedFormat(100));

    // The last generator takes the effect with it; the next one makes it again.
    first = nullptr;
    second = nullptr;
    Core::Ref<GenerateMipMaps> third = Core::MakeRefAdopted(new GenerateMipMaps);
    // A count of 1 shows that the sharing holds no reference of its own; with one, the effect
    // would outlive its generators.
    EXPECT_EQ(third->GetShader()->GetRefCount(), 1);
    EXPECT_NE(third->GetShader()->GetTechniqueByName("GenerateMipBoxFilter"), nullptr);
}

TEST_F(GenerateMipMapsGLTest, TextureSwapsInItsChainAndKeepsLevelTargetsOnIt)
{
    // A plain texture gets its chain and views for every level.
    Core::Ref<Texture> plain = Ramp(16, 16);
    // Replaces the texture object inside, so raw pointers to the old m_texture must not be kept
    // across this call.
    plain->GenerateMipMaps(kAll);
    EXPECT_EQ(plain->m_desc.mipLevels, 3u);
    EXPECT_NE(plain->m_textureView, nullptr);
    EXPECT_EQ(plain->m_levelShaderViews.size(), 3u);
    // The mean of the first 4 x 4 block: 1.5 across plus 10 * 1.5 down.
    EXPECT_EQ(ReadFloats(*plain, 2)[0], 1.5f + 15.0f);
    // Once it has levels, nothing more happens.
    Texture2D* kept = plain->m_texture.Get();
    plain->GenerateMipMaps(kAll);
    EXPECT_EQ(plain->m_texture.Get(), kept);

    // A texture with a level target: the targets come back on the new
    // texture, so drawing into them changes what the texture shows.
    Core::Ref<Texture> target = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(target->CreateRenderTarget(16, 16, 1, Format::R8G8B8A8_Unorm));
    ASSERT_EQ(target->m_levelRenderTargetViews.size(), 1u);
    target->GenerateMipMaps(kAll);
    ASSERT_EQ(target->m_desc.mipLevels, 3u);
    // One target existed before; now there is one for each level of the new chain.
    ASSERT_EQ(target->m_levelRenderTargetViews.size(), 3u);
    for (uint32_t level = 0; level < 3; ++level)
    {
        RenderTarget& levelTarget = *target->m_levelRenderTargetViews[level];
        EXPECT_EQ(levelTarget.m_desc.width, 16u >> level);
        Resource* resource = nullptr;
        // GetResource adds a reference to what it returns, so it has to be released below or the
        // texture would leak.
        levelTarget.m_renderTargetView->GetResource(&resource);
        EXPECT_EQ(resource, static_cast<Resource*>(target->m_texture.Get())) << level;
        if (resource)
            resource->Release();
    }
    // Opaque green has the same 32-bit value in ARGB and ABGR order, so the comparison does not
    // depend on channel order. Level 1 is 8 texels wide, hence the 8 in the lookup.
    target->m_levelRenderTargetViews[1]->ClearARGB(0xFF00FF00u);
    EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(Read(*target, 1), 8, 3, 3), 0xFF00FF00u);

    // A texture with an unordered-access view keeps its single level.
    Core::Ref<Texture> writable = Core::MakeRefAdopted(new Texture);
    // The last argument asks for the unordered-access view.
    ASSERT_TRUE(writable->Create(16, 16, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0, Format::Unknown, true));
    ReportCapture reports;
    writable->GenerateMipMaps(kAll);
    EXPECT_TRUE(reports.Contains("GenerateMipMaps: can't generate mips for textures with UAVs."));
    EXPECT_EQ(writable->m_desc.mipLevels, 1u);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
