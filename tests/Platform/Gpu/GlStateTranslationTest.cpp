/*
 * Checks the translation of Direct3D-style state descriptions into GL settings without opening a
 * device: the tests call plain functions on descriptions built in place. Sampler, blend,
 * depth-stencil and rasterizer cases start from a default description and change a few fields, so
 * a failed expectation points at the field just set. The input layout cases match vertex elements
 * against a hand-written list of shader inputs and look at the resulting attributes or the
 * refusal. No state passes from one test to the next.
 */
#include "Platform/Gpu/GlStateTranslation.h"

#include <gtest/gtest.h>

namespace Halvenmark::Platform::Gpu {
namespace {

TEST(GlStateTranslationTest, FilterNumbersSplitIntoMinMagMip)
{
    // The four flags after the filter are independent. A comparison filter keeps the min, mag and
    // mip choice of its plain counterpart and adds only the comparison flag, and an anisotropic
    // one reports all three as linear.
    struct Case { Filter filter; bool min, mag, mip, anisotropic, comparison; };
    const Case cases[] = {
        {Filter::MinMagMipPoint, false, false, false, false, false},
        {Filter::MinMagPointMipLinear, false, false, true, false, false},
        {Filter::MinPointMagLinearMipPoint, false, true, false, false, false},
        {Filter::MinLinearMagMipPoint, true, false, false, false, false},
        {Filter::MinMagLinearMipPoint, true, true, false, false, false},
        {Filter::MinMagMipLinear, true, true, true, false, false},
        {Filter::Anisotropic, true, true, true, true, false},
        {Filter::ComparisonMinMagMipPoint, false, false, false, false, true},
        {Filter::ComparisonMinMagLinearMipPoint, true, true, false, false, true},
        {Filter::ComparisonAnisotropic, true, true, true, true, true},
    };
    for (const Case& c : cases)
    {
        // Puts the filter's number into a failure message, since the five expectations read the
        // same for each row of the table.
        SCOPED_TRACE(static_cast<uint32_t>(c.filter));
        const FilterParts parts = DecodeFilter(c.filter);
        EXPECT_EQ(parts.minLinear, c.min);
        EXPECT_EQ(parts.magLinear, c.mag);
        EXPECT_EQ(parts.mipLinear, c.mip);
        EXPECT_EQ(parts.anisotropic, c.anisotropic);
        EXPECT_EQ(parts.comparison, c.comparison);
    }
}

TEST(GlStateTranslationTest, AnisotropyCountsOnlyForAnisotropicFilters)
{
    SamplerDesc desc;
    desc.maxAnisotropy = 8;
    desc.filter = Filter::MinMagMipLinear;
    // A linear filter must yield 1 even though the description still asks for 8. Otherwise a
    // leftover maxAnisotropy would turn on anisotropic filtering for a sampler that did not choose
    // it.
    EXPECT_EQ(TranslateSampler(desc).maxAnisotropy, 1.0f);
    desc.filter = Filter::Anisotropic;
    EXPECT_EQ(TranslateSampler(desc).maxAnisotropy, 8.0f);
}

TEST(GlStateTranslationTest, InvalidDescriptionsAreRefused)
{
    SamplerDesc sampler;
    EXPECT_TRUE(IsValid(sampler));
    sampler.filter = static_cast<Filter>(0x41); // anisotropy bit without the linear bits
    EXPECT_FALSE(IsValid(sampler));
    // Starting again from the default leaves the address mode as the only bad field. With the bad
    // filter still in place the next refusal would prove nothing.
    sampler = SamplerDesc();
    sampler.addressU = static_cast<TextureAddressMode>(0);
    EXPECT_FALSE(IsValid(sampler));
    sampler = SamplerDesc();
    // One above 16, the greatest anisotropy Direct3D accepts.
    sampler.maxAnisotropy = 17;
    EXPECT_FALSE(IsValid(sampler));

    BlendDesc blend;
    EXPECT_TRUE(IsValid(blend));
    blend.renderTarget[0].srcBlend = static_cast<Blend>(12); // a gap in the numbering
    EXPECT_FALSE(IsValid(blend));
    blend = BlendDesc();
    // The mask has one bit for each of the four channels, so 15 is the largest valid value and 16
    // the first with a bit outside them.
    blend.renderTarget[0].renderTargetWriteMask = 16;
    EXPECT_FALSE(IsValid(blend));
    // Targets past the first count only with independent blending.
    blend = BlendDesc();
    blend.renderTarget[3].blendOp = static_cast<BlendOp>(9);
    EXPECT_TRUE(IsValid(blend));
    // Target 3 still holds the bad operation. Only the flag changes, so the same description goes
    // from valid to invalid.
    blend.independentBlendEnable = true;
    EXPECT_FALSE(IsValid(blend));

    DepthStencilDesc depth;
    EXPECT_TRUE(IsValid(depth));
    depth.backFace.stencilPassOp = static_cast<StencilOp>(0);
    EXPECT_FALSE(IsValid(depth));

    RasterizerDesc raster;
    EXPECT_TRUE(IsValid(raster));
    raster.cullMode = static_cast<CullMode>(0);
    EXPECT_FALSE(IsValid(raster));
}

TEST(GlStateTranslationTest, WithoutIndependentBlendEveryTargetFollowsTheFirst)
{
    BlendDesc desc;
    desc.renderTarget[0] = {true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, Blend::One, Blend::Zero,
                            BlendOp::Add, ColourWrite::Red};
    // Target 5 gets a mask that differs from target 0's. If the translation read it while
    // independent blending is off, the comparison in the loop below would fail at index 5.
    desc.renderTarget[5].renderTargetWriteMask = ColourWrite::All;
    GlBlendSettings settings = TranslateBlend(desc);
    for (uint32_t i = 1; i < kSimultaneousRenderTargets; ++i)
        EXPECT_EQ(settings.targets[i], settings.targets[0]) << i;

    // The same description with the flag on must now show target 5's own values: blending off, as
    // by default, and the full write mask, in place of target 0's blending and red-only mask.
    desc.independentBlendEnable = true;
    settings = TranslateBlend(desc);
    EXPECT_TRUE(settings.targets[0].enable);
    EXPECT_FALSE(settings.targets[5].enable);
    EXPECT_EQ(settings.targets[5].writeMask, ColourWrite::All);
}

TEST(GlStateTranslationTest, DepthWritesNeedTheDepthTest)
{
    DepthStencilDesc desc;
    EXPECT_TRUE(TranslateDepthStencil(desc).depthWrite);
    // The write mask keeps its default here, which the first expectation showed to allow writes,
    // so turning the test off is alone responsible for the change.
    desc.depthEnable = false;
    EXPECT_FALSE(TranslateDepthStencil(desc).depthWrite);
    desc.depthEnable = true;
    desc.depthWriteMask = DepthWriteMask::Zero;
    EXPECT_FALSE(TranslateDepthStencil(desc).depthWrite);
}

TEST(GlStateTranslationTest, TopologiesAndPatchLists)
{
    uint32_t mode = 0, patch = 0;
    EXPECT_TRUE(TranslateTopology(PrimitiveTopology::TriangleList, mode, patch));
    EXPECT_EQ(patch, 0u);
    // Kept because the next call overwrites mode. The exact GL constant is not checked, only that
    // lists and strips differ.
    const uint32_t triangles = mode;
    EXPECT_TRUE(TranslateTopology(PrimitiveTopology::TriangleStrip, mode, patch));
    EXPECT_NE(mode, triangles);
    for (uint32_t points : {1u, 3u, 4u, 16u, 32u})
    {
        EXPECT_TRUE(TranslateTopology(PatchListTopology(points), mode, patch));
        // The control point count comes back through patch, separately from the mode, because GL
        // has a single patch primitive and takes the count as its own parameter.
        EXPECT_EQ(patch, points);
    }
    EXPECT_FALSE(TranslateTopology(PrimitiveTopology::Undefined, mode, patch));
    EXPECT_FALSE(TranslateTopology(static_cast<PrimitiveTopology>(6), mode, patch));
    EXPECT_FALSE(TranslateTopology(static_cast<PrimitiveTopology>(65), mode, patch));
}

// Gives the nested braces a type to convert to, so that the tests can hold the list in an auto
// variable.
std::vector<ShaderInput> Inputs(std::initializer_list<ShaderInput> inputs) { return inputs; }

TEST(GlStateTranslationTest, InputLayoutsResolveAgainstTheShader)
{
    // Semantic name, semantic index and location. The locations run 0, 2, 1 so that an attribute
    // numbered by its place in the list would be noticed.
    const auto inputs = Inputs({{"POSITION", 0, 0}, {"TEXCOORD", 1, 2}, {"COLOR", 0, 1}});
    // The names differ in case from the shader's on purpose, as semantics match without regard to
    // case. The attributes come out in the order of these elements, not by location.
    const InputElementDesc elements[] = {
        {"position", 0, Format::R32G32B32_Float, 0, kAppendAlignedElement, InputClassification::PerVertexData, 0},
        {"NORMAL", 0, Format::R32G32B32_Float, 0, kAppendAlignedElement, InputClassification::PerVertexData, 0},
        {"TexCoord", 1, Format::R16G16_Float, 0, kAppendAlignedElement, InputClassification::PerVertexData, 0},
        {"COLOR", 0, Format::R8G8B8A8_Unorm, 1, 4, InputClassification::PerInstanceData, 2},
    };
    std::vector<GlVertexAttribute> attributes;
    std::string error;
    ASSERT_TRUE(ResolveInputLayout(elements, 4, inputs, attributes, error)) << error;
    // The normal is not read: dropped, but it still moves the next offset.
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0].location, 0u);
    EXPECT_EQ(attributes[0].offset, 0u);
    EXPECT_EQ(attributes[1].location, 2u);
    // Position and normal are three floats of 12 bytes each, so the appended texture coordinate
    // starts at 12 + 12 = 24.
    EXPECT_EQ(attributes[1].offset, 24u);
    EXPECT_EQ(attributes[1].divisor, 0u);
    EXPECT_EQ(attributes[2].location, 1u);
    EXPECT_EQ(attributes[2].slot, 1u);
    EXPECT_EQ(attributes[2].offset, 4u);
    // The step rate becomes the divisor: with 2, the colour moves on after every second instance.
    EXPECT_EQ(attributes[2].divisor, 2u);
    EXPECT_TRUE(attributes[2].format.normalized);
}

