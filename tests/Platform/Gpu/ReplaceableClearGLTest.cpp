#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Gpu/GlDeviceContext.h"
#include "Platform/Gpu/PipelineTestSupport.h"
#include "Platform/Gpu/TestTargetColours.h"

// Replaceable clears: kept until something could see the texels, then
// carried out; replaced, never carried out, by a later clear of the whole
// resource that writes as much.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

const std::array<float, 4> kBlue{0, 0, 1, 1};
const uint32_t kBlueTexel = PackRGBA8(0, 0, 1, 1);

const char* const kTexelLookup = R"(
Texture2D source : register(t0);
float4 PS(float4 position : SV_Position) : SV_Target { return source.Load(int3(position.xy, 0)); }
)";

class ReplaceableClearGLTest : public PipelineGLTest
{
protected:
    void SetUp() override
    {
        PipelineGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_gl = static_cast<GlDeviceContext*>(m_context);
        m_target = MakeTexturedTarget();
        m_other = MakeTexturedTarget();
        UseSolidColourShaders();
    }

    // A kSize x kSize RGBA8 target that shaders can also read.
    TestTarget MakeTexturedTarget()
    {
        Texture2DDesc desc;
        desc.width = desc.height = kSize;
        desc.format = Format::R8G8B8A8_Unorm;
        desc.bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource;
        TestTarget target;
        EXPECT_EQ(m_device->CreateTexture2D(desc, nullptr, &target.texture), kOk);
        EXPECT_EQ(m_device->CreateRenderTargetView(target.texture.Get(), nullptr, &target.view), kOk);
        return target;
    }

    Core::Ref<ShaderResourceView> ViewOf(Texture2D* texture)
    {
        Core::Ref<ShaderResourceView> view;
        EXPECT_EQ(m_device->CreateShaderResourceView(texture, nullptr, &view), kOk);
        return view;
    }

    // A D24S8 depth-stencil texture and its view.
    Core::Ref<DepthStencilView> MakeDepth(Core::Ref<Texture2D>& texture)
    {
        Texture2DDesc desc;
        desc.width = desc.height = kSize;
        desc.format = Format::D24_Unorm_S8_Uint;
        desc.bindFlags = BindFlag::DepthStencil;
        EXPECT_EQ(m_device->CreateTexture2D(desc, nullptr, &texture), kOk);
        Core::Ref<DepthStencilView> view;
        EXPECT_EQ(m_device->CreateDepthStencilView(texture.Get(), nullptr, &view), kOk);
        return view;
    }

    double DepthAt(Texture2D* depth, uint32_t x, uint32_t y)
    {
        const std::vector<uint8_t> words = ReadSubresource(m_device, m_context, depth, 0);
        uint32_t word = 0;
        std::memcpy(&word, &words[(y * kSize + x) * 4], 4);
        return double(word & 0xFFFFFF) / 0xFFFFFF;
    }

    // Draws with the solid-colour shaders, whatever a test bound before.
    void DrawShaded(const std::vector<ClipVertex>& vertices, const std::array<float, 4>& colour)
    {
        UseSolidColourShaders();
        DrawSolid(vertices, colour);
    }

    GlDeviceContext* m_gl = nullptr;
    TestTarget m_target, m_other;
};

// The left half of the target, at depth z.
std::vector<ClipVertex> LeftHalf(float z = 0.5f)
{
    return {{-1, -1, z, 1}, {-1, 1, z, 1}, {0, 1, z, 1}, {-1, -1, z, 1}, {0, 1, z, 1}, {0, -1, z, 1}};
}

// Nothing that could see the texels comes between: a draw into another
// target while a view of the kept one sits at a slot the draw's shader does
// not read, binding it as a target without drawing. The next whole clear
// replaces the kept one; a clear that writes less carries it out first.
TEST_F(ReplaceableClearGLTest, AWholeClearReplacesAKeptClearThatNothingSaw)
{
    const Core::Ref<ShaderResourceView> targetView = ViewOf(m_target.texture.Get());
    ShaderResourceView* unread[] = {targetView.Get()};
    m_context->PSSetShaderResources(0, 1, unread);
    m_gl->ClearRenderTargetViewReplaceable(m_target.view.Get(), kRed.data());
    EXPECT_EQ(m_gl->GetPendingClearCount(), 1u);
    BindTarget(m_other, kSize);
    DrawShaded(FullQuad(), kGreen);
    BindTarget(m_target, kSize);
    EXPECT_EQ(m_gl->GetPendingClearCount(), 1u);
    m_context->ClearRenderTargetView(m_target.view.Get(), kBlue.data());
    EXPECT_EQ(m_gl->GetPendingClearCount(), 0u);
    EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 4, 4), kBlueTexel);
    EXPECT_EQ(ReadTexel(m_other.texture.Get(), kSize, 4, 4), kGreenTexel);
    m_context->ClearState();

    // Depth and stencil kept, then a clear of depth alone: the kept clear
    // is carried out before it (its stencil stays); a second kept clear is
    // replaced by one of both parts.
    Core::Ref<Texture2D> depth;
    const Core::Ref<DepthStencilView> depthView = MakeDepth(depth);
    m_gl->ClearDepthStencilViewReplaceable(depthView.Get(), ClearFlag::Depth | ClearFlag::Stencil, 0.25f, 7);
    m_context->ClearDepthStencilView(depthView.Get(), ClearFlag::Depth, 0.75f, 0);
    EXPECT_EQ(m_gl->GetPendingClearCount(), 0u);
    const std::vector<uint8_t> words = ReadSubresource(m_device, m_context, depth.Get(), 0);
    EXPECT_EQ(words[3], 7u) << "the kept clear's stencil";
    m_gl->ClearDepthStencilViewReplaceable(depthView.Get(), ClearFlag::Depth | ClearFlag::Stencil, 0.25f, 0);
    EXPECT_EQ(m_gl->GetPendingClearCount(), 1u);
    m_context->ClearDepthStencilView(depthView.Get(), ClearFlag::Depth | ClearFlag::Stencil, 0.5f, 0);
    EXPECT_EQ(m_gl->GetPendingClearCount(), 0u);
    EXPECT_NEAR(DepthAt(depth.Get(), 2, 2), 0.5, 1e-6);

    // A view of one level of a texture of two is cleared at once.
    Texture2DDesc desc;
    desc.width = desc.height = kSize;
    desc.mipLevels = 2;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.bindFlags = BindFlag::RenderTarget;
    Core::Ref<Texture2D> mipped;
    ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &mipped), kOk);
    Core::Ref<RenderTargetView> level0;
    ASSERT_EQ(m_device->CreateRenderTargetView(mipped.Get(), nullptr, &level0), kOk);
    m_gl->ClearRenderTargetViewReplaceable(level0.Get(), kRed.data());
    EXPECT_EQ(m_gl->GetPendingClearCount(), 0u);
    EXPECT_EQ(ReadTexel(mipped.Get(), kSize, 1, 1), kRedTexel);
}

