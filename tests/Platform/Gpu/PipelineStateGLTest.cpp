/*
 * Runs small draws under one pipeline state setting at a time and compares the texels read back
 * with values worked out from Direct3D's rules. SetUp makes a colour target and binds the
 * solid-colour shaders, so a test body mostly binds the target, creates a state object, clears,
 * draws and reads back. State stays bound in the context between draws, so the loops over a case
 * table set the state they vary again in every round. The clear comes before the draw because the
 * expected texel often depends on what the draw left untouched.
 */
#include "Platform/Gpu/PipelineTestSupport.h"
#include "Platform/Gpu/TestTargetColours.h"

#include <array>

// Each state object's effect on the pixels that show it, with Direct3D's
// conventions: clip-space y up is the top row, clockwise triangles are front
// faces by default, scissor rectangles count rows from the top.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

// SetUp doesn't bind m_target, so a test has to do that itself before it draws.
class PipelineStateGLTest : public PipelineGLTest
{
protected:
    void SetUp() override
    {
        PipelineGLTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so this one
        // has to stop by itself before it uses m_device.
        if (IsSkipped() || NoDevice())
            return;
        m_target = MakeTarget(m_device, kSize, kSize);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use m_target.view without checking it.
        ASSERT_TRUE(m_target.view);
        UseSolidColourShaders();
    }

    // The tests count on Direct3D's rule that a clear fills the whole view whatever scissor
    // rectangle, blend state or write mask is bound. Several loops clear while such state is still
    // set.
    void Clear(const std::array<float, 4>& colour) { m_context->ClearRenderTargetView(m_target.view.Get(), colour.data()); }


    std::vector<uint8_t> Pixels() { return ReadSubresource(m_device, m_context, m_target.texture.Get(), 0); }

    // The three creators use EXPECT because ASSERT needs a function that returns void. After a
    // failure they hand back whatever the call left in the reference, and the test carries on but
    // already counts as failed.
    Core::Ref<BlendState> Blend(const BlendDesc& desc)
    {
        Core::Ref<BlendState> state;
        EXPECT_EQ(m_device->CreateBlendState(desc, &state), kOk);
        return state;
    }
    Core::Ref<RasterizerState> Rasterizer(const RasterizerDesc& desc)
    {
        Core::Ref<RasterizerState> state;
        EXPECT_EQ(m_device->CreateRasterizerState(desc, &state), kOk);
        return state;
    }
    Core::Ref<DepthStencilState> DepthStencil(const DepthStencilDesc& desc)
    {
        Core::Ref<DepthStencilState> state;
        EXPECT_EQ(m_device->CreateDepthStencilState(desc, &state), kOk);
        return state;
    }

    // In CoverageFromAlphaAndSampleMask this is only the destination of the resolve and is never
    // drawn to.
    TestTarget m_target;
};

// Alpha is 0 as well, so a target filled with this colour reads back as exactly kBlackTexel.
const std::array<float, 4> kBlack{0, 0, 0, 0};
const uint32_t kBlackTexel = 0;