TEST(GlStateTranslationTest, InputLayoutFailures)
{
    const auto inputs = Inputs({{"POSITION", 0, 0}, {"TEXCOORD", 0, 1}});
    struct Case { const char* name; InputElementDesc second; };
    const Case cases[] = {
        {"missing input", {"TEXCOORD", 1, Format::R32G32_Float, 0, kAppendAlignedElement, InputClassification::PerVertexData, 0}},
        {"not a vertex format", {"TEXCOORD", 0, Format::BC1_Unorm, 0, kAppendAlignedElement, InputClassification::PerVertexData, 0}},
        {"step rate on vertex data", {"TEXCOORD", 0, Format::R32G32_Float, 0, kAppendAlignedElement, InputClassification::PerVertexData, 1}},
        {"slot beyond GL's bindings", {"TEXCOORD", 0, Format::R32G32_Float, kGlVertexBufferSlots, 0, InputClassification::PerVertexData, 0}},
        {"no semantic", {nullptr, 0, Format::R32G32_Float, 0, 0, InputClassification::PerVertexData, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The first element is sound and matches an input, so the refusal must come from the
        // second one.
        const InputElementDesc elements[] = {
            {"POSITION", 0, Format::R32G32B32_Float, 0, 0, InputClassification::PerVertexData, 0}, c.second};
        std::vector<GlVertexAttribute> attributes;
        std::string error;
        EXPECT_FALSE(ResolveInputLayout(elements, 2, inputs, attributes, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(GlStateTranslationTest, InstanceDataWithStepRateZeroNeverAdvances)
{
    const auto inputs = Inputs({{"COLOR", 0, 0}});
    const InputElementDesc element{"COLOR", 0, Format::R32G32B32A32_Float, 0, 0, InputClassification::PerInstanceData, 0};
    std::vector<GlVertexAttribute> attributes;
    std::string error;
    // An assertion rather than an expectation, because the next line indexes the vector and would
    // read past its end if nothing was resolved.
    ASSERT_TRUE(ResolveInputLayout(&element, 1, inputs, attributes, error));
    // GL reads divisor 0 as per-vertex data, so a step rate of 0 cannot be passed through. The
    // largest divisor keeps the first value for any practical instance count.
    EXPECT_EQ(attributes[0].divisor, 0xFFFFFFFFu);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu
