#include <array>
#include <cstring>

#include "Platform/Gpu/PipelineTestSupport.h"
#include "Platform/Gpu/TestTargetColours.h"

// Targets and shader views drawn through: clears against the render state,
// multisample resolves of drawn edges, and cube faces, mips and array slices
// sampled where Direct3D puts them.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

const char* const kCubeLookup = R"(
cbuffer Lookup : register(b0) { float4 directionLod; };
TextureCube cube : register(t0);
SamplerState pointSampler : register(s0);
float4 PS() : SV_Target { return cube.SampleLevel(pointSampler, directionLod.xyz, directionLod.w); }
)";

const char* const kArrayLookup = R"(
cbuffer Lookup : register(b0) { float4 uvSliceLod; };
Texture2DArray slices : register(t0);
SamplerState pointSampler : register(s0);
float4 PS() : SV_Target { return slices.SampleLevel(pointSampler, uvSliceLod.xyz, uvSliceLod.w); }
)";

class TargetGLTest : public PipelineGLTest
{
protected:
    void SetUp() override
    {
        PipelineGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_target = MakeTarget(m_device, kSize, kSize);
        UseSolidColourShaders();
        m_quad = MakeVertices(FullQuad());
    }


    // Draws the whole target with a pixel shader that looks `view` up with
    // the four constants, point sampled, and answers texel (1, 1).
    uint32_t Lookup(PixelShader* shader, ShaderResourceView* view, const std::array<float, 4>& constants)
    {
        BindTarget(m_target, kSize);
        if (!m_point)
        {
            SamplerDesc desc;
            desc.filter = Filter::MinMagMipPoint;
            EXPECT_EQ(m_device->CreateSamplerState(desc, &m_point), kOk);
        }
        SamplerState* samplers[] = {m_point.Get()};
        m_context->PSSetSamplers(0, 1, samplers);
        m_context->PSSetShader(shader);
        m_context->PSSetShaderResources(0, 1, &view);
        Core::Ref<Buffer> buffer = MakeConstants(constants);
        Buffer* cb[] = {buffer.Get()};
        m_context->PSSetConstantBuffers(0, 1, cb);
        SetVertices(m_quad.Get());
        m_context->Draw(6, 0);
        return ReadTexel(m_target.texture.Get(), kSize, 1, 1);
    }

    TestTarget m_target;
    Core::Ref<Buffer> m_quad;
    Core::Ref<SamplerState> m_point;
};

// With the scissor on, write masks off and depth writes off, a draw covering
// the top rows lands in the top rows while clears still cover whole views.
TEST_F(TargetGLTest, ClearsIgnoreScissorAndMasks)
{
    Texture2DDesc depthDesc;
    depthDesc.width = kSize;
    depthDesc.height = kSize;
    depthDesc.format = Format::D32_Float;
    depthDesc.bindFlags = BindFlag::DepthStencil;
    Core::Ref<Texture2D> depth;
    ASSERT_EQ(m_device->CreateTexture2D(depthDesc, nullptr, &depth), kOk);
    Core::Ref<DepthStencilView> depthView;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth.Get(), nullptr, &depthView), kOk);
    BindTarget(m_target, kSize, depthView.Get());

    RasterizerDesc rasterizer;
    rasterizer.scissorEnable = true;
    Core::Ref<RasterizerState> scissored;
    ASSERT_EQ(m_device->CreateRasterizerState(rasterizer, &scissored), kOk);
    DepthStencilDesc noWrites;
    noWrites.depthWriteMask = DepthWriteMask::Zero;
    noWrites.depthFunc = ComparisonFunc::Always;
    Core::Ref<DepthStencilState> depthState;
    ASSERT_EQ(m_device->CreateDepthStencilState(noWrites, &depthState), kOk);
    m_context->RSSetState(scissored.Get());
    m_context->OMSetDepthStencilState(depthState.Get(), 0);
    const ScissorRect topRows{0, 0, kSize, 2};
    m_context->RSSetScissorRects(1, &topRows);

    m_context->ClearRenderTargetView(m_target.view.Get(), kRed.data());
    m_context->ClearDepthStencilView(depthView.Get(), ClearFlag::Depth, 0.25f, 0);
    DrawSolid(FullQuad(), kGreen);
    std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, m_target.texture.Get(), 0);
    ASSERT_EQ(pixels.size(), kSize * kSize * 4u);
    for (uint32_t y = 0; y < kSize; ++y)
        EXPECT_EQ(TexelRGBA8(pixels, kSize, 5, y), y < 2 ? kGreenTexel : kRedTexel) << "row " << y;
    std::vector<uint8_t> depths = ReadSubresource(m_device, m_context, depth.Get(), 0);
    ASSERT_EQ(depths.size(), kSize * kSize * 4u);
    float value = 0;
    std::memcpy(&value, &depths[(7 * kSize + 7) * 4], 4);
    EXPECT_EQ(value, 0.25f);

    // Colour writes masked off: the clear still writes every channel.
    BlendDesc masked;
    masked.renderTarget[0].renderTargetWriteMask = 0;
    Core::Ref<BlendState> blend;
    ASSERT_EQ(m_device->CreateBlendState(masked, &blend), kOk);
    m_context->OMSetBlendState(blend.Get(), nullptr, kDefaultSampleMask);
    DrawSolid(FullQuad(), kRed);
    m_context->ClearRenderTargetView(m_target.view.Get(), kGreen.data());
    DrawSolid(FullQuad(), kRed);
    pixels = ReadSubresource(m_device, m_context, m_target.texture.Get(), 0);
    EXPECT_EQ(TexelRGBA8(pixels, kSize, 0, 0), kGreenTexel);
    EXPECT_EQ(TexelRGBA8(pixels, kSize, 7, 7), kGreenTexel);
}

