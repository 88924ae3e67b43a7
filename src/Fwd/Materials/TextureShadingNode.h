#pragma once

#include <cstdint>
#include <string>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Materials/ShadingBaseNode.h"

namespace Halvenmark::Fwd {

// A texture read at the mapped point, scaled and offset, as a whole colour,
// one channel, the colour with alpha 1 or its luminance. The texture is the
// first one the "Texture" input yields, else the wrapper's image resource.
class TextureShadingNode : public ShadingBaseNode
{
public:
    enum TextureChannel : int32_t
    {
        kRgba = 0,
        kRed = 1,
        kGreen = 2,
        kBlue = 3,
        kAlpha = 4,
        kRgb = 5,
        kLuminance = 6,
    };
    // The mip levels the resource texture is given before it is sampled.
    static constexpr uint32_t kAllMipLevels = 32;

    TextureShadingNode();
    ~TextureShadingNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void BindParams(RenderContext& ctx, BaseShader* shader) override;
    void WriteEvaluationCode(std::string& text, int32_t stage) override;
    void WriteDeclarations(std::string& text, uint32_t& counter) override;

    // The texture a draw samples: the input's first texture after its video
    // sources made their mips, else the resource texture with its mips;
    // null when neither is there.
    D3D11::Texture* ResolveTexture();

    Scenegraph::Envelope m_intensity{"Intensity", 1.0f};
    Scenegraph::Envelope m_uvScaleX{"UV Scale X", 1.0f};
    Scenegraph::Envelope m_uvScaleY{"UV Scale Y", 1.0f};
    Scenegraph::Envelope m_uvOffsetX{"UV Offset X", 0.0f};
    Scenegraph::Envelope m_uvOffsetY{"UV Offset Y", 0.0f};
    // The wrapper's image resource texture; not owned.
    D3D11::Texture* m_texture = nullptr;
    int32_t m_mappingType = kWorldPosition;
    int32_t m_textureChannel = kRgba;
    ImageNodeInput m_textureInput{"Texture", Core::kManyLinkInput};

    std::string m_transformName;
    std::string m_intensityName;
    std::string m_blendAmountName;
    std::string m_textureName;
    std::string m_uvScaleName;
    std::string m_uvOffsetName;
};

} // namespace Halvenmark::Fwd