TEST_F(PipelineStateGLTest, BlendModes)
{
    // Green is the one channel where src is larger than dst, so both directions of subtraction,
    // and min against max, show up within a single texel.
    const std::array<float, 4> dst{0.5f, 0.25f, 1.0f, 0.75f}, src{0.25f, 0.5f, 0.5f, 0.5f};
    // Each kind of weight occurs once in the colour channels: 0.5 mixes red, 0 keeps the
    // destination's green and 1 takes the source's blue.
    const float factor[4] = {0.5f, 0.0f, 1.0f, 1.0f};
    struct Case
    {
        const char* name;
        // Initialised in the order enable, source factor, destination factor and operation for
        // colour, the same three for alpha, then the write mask.
        RenderTargetBlendDesc target;
        std::array<float, 4> expected;
    };
    using B = Gpu::Blend;
    // In "alpha", red is 0.25 * 0.5 + 0.5 * 0.5 = 0.375, while the alpha factors One and Zero keep
    // the source's 0.5. "subtract" is source minus destination, so red is 0.25 - 0.5, clamped to
    // 0. Min and max ignore their factors, which is why max can pass Zero and still expect the
    // larger value. The saturated source alpha is min(0.5, 1 - 0.75) = 0.25, giving red 0.25 *
    // 0.25 = 0.0625. The last row has blending off, yet the mask still keeps the destination's
    // green and blue.
    const Case cases[] = {
        {"off", {}, src},
        {"alpha", {true, B::SrcAlpha, B::InvSrcAlpha, BlendOp::Add, B::One, B::Zero, BlendOp::Add, ColourWrite::All},
         {0.375f, 0.375f, 0.75f, 0.5f}},
        {"additive saturates", {true, B::One, B::One, BlendOp::Add, B::One, B::One, BlendOp::Add, ColourWrite::All},
         {0.75f, 0.75f, 1.0f, 1.0f}},
        {"subtract", {true, B::One, B::One, BlendOp::Subtract, B::One, B::Zero, BlendOp::Add, ColourWrite::All},
         {0.0f, 0.25f, 0.0f, 0.5f}},
        {"reverse subtract", {true, B::One, B::One, BlendOp::RevSubtract, B::One, B::Zero, BlendOp::Add, ColourWrite::All},
         {0.25f, 0.0f, 0.5f, 0.5f}},
        {"min", {true, B::One, B::One, BlendOp::Min, B::One, B::One, BlendOp::Min, ColourWrite::All},
         {0.25f, 0.25f, 0.5f, 0.5f}},
        {"max", {true, B::Zero, B::Zero, BlendOp::Max, B::Zero, B::Zero, BlendOp::Max, ColourWrite::All},
         {0.5f, 0.5f, 1.0f, 0.75f}},
        {"blend factor", {true, B::BlendFactor, B::InvBlendFactor, BlendOp::Add, B::BlendFactor, B::InvBlendFactor,
                          BlendOp::Add, ColourWrite::All},
         {0.375f, 0.25f, 0.5f, 0.5f}},
        {"modulate", {true, B::DestColour, B::Zero, BlendOp::Add, B::DestAlpha, B::Zero, BlendOp::Add, ColourWrite::All},
         {0.125f, 0.125f, 0.5f, 0.375f}},
        {"separate alpha", {true, B::One, B::Zero, BlendOp::Add, B::Zero, B::One, BlendOp::Add, ColourWrite::All},
         {0.25f, 0.5f, 0.5f, 0.75f}},
        {"saturated source alpha", {true, B::SrcAlphaSat, B::Zero, BlendOp::Add, B::One, B::Zero, BlendOp::Add,
                                    ColourWrite::All},
         {0.0625f, 0.125f, 0.125f, 0.5f}},
        {"write mask red and alpha", {false, B::One, B::Zero, BlendOp::Add, B::One, B::Zero, BlendOp::Add,
                                      ColourWrite::Red | ColourWrite::Alpha},
         {0.25f, 0.25f, 1.0f, 0.5f}},
    };
    BindTarget(m_target, kSize);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BlendDesc desc;
        desc.renderTarget[0] = c.target;
        Core::Ref<BlendState> state = Blend(desc);
        // Blending reads the target, so each round starts again from dst and not from the previous
        // result.
        Clear(dst);
        m_context->OMSetBlendState(state.Get(), factor, kDefaultSampleMask);
        DrawSolid(FullQuad(), src);
        const uint32_t expected = PackRGBA8(c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
        const uint32_t got = ReadTexel(m_target.texture.Get(), kSize, 3, 3);
        // The destination is rounded to 8 bits before it is blended and the result is rounded
        // again, so this allows 3 steps per channel instead of the default 2.
        EXPECT_TRUE(NearRGBA8(got, expected, 3)) << std::hex << got << " expected " << expected;
    }
}