// A read-only depth view tests against depth but never writes it, even
// with a state that writes; the same texture may be read by shaders then.
TEST_F(TargetGLTest, ReadOnlyDepthViewsKeepTheirDepth)
{
    Texture2DDesc depthDesc;
    depthDesc.width = kSize;
    depthDesc.height = kSize;
    depthDesc.format = Format::R24G8_Typeless;
    depthDesc.bindFlags = BindFlag::DepthStencil | BindFlag::ShaderResource;
    Core::Ref<Texture2D> depth;
    ASSERT_EQ(m_device->CreateTexture2D(depthDesc, nullptr, &depth), kOk);
    DepthStencilViewDesc dsvDesc;
    dsvDesc.format = Format::D24_Unorm_S8_Uint;
    dsvDesc.viewDimension = DsvDimension::Texture2D;
    Core::Ref<DepthStencilView> writable, readOnly;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth.Get(), &dsvDesc, &writable), kOk);
    dsvDesc.flags = DsvFlag::ReadOnlyDepth;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth.Get(), &dsvDesc, &readOnly), kOk);
    Core::Ref<DepthStencilState> lessWrites;
    ASSERT_EQ(m_device->CreateDepthStencilState(DepthStencilDesc{}, &lessWrites), kOk);
    m_context->OMSetDepthStencilState(lessWrites.Get(), 0);
    m_context->ClearDepthStencilView(writable.Get(), ClearFlag::Depth, 0.5f, 0);
    m_context->ClearRenderTargetView(m_target.view.Get(), kRed.data());

    const auto depthAt = [&](uint32_t x, uint32_t y) {
        const std::vector<uint8_t> words = ReadSubresource(m_device, m_context, depth.Get(), 0);
        uint32_t word = 0;
        std::memcpy(&word, &words[(y * kSize + x) * 4], 4);
        return double(word & 0xFFFFFF) / 0xFFFFFF;
    };
    BindTarget(m_target, kSize, readOnly.Get());
    DrawSolid(FullQuad(0.25f), kGreen); // passes the test, writes no depth
    EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 3, 3), kGreenTexel);
    EXPECT_NEAR(depthAt(3, 3), 0.5, 1e-6);
    BindTarget(m_target, kSize, writable.Get());
    DrawSolid(FullQuad(0.25f), kGreen);
    EXPECT_NEAR(depthAt(3, 3), 0.25, 1e-6);
}

// A triangle's edge across a 4-sample target resolves to a blend of the
// two colours; whole pixels keep theirs.
TEST_F(TargetGLTest, ResolveOfADrawnEdgeAverages)
{
    TestTarget multisampled = MakeTarget(m_device, kSize, kSize, Format::R8G8B8A8_Unorm, 4);
    ASSERT_TRUE(multisampled.view);
    BindTarget(multisampled, kSize);
    RasterizerDesc desc;
    desc.cullMode = CullMode::None;
    desc.multisampleEnable = true;
    Core::Ref<RasterizerState> state;
    ASSERT_EQ(m_device->CreateRasterizerState(desc, &state), kOk);
    m_context->RSSetState(state.Get());
    m_context->ClearRenderTargetView(multisampled.view.Get(), kRed.data());
    // The lower-left half below the diagonal from the top-left corner.
    DrawSolid({{-1, 1, 0.5f, 1}, {1, -1, 0.5f, 1}, {-1, -1, 0.5f, 1}}, kGreen);
    m_context->ResolveSubresource(m_target.texture.Get(), 0, multisampled.texture.Get(), 0, Format::R8G8B8A8_Unorm);
    const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, m_target.texture.Get(), 0);
    ASSERT_EQ(pixels.size(), kSize * kSize * 4u);
    EXPECT_EQ(TexelRGBA8(pixels, kSize, 0, 7), kGreenTexel);
    EXPECT_EQ(TexelRGBA8(pixels, kSize, 7, 0), kRedTexel);
    // On the diagonal some samples are in and some out: neither colour whole.
    const uint32_t edge = TexelRGBA8(pixels, kSize, 3, 3);
    const uint32_t red = edge & 0xFF, green = (edge >> 8) & 0xFF;
    EXPECT_GT(red, 20u);
    EXPECT_GT(green, 20u);
    EXPECT_NEAR(double(red + green), 255.0, 3.0);

    // A multisampled texture is read by shaders through its own view kind.
    Core::Ref<ShaderResourceView> samples;
    EXPECT_EQ(m_device->CreateShaderResourceView(multisampled.texture.Get(), nullptr, &samples), kOk);
}

