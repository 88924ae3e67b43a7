/*
 * Runs TextureBlenderNode on a test device and checks its output byte by byte. The fixture's
 * MakeTexture uploads a small gradient and keeps its bytes, Blend submits the node's render jobs
 * and reads the result back, and ExpectTexels compares that with a formula over the kept bytes.
 * Blend has to run before anything looks at m_blendedTexture, which a child's lightmap and
 * ApplyToResource both depend on. Other tests use made-up pointers as markers, which are compared
 * and must never be dereferenced.
 */
#include "Fwd/Modifiers/TextureBlenderNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Device/RenderDevice.h"
#include "Scenegraph/Graph/ExposedShader.h"
#include "Scenegraph/TestNodes.h"

// The texture blender on the GPU against the blend computed here, its
// choice of sources, the size of what it makes, the lightmap it hands its
// children, and the resource slots the modifiers act on.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Scenegraph::TextureResourceModifierNode;

// Width and height differ, so swapping them would show. A blend of this size reads back as 8 * 4 *
// 4 = 128 bytes.
constexpr uint32_t kWidth = 8, kHeight = 4;

// Records the lightmap the render context holds when it is drawn.
class LightmapProbe : public Scenegraph::BaseNode
{
public:
    // The cast relies on the tests passing this namespace's own RenderContext.
    void Render(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*) override
    {
        m_seen = static_cast<RenderContext&>(ctx).m_lightmapTexture;
        ++m_renders;
    }
    D3D11::Texture* m_seen = nullptr;
    int32_t m_renders = 0;
};

class TextureBlenderNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // A skip in the base SetUp does not stop this override, so it is checked here. The blender
        // then stays null, and TearDown uses that to tell whether there is anything to release.
        if (IsSkipped() || NoDevice())
            return;
        m_blender = std::make_unique<TextureBlenderNode>();
        m_blender->SetEndTime(kLongTime);
        for (auto& source : m_sources)
            source.SetEndTime(kLongTime);
    }
    void TearDown() override
    {
        if (m_blender)
        {
            // The context lets go of its bindings first, then the blender and the textures are
            // released, all while the device still exists.
            m_context->ClearState();
            m_blender.reset();
            m_textures.clear();
        }
        D3D11GLTest::TearDown();
    }

    // A texture whose texel (x, y) holds (base + 8x + 16y, 200 - 10x, 30y, 255).
    D3D11::Texture* MakeTexture(uint32_t width, uint32_t height, uint8_t base)
    {
        std::vector<uint8_t> texels;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels.insert(texels.end(), {uint8_t(base + 8 * x + 16 * y), uint8_t(200 - 10 * x), uint8_t(30 * y),
                                             255});
        // Adopting takes over the reference a new texture starts with instead of adding a second
        // one.
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        D3D11::Texture* texture = m_textures.back().Get();
        // An expectation and not an assertion, because an assertion cannot return from a function
        // that has a result.
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        // Kept in step with m_textures: the n-th texture made has its bytes at m_texels[n], which
        // is how the tests find their inputs.
        m_texels.push_back(texels);
        return texture;
    }

    std::vector<uint8_t> Blend()
    {
        m_blender->SubmitRenderJobs(m_ctx, nullptr);
        // With no blend the result is empty, so ExpectTexels fails on the size and no null texture
        // is read.
        if (!m_blender->m_blendedTexture)
            return {};
        return Read(*m_blender->m_blendedTexture);
    }

    // Every channel of every texel against the expected value, to one step.
    template <typename Expected>
    void ExpectTexels(const std::vector<uint8_t>& got, Expected expected)
    {
        ASSERT_EQ(got.size(), size_t(kWidth) * kHeight * 4);
        // The index counts bytes and not texels, so one formula serves all four channels, alpha
        // included. The bound is just above 1 to allow one step of rounding.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected(i), 1.01) << "byte " << i;
    }

    std::unique_ptr<TextureBlenderNode> m_blender;
    TextureResourceModifierNode m_sources[3];
    RenderContext m_ctx;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
    std::vector<std::vector<uint8_t>> m_texels;
};

TEST_F(TextureBlenderNodeGLTest, OneSourceIsCopiedScaledByBothBrightnesses)
{
    if (NoDevice())
        GTEST_SKIP();
    m_sources[0].m_exposedTexture.m_defaultTexture = MakeTexture(kWidth, kHeight, 40);
    m_sources[0].m_brightness.m_currentValue = 0.5f;
    m_blender->m_brightness.m_currentValue = 1.5f;
    m_blender->m_texturesInput.AddNode(&m_sources[0]);
    const std::vector<uint8_t> got = Blend();
    ASSERT_NE(m_blender->m_blendedTexture, nullptr);
    EXPECT_EQ(m_blender->m_blendedTexture->m_desc.width, kWidth);
    EXPECT_EQ(m_blender->m_blendedTexture->m_desc.height, kHeight);
    const std::vector<uint8_t>& a = m_texels[0];
    // 0.5 * 1.5 = 0.75, so the first red value goes from 40 to 30 and alpha from 255 to about 191.
    ExpectTexels(got, [&](size_t i) { return std::min(255.0, a[i] * 0.75); });
}

