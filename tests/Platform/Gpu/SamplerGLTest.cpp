/*
 * Draws a full quad with a pixel shader that does one texture lookup, then reads a texel back and
 * compares it with the colour the sampler state should give. The fixture prepares target, quad and
 * shader for a test; its helpers build small textures of known colours, bind sampler, view and
 * constants, draw and read. Bound state stays on the context between draws, so the depth
 * comparison test can swap in its own pixel shader once and reuse the same sampling helper. The
 * anisotropy limit rule is checked from plain values, without a device.
 */
#include "Platform/Gpu/PipelineTestSupport.h"

#include "Platform/Gpu/GlDevice.h"
#include "Platform/Gpu/GlPipelineObjects.h"
#include "Platform/Gpu/TestTargetColours.h"

#include <array>

// Sampler states seen through one lookup: every pixel of the target samples
// the same coordinate at the same level, so one texel read back shows the
// filter and addressing that answered.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

// SampleLevel takes the level from uvLod.z rather than from derivatives. Those would be zero here,
// as neighbouring pixels share one coordinate, and a test could not choose between magnification
// and minification.
const char* const kLookup = R"(
cbuffer Lookup : register(b0) { float4 uvLod; };
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);
float4 PS() : SV_Target { return image.SampleLevel(imageSampler, uvLod.xy, uvLod.z); }
)";

// The target the lookups draw into.
constexpr uint32_t kLookupTargetSize = 4;
// Red sits in the lowest byte and alpha in the highest, so 0xFFFF0000 is opaque blue.
const uint32_t kBlueTexel = 0xFFFF0000u, kWhiteTexel = 0xFFFFFFFFu;

class SamplerGLTest : public PipelineGLTest
{
protected:
    void SetUp() override
    {
        PipelineGLTest::SetUp();
        // The steps below dereference m_device, so they must not run when the base has skipped the
        // test or there is no device.
        if (IsSkipped() || NoDevice())
            return;
        m_target = MakeTarget(m_device, kLookupTargetSize, kLookupTargetSize);
        UseSolidColourShaders();
        ASSERT_EQ(m_device->CreatePixelShader(Compile(kLookup, "PS", ShaderStage::Pixel), &m_lookup), kOk);
        // This replaces just the pixel stage and has to follow UseSolidColourShaders; in the other
        // order that call would put its own pixel shader back.
        m_context->PSSetShader(m_lookup.Get());
        BindTarget(m_target, kLookupTargetSize);
        m_quad = MakeVertices(FullQuad());
        SetVertices(m_quad.Get());
    }

    // A texture whose mip levels each hold `texels` rows of `width` texels.
    Core::Ref<ShaderResourceView> MakeTexture(uint32_t width, uint32_t height,
                                              const std::vector<std::vector<uint32_t>>& mips)
    {
        Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.mipLevels = static_cast<uint32_t>(mips.size());
        desc.format = Format::R8G8B8A8_Unorm;
        desc.usage = Usage::Immutable;
        desc.bindFlags = BindFlag::ShaderResource;
        // The entries point into `mips` and copy no texels, so those vectors must stay alive until
        // CreateTexture2D returns.
        std::vector<SubresourceData> data;
        // The row pitch is the level's width times four bytes, with the width halved per level but
        // never below one: a texture 2 wide gives 8 bytes for level 0 and 4 for level 1.
        for (size_t i = 0; i < mips.size(); ++i)
            data.push_back({mips[i].data(), std::max(1u, width >> i) * 4, 0});
        Core::Ref<Texture2D> texture;
        EXPECT_EQ(m_device->CreateTexture2D(desc, data.data(), &texture), kOk);
        Core::Ref<ShaderResourceView> view;
        EXPECT_EQ(m_device->CreateShaderResourceView(texture.Get(), nullptr, &view), kOk);
        return view;
    }

