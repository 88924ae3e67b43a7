/*
 * Draws shading nodes with their generated HLSL and checks the pixels against values computed on
 * the CPU. A table of cases pairs a function that builds a node with one that builds the expected
 * image. The loop at the end passes each node to Shade, which generates, compiles, binds, draws
 * and reads back, and CountOff then counts the pixels that differ. The pixels sit in the fixture's
 * buffer until the next draw, so a comparison has to follow its own draw. Without a device the
 * test is skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "Fwd/Materials/FractalNoiseShadingNode.h"
#include "Fwd/Materials/GradientShadingNode.h"
#include "Fwd/Materials/GridShadingNode.h"
#include "Fwd/Materials/NoiseShadingNode.h"
#include "Fwd/Materials/NullShadingNode.h"
#include "Fwd/Materials/ProceduralHelpersCpu.h"
#include "Fwd/Materials/ProceduralShadingNode.h"
#include "Fwd/Materials/TextureShadingNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/GeometryTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"

// Each shading node's generated text compiled behind a small effect that
// includes the helpers, drawn over a 32 x 32 quad on the software
// rasteriser with the node's own parameter binding, and compared pixel by
// pixel with the CPU form of the helpers.

namespace Halvenmark::Fwd {
namespace {

namespace Cpu = Test::ProceduralCpu;

// Must stay even, since GridImage pairs pixels into 2 x 2 quads, and no larger than 32, since
// TexelByte's x * 8 has to fit a byte: 31 * 8 = 248. The shift of 8 texels for a quarter of the
// width depends on it too.
constexpr uint32_t kQuadSize = 32;

// The quad's pixel (x, y) sees the texture coordinate ((x + 0.5) / 32,
// (y + 0.5) / 32), the world position (4 uv - 2, 0.25) and the local
// position half of it; the colour starts opaque black.
const char* kShadingEffect = R"(
#include "ProceduralShaderHelpers.h"
#include "GeneratedProceduralShaderCode.h"
RasterizerState BothSides { CullMode = NONE; };
struct QuadVertex { float4 position : SV_Position; float2 uv : TEXCOORD0; };
QuadVertex QuadVS(float3 pos : POSITION)
{
    QuadVertex o;
    o.position = float4(pos.xy, 0.5, 1);
    o.uv = pos.xy * float2(0.5, -0.5) + 0.5;
    return o;
}
float4 QuadPS(QuadVertex v) : SV_Target
{
    float2 uv = v.uv;
    float3 world = float3(uv * 4.0 - 2.0, 0.25);
    float3 local = world * 0.5;
    float3 viewPosition = world + float3(0, 0, 1);
    float3 normal = float3(0, 0, 1);
    float4 colour = float4(0, 0, 0, 1);
    EvaluatePixelShadingNodes(world, local, viewPosition, uv, normal, colour);
    return colour;
}
technique11 Shade
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, QuadVS()));
           SetPixelShader(CompileShader(ps_5_0, QuadPS())); }
}
)";

using Image = std::vector<float>; // RGBA per pixel, rows from the top

Cpu::Float3 Uv(uint32_t x, uint32_t y)
{
    // The half addresses the pixel's centre, where the rasteriser interpolates: pixel 0 gives
    // 0.015625 and pixel 31 gives 0.984375.
    return {(float(x) + 0.5f) / float(kQuadSize), (float(y) + 0.5f) / float(kQuadSize), 0.0f};
}

Cpu::Float3 World(uint32_t x, uint32_t y)
{
    const Cpu::Float3 uv = Uv(x, y);
    // Mirrors the world position in QuadPS, so the two have to change together. Pixel 0 maps to
    // -1.9375.
    return {uv.x * 4.0f - 2.0f, uv.y * 4.0f - 2.0f, 0.25f};
}

// Every pixel the value in all four channels.
Image Grey(const std::function<float(uint32_t, uint32_t)>& value)
{
    Image out(kQuadSize * kQuadSize * 4);
    for (uint32_t y = 0; y < kQuadSize; ++y)
        for (uint32_t x = 0; x < kQuadSize; ++x)
            std::fill_n(&out[(y * kQuadSize + x) * 4], 4, value(x, y));
    return out;
}

uint8_t ToByte(float v)
{
    // Clamps and rounds to nearest as an 8-bit normalised channel does: 0.25 becomes 63.75 and
    // then 64, and a negative value becomes 0.
    return uint8_t(std::lround(Cpu::Saturate(v) * 255.0f));
}

// The 32 x 32 texture the texture node reads, one texel a pixel.
uint8_t TexelByte(uint32_t x, uint32_t y, uint32_t c)
{
    // The four ramps differ, so a swapped channel or axis changes the image. On the 32 x 32 grid
    // the first three stay within 0 to 248 and alpha within 131 to 255, so the cast loses nothing.
    const uint32_t values[4] = {x * 8, y * 8, (x + y) * 4, 255 - x * 4};
    return uint8_t(values[c]);
}

// Holds the quad and the two textures for one test. They exist only after SetUp found a device, so
// a test has to check NoDevice before it uses them.
class ShadingNodesGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // A skip raised in the base SetUp returns from that call alone, so it is checked again
        // before resources are created.
        if (IsSkipped() || NoDevice())
            return;
        m_quad = Fwd::Test::Adopt(CreateQuadGeometry(false, false, false));
        std::vector<uint8_t> texels(kQuadSize * kQuadSize * 4);
        for (uint32_t y = 0; y < kQuadSize; ++y)
            for (uint32_t x = 0; x < kQuadSize; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                    texels[(y * kQuadSize + x) * 4 + c] = TexelByte(x, y, c);
        m_texture = Core::MakeRefAdopted(new D3D11::Texture());
        ASSERT_TRUE(m_texture->Create(kQuadSize, kQuadSize, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false,
                                      texels.data(), kQuadSize * 4));
        const uint8_t flat[4] = {64, 128, 192, 255};
        m_flatTexture = Core::MakeRefAdopted(new D3D11::Texture());
        ASSERT_TRUE(m_flatTexture->Create(1, 1, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, flat, 4));
    }
    void TearDown() override
    {
        // The context can be null when there is no device. Clearing its state first unbinds the
        // quad and textures before their references are dropped, and those go before the base
        // TearDown runs.
        if (m_context)
            m_context->ClearState();
        m_quad = nullptr;
        m_texture = nullptr;
        m_flatTexture = nullptr;
        DrawingGLTest::TearDown();
    }

    // Generates the node's text, compiles it behind the effect, binds the
    // node's parameters and draws the quad into a fresh target.
    void Shade(ShadingBaseNode& node)
    {
        // Generation comes first because it fills m_generatedCode and the variable names: the
        // include is built from that text, and the parameters bound later belong to those
        // variables.
        node.GenerateCode();
        ShaderInclude include(node.m_generatedCode.c_str());
        auto shader = Core::MakeRefAdopted(new BaseShader());
        // An assertion here leaves only Shade, so the caller has to look for a fatal failure
        // itself. The message carries the generated text, since an error would mostly refer to it.
        ASSERT_TRUE(shader->CreateFromMemory("shading.fx", kShadingEffect, std::strlen(kShadingEffect), &include,
                                             nullptr, 0))
            << shader->GetLastError() << "\n"
            << node.m_generatedCode;
        ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("Shade")));
        BindTarget(kQuadSize, kQuadSize);
        RenderContext ctx;
        ctx.m_worldViewProjection.SetIdentity();
        node.BindParams(ctx, shader.Get());
        ASSERT_TRUE(m_quad->Draw(ctx, shader.Get()));
        // The pixels are read back while the target is still bound. The state is cleared
        // afterwards, so the next case starts without this node's bindings.
        ReadTarget();
        m_context->ClearState();
    }

    // Pixels with a channel more than `tolerance` from the expected byte.
    uint32_t CountOff(const Image& expected, int32_t tolerance, int32_t* largest)
    {
        uint32_t off = 0;
        *largest = 0;
        for (uint32_t i = 0; i < kQuadSize * kQuadSize; ++i)
        {
            bool pixelOff = false;
            for (uint32_t c = 0; c < 4; ++c)
            {
                // Both sides are compared as bytes, so a tolerance of 1 means one 1/255 step. The
                // largest difference covers tolerated pixels too.
                const int32_t d = std::abs(int32_t(m_pixels[i * 4 + c]) - int32_t(ToByte(expected[i * 4 + c])));
                *largest = std::max(*largest, d);
                pixelOff = pixelOff || d > tolerance;
            }
            off += pixelOff ? 1 : 0;
        }
        return off;
    }

    Core::Ref<BaseGeometry> m_quad;
    Core::Ref<D3D11::Texture> m_texture;
    // One texel, read wherever it is sampled.
    Core::Ref<D3D11::Texture> m_flatTexture;
};

// Both functions run when the loop reaches the case, not when the table is built, so whatever
// their lambdas capture by reference has to outlive the loop.
struct Case
{
    const char* name;
    std::function<std::unique_ptr<ShadingBaseNode>()> make;
    std::function<Image()> expected;
    // Per channel, in 1/255 steps; and how many of the 1024 pixels may
    // exceed it (see the cases for why any may).
    int32_t tolerance;
    uint32_t allowedOff;
};

// Returns the concrete type so that a case can set the node's own fields; the pointer then
// converts to the base type in Case::make. Settings a case leaves alone keep the node's defaults,
// and the expected image has to match those.
template <typename Node>
std::unique_ptr<Node> Make(int32_t mapping)
{
    auto node = std::make_unique<Node>();
    node->m_mappingType = mapping;
    return node;
}

TEST_F(ShadingNodesGLTest, EveryNodeKindDrawsWhatTheHelpersComputeOnTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    // Declared ahead of the cases, whose lambdas capture them by reference. AddChild and AddNode
    // get plain pointers, so the graph, the ramp and the children have to live until the draws are
    // done.
    MeshingBaseRootNode root;
    Scenegraph::Node shape;
    root.AddChild(&shape);
    std::vector<std::unique_ptr<ShadingBaseNode>> children;
    ColourTextureRampNode imageRamp;
    const std::vector<Case> cases = {
        // A gradient is plain arithmetic: within one step.
        {"gradient along u",
         [] {
             auto node = Make<GradientShadingNode>(ShadingBaseNode::kUvMapping);
             // Worked for pixel x = 15: u is 0.484375, t is 0.284375 / 0.6 = 0.474, and the power
             // of 2 gives 0.2246, byte 57.
             node->m_minPosition.m_currentValue = 0.2f;
             node->m_maxPosition.m_currentValue = 0.8f;
             node->m_power.m_currentValue = 2.0f;
             return node;
         },
         [] { return Grey([](uint32_t x, uint32_t y) { return Cpu::GradientFunc(Uv(x, y).x, 0.2f, 0.8f, 2.0f); }); },
         1, 0},
        {"gradient along world y through the transform",
         [] {
             auto node = Make<GradientShadingNode>(ShadingBaseNode::kWorldPosition);
             node->m_axis = 1;
             // The three scales differ, so reading the wrong axis shows. World y from -1.9375 to
             // 1.9375 becomes -0.96875 to 0.96875, just inside the bounds.
             node->m_localTransform.SetScaling(0.25f, 0.5f, 1.0f);
             node->m_minPosition.m_currentValue = -1.0f;
             node->m_maxPosition.m_currentValue = 1.0f;
             node->m_power.m_currentValue = 1.0f;
             return node;
         },
         [] {
             return Grey([](uint32_t x, uint32_t y) { return Cpu::GradientFunc(World(x, y).y * 0.5f, -1, 1, 1); });
         },
         1, 0},
        {"two-axis grid over the world position",
         [] {
             auto node = Make<GridShadingNode>(ShadingBaseNode::kWorldPosition);
             node->m_dimension = 2;
             node->m_lineWidth.m_currentValue = 0.1f;
             node->m_contrast.m_currentValue = 0.75f;
             node->m_hardness.m_currentValue = 4.0f;
             return node;
         },
         [] {
             // One pixel is 4 / 32 = 0.125 units, which moves GridInside by 0.25 per axis away
             // from its folds. The rate is then 0.1 * 0.5 = 0.05 and the inside value is
             // multiplied by 4 * 0.1 / 0.05 = 8, so a line fades out over an inside value of
             // 0.125. Contrast 0.75 lifts the lines to 0.25.
             const std::vector<float> grid = Cpu::GridImage(kQuadSize, kQuadSize, 2, World, 0.1f, 0.75f, 4.0f);
             return Grey([&](uint32_t x, uint32_t y) { return grid[y * kQuadSize + x]; });
         },
         1, 0},
        {"grid of dimension 3 over the texture coordinate has two axes",
         [] {
             auto node = Make<GridShadingNode>(ShadingBaseNode::kUvMapping);
             // The texture coordinate has two components, so the node uses the two-axis function
             // and the CPU side passes 2. The scales 3 and 2 are repeated in the point function
             // below.
             node->m_dimension = 3;
             node->m_localTransform.SetScaling(3.0f, 2.0f, 1.0f);
             node->m_lineWidth.m_currentValue = 0.2f;
             node->m_contrast.m_currentValue = 1.0f;
             node->m_hardness.m_currentValue = 10.0f;
             return node;
         },
         [] {
             auto point = [](uint32_t x, uint32_t y) {
                 const Cpu::Float3 uv = Uv(x, y);
                 return Cpu::Float3{uv.x * 3.0f, uv.y * 2.0f, 0.0f};
             };
             const std::vector<float> grid = Cpu::GridImage(kQuadSize, kQuadSize, 2, point, 0.2f, 1.0f, 10.0f);
             return Grey([&](uint32_t x, uint32_t y) { return grid[y * kQuadSize + x]; });
         },
         1, 0},
        {"noise in blocks of an eighth",
         [] {
             auto node = Make<NoiseShadingNode>(ShadingBaseNode::kUvMapping);
             node->m_amount.m_currentValue = 1.0f;
             node->m_intensity.m_currentValue = 1.0f;
             node->m_noiseScale.m_currentValue = 0.08f;
             return node;
         },
         [] {
             // BoundScale turns 0.08 into about 8 blocks a unit, so positions snap to eighths: u =
             // 0.171875 becomes 1.375, then 1, then 0.125.
             const float scale = NoiseShadingNode::BoundScale(0.08f);
             return Grey([=](uint32_t x, uint32_t y) { return Cpu::NoiseFunc(Uv(x, y), 1.0f, 1.0f, scale); });
         },
         1, 0},
        {"noise scale 0.5 binds 50 blocks a unit",
         [] {
             auto node = Make<NoiseShadingNode>(ShadingBaseNode::kUvMapping);
             node->m_amount.m_currentValue = 0.7f;
             node->m_intensity.m_currentValue = 0.8f;
             node->m_noiseScale.m_currentValue = 0.5f;
             node->m_localTransform.SetScaling(1.0f, 0.1f, 1.0f);
             return node;
         },
         [] {
             return Grey([](uint32_t x, uint32_t y) {
                 const Cpu::Float3 uv = Uv(x, y);
                 // The y scale of 0.1 applies before snapping, so v runs from about 0.0016 to
                 // 0.098 and covers six block rows, while each pixel column, 1.5625 blocks apart,
                 // falls in a block of its own.
                 return Cpu::NoiseFunc({uv.x, uv.y * 0.1f, 0.0f}, 0.7f, 0.8f, 50.0f);
             });
         },
         // The sine hash multiplies its argument's last bit by 43758: where
         // a snapped coordinate is no binary fraction the device's and the
         // CPU's rounding can part, turning a block on or off. Measured: 13.
         1, 32},
        {"noise scale 0 binds one block",
         [] {
             auto node = Make<NoiseShadingNode>(ShadingBaseNode::kUvMapping);
             node->m_amount.m_currentValue = 1.0f;
             node->m_intensity.m_currentValue = 1.0f;
             // A scale of 0 would leave NoiseFunc without snapping, so the node binds 1e-6
             // instead. Each coordinate then rounds to 0, the intensity hash is Frac(sin 0) = 0,
             // and the image is one flat value of 0.1.
             node->m_noiseScale.m_currentValue = 0.0f;
             return node;
         },
         [] { return Grey([](uint32_t x, uint32_t y) { return Cpu::NoiseFunc(Uv(x, y), 1.0f, 1.0f, 1e-6f); }); },
         1, 0},
        {"fbm",
         [] {
             auto node = Make<FractalNoiseShadingNode>(ShadingBaseNode::kWorldPosition);
             node->m_noiseType = FractalNoiseShadingNode::kFbm;
             node->m_threshold.m_currentValue = 0.1f;
             node->m_noiseScale.m_currentValue = 1.5f;
             return node;
         },
         [] {
             // The case sets neither octaves nor ramp power, so the 4 and the 1.0 in this call are
             // the node's defaults and have to follow them.
             return Grey([](uint32_t x, uint32_t y) { return Cpu::FractalFbm(World(x, y), 0.1f, 1.0f, 1.5f, 4); });
         },
         1, 0},
        {"turbulence",
         [] {
             auto node = Make<FractalNoiseShadingNode>(ShadingBaseNode::kWorldPosition);
             node->m_noiseType = FractalNoiseShadingNode::kTurbulence;
             node->m_octaves = 3;
             node->m_rampPower.m_currentValue = 2.0f;
             node->m_noiseScale.m_currentValue = 2.0f;
             return node;
         },
         [] {
             return Grey(
                 [](uint32_t x, uint32_t y) { return Cpu::FractalTurbulence(World(x, y), 0.0f, 2.0f, 2.0f, 3); });
         },
         1, 0},
        {"ridged multifractal",
         [] {
             auto node = Make<FractalNoiseShadingNode>(ShadingBaseNode::kWorldPosition);
             node->m_noiseType = FractalNoiseShadingNode::kRidgedMultifractal;
             node->m_octaves = 5;
             // A ridge is at most 1 at this offset, so five octaves add up to no more than 0.5 +
             // 0.25 + 0.125 + 0.0625 + 0.03125 = 0.96875 and the image does not saturate.
             node->m_offsetScale.m_currentValue = 1.0f;
             return node;
         },
         [] {
             return Grey(
                 [](uint32_t x, uint32_t y) { return Cpu::FractalRidgedMf(World(x, y), 0.0f, 1.0f, 1.0f, 1.0f, 5); });
         },
         1, 0},
        {"marble",
         [] {
             auto node = Make<FractalNoiseShadingNode>(ShadingBaseNode::kLocalPosition);
             node->m_noiseType = FractalNoiseShadingNode::kMarble;
             node->m_octaves = 2;
             node->m_offsetScale.m_currentValue = 3.0f;
             return node;
         },
         [] {
             return Grey([](uint32_t x, uint32_t y) {
                 // The position is halved because QuadPS derives the local position from the world
                 // one. The offset of 3 sets how far the fbm bends the stripes.
                 return Cpu::FractalMarble(Cpu::Scale(World(x, y), 0.5f), 0.0f, 1.0f, 1.0f, 3.0f, 2);
             });
         },
         1, 0},
        {"texture luminance into the colour's rgb",
         [&] {
             auto node = Make<TextureShadingNode>(ShadingBaseNode::kUvMapping);
             node->m_texture = m_texture.Get();
             node->m_textureChannel = TextureShadingNode::kLuminance;
             // Writing to rgb leaves the starting alpha of 1 in place. The weights are 0.333333
             // each, so a texel of 248 in all three channels comes out at 248 again.
             node->m_outputChannel = ShadingBaseNode::kColourRgb;
             node->m_intensity.m_currentValue = 1.0f;
             return node;
         },
         [] {
             Image out(kQuadSize * kQuadSize * 4);
             for (uint32_t y = 0; y < kQuadSize; ++y)
                 for (uint32_t x = 0; x < kQuadSize; ++x)
                 {
                     float sum = 0.0f;
                     for (uint32_t c = 0; c < 3; ++c)
                         sum += float(TexelByte(x, y, c)) / 255.0f * 0.333333f;
                     std::fill_n(&out[(y * kQuadSize + x) * 4], 3, sum);
                     out[(y * kQuadSize + x) * 4 + 3] = 1.0f;
                 }
             return out;
         },
         1, 0},
        {"texture blended at half, offset by a quarter and wrapped",
         [&] {
             auto node = Make<TextureShadingNode>(ShadingBaseNode::kUvMapping);
             node->m_texture = m_texture.Get();
             node->m_blendMode = ShadingBaseNode::kBlend;
             node->m_blendAmount.m_currentValue = 0.5f;
             node->m_intensity.m_currentValue = 1.0f;
             node->m_uvOffsetX.m_currentValue = 0.25f;
             return node;
         },
         [] {
             Image out(kQuadSize * kQuadSize * 4);
             for (uint32_t y = 0; y < kQuadSize; ++y)
                 for (uint32_t x = 0; x < kQuadSize; ++x)
                     for (uint32_t c = 0; c < 4; ++c)
                     {
                         const float start = c == 3 ? 1.0f : 0.0f;
                         // An offset of 0.25 is 8 of 32 texels, so pixel 0 reads texel 8 and pixel
                         // 24 wraps to texel 0. The samples land on texel centres, where linear
                         // filtering returns the texel unchanged.
                         const float texel = float(TexelByte((x + 8) % kQuadSize, y, c)) / 255.0f;
                         out[(y * kQuadSize + x) * 4 + c] = Cpu::Lerp(start, texel, 0.5f);
                     }
             return out;
         },
         1, 0},
        {"a linked image comes before the resource",
         [&] {
             auto node = Make<TextureShadingNode>(ShadingBaseNode::kUvMapping);
             node->m_texture = m_texture.Get();
             // Both sources are set, so the flat expected image comes out only if the linked
             // node's image is used.
             imageRamp.m_colourImage = m_flatTexture.Get();
             node->m_textureInput.AddNode(&imageRamp);
             node->m_intensity.m_currentValue = 1.0f;
             return node;
         },
         [] {
             Image out(kQuadSize * kQuadSize * 4);
             const float flat[4] = {64 / 255.0f, 128 / 255.0f, 192 / 255.0f, 1.0f};
             for (uint32_t i = 0; i < kQuadSize * kQuadSize; ++i)
                 std::copy(flat, flat + 4, &out[i * 4]);
             return out;
         },
         1, 0},
        {"texture node without a texture",
         [&] {
             auto node = Make<TextureShadingNode>(ShadingBaseNode::kUvMapping);
             node->m_intensity.m_currentValue = 1.0f;
             return node;
         },
         // With nothing to sample the read is opaque black.
         [] {
             Image out = Grey([](uint32_t, uint32_t) { return 0.0f; });
             for (uint32_t i = 0; i < kQuadSize * kQuadSize; ++i)
                 out[i * 4 + 3] = 1.0f;
             return out;
         },
         1, 0},
        {"procedural alpha with a null child",
         [&] {
             auto node = Make<ProceduralShadingNode>(ShadingBaseNode::kWorldPosition);
             node->m_proceduralRoot.AddNode(&root);
             // Parent and child write different channels of one colour, so a single image checks
             // both and neither overwrites the other.
             node->m_outputChannel = ShadingBaseNode::kColourAlpha;
             auto child = Make<NullShadingNode>(ShadingBaseNode::kLocalPosition);
             child->m_swizzle = NullShadingNode::kBiased;
             child->m_outputChannel = ShadingBaseNode::kColourRgb;
             node->AddChild(child.get());
             children.push_back(std::move(child));
             return node;
         },
         [] {
             Image out(kQuadSize * kQuadSize * 4);
             for (uint32_t y = 0; y < kQuadSize; ++y)
                 for (uint32_t x = 0; x < kQuadSize; ++x)
                 {
                     const Cpu::Float3 local = Cpu::Scale(World(x, y), 0.5f);
                     float* p = &out[(y * kQuadSize + x) * 4];
                     // Local x and y run from about -1 to 1, which the bias brings to 0 to 1; z is
                     // the constant 0.125 and gives 0.5625.
                     p[0] = local.x * 0.5f + 0.5f;
                     p[1] = local.y * 0.5f + 0.5f;
                     p[2] = local.z * 0.5f + 0.5f;
                     // The stand-in graph is far from everything: a large
                     // negative value, black once stored.
                     p[3] = 0.0f;
                 }
             return out;
         },
         1, 0},
        {"null, biased local position",
         [] {
             auto node = Make<NullShadingNode>(ShadingBaseNode::kLocalPosition);
             node->m_swizzle = NullShadingNode::kBiased;
             return node;
         },
         [] {
             Image out(kQuadSize * kQuadSize * 4);
             for (uint32_t y = 0; y < kQuadSize; ++y)
                 for (uint32_t x = 0; x < kQuadSize; ++x)
                 {
                     const Cpu::Float3 local = Cpu::Scale(World(x, y), 0.5f);
                     float* p = &out[(y * kQuadSize + x) * 4];
                     p[0] = local.x * 0.5f + 0.5f;
                     p[1] = local.y * 0.5f + 0.5f;
                     p[2] = local.z * 0.5f + 0.5f;
                     p[3] = 1.0f;
                 }
             return out;
         },
         1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ShadingBaseNode> node = c.make();
        Shade(*node);
        // Shade's assertions do not leave this function. Going on after a failed draw could
        // compare pixels that are not this node's, so the whole test ends here.
        if (HasFatalFailure())
            return;
        int32_t largest = 0;
        const uint32_t off = CountOff(c.expected(), c.tolerance, &largest);
        EXPECT_LE(off, c.allowedOff) << off << " pixels off, the largest difference " << largest;
    }
}

} // namespace
} // namespace Halvenmark::Fwd
