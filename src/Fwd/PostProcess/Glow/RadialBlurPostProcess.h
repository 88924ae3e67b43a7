#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Smears the bright parts of a layer's image along the lines through a
// centre point, a zoom blur or light-shaft look: the thresholded image is
// blurred at full size in six passes of growing reach towards the centre
// (outwards for a negative scale) and composited over the input. The
// centre is a controller node's world position; the effect can be limited
// to chosen objects through the G-buffer and scaled by a mask image.
class RadialBlurPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "RadialBlurShader";
    static constexpr int32_t kDefaultPassCount = 6;

    RadialBlurPostProcess();
    ~RadialBlurPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // Asks a video-processing mask source for its image this frame, then
    // submits as every effect does.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Active", "Blend Amount", "Intensity", "Blur Scale", "Threshold".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Glow Mask Image", "Affected Objects", "Transform Controller", then
    // the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // "BLURCENTREPOSITION": the first controller's world x and negated
    // world y, the middle of the image without one.
    Core::Vector2 BlurCentre() const;
    // The mask texture of this frame: of every enabled, active link that
    // gives one (an image plane's image, a video node's output), the last.
    D3D11::Texture* FindMaskTexture(const RenderContext& ctx) const;
    // Whether the source pass reads the G-buffer: objects are chosen (the
    // mask is not all ones) and the first layer has its G-buffer.
    static bool TakesMaskedPath(const RenderManager* renderManager, uint32_t objectMask);

    Scenegraph::NodeInput m_transformController{"Transform Controller", 1000};
    Scenegraph::NodeInput m_affectedObjects{"Affected Objects", 1000};
    Scenegraph::NodeInput m_glowMaskImage{"Glow Mask Image", 1000};
    Scenegraph::Envelope m_intensity{"Intensity", 0.0f};
    Scenegraph::Envelope m_blurScale{"Blur Scale", 0.0f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    int32_t m_passCount = kDefaultPassCount;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