    // Samples `view` at (u, v) on `lod` through `desc` (null: no sampler bound).
    uint32_t Sample(ShaderResourceView* view, const SamplerDesc* desc, float u, float v, float lod)
    {
        // Stays empty when `desc` is null, so the array below holds a null pointer and slot 0 is
        // cleared instead of keeping the previous call's sampler.
        Core::Ref<SamplerState> sampler;
        if (desc)
        {
            EXPECT_EQ(m_device->CreateSamplerState(*desc, &sampler), kOk);
        }
        SamplerState* samplers[] = {sampler.Get()};
        m_context->PSSetSamplers(0, 1, samplers);
        m_context->PSSetShaderResources(0, 1, &view);
        // Four floats fill the float4 at b0 exactly. The third is the level for kLookup and the
        // reference depth for kCompare; neither shader reads the fourth.
        Core::Ref<Buffer> constants = MakeConstants(std::array<float, 4>{u, v, lod, 0});
        Buffer* cb[] = {constants.Get()};
        m_context->PSSetConstantBuffers(0, 1, cb);
        // The quad covers the whole target, so this draw overwrites the previous result and no
        // clear is needed between cases.
        m_context->Draw(6, 0);
        return ReadTexel(m_target.texture.Get(), kLookupTargetSize, 1, 1);
    }

    // Kept as members so that the target, shader and quad bound in SetUp stay referenced for the
    // whole test.
    TestTarget m_target;
    Core::Ref<PixelShader> m_lookup;
    Core::Ref<Buffer> m_quad;
};

TEST_F(SamplerGLTest, AddressModes)
{
    // The texel centres lie at u = 0.125, 0.375, 0.625 and 0.875. Wrap takes 1.125 to 0.125 (red)
    // and -0.125 to 0.875 (white). Mirror folds 1.125 back to 0.875 (white) and 1.875 to 0.125
    // (red). MirrorOnce mirrors about zero and then clamps, so -1.125 becomes 1.125 and ends on
    // the white edge.
    Core::Ref<ShaderResourceView> strip = MakeTexture(4, 1, {{kRedTexel, kGreenTexel, kBlueTexel, kWhiteTexel}});
    // Magenta occurs nowhere in the strip, so a border hit cannot be mistaken for an edge texel.
    // It must match the borderColour set in the loop.
    const uint32_t kBorder = PackRGBA8(1, 0, 1, 1);
    struct Case
    {
        TextureAddressMode mode;
        float u;
        uint32_t expected;
    };
    using A = TextureAddressMode;
    const Case cases[] = {
        {A::Wrap, 1.125f, kRedTexel},    {A::Wrap, -0.125f, kWhiteTexel},     {A::Mirror, 1.125f, kWhiteTexel},
        {A::Mirror, -0.125f, kRedTexel}, {A::Mirror, 1.875f, kRedTexel},      {A::Clamp, 1.125f, kWhiteTexel},
        {A::Clamp, -0.125f, kRedTexel},  {A::Border, 1.125f, kBorder},        {A::Border, -0.125f, kBorder},
        {A::Border, 0.625f, kBlueTexel}, {A::MirrorOnce, -0.125f, kRedTexel}, {A::MirrorOnce, -1.125f, kWhiteTexel},
        {A::MirrorOnce, 1.125f, kWhiteTexel},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<uint32_t>(c.mode) << " u " << c.u);
        SamplerDesc desc;
        // Point filtering returns one unblended texel, which allows the exact comparison below.
        desc.filter = Filter::MinMagMipPoint;
        desc.addressU = c.mode;
        desc.borderColour[0] = 1;
        desc.borderColour[1] = 0;
        desc.borderColour[2] = 1;
        desc.borderColour[3] = 1;
        EXPECT_EQ(Sample(strip.Get(), &desc, c.u, 0.5f, 0), c.expected);
    }
}