TEST_F(PipelineStateGLTest, IndependentBlendPerTarget)
{
    // The colour has to stay in b0 because DrawSolid fills that register whichever pixel shader is
    // bound. Both outputs get the same value, so a difference between the targets comes from the
    // blend state.
    const char* const kTwoTargets = R"(
cbuffer Colour : register(b0) { float4 colour; };
struct Out { float4 a : SV_Target0; float4 b : SV_Target1; };
Out PS() { Out o; o.a = colour; o.b = colour; return o; }
)";
    Core::Ref<PixelShader> ps;
    ASSERT_EQ(m_device->CreatePixelShader(Compile(kTwoTargets, "PS", ShaderStage::Pixel), &ps), kOk);
    TestTarget second = MakeTarget(m_device, kSize, kSize);
    const std::array<float, 4> background{0.5f, 0.5f, 0.5f, 1.0f};
    m_context->ClearRenderTargetView(second.view.Get(), background.data());
    Clear(background);
    RenderTargetView* views[] = {m_target.view.Get(), second.view.Get()};
    // BindTarget binds a single view, so the two targets and their viewport are set by hand here.
    m_context->OMSetRenderTargets(2, views, nullptr);
    const Viewport viewport{0, 0, kSize, kSize, 0, 1};
    m_context->RSSetViewports(1, &viewport);

    BlendDesc desc;
    // Without this flag Direct3D applies renderTarget[0] to all targets, and the second one would
    // be blended additively like the first.
    desc.independentBlendEnable = true;
    desc.renderTarget[0] = {true, Gpu::Blend::One, Gpu::Blend::One, BlendOp::Add, Gpu::Blend::One, Gpu::Blend::Zero,
                            BlendOp::Add, ColourWrite::All};
    // Target 0 adds 0.25 to 0.5 and ends at 0.75. Target 1 doesn't blend and writes green only, so
    // it ends as 0.5, 0.25, 0.5 with the background's alpha of 1.
    desc.renderTarget[1].renderTargetWriteMask = ColourWrite::Green;
    Core::Ref<BlendState> state = Blend(desc);
    m_context->OMSetBlendState(state.Get(), nullptr, kDefaultSampleMask);
    // Only the pixel shader is replaced; the vertex shader and input layout from SetUp stay bound.
    m_context->PSSetShader(ps.Get());
    DrawSolid(FullQuad(), {0.25f, 0.25f, 0.25f, 1.0f});

    EXPECT_TRUE(NearRGBA8(ReadTexel(m_target.texture.Get(), kSize, 4, 4), PackRGBA8(0.75f, 0.75f, 0.75f, 1.0f)));
    EXPECT_TRUE(NearRGBA8(ReadTexel(second.texture.Get(), kSize, 4, 4), PackRGBA8(0.5f, 0.25f, 0.5f, 1.0f)));
}