// Direction +X reads face 0, -X face 1, +Y face 2, -Y face 3, +Z face 4,
// -Z face 5, and inside a face u runs with the texel columns and v down the
// rows as Direct3D lays them out; a view of one mip reads that mip.
TEST_F(TargetGLTest, CubeFacesMipsAndSlicesSampleWhereDirect3DPutsThem)
{
    constexpr uint32_t kMips = 2;
    Texture2DDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.mipLevels = kMips;
    desc.arraySize = 6;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.usage = Usage::Immutable;
    desc.bindFlags = BindFlag::ShaderResource;
    desc.miscFlags = ResourceMisc::TextureCube;
    // Texel (x, y) of face f at mip m: red = f * 40 + 1, green = x * 100 + 1, blue = y * 100 + 1, alpha = mip.
    std::vector<std::vector<uint32_t>> texels;
    std::vector<SubresourceData> data;
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t mip = 0; mip < kMips; ++mip)
        {
            const uint32_t size = 2 >> mip;
            std::vector<uint32_t> level;
            for (uint32_t y = 0; y < size; ++y)
                for (uint32_t x = 0; x < size; ++x)
                    level.push_back((face * 40 + 1) | (x * 100 + 1) << 8 | (y * 100 + 1) << 16 | (mip * 200 + 50) << 24);
            texels.push_back(level);
        }
    for (auto& level : texels)
        data.push_back({level.data(), level.size() == 4 ? 8u : 4u, 0});
    Core::Ref<Texture2D> cube;
    ASSERT_EQ(m_device->CreateTexture2D(desc, data.data(), &cube), kOk);
    Core::Ref<ShaderResourceView> cubeView;
    ASSERT_EQ(m_device->CreateShaderResourceView(cube.Get(), nullptr, &cubeView), kOk);
    Core::Ref<PixelShader> cubeLookup, arrayLookup;
    ASSERT_EQ(m_device->CreatePixelShader(Compile(kCubeLookup, "PS", ShaderStage::Pixel), &cubeLookup), kOk);
    ASSERT_EQ(m_device->CreatePixelShader(Compile(kArrayLookup, "PS", ShaderStage::Pixel), &arrayLookup), kOk);

    struct Case
    {
        std::array<float, 3> direction;
        uint32_t face, x, y;
    };
    // For each face, a direction towards its upper-left texel (column 0, row 0).
    const Case cases[] = {
        {{1, 0.5f, 0.5f}, 0, 0, 0},   {{-1, 0.5f, -0.5f}, 1, 0, 0}, {{-0.5f, 1, -0.5f}, 2, 0, 0},
        {{-0.5f, -1, 0.5f}, 3, 0, 0}, {{-0.5f, 0.5f, 1}, 4, 0, 0},  {{0.5f, 0.5f, -1}, 5, 0, 0},
        {{0.5f, -0.5f, 1}, 4, 1, 1},  {{1, -0.5f, -0.5f}, 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.direction[0] << ", " << c.direction[1] << ", " << c.direction[2]);
        const uint32_t texel = Lookup(cubeLookup.Get(), cubeView.Get(), {c.direction[0], c.direction[1], c.direction[2], 0});
        EXPECT_EQ(texel, (c.face * 40 + 1) | (c.x * 100 + 1) << 8 | (c.y * 100 + 1) << 16 | 50u << 24);
    }

    // A view of mip 1 alone answers mip 1 at level 0.
    ShaderResourceViewDesc mipDesc;
    mipDesc.format = Format::R8G8B8A8_Unorm;
    mipDesc.viewDimension = SrvDimension::TextureCube;
    mipDesc.textureCube = {1, 1};
    Core::Ref<ShaderResourceView> mipView;
    ASSERT_EQ(m_device->CreateShaderResourceView(cube.Get(), &mipDesc, &mipView), kOk);
    EXPECT_EQ(Lookup(cubeLookup.Get(), mipView.Get(), {0, 0, 1, 0}) >> 24, 250u);

    // The faces as an array of slices 2 to 5: slice 1 of the view is face 3.
    ShaderResourceViewDesc arrayDesc;
    arrayDesc.format = Format::R8G8B8A8_Unorm;
    arrayDesc.viewDimension = SrvDimension::Texture2DArray;
    arrayDesc.texture2DArray = {0, ~0u, 2, 4};
    Core::Ref<ShaderResourceView> arrayView;
    ASSERT_EQ(m_device->CreateShaderResourceView(cube.Get(), &arrayDesc, &arrayView), kOk);
    EXPECT_EQ(Lookup(arrayLookup.Get(), arrayView.Get(), {0.75f, 0.25f, 1, 0}),
              (3 * 40 + 1) | 101u << 8 | 1u << 16 | 50u << 24);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
