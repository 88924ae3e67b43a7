#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Core {
class Video;
}

namespace Halvenmark::Fwd {

// Draws an image (a still, a movie's current frame, a screen target or a
// linked image node) over the layer's picture as a quad placed, scaled and
// rotated in screen space, optionally corrected for the image's aspect
// ratio, with a UV transform, a flip-book page, a crop rectangle and an
// optional alpha image, combined with the picture below by the post
// blend modes. Pixels outside the quad keep the picture.
class ImageBlitPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "ImageBlitShader";
    static constexpr const char* kTechnique = "ApplyImageBlit";
    static constexpr int32_t kMaxLinks = 1000;

    // "Aspect-Based Scaling Mode".
    enum AspectMode : int32_t
    {
        kAspectDisabled = 0,
        kAspectScaleX = 1,
        kAspectScaleY = 2,
        kAspectLarger = 3,
        kAspectSmaller = 4,
        kAspectAuto = 5,
    };

    ImageBlitPostProcess();
    ~ImageBlitPostProcess() override;

    // The movie whose current frame is drawn (null: none); the image
    // texture becomes its texture.
    void SetVideoSource(Core::Video* movie);
    // The scaling that corrects the picture for the render device's current
    // viewport by the aspect mode; identity for mode 0, without a picture,
    // or (with an assertion) without a render device.
    Core::Matrix ComputeAspectMatrix(D3D11::Texture* picture) const;
    // The flip-book's UV scale and offset at the context time, before the
    // "UV Scale" and "UV Offset" envelopes; (1, 1) and (0, 0) without it.
    // Raises the column and row counts to at least 1.
    void FlipBookTransform(float time, float& scaleX, float& scaleY, float& offsetX, float& offsetY);

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Image", "Alpha Image", "UV Remap Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    ImageNodeInput m_alphaImageInput{"Alpha Image", kMaxLinks};
    ImageNodeInput m_uvRemapImageInput{"UV Remap Image", kMaxLinks};
    D3D11::Texture* m_imageTexture = nullptr;
    D3D11::Texture* m_alphaTexture = nullptr;
    D3D11::Texture* m_uvRemapTexture = nullptr;
    Scenegraph::Envelope m_colourR{"Colour R", 1.0f};
    Scenegraph::Envelope m_colourG{"Colour G", 1.0f};
    Scenegraph::Envelope m_colourB{"Colour B", 1.0f};
    Scenegraph::Envelope m_colourA{"Colour A", 1.0f};
    // The four channels as one colour, for the envelope list.
    Scenegraph::Envelope m_colour{"Colour", 1.0f};
    Core::Video* m_videoSource = nullptr;
    Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
    // Published and kept; the built-in effect does not read them.
    Scenegraph::Envelope m_frame{"Frame", 0.0f};
    Scenegraph::Envelope m_alphaSortBias{"Alpha Sort Bias", 0.0f};
    int32_t m_aspectMode = kAspectDisabled;
    int32_t m_aspectBeforeRotation = 1;
    int32_t m_uvRemapFiltering = 0;
    int32_t m_flipBook = 0;
    int32_t m_flipBookColumns = 1;
    int32_t m_flipBookRows = 1;
    int32_t m_noImageBehaviour = 0;
    Scenegraph::Envelope m_uvOffsetX{"UV Offset X", 0.0f};
    Scenegraph::Envelope m_uvOffsetY{"UV Offset Y", 0.0f};
    Scenegraph::Envelope m_uvScaleX{"UV Scale X", 1.0f};
    Scenegraph::Envelope m_uvScaleY{"UV Scale Y", 1.0f};
    Scenegraph::Envelope m_positionX{"Position X", 0.0f};
    Scenegraph::Envelope m_positionY{"Position Y", 0.0f};
    Scenegraph::Envelope m_scaleX{"Scale X", 1.0f};
    Scenegraph::Envelope m_scaleY{"Scale Y", 1.0f};
    Scenegraph::Envelope m_rotationBank{"Rotation Bank", 0.0f};
    Scenegraph::Envelope m_cropLeft{"Crop Left", 0.0f};
    Scenegraph::Envelope m_cropRight{"Crop Right", 1.0f};
    Scenegraph::Envelope m_cropTop{"Crop Top", 0.0f};
    Scenegraph::Envelope m_cropBottom{"Crop Bottom", 1.0f};
    Scenegraph::Envelope m_frameOffset{"Frame Offset", 0.0f};
    Scenegraph::Envelope m_frameRate{"Frame Rate", 25.0f};
    Scenegraph::Envelope m_loopEndFrame{"Loop End Frame", 10000.0f};
    ImageNodeInput m_imageInput{"Image", 1};
    int32_t m_useImageAlpha = 0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