// Alpha to coverage and the sample mask choose which of a pixel's samples
// take the colour; the resolve shows the share that did.
TEST_F(PipelineStateGLTest, CoverageFromAlphaAndSampleMask)
{
    TestTarget msaa = MakeTarget(m_device, kSize, kSize, Format::R8G8B8A8_Unorm, 4);
    ASSERT_TRUE(msaa.view);
    struct Case
    {
        const char* name;
        bool alphaToCoverage;
        float alpha;
        uint32_t sampleMask;
        uint32_t low, high; // bounds of the resolved red channel
    };
    // The resolve averages four samples, so red ends as 255 times the covered share. Which samples
    // an alpha of 0.5 selects is up to the implementation: 40 to 215 accepts one to three of the
    // four (about 64 to 191) but neither none nor all. Mask 0x5 selects samples 0 and 2, and 255 *
    // 2 / 4 = 127.5 may round either way.
    const Case cases[] = {
        {"all samples", false, 0.5f, kDefaultSampleMask, 255, 255},
        {"half the samples by alpha", true, 0.5f, kDefaultSampleMask, 40, 215},
        {"no samples by alpha", true, 0.0f, kDefaultSampleMask, 0, 0},
        {"two samples by mask", false, 1.0f, 0x5, 127, 128},
        {"no samples by mask", false, 1.0f, 0x0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_context->ClearRenderTargetView(msaa.view.Get(), kBlack.data());
        BindTarget(msaa, kSize);
        BlendDesc desc;
        desc.alphaToCoverageEnable = c.alphaToCoverage;
        Core::Ref<BlendState> state = Blend(desc);
        m_context->OMSetBlendState(state.Get(), nullptr, c.sampleMask);
        DrawSolid(FullQuad(), {1.0f, 1.0f, 1.0f, c.alpha});
        // The resolve overwrites all of m_target, so that target needs no clear in this loop.
        m_context->ResolveSubresource(m_target.texture.Get(), 0, msaa.texture.Get(), 0, Format::R8G8B8A8_Unorm);
        const uint32_t red = ReadTexel(m_target.texture.Get(), kSize, 4, 4) & 0xFF;
        EXPECT_GE(red, c.low);
        EXPECT_LE(red, c.high);
    }
}

TEST_F(PipelineStateGLTest, DepthTests)
{
    Texture2DDesc desc;
    desc.width = desc.height = kSize;
    // The depths 0.25, 0.5 and 0.75 are exact in a float buffer, so the Equal and LessEqual rows
    // aren't upset by rounding.
    desc.format = Format::D32_Float;
    desc.bindFlags = BindFlag::DepthStencil;
    Core::Ref<Texture2D> depth;
    ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &depth), kOk);
    Core::Ref<DepthStencilView> dsv;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth.Get(), nullptr, &dsv), kOk);
    BindTarget(m_target, kSize, dsv.Get());

    struct Case
    {
        ComparisonFunc func;
        float z;
        bool enabled;
        bool drawn;
    };
    using F = ComparisonFunc;
    // The function compares the new depth with the stored 0.5: Less passes at z 0.25 because 0.25
    // < 0.5. The last row turns the test off, so even Never lets the quad through.
    const Case cases[] = {
        {F::Less, 0.25f, true, true},        {F::Less, 0.5f, true, false},     {F::Less, 0.75f, true, false},
        {F::LessEqual, 0.5f, true, true},    {F::Equal, 0.5f, true, true},     {F::Equal, 0.25f, true, false},
        {F::Greater, 0.75f, true, true},     {F::Greater, 0.25f, true, false}, {F::GreaterEqual, 0.5f, true, true},
        {F::NotEqual, 0.5f, true, false},    {F::NotEqual, 0.75f, true, true}, {F::Never, 0.25f, true, false},
        {F::Always, 0.75f, true, true},      {F::Never, 0.25f, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "func " << static_cast<uint32_t>(c.func) << " z " << c.z
                                        << (c.enabled ? "" : " test off"));
        DepthStencilDesc d;
        d.depthEnable = c.enabled;
        d.depthFunc = c.func;
        Core::Ref<DepthStencilState> state = DepthStencil(d);
        // A quad that passes can store its own z, so the depth goes back to 0.5 for each case;
        // otherwise the next case would be compared with the wrong value.
        m_context->ClearDepthStencilView(dsv.Get(), ClearFlag::Depth, 0.5f, 0);
        Clear(kRed);
        m_context->OMSetDepthStencilState(state.Get(), 0);
        DrawSolid(FullQuad(c.z), kGreen);
        EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 2, 5), c.drawn ? kGreenTexel : kRedTexel);
    }
}

