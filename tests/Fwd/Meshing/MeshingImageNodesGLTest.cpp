/*
 * Evaluates generated shaders on a device to check the numbers that the image nodes produce. The
 * heightmap test sends a one-node graph through DistanceAt, which prepares the generated shader
 * and then samples it at one point, so node values, bindings and generated code are tested
 * together. The texture map test skips generation: it fills a parameter entry by hand, calls the
 * node's bind function on a small effect and reads the parameters back. Nodes are locals linked
 * into one another, so a test unlinks them before they go out of scope.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"
#include "Fwd/Meshing/DistanceProbeSupport.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingHeightMapNode.h"
#include "Fwd/Meshing/MeshingTextureMapNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Scenegraph/Graph/Node.h"

// The image heightmap's distance and colour and the texture map's binding,
// evaluated on the software device.

namespace Halvenmark::Fwd {
namespace ImageNodesGLTesting {

// A 4 x 4 texture of one RGBA8 colour.
Core::Ref<D3D11::Texture> SolidTexture(uint32_t rgba)
{
    const std::vector<uint32_t> texels(16, rgba);
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    // A failed create gives an empty reference, which the tests catch with ASSERT_TRUE before they
    // use the texture.
    if (!texture->Create(4, 4, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, texels.data(), 16))
        return {};
    return texture;
}

// Red sits in the lowest byte and alpha in the highest, so kRed is 0xFF in the bottom byte with
// full alpha. Black is opaque too, so only its colour channels take its brightness to zero.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFF0000FFu;

// An image source that stays in its time window whatever the frame time.
struct LiveImageSource : ColourTextureRampNode
{
    // The heightmap test later sets this end to 0 to close the window on purpose.
    LiveImageSource() { m_endTime = std::numeric_limits<int32_t>::max(); }
};

class MeshingImageNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it decides whether there is a device. Without one
        // the probe is never created, so each test checks NoDevice itself before it evaluates
        // anything.
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        ASSERT_TRUE(m_probe.Create());
    }
    void TearDown() override
    {
        // The probe lets go of its resources while the base class still has the device. GoogleTest
        // also calls this after a skipped or failed SetUp, so Release has to cope with a probe
        // that was never created.
        m_probe.Release();
        D3D11GLTest::TearDown();
    }

    // Prepares the shader again on every call, so a node edited between two calls is evaluated
    // with its new values. A failed Prepare is reported but does not stop the test, and the sample
    // is still taken. The colour is written only when the caller passes somewhere to put it.
    float DistanceAt(GeneratedProceduralShader& generated, Scenegraph::Node& root, const Core::Vector3& point,
                     Core::Vector4* colour = nullptr)
    {
        std::string error;
        EXPECT_TRUE(m_probe.Prepare(generated, root, m_ctx, &error)) << error;
        const Fwd::Test::DistanceSample sample = m_probe.At(generated, m_ctx, point);
        if (colour)
            *colour = sample.colour;
        return sample.distance;
    }

    RenderContext m_ctx;
    Fwd::Test::DistanceProbe m_probe;
};

TEST_F(MeshingImageNodesGLTest, HeightmapIsASlabOfItsImagesBrightnessAndTheLinkedImageWins)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> white = SolidTexture(kWhite);
    Core::Ref<D3D11::Texture> black = SolidTexture(kBlack);
    Core::Ref<D3D11::Texture> red = SolidTexture(kRed);
    ASSERT_TRUE(white && black && red);

    Scenegraph::Node root;
    MeshingHeightMapNode heightMap;
    // heightMap is declared after root and so is destroyed first, which is why the test ends by
    // removing it from root.
    root.AddChild(&heightMap);
    heightMap.m_heightTexture = white;
    heightMap.m_heightScale.SetValue(0.5f);
    heightMap.m_heightScale.Update(0.0f);
    GeneratedProceduralShader generated;
    // The half-thickness is the brightness (0.9999 for white, the mean
    // taken with 0.3333) times the height scale, plus the offset.
    const struct
    {
        // White at scale 0.5 gives a height of 0.9999 * 0.5 = 0.49995, so z = 1 reads 1 - 0.49995
        // = 0.50005. The distance uses |z|, so z = -2 reads 2 - 0.49995 = 1.50005, and x and y
        // change nothing under a uniform image. The offset is added to the distance: 0.50005 +
        // 0.25 = 0.75005.
        Core::Vector3 point;
        float offset, distance;
    } cases[] = {{{0.0f, 0.0f, 1.0f}, 0.0f, 0.50005f},
                 {{0.0f, 0.0f, 0.0f}, 0.0f, -0.49995f},
                 {{0.5f, -0.25f, -2.0f}, 0.0f, 1.50005f},
                 {{0.0f, 0.0f, 1.0f}, 0.25f, 0.75005f}};
    for (const auto& c : cases)
    {
        // The sums 1, 0, -2 and 1.25 differ, so the label identifies the row that failed.
        SCOPED_TRACE(c.point.z + c.offset);
        heightMap.m_distanceOffset.SetValue(c.offset);
        heightMap.m_distanceOffset.Update(0.0f);
        EXPECT_NEAR(DistanceAt(generated, root, c.point), c.distance, 1e-3f);
    }
    // Four evaluations with two different offsets share one compile, because the offset is a bound
    // parameter and not part of the generated text.
    EXPECT_EQ(generated.GetCompileCount(), 1);

    // A linked image node's texture is used instead of the resource's: a
    // black image has no thickness.
    heightMap.m_distanceOffset.SetValue(0.0f);
    heightMap.m_distanceOffset.Update(0.0f);
    LiveImageSource source;
    source.m_colourImage = black.Get();
    heightMap.m_imageInput.AddNode(&source);
    // Brightness 0 gives height 0, so the distance is plain |z| = 1. The white texture is still
    // set on the node, which shows that the link takes precedence.
    EXPECT_NEAR(DistanceAt(generated, root, Core::Vector3(0.0f, 0.0f, 1.0f)), 1.0f, 1e-3f);
    EXPECT_EQ(heightMap.GetHeightTexture(m_ctx), black.Get());
    // A source outside its time window gives nothing, and the resource's
    // texture is used again.
    source.m_endTime = 0;
    EXPECT_NEAR(DistanceAt(generated, root, Core::Vector3(0.0f, 0.0f, 1.0f)), 0.50005f, 1e-3f);
    // The source dies before heightMap does, so the link must not outlive this part of the test.
    heightMap.m_imageInput.ClearNodes();

    // The colour texture multiplies the colour, faded to white by the
    // colour's alpha.
    heightMap.m_colourTexture = red;
    const struct
    {
        // The texel is red (1, 0, 0). At alpha 0 it is used as it is: 0.5 * 1 = 0.5 in red, and
        // zero in green and blue. At alpha 1 it has faded to white, which leaves the node's own
        // colour. The texel's alpha is replaced by 1, so the result's alpha is the node's.
        float alpha;
        Core::Vector4 colour;
    } tints[] = {{0.0f, Core::Vector4(0.5f, 0.0f, 0.0f, 0.0f)}, {1.0f, Core::Vector4(0.5f, 1.0f, 1.0f, 1.0f)}};
    for (const auto& t : tints)
    {
        SCOPED_TRACE(t.alpha);
        // Only red and alpha are written. The second row relies on green and blue still being 1
        // from the node's defaults.
        heightMap.m_materialColour[0] = 0.5f;
        heightMap.m_materialColour[3] = t.alpha;
        Core::Vector4 colour;
        (void)DistanceAt(generated, root, Core::Vector3(0.0f, 0.0f, 1.0f), &colour);
        EXPECT_NEAR(colour.x, t.colour.x, 1e-3f);
        EXPECT_NEAR(colour.y, t.colour.y, 1e-3f);
        EXPECT_NEAR(colour.z, t.colour.z, 1e-3f);
        EXPECT_NEAR(colour.w, t.colour.w, 1e-3f);
    }
    // Swapping images, linking a source and tinting have not caused a second compile either.
    EXPECT_EQ(generated.GetCompileCount(), 1);
    root.RemoveChild(&heightMap);
}

// The texture map's binding row, on an effect that declares the names its
// generated code will use: nothing without a colour texture.
const char* const kTextureMapProbe = R"(RWStructuredBuffer<float4> TextureMapProbeOut : TEXTUREMAPPROBEOUT;
float4x4 TextureNode0Transform;
float4x4 TextureNode0UvTransform;
Texture2D<float4> TextureNode0ColourTexture;
float TextureNode0Falloff;
float TextureNode0BlendWeight;
float4 TextureNode0Colour;
float TextureNode0Power;
[numthreads(1, 1, 1)] void CS()
{
    TextureMapProbeOut[0] = mul(float4(1, 1, 1, 1), TextureNode0Transform) +
                            mul(float4(1, 1, 1, 1), TextureNode0UvTransform) + TextureNode0Colour +
                            float4(TextureNode0Falloff, TextureNode0BlendWeight, TextureNode0Power, 0) +
                            TextureNode0ColourTexture.Load(int3(0, 0, 0));
}
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

TEST_F(MeshingImageNodesGLTest, TheTextureMapBindsNothingWithoutAColourTexture)
{
    if (NoDevice())
        GTEST_SKIP();
    auto probe = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(probe->CreateFromMemory("TextureMapProbe.fx", kTextureMapProbe, std::strlen(kTextureMapProbe) + 1,
                                        nullptr, nullptr, 0))
        << probe->GetLastError();
    // Reads a parameter back as one float. A missing name is reported and gives 0, so the caller's
    // comparison then fails as well instead of dereferencing null.
    const auto value = [&](const char* name) {
        float v = 0.0f;
        D3D11::ShaderParam* param = probe->GetParamByName(name);
        EXPECT_NE(param, nullptr) << name;
        if (param)
        {
            EXPECT_TRUE(probe->GetEffect()->GetValue(param->GetIndex(), &v, sizeof(v))) << name;
        }
        return v;
    };

    // The entry as the generator names the texture map's parameters.
    GeneratedProceduralShader generated;
    MeshingTextureMapNode textureMap;
    ProceduralParamEntry entry;
    entry.m_kind = kProceduralTextureMap;
    entry.m_node = &textureMap;
    // The slot says which parameter a name stands for, so these indexes have to agree with the
    // ones that the bind function reads.
    entry.m_names[0] = "TextureNode0Transform";
    entry.m_names[2] = "TextureNode0UvTransform";
    entry.m_names[4] = "TextureNode0ColourTexture";
    entry.m_names[7] = "TextureNode0Falloff";
    entry.m_names[ProceduralParamEntry::kBlendWeightSlot] = "TextureNode0BlendWeight";
    entry.m_names[ProceduralParamEntry::kColourSlot] = "TextureNode0Colour";
    entry.m_names[14] = "TextureNode0Power";
    // The effect does not declare this name, so binding has to get by without the parameter.
    entry.m_names[ProceduralParamEntry::kEnabledSlot] = "TextureNode0Enabled";
    generated.m_params.Add(entry);

    // 9 is a marker that differs from each value set on the node below. If it survives the first
    // bind, nothing was written over it.
    probe->GetParamByName("TextureNode0BlendWeight")->Set(9.0f);
    probe->GetParamByName("TextureNode0Falloff")->Set(9.0f);
    textureMap.m_blendWeight.SetValue(0.25f);
    textureMap.m_falloffRadius.SetValue(2.0f);
    textureMap.m_falloffPower.SetValue(3.0f);
    for (Scenegraph::Envelope* envelope :
         {&textureMap.m_blendWeight, &textureMap.m_falloffRadius, &textureMap.m_falloffPower})
        envelope->Update(0.0f);
    const ProceduralShapeCode* code = FindShapeCode(kProceduralTextureMap);
    ASSERT_NE(code, nullptr);
    ASSERT_NE(code->bind, nullptr);
    EXPECT_TRUE(IsGenerated(code));
    {
        // The braces end the binding's life before the parameters are read back.
        ProceduralBinding binding(generated, *probe, 0, m_ctx);
        code->bind(binding, textureMap);
    }
    EXPECT_EQ(value("TextureNode0BlendWeight"), 9.0f);
    EXPECT_EQ(value("TextureNode0Falloff"), 9.0f);

    Core::Ref<D3D11::Texture> red = SolidTexture(kRed);
    ASSERT_TRUE(red);
    textureMap.m_colourTexture = red;
    Scenegraph::Node placer;
    Core::MatrixScaling(placer.m_worldMatrix, 2.0f, 2.0f, 2.0f);
    textureMap.m_uvTransformInput.AddNode(&placer);
    {
        ProceduralBinding binding(generated, *probe, 0, m_ctx);
        code->bind(binding, textureMap);
    }
    // The same entry and effect now take the node's values, so the colour texture made the
    // difference. These numbers are exact in binary, which allows plain equality.
    EXPECT_EQ(value("TextureNode0BlendWeight"), 0.25f);
    EXPECT_EQ(value("TextureNode0Falloff"), 2.0f);
    EXPECT_EQ(value("TextureNode0Power"), 3.0f);
    // The UV transform goes inverted: the placer's scale 2 binds 0.5.
    Core::Matrix uv;
    D3D11::ShaderParam* uvParam = probe->GetParamByName("TextureNode0UvTransform");
    ASSERT_NE(uvParam, nullptr);
    ASSERT_TRUE(probe->GetEffect()->GetValue(uvParam->GetIndex(), &uv, sizeof(uv)));
    // Both elements checked lie on the diagonal, so the test does not depend on whether the effect
    // stores rows or columns first.
    EXPECT_FLOAT_EQ(uv.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(uv.m[3][3], 1.0f);
    // placer is destroyed before textureMap, so it is unlinked here.
    textureMap.m_uvTransformInput.ClearNodes();
    textureMap.m_colourTexture = nullptr;
}

} // namespace ImageNodesGLTesting
} // namespace Halvenmark::Fwd