TEST_F(TextureBlenderNodeGLTest, TheLaterBlendWeighsTheLaterTexture)
{
    if (NoDevice())
        GTEST_SKIP();
    m_sources[0].m_exposedTexture.m_defaultTexture = MakeTexture(kWidth, kHeight, 10);
    m_sources[1].m_exposedTexture.m_defaultTexture = MakeTexture(kWidth, kHeight, 90);
    m_sources[1].m_blend.m_currentValue = 0.25f;
    // Blending at 0 leaves a source out altogether.
    m_sources[2].m_exposedTexture.m_defaultTexture = MakeTexture(2, 2, 250);
    m_sources[2].m_blend.m_currentValue = 0.0f;
    for (auto& source : m_sources)
        m_blender->m_texturesInput.AddNode(&source);
    // The third source is last in the list, yet its blend of 0 keeps it from becoming texture B.
    const TextureBlenderNode::Sources chosen = m_blender->ChooseSources(0.0f);
    EXPECT_EQ(chosen.textureA, m_sources[0].m_exposedTexture.m_defaultTexture);
    EXPECT_EQ(chosen.textureB, m_sources[1].m_exposedTexture.m_defaultTexture);
    EXPECT_FLOAT_EQ(chosen.blend, 0.25f);
    const std::vector<uint8_t> got = Blend();
    const std::vector<uint8_t>& a = m_texels[0];
    const std::vector<uint8_t>& b = m_texels[1];
    // The first red value is 0.75 * 10 + 0.25 * 90 = 30. The size check inside also shows that the
    // 2 x 2 source did not set the size of the blend.
    ExpectTexels(got, [&](size_t i) { return 0.75 * a[i] + 0.25 * b[i]; });
}

TEST_F(TextureBlenderNodeGLTest, ChildrenSeeTheBlendAsTheirLightmap)
{
    if (NoDevice())
        GTEST_SKIP();
    m_sources[0].m_exposedTexture.m_defaultTexture = MakeTexture(kWidth, kHeight, 0);
    m_blender->m_texturesInput.AddNode(&m_sources[0]);
    // Makes the texture that the first case expects the child to see.
    Blend();
    ASSERT_NE(m_blender->m_blendedTexture, nullptr);
    LightmapProbe probe;
    m_blender->AddChild(&probe);
    // Only compared, never used.
    auto* outer = reinterpret_cast<D3D11::Texture*>(uintptr_t(0x30));
    m_ctx.m_lightmapTexture = outer;
    struct Case
    {
        int32_t type;
        D3D11::Texture* seen;
    };
    // The projected type hides the outer lightmap from the children, while the colour map type
    // leaves it in place. The null case comes after one that sets a texture, so a probe that was
    // not drawn would still hold that texture and fail.
    const Case cases[] = {{TextureBlenderNode::kDiffuseLightmap, m_blender->m_blendedTexture},
                          {TextureBlenderNode::kDiffuseProjectedLightmap, nullptr},
                          {TextureBlenderNode::kColourMap, outer}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        m_blender->m_textureBlenderApplyType = c.type;
        m_blender->RenderChildren(nullptr, m_ctx, nullptr);
        EXPECT_EQ(probe.m_seen, c.seen);
        // The blender's lightmap is for its children only, so the outer one must be back after
        // each call.
        EXPECT_EQ(m_ctx.m_lightmapTexture, outer);
    }
    // The marker must not stay in the context, and the probe is a local that is destroyed before
    // the blender, so both are taken out here.
    m_ctx.m_lightmapTexture = nullptr;
    m_blender->RemoveChild(&probe);
}

TEST_F(TextureBlenderNodeGLTest, ModifiersActOnlyOnSlotsOfTheirKind)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* own = MakeTexture(2, 2, 5);
    D3D11::Texture* slotDefault = MakeTexture(2, 2, 6);
    TextureResourceModifierNode& texture = m_sources[0];
    texture.m_exposedTexture.m_defaultTexture = own;
    Scenegraph::ExposedTexture textureSlot;
    // Default and current start out equal, so a change of the current texture can only come from a
    // modifier.
    textureSlot.m_defaultTexture = textureSlot.m_currentTexture = slotDefault;
    Scenegraph::ExposedShader shaderSlot;
    auto* defaultShader = reinterpret_cast<Fwd::Shader*>(uintptr_t(0x10));
    auto* replacement = reinterpret_cast<Fwd::Shader*>(uintptr_t(0x20));
    shaderSlot.SetDefault(defaultShader);
    shaderSlot.ResetToDefault(0.0f);

    // A texture modifier on a shader slot must leave the slot as it is; the same modifier on a
    // texture slot replaces the current texture.
    texture.ApplyToResource(&shaderSlot, m_ctx);
    EXPECT_EQ(shaderSlot.m_currentShader, defaultShader);
    texture.ApplyToResource(&textureSlot, m_ctx);
    EXPECT_EQ(textureSlot.m_currentTexture, own);

    Scenegraph::ShaderResourceModifierNode shader;
    shader.m_shader = replacement;
    // Undoes the texture modifier's change, so the next check compares against the default again.
    textureSlot.ResetToDefault(0.0f);
    shader.ApplyToResource(&textureSlot, m_ctx);
    EXPECT_EQ(textureSlot.m_currentTexture, slotDefault);
    shader.ApplyToResource(&shaderSlot, m_ctx);
    EXPECT_EQ(shaderSlot.m_currentShader, replacement);

    // The blender hands on its blend, and nothing before it has one.
    m_blender->ApplyToResource(&textureSlot, m_ctx);
    EXPECT_EQ(textureSlot.m_currentTexture, slotDefault);
    m_blender->m_texturesInput.AddNode(&texture);
    Blend();
    m_blender->ApplyToResource(&textureSlot, m_ctx);
    EXPECT_EQ(textureSlot.m_currentTexture, m_blender->m_blendedTexture);
    // Two null pointers would also pass the comparison above.
    EXPECT_NE(textureSlot.m_currentTexture, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