// Writes follow the mask, the bias moves the tested depth, and without
// depth clipping a quad behind the far plane is kept.
TEST_F(PipelineStateGLTest, DepthWriteMaskBiasAndClip)
{
    Texture2DDesc desc;
    desc.width = desc.height = kSize;
    desc.format = Format::D24_Unorm_S8_Uint;
    desc.bindFlags = BindFlag::DepthStencil;
    Core::Ref<Texture2D> depth;
    ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &depth), kOk);
    Core::Ref<DepthStencilView> dsv;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth.Get(), nullptr, &dsv), kOk);
    BindTarget(m_target, kSize, dsv.Get());

    DepthStencilDesc noWrite;
    noWrite.depthWriteMask = DepthWriteMask::Zero;
    DepthStencilDesc equal;
    equal.depthFunc = ComparisonFunc::Equal;
    Core::Ref<DepthStencilState> noWriteState = DepthStencil(noWrite), equalState = DepthStencil(equal);
    Core::Ref<DepthStencilState> defaultState = DepthStencil(DepthStencilDesc());
    // The black quad at 0.25 passes in both rounds; whether it also stored its depth shows in the
    // second draw. Without writes the buffer still holds 0.5, so the Equal quad at 0.5 passes and
    // turns the texel green. With writes it holds 0.25, Equal fails and black stays.
    for (bool write : {false, true})
    {
        SCOPED_TRACE(write ? "writes" : "no writes");
        m_context->ClearDepthStencilView(dsv.Get(), ClearFlag::Depth, 0.5f, 0);
        Clear(kRed);
        m_context->OMSetDepthStencilState(write ? defaultState.Get() : noWriteState.Get(), 0);
        DrawSolid(FullQuad(0.25f), kBlack);
        m_context->OMSetDepthStencilState(equalState.Get(), 0);
        DrawSolid(FullQuad(0.5f), kGreen);
        EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 4, 4), write ? kBlackTexel : kGreenTexel);
    }

    // A read-only view keeps its depth whatever the state says.
    DepthStencilViewDesc readOnlyDesc;
    readOnlyDesc.format = Format::D24_Unorm_S8_Uint;
    readOnlyDesc.viewDimension = DsvDimension::Texture2D;
    readOnlyDesc.flags = DsvFlag::ReadOnlyDepth;
    Core::Ref<DepthStencilView> readOnly;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth.Get(), &readOnlyDesc, &readOnly), kOk);
    m_context->ClearDepthStencilView(dsv.Get(), ClearFlag::Depth, 0.5f, 0);
    Clear(kRed);
    BindTarget(m_target, kSize, readOnly.Get());
    // This state writes depth, as the loop above shows, so it is the view that has to keep the
    // 0.5. The clear before and the Equal check after both go through the writable view.
    m_context->OMSetDepthStencilState(defaultState.Get(), 0);
    DrawSolid(FullQuad(0.25f), kBlack);
    // This binding also serves the table below, whose loop binds no target of its own.
    BindTarget(m_target, kSize, dsv.Get());
    m_context->OMSetDepthStencilState(equalState.Get(), 0);
    DrawSolid(FullQuad(0.5f), kGreen);
    EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 4, 4), kGreenTexel);

    struct Case
    {
        const char* name;
        int32_t bias;
        bool depthClip;
        float z;
        bool drawn;
    };
    // One bias unit on a 24-bit depth buffer is about 1 / 2^24. A bias of -1000 moves 0.5 to about
    // 0.49994, which is nearer than the stored 0.5; 10000 moves 0.4999 to about 0.5005, which
    // fails although the unbiased depth would pass. Without depth clipping the depth is clamped to
    // the viewport's range of 0 to 1: 1.5 becomes 1 and fails the depth test, -0.5 becomes 0 and
    // passes. The two near-plane rows are therefore the ones that tell clamping from clipping.
    const Case cases[] = {
        {"at the cleared depth", 0, true, 0.5f, false},
        {"biased towards the viewer", -1000, true, 0.5f, true},
        {"biased away", 10000, true, 0.4999f, false},
        {"behind the far plane, clipped", 0, true, 1.5f, false},
        {"behind the far plane, clamped", 0, false, 1.5f, false},
        {"in front of the near plane, clamped", 0, false, -0.5f, true},
        {"in front of the near plane, clipped", 0, true, -0.5f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RasterizerDesc r;
        r.depthBias = c.bias;
        r.depthClipEnable = c.depthClip;
        Core::Ref<RasterizerState> raster = Rasterizer(r);
        m_context->RSSetState(raster.Get());
        // The Equal state is still bound from the read-only check when the first round starts, so
        // the default one has to be set again.
        m_context->OMSetDepthStencilState(defaultState.Get(), 0);
        m_context->ClearDepthStencilView(dsv.Get(), ClearFlag::Depth, 0.5f, 0);
        Clear(kRed);
        DrawSolid(FullQuad(c.z), kGreen);
        EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 4, 4), c.drawn ? kGreenTexel : kRedTexel);
    }
}