TEST_F(SamplerGLTest, FiltersForMagnificationAndMinification)
{
    // At u = 0.25 the position is 0.25 * 4 = 1.0, the edge shared by texels 0 and 1. Linear
    // filtering weights red and green equally; point filtering takes texel floor(1.0) = 1, which
    // is green. The strip has a single level, so asking for level 1 selects the minification
    // filter without changing the image sampled.
    Core::Ref<ShaderResourceView> strip = MakeTexture(4, 1, {{kRedTexel, kGreenTexel, kBlueTexel, kWhiteTexel}});
    const uint32_t halfway = PackRGBA8(0.5f, 0.5f, 0, 1);
    // u = 0.25 lies between the first two texels; a negative level magnifies.
    struct Case
    {
        Filter filter;
        float lod;
        uint32_t expected;
    };
    // The two mixed filters are tried at -1 and at 1 with opposite results, so swapping their
    // minification and magnification parts would fail.
    const Case cases[] = {
        {Filter::MinMagMipPoint, 0, kGreenTexel},
        {Filter::MinMagMipLinear, 0, halfway},
        {Filter::MinPointMagLinearMipPoint, -1, halfway},
        {Filter::MinPointMagLinearMipPoint, 1, kGreenTexel},
        {Filter::MinLinearMagMipPoint, -1, kGreenTexel},
        {Filter::MinLinearMagMipPoint, 1, halfway},
        {Filter::Anisotropic, 0, halfway},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "filter " << static_cast<uint32_t>(c.filter) << " lod " << c.lod);
        SamplerDesc desc;
        desc.filter = c.filter;
        desc.maxAnisotropy = 4;
        const uint32_t got = Sample(strip.Get(), &desc, 0.25f, 0.5f, c.lod);
        // Half of 255 is not a whole number and filter weights have limited precision, hence a
        // tolerance instead of equality.
        EXPECT_TRUE(NearRGBA8(got, c.expected, 2)) << std::hex << got;
    }
}

TEST_F(SamplerGLTest, LevelOfDetailRangeAndMipFilter)
{
    // Level 0 is all red and level 1 is green, so the colour read tells which level answered, and
    // an even mix shows blending between the two.
    Core::Ref<ShaderResourceView> mipped =
        MakeTexture(2, 2, {{kRedTexel, kRedTexel, kRedTexel, kRedTexel}, {kGreenTexel}});
    const uint32_t halfway = PackRGBA8(0.5f, 0.5f, 0, 1);
    struct Case
    {
        const char* name;
        Filter filter;
        float minLod, maxLod, lod;
        uint32_t expected;
    };
    // The requested level is clamped to the range from minLod to maxLod: 0 with a minimum of 1
    // reads level 1, and 1 with a maximum of 0 reads level 0. The point mip filter goes to the
    // nearest level, so 0.4 reads level 0 and stays clear of the tie at 0.5.
    const Case cases[] = {
        {"level 0", Filter::MinMagMipPoint, -kFloat32Max, kFloat32Max, 0, kRedTexel},
        {"level 1", Filter::MinMagMipPoint, -kFloat32Max, kFloat32Max, 1, kGreenTexel},
        {"minimum level 1", Filter::MinMagMipPoint, 1, kFloat32Max, 0, kGreenTexel},
        {"maximum level 0", Filter::MinMagMipPoint, -kFloat32Max, 0, 1, kRedTexel},
        {"linear between levels", Filter::MinMagMipLinear, -kFloat32Max, kFloat32Max, 0.5f, halfway},
        {"point between levels", Filter::MinMagMipPoint, -kFloat32Max, kFloat32Max, 0.4f, kRedTexel},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SamplerDesc desc;
        desc.filter = c.filter;
        desc.minLod = c.minLod;
        desc.maxLod = c.maxLod;
        EXPECT_TRUE(NearRGBA8(Sample(mipped.Get(), &desc, 0.5f, 0.5f, c.lod), c.expected, 2));
    }
}