// Each command that could see the texels finds the kept clear carried out.
TEST_F(ReplaceableClearGLTest, AKeptClearIsCarriedOutBeforeAnythingSeesTheTexels)
{
    Core::Ref<PixelShader> lookup;
    ASSERT_EQ(m_device->CreatePixelShader(Compile(kTexelLookup, "PS", ShaderStage::Pixel), &lookup), kOk);
    const Core::Ref<ShaderResourceView> targetView = ViewOf(m_target.texture.Get());
    Core::Ref<Texture2D> depth;
    const Core::Ref<DepthStencilView> depthView = MakeDepth(depth);
    Core::Ref<DepthStencilState> lessWrites;
    ASSERT_EQ(m_device->CreateDepthStencilState(DepthStencilDesc{}, &lessWrites), kOk);

    struct Case
    {
        const char* name;
        // Uses the target after its kept red clear; answers the texel that
        // shows what it saw.
        std::function<uint32_t()> use;
        uint32_t expected;
    };
    const Case cases[] = {
        {"a draw over part of it",
         [&] {
             BindTarget(m_target, kSize);
             DrawShaded(LeftHalf(), kBlue);
             EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 1, 1), kBlueTexel);
             return ReadTexel(m_target.texture.Get(), kSize, 6, 1);
         },
         kRedTexel},
        {"a draw that samples it",
         [&] {
             BindTarget(m_other, kSize);
             UseSolidColourShaders();
             m_context->PSSetShader(lookup.Get());
             ShaderResourceView* views[] = {targetView.Get()};
             m_context->PSSetShaderResources(0, 1, views);
             Core::Ref<Buffer> quad = MakeVertices(FullQuad());
             SetVertices(quad.Get());
             m_context->Draw(6, 0);
             return ReadTexel(m_other.texture.Get(), kSize, 5, 5);
         },
         kRedTexel},
        {"a copy of it",
         [&] {
             m_context->CopyResource(m_other.texture.Get(), m_target.texture.Get());
             return ReadTexel(m_other.texture.Get(), kSize, 3, 3);
         },
         kRedTexel},
        {"an upload into part of it",
         [&] {
             const uint32_t blue = kBlueTexel;
             const Box one{0, 0, 0, 1, 1, 1};
             m_context->UpdateSubresource(m_target.texture.Get(), 0, &one, &blue, 4, 4);
             EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 0, 0), kBlueTexel);
             return ReadTexel(m_target.texture.Get(), kSize, 4, 4);
         },
         kRedTexel},
        {"a draw tested against its kept depth",
         [&] {
             // Depth 1 before; the kept clear to 0.25 makes a draw at 0.5 fail.
             m_context->ClearDepthStencilView(depthView.Get(), ClearFlag::Depth | ClearFlag::Stencil, 1.0f, 0);
             m_gl->ClearDepthStencilViewReplaceable(depthView.Get(), ClearFlag::Depth | ClearFlag::Stencil, 0.25f,
                                                    0);
             BindTarget(m_target, kSize, depthView.Get());
             m_context->OMSetDepthStencilState(lessWrites.Get(), 0);
             DrawShaded(FullQuad(0.5f), kBlue);
             EXPECT_NEAR(DepthAt(depth.Get(), 4, 4), 0.25, 1e-6);
             return ReadTexel(m_target.texture.Get(), kSize, 4, 4);
         },
         kRedTexel},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_context->ClearState();
        m_context->ClearRenderTargetView(m_target.view.Get(), kGreen.data());
        m_context->ClearRenderTargetView(m_other.view.Get(), kGreen.data());
        m_gl->ClearRenderTargetViewReplaceable(m_target.view.Get(), kRed.data());
        ASSERT_EQ(m_gl->GetPendingClearCount(), 1u);
        EXPECT_EQ(c.use(), c.expected);
        EXPECT_EQ(m_gl->GetPendingClearCount(), 0u);
    }
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