TEST_F(PipelineStateGLTest, StencilMarksAndTests)
{
    Texture2DDesc desc;
    desc.width = desc.height = kSize;
    desc.format = Format::D24_Unorm_S8_Uint;
    desc.bindFlags = BindFlag::DepthStencil;
    Core::Ref<Texture2D> depth;
    ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &depth), kOk);
    Core::Ref<DepthStencilView> dsv;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth.Get(), nullptr, &dsv), kOk);
    BindTarget(m_target, kSize, dsv.Get());
    // Stencil starts at 0, the value that the unmarked right half must still hold in the last
    // case.
    m_context->ClearDepthStencilView(dsv.Get(), ClearFlag::Depth | ClearFlag::Stencil, 1.0f, 0);
    Clear(kRed);

    // Mark the left half with 3 (front faces) ...
    DepthStencilDesc mark;
    mark.depthEnable = false;
    mark.stencilEnable = true;
    mark.frontFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Replace, ComparisonFunc::Always};
    // Zero for back faces exposes a wrong facing: if the marking quad counted as a back face, the
    // left half would stay 0 and "equal to the mark" would fail.
    mark.backFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Zero, ComparisonFunc::Always};
    Core::Ref<DepthStencilState> markState = DepthStencil(mark);
    m_context->OMSetDepthStencilState(markState.Get(), 3);
    // Clip-space x from -1 to 0 is the left half, and both triangles run clockwise. Replace stores
    // the reference value 3 set just above.
    DrawSolid({{-1, 1, 0, 1}, {0, 1, 0, 1}, {-1, -1, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {-1, -1, 0, 1}}, kBlack);

    struct Case
    {
        const char* name;
        uint32_t ref;
        uint8_t readMask;
        bool leftDrawn, rightDrawn;
    };
    // The read mask applies to the reference and to the stored value: 7 & 3 equals 3 & 3, so the
    // left half passes, while the unmarked half has 0 & 3 = 0 and fails.
    const Case cases[] = {
        {"equal to the mark", 3, 0xFF, true, false},
        {"another value", 2, 0xFF, false, false},
        {"equal under the read mask", 7, 0x03, true, false},
        {"zero where unmarked", 0, 0xFF, false, true},
    };
    DepthStencilDesc test = mark;
    // Keep in all three places leaves the marks as they are, so every case tests the same stencil
    // contents. The clears in the loop touch colour only.
    test.frontFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Keep, ComparisonFunc::Equal};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test.stencilReadMask = c.readMask;
        Core::Ref<DepthStencilState> state = DepthStencil(test);
        Clear(kRed);
        m_context->OMSetDepthStencilState(state.Get(), c.ref);
        DrawSolid(FullQuad(), kGreen);
        EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 1, 4), c.leftDrawn ? kGreenTexel : kRedTexel);
        EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 6, 4), c.rightDrawn ? kGreenTexel : kRedTexel);
    }
}

TEST_F(PipelineStateGLTest, CullingWithBothFrontFaces)
{
    // Clockwise on the screen (y down): top-left, top-right, bottom-left.
    const std::vector<ClipVertex> clockwise{{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}};
    // The same three points with the last two swapped: both triangles cover texel (1, 1) and
    // differ in winding alone.
    const std::vector<ClipVertex> counterClockwise{{-1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, 1, 0.5f, 1}};
    BindTarget(m_target, kSize);
    for (CullMode cull : {CullMode::None, CullMode::Front, CullMode::Back})
        for (bool frontCounterClockwise : {false, true})
            for (bool isClockwise : {true, false})
            {
                SCOPED_TRACE(testing::Message() << "cull " << static_cast<uint32_t>(cull) << " front ccw "
                                                << frontCounterClockwise << " clockwise " << isClockwise);
                RasterizerDesc desc;
                desc.cullMode = cull;
                desc.frontCounterClockwise = frontCounterClockwise;
                Core::Ref<RasterizerState> state = Rasterizer(desc);
                m_context->RSSetState(state.Get());
                Clear(kRed);
                DrawSolid(isClockwise ? clockwise : counterClockwise, kGreen);
                // A clockwise triangle is a front face with the flag off, a counter-clockwise one
                // with it on. Culling Back draws front faces and culling Front draws back faces,
                // which the next line folds into one comparison: for Front and a front face, false
                // == true gives false, so nothing is drawn.
                const bool front = isClockwise != frontCounterClockwise;
                const bool drawn = cull == CullMode::None || (cull == CullMode::Back) == front;
                EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 1, 1), drawn ? kGreenTexel : kRedTexel);
            }
}