// An empty slot samples with Direct3D's default state (linear, clamped),
// not with GL's per-texture defaults (repeat, and a mip filter that makes
// a texture without mips sample black).
TEST_F(SamplerGLTest, EmptySlotUsesTheDefaultSampler)
{
    Core::Ref<ShaderResourceView> strip = MakeTexture(4, 1, {{kRedTexel, kGreenTexel, kBlueTexel, kWhiteTexel}});
    EXPECT_TRUE(NearRGBA8(Sample(strip.Get(), nullptr, 0.25f, 0.5f, 0), PackRGBA8(0.5f, 0.5f, 0, 1), 2));
    // Past the edge both texels of the linear blend clamp to the last one, so the result is
    // exactly white. Repeating would take 1.5 to 0.5, between green and blue.
    EXPECT_EQ(Sample(strip.Get(), nullptr, 1.5f, 0.5f, 0), kWhiteTexel);
}

TEST_F(SamplerGLTest, RowZeroSamplesAtVZero)
{
    // The first element is row 0, and v = 0.25 and 0.75 are the centres of the two rows. A
    // vertical flip on upload or lookup would swap the colours.
    Core::Ref<ShaderResourceView> column = MakeTexture(1, 2, {{kRedTexel, kBlueTexel}});
    SamplerDesc desc;
    desc.filter = Filter::MinMagMipPoint;
    EXPECT_EQ(Sample(column.Get(), &desc, 0.5f, 0.25f, 0), kRedTexel);
    EXPECT_EQ(Sample(column.Get(), &desc, 0.5f, 0.75f, 0), kBlueTexel);
}

// Software rasterisers filter trilinearly: their anisotropic filtering made a
// textured face at a grazing angle cost about a second a frame.
TEST(SamplerAnisotropyTest, SoftwareRasterisersGetNoAnisotropyUnlessOverridden)
{
    struct Case
    {
        const char* renderer;
        float driverLimit;
        // Null means that no override is given. The word `override` is special only in certain
        // positions in C++, so it is a legal field name.
        const char* override;
        float expected;
    };
    // A valid override beats the software rule but not the driver: "8" on llvmpipe gives 8, while
    // "16" with a driver limit of 4 gives 4. Text that is no number, or a number below one, leaves
    // the renderer's default, so "lots" gives 1 on llvmpipe and "0.5" leaves 16 on the GPU. The
    // result is at least 1, even for a driver limit of 0.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 16.0f, nullptr, 1.0f},
        {"softpipe", 16.0f, nullptr, 1.0f},
        {"Some GPU/PCIe/SSE2", 16.0f, nullptr, 16.0f},
        {"Some GPU/PCIe/SSE2", 0.0f, nullptr, 1.0f}, // a driver without the extension
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 16.0f, "8", 8.0f},
        {"Some GPU/PCIe/SSE2", 4.0f, "16", 4.0f}, // never past the driver
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 16.0f, "lots", 1.0f},
        {"Some GPU/PCIe/SSE2", 16.0f, "0.5", 16.0f},
        {"Some GPU/PCIe/SSE2", 16.0f, "", 16.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.renderer << ", " << (c.override ? c.override : "no override"));
        EXPECT_EQ(SamplerAnisotropyLimit(c.renderer, c.driverLimit, c.override), c.expected);
    }
}

