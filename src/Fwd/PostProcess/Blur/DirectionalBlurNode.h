#pragma once

#include <cstdint>

#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Averages 50 samples along a line that starts at each pixel and runs one
// way only, "Blur Length" long in texture-coordinate units at "Angle"
// degrees (0 to the right, 90 down). Two optional linked images vary the
// line per pixel: the red channel of "Angle Image" adds radians to the
// angle and the red channel of "Blur Length Image" scales the length.
// Samples beyond the image are transparent black.
class DirectionalBlurNode : public BaseImagePostProcessNode
{
public:
    static constexpr const char* kEffectName = "DirectionalBlurShader";
    static constexpr const char* kEffectKey = "DirectionalBlurNode/DirectionalBlurShader";
    static constexpr float kDegreesToRadians = 0.017453293f;

    DirectionalBlurNode();
    ~DirectionalBlurNode() override;

    // The technique for the linked images present: "BlurConstant",
    // "BlurVariableLength", "BlurVariableAngle" or
    // "BlurVariableLengthAngle".
    static const char* TechniqueFor(bool hasLength, bool hasAngle);

    // One pass into a new target that replaces the image; nothing while
    // inactive, without an effect or when the effect lacks the technique.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Blur Length", "Angle".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Blur Length Image", "Angle Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    ImageNodeInput m_angleImage{"Angle Image", 1};
    ImageNodeInput m_blurLengthImage{"Blur Length Image", 1};
    Scenegraph::Envelope m_angle{"Angle", 0.0f};
    Scenegraph::Envelope m_blurLength{"Blur Length", 1.0f};
};

} // namespace Halvenmark::Fwd