TEST_F(PipelineStateGLTest, ScissorCountsRowsFromTheTop)
{
    struct Case
    {
        const char* name;
        bool enabled;
        ScissorRect rect;
    };
    // Right and bottom are exclusive, so the inner box covers columns 2 to 4 and rows 3 to 5. It
    // is deliberately uneven: on 8 rows counted from the bottom, as OpenGL does, it would land on
    // rows 2 to 4 and the comparison would fail.
    const Case cases[] = {
        {"top rows", true, {0, 0, kSize, 2}},
        {"inner box", true, {2, 3, 5, 6}},
        {"off ignores the rectangle", false, {0, 0, 1, 1}},
    };
    BindTarget(m_target, kSize);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RasterizerDesc desc;
        desc.scissorEnable = c.enabled;
        Core::Ref<RasterizerState> state = Rasterizer(desc);
        m_context->RSSetState(state.Get());
        m_context->RSSetScissorRects(1, &c.rect);
        Clear(kRed);
        DrawSolid(FullQuad(), kGreen);
        const std::vector<uint8_t> pixels = Pixels();
        // The loops below index into pixels, so a short or empty readback has to end the test
        // here.
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const bool inside = !c.enabled || (int32_t(x) >= c.rect.left && int32_t(x) < c.rect.right &&
                                                   int32_t(y) >= c.rect.top && int32_t(y) < c.rect.bottom);
                EXPECT_EQ(TexelRGBA8(pixels, kSize, x, y), inside ? kGreenTexel : kRedTexel) << x << "," << y;
            }
    }
}

