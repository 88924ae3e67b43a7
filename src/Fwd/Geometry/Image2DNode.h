#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Geometry/ImageFrame.h"
#include "Fwd/Geometry/ImageSourceNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
class Video;
}
namespace Halvenmark::Fwd {

// An image or video drawn flat over the output: a quad given in clip
// coordinates, drawn with its own effect and no depth test. Colour
// correction comes from linked colour-correct modifiers and colour ramps;
// the picture can be cropped, remapped through a UV image, take its alpha
// from another image's brightness, animate through a sheet of frames and
// keep its aspect against the output's.
class Image2DNode : public ImageSourceNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1747;
    static constexpr const char* kShaderName = "Image2DShader";

    enum AspectMode : int32_t
    {
        kAspectDisabled = 0,
        kAspectScaleX = 1,
        kAspectScaleY = 2,
        kAspectLarger = 3,
        kAspectSmaller = 4,
        kAspectAuto = 5,
    };
    // Passed unchanged as the surface's blend code.
    enum BlendMode : int32_t
    {
        kBlendSolid = 0,
        kBlendBlend = 1,
        kBlendAdditive = 2,
        kBlendSubtractive = 3,
        kBlendMultiply = 4,
        kBlendMax = 5,
        kBlendMin = 6,
        kBlendScreen = 7,
        kBlendLight = 8,
        kBlendPremultiplied = 9,
    };

    Image2DNode();
    ~Image2DNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Scales the quad so that the texture keeps its aspect against the
    // output's; the identity when disabled or without a texture.
    Core::Matrix GetAspectScale(const D3D11::Texture* texture) const;
    // The scale for a texture of w x h pixels on an output of W x H; a
    // height of 0 on either side gives the identity.
    static Core::Matrix AspectScaleFor(int32_t mode, uint32_t w, uint32_t h, uint32_t outputW, uint32_t outputH);

    // The texture coordinate transform at the time: the animation page's
    // cell, scaled, then offset by the UV envelopes (the offset is not
    // scaled).
    ImageFrame::UvTransform ComputeUvTransform(float time);
    // Colour-correct modifiers multiply into the transform in link order;
    // a colour ramp replaces the colour. Inactive links are left out.
    Core::Matrix ApplyColourCorrection(RenderContext& ctx, Core::Vector4& colour) const;
    // Technique by the remap texture and its filtering.
    const char* ChooseTechnique(bool hasUvRemap) const;

    Scenegraph::NodeInput m_colourCorrectionInput{"Colour Correction", Core::kManyLinkInput};

    D3D11::Texture* m_alphaTexture = nullptr;
    D3D11::Texture* m_uvRemapTexture = nullptr;
    // The "Shader" resource's effect; the shared one when null (not owned).
    BaseShader* m_effectShader = nullptr;
    int32_t m_aspectMode = kAspectDisabled;
    int32_t m_applyAspectBeforeRotation = 1;
    int32_t m_blendMode = kBlendAdditive;
    int32_t m_uvRemapFiltering = 0;

private:
    void TakeSharedObjects(RenderServices* services);
    // World matrix of the quad with the aspect scale applied.
    Core::Matrix PlacedWorld(const Core::Matrix& aspect) const;

    SharedRef<BaseShader> m_sharedShader;
};

} // namespace Halvenmark::Fwd
