#include "Fwd/Geometry/ResolveMaterialTextures.h"

#include <gtest/gtest.h>

#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldTestSupport.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Resource/MaterialParameters.h"

// A material block's texture slots take the last linked node that provides
// a texture; generators and video nodes are told they are needed, and a
// slot asks no mip chain of a video node.

namespace Halvenmark::Fwd {
namespace {

TEST(ResolveMaterialTexturesTest, TheLastProvidingLinkWinsAndEverySourceIsTold)
{
    D3D11::Texture fieldTexture, generatorTexture, videoTexture;
    FieldNode field, emptyField;
    const FieldTesting::HeldFieldTarget fieldOutput(&fieldTexture);
    field.m_outputTarget2D = fieldOutput.Lease();
    BaseGeneratorNode generator;
    generator.m_outputTexture = &generatorTexture;
    VideoProcessingBaseNode video;
    video.m_outputTexture = &videoTexture;

    HalvenmarkResource::MaterialParameters block(false);
    block.m_textureInputs[0].AddNode(&field);
    block.m_textureInputs[0].AddNode(&generator);
    block.m_textureInputs[1].AddNode(&video);
    block.m_textureInputs[1].AddNode(&emptyField);
    ResolveMaterialTextures(nullptr, block);
    EXPECT_EQ(block.GetTexture(0), &generatorTexture);
    EXPECT_EQ(block.GetTexture(1), &videoTexture);
    EXPECT_EQ(block.GetTexture(2), nullptr);
    EXPECT_EQ(generator.m_requested, true);
    EXPECT_EQ(video.m_outputNeeded, 1);
    EXPECT_EQ(video.m_mipGenerations, 0);

    // The node rule of the object node: a video output comes with its mip
    // chain, and a generator is no texture source there.
    D3D11::Texture* out = nullptr;
    EXPECT_TRUE(TextureFromNode(&video, out));
    EXPECT_EQ(out, &videoTexture);
    EXPECT_EQ(video.m_mipGenerations, 1);
    out = nullptr;
    EXPECT_FALSE(TextureFromNode(&generator, out));
    EXPECT_EQ(out, nullptr);
    for (auto& input : block.m_textureInputs)
        input.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