TEST_F(SamplerGLTest, AnisotropicSamplersKeepWithinTheDevicesLimit)
{
    auto* device = dynamic_cast<GlDevice*>(m_device);
    ASSERT_NE(device, nullptr);
    SamplerDesc desc;
    desc.filter = Filter::Anisotropic;
    desc.maxAnisotropy = 16;
    Core::Ref<SamplerState> state;
    ASSERT_EQ(m_device->CreateSamplerState(desc, &state), kOk);
    GLfloat anisotropy = 0.0f;
    // Asks GL for the value on the sampler object itself, since GetDesc reports the caller's 16
    // whatever the device allows. A device limit of 4, for example, must show up here as 4.
    glGetSamplerParameterfv(static_cast<GlSamplerState*>(state.Get())->GetName(), GL_TEXTURE_MAX_ANISOTROPY,
                            &anisotropy);
    EXPECT_EQ(anisotropy, std::min(16.0f, device->GetCaps().maxSamplerAnisotropy));
    // The description the caller gave is kept as given.
    SamplerDesc back;
    state->GetDesc(&back);
    EXPECT_EQ(back.maxAnisotropy, 16u);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test

namespace Halvenmark::Platform::Gpu::Test {
namespace {

// SampleCmpLevelZero reads level 0, which leaves the z slot free for the reference. Its single
// float result is copied to all four channels by .xxxx.
const char* const kCompare = R"(
cbuffer Lookup : register(b0) { float4 uvRef; };
Texture2D<float> depth : register(t0);
SamplerComparisonState compare : register(s0);
float4 PS() : SV_Target { return depth.SampleCmpLevelZero(compare, uvRef.xy, uvRef.z).xxxx; }
)";

// A depth buffer read through a comparison sampler: the reference is
// compared with the stored depth by the sampler's function.
TEST_F(SamplerGLTest, ComparisonSamplersCompareWithTheReference)
{
    Texture2DDesc desc;
    desc.width = desc.height = 4;
    // Typeless storage lets one texture have both a D32_Float view for writing depth and an
    // R32_Float view for sampling it.
    desc.format = Format::R32_Typeless;
    desc.bindFlags = BindFlag::DepthStencil | BindFlag::ShaderResource;
    Core::Ref<Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &texture), kOk);
    DepthStencilViewDesc dsvDesc;
    dsvDesc.format = Format::D32_Float;
    dsvDesc.viewDimension = DsvDimension::Texture2D;
    Core::Ref<DepthStencilView> dsv;
    ASSERT_EQ(m_device->CreateDepthStencilView(texture.Get(), &dsvDesc, &dsv), kOk);
    ShaderResourceViewDesc srvDesc;
    srvDesc.format = Format::R32_Float;
    srvDesc.viewDimension = SrvDimension::Texture2D;
    Core::Ref<ShaderResourceView> srv;
    ASSERT_EQ(m_device->CreateShaderResourceView(texture.Get(), &srvDesc, &srv), kOk);
    // 0.25 has an exact float value, so the LessEqual case can rely on equality with the same
    // reference.
    m_context->ClearDepthStencilView(dsv.Get(), ClearFlag::Depth, 0.25f, 0);

    Core::Ref<PixelShader> ps;
    ASSERT_EQ(m_device->CreatePixelShader(Compile(kCompare, "PS", ShaderStage::Pixel), &ps), kOk);
    // Replaces the shader that SetUp bound. Sample sets no shader, so this one serves all the
    // cases below.
    m_context->PSSetShader(ps.Get());
    struct Case
    {
        ComparisonFunc func;
        float reference;
        bool passes;
    };
    // The reference is the left operand: Less with 0.5 asks whether 0.5 < 0.25 and fails, while
    // 0.125 passes. Swapped operands would flip these rows and the Greater one.
    const Case cases[] = {
        {ComparisonFunc::Less, 0.5f, false},   {ComparisonFunc::Less, 0.125f, true},
        {ComparisonFunc::Greater, 0.5f, true}, {ComparisonFunc::LessEqual, 0.25f, true},
        {ComparisonFunc::Never, 0.5f, false},  {ComparisonFunc::Always, 0.5f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "func " << static_cast<uint32_t>(c.func) << " ref " << c.reference);
        SamplerDesc sampler;
        sampler.filter = Filter::ComparisonMinMagMipPoint;
        sampler.comparisonFunc = c.func;
        EXPECT_EQ(Sample(srv.Get(), &sampler, 0.5f, 0.5f, c.reference) & 0xFF, c.passes ? 0xFFu : 0u);
    }
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