TEST_F(PipelineStateGLTest, ClipSpaceAndViewportsAsOnDirect3D)
{
    struct Case
    {
        const char* name;
        std::vector<ClipVertex> triangle;
        Viewport viewport;
        std::vector<std::pair<uint32_t, uint32_t>> inside, outside;
    };
    // The texel coordinates are worked out for a kSize of 8. The first triangle has its corners at
    // pixels (0, 0), (4, 0) and (0, 4), so texel (1, 1) with its centre at (1.5, 1.5) is inside,
    // as 1.5 + 1.5 < 4, and (3, 3) is outside. The last triangle is larger than clip space and
    // fills its viewport, columns 4 to 7 and rows 0 to 3, so (3, 0) and (4, 4) lie just beyond the
    // edge.
    const Case cases[] = {
        // y = +1 is the top row, x = -1 the left column.
        {"top-left corner", {{-1, 1, 0, 1}, {0, 1, 0, 1}, {-1, 0, 0, 1}}, {0, 0, kSize, kSize, 0, 1},
         {{0, 0}, {1, 1}, {2, 0}}, {{7, 7}, {7, 0}, {0, 7}, {3, 3}}},
        {"bottom-right corner", {{1, -1, 0, 1}, {0, -1, 0, 1}, {1, 0, 0, 1}}, {0, 0, kSize, kSize, 0, 1},
         {{7, 7}, {6, 6}}, {{0, 0}, {7, 0}, {0, 7}}},
        {"whole target in a top-right viewport", {{-1, 1, 0, 1}, {3, 1, 0, 1}, {-1, -3, 0, 1}}, {4, 0, 4, 4, 0, 1},
         {{4, 0}, {7, 3}}, {{3, 0}, {4, 4}, {0, 7}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindTarget(m_target, kSize);
        // This has to follow BindTarget, which sets a viewport over the whole target.
        m_context->RSSetViewports(1, &c.viewport);
        Clear(kRed);
        RasterizerDesc none;
        // With culling off the result depends on where the triangle lands and not on its winding.
        none.cullMode = CullMode::None;
        Core::Ref<RasterizerState> state = Rasterizer(none);
        m_context->RSSetState(state.Get());
        DrawSolid(c.triangle, kGreen);
        const std::vector<uint8_t> pixels = Pixels();
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
        for (auto [x, y] : c.inside)
            EXPECT_EQ(TexelRGBA8(pixels, kSize, x, y), kGreenTexel) << x << "," << y;
        for (auto [x, y] : c.outside)
            EXPECT_EQ(TexelRGBA8(pixels, kSize, x, y), kRedTexel) << x << "," << y;
    }
}

TEST_F(PipelineStateGLTest, WireframeLeavesTheInsideEmpty)
{
    BindTarget(m_target, kSize);
    for (FillMode fill : {FillMode::Solid, FillMode::Wireframe})
    {
        RasterizerDesc desc;
        desc.fillMode = fill;
        Core::Ref<RasterizerState> state = Rasterizer(desc);
        m_context->RSSetState(state.Get());
        Clear(kRed);
        // On 8 x 8 pixels the corners are (1, 1), (7, 1) and (1, 7). The centre of texel (2, 2) is
        // 1.5 pixels from the two nearest edges, so thin outlines miss it while a solid fill
        // covers it.
        DrawSolid({{-0.75f, 0.75f, 0, 1}, {0.75f, 0.75f, 0, 1}, {-0.75f, -0.75f, 0, 1}}, kGreen);
        EXPECT_EQ(ReadTexel(m_target.texture.Get(), kSize, 2, 2), fill == FillMode::Solid ? kGreenTexel : kRedTexel);
    }
}

// Antialiased lines (on a target without multisampling) cover their edge
// pixels partly, which blending shows as in-between values; aliased lines
// cover a pixel or not.
TEST_F(PipelineStateGLTest, AntialiasedLinesCoverEdgesPartly)
{
    BindTarget(m_target, kSize);
    BlendDesc blend;
    blend.renderTarget[0] = {true, Gpu::Blend::SrcAlpha, Gpu::Blend::InvSrcAlpha, BlendOp::Add, Gpu::Blend::One,
                             Gpu::Blend::Zero, BlendOp::Add, ColourWrite::All};
    // A smooth line's coverage is multiplied into the fragment's alpha, so without this
    // source-alpha blend it wouldn't show in the colour.
    Core::Ref<BlendState> blendState = Blend(blend);
    // DrawSolid sets no topology, so this holds for both rounds; the SetUp of the next test goes
    // back to triangles.
    m_context->IASetPrimitiveTopology(PrimitiveTopology::LineList);
    for (bool antialiased : {false, true})
    {
        SCOPED_TRACE(antialiased ? "antialiased" : "aliased");
        RasterizerDesc desc;
        desc.antialiasedLineEnable = antialiased;
        Core::Ref<RasterizerState> state = Rasterizer(desc);
        m_context->RSSetState(state.Get());
        m_context->OMSetBlendState(blendState.Get(), nullptr, kDefaultSampleMask);
        Clear(kBlack);
        DrawSolid({{-1, 0.9f, 0, 1}, {1, -0.3f, 0, 1}}, kGreen);
        const std::vector<uint8_t> pixels = Pixels();
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
        bool partial = false;
        // Steps through the green bytes, at offset 1 of each 4-byte texel. One in-between value is
        // enough, since the aliased round must have none.
        for (size_t i = 1; i < pixels.size(); i += 4)
            partial |= pixels[i] != 0 && pixels[i] != 255;
        EXPECT_EQ(partial, antialiased);
    }
}

TEST_F(PipelineStateGLTest, InvalidDescriptionsAreRefused)
{
    BlendDesc blend;
    // Only this field differs from the defaults, so the refusal has to come from it, and the
    // failed call must leave the reference empty. The sampler below is tested the same way.
    blend.renderTarget[0].srcBlend = static_cast<Gpu::Blend>(0);
    Core::Ref<BlendState> blendState;
    EXPECT_EQ(m_device->CreateBlendState(blend, &blendState), kErrorInvalidArg);
    EXPECT_FALSE(blendState);
    SamplerDesc sampler;
    sampler.addressV = static_cast<TextureAddressMode>(9);
    Core::Ref<SamplerState> samplerState;
    EXPECT_EQ(m_device->CreateSamplerState(sampler, &samplerState), kErrorInvalidArg);
    EXPECT_FALSE(samplerState);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
