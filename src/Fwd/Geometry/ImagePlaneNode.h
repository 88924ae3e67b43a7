#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Geometry/ImageFrame.h"
#include "Fwd/Geometry/ImagePlaneQuad.h"
#include "Fwd/Geometry/ImageSourceNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/ExposedShader.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Core {
class Video;
}
namespace Halvenmark::Fwd {

// An image or video on a flat square in the scene, lit and shaded by the
// material system like any object: alpha and UV remap images, a normal
// map, animation pages, cropping, UV offset and scale, aspect-correct
// scaling and a choice of blend functions.
class ImagePlaneNode : public ImageSourceNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 509;

    enum BlendMode : int32_t
    {
        kOpaque = 0,
        kAlphaToCoverage = 1,
        kAlphaBlend = 2,
    };
    enum BlendFunction : int32_t
    {
        kFunctionBlend = 0,
        kFunctionAdd = 1,
        kFunctionSubtract = 2,
        kFunctionSolid = 3,
        kFunctionMultiply = 4,
        kFunctionMax = 5,
        kFunctionMin = 6,
        kFunctionScreen = 7,
        kFunctionInvert = 8,
    };
    enum AspectMode : int32_t
    {
        kAspectDisabled = 0,
        kAspectScaleX = 1,
        kAspectScaleY = 2,
        kAspectLarger = 3,
        kAspectSmaller = 4,
    };

    ImagePlaneNode();
    ~ImagePlaneNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Image", then the "Shader" slot replacement uber-shaders set for a
    // frame (its default: the "Shader" resource's, else the default
    // material shader).
    int32_t GetExposedResources(Scenegraph::ExposedResource** out, int32_t capacity) override;
    void ResetExposedResources(Scenegraph::RenderContext& ctx) override;

    // Scales the square to the texture's own aspect; the identity when
    // disabled or without a texture.
    Core::Matrix GetAspectScale(const D3D11::Texture* texture) const;
    // The same for a texture of w x h pixels; a height of 0 gives the
    // identity.
    static Core::Matrix AspectScaleFor(int32_t mode, uint32_t w, uint32_t h);
    // The surface's blend code of a blend function; unknown ones blend.
    static int32_t BlendCode(int32_t blendFunction);
    // The first active "Video Node" connection that is a video-processing
    // node producing output, else null.
    Scenegraph::BaseNode* FindActiveVideoNode(float sceneTime) const;

    // The cell of the animation page, then the UV envelopes: the offset is
    // taken in cells, then the scale applies.
    ImageFrame::UvTransform ComputeUvTransform(float time);

    Scenegraph::Envelope m_displacement{"Displacement", 0.5f};
    Scenegraph::Envelope m_roughness{"Roughness", 0.0f};
    Scenegraph::Envelope m_specularity{"Specularity", 0.0f};
    Scenegraph::Envelope m_luminosity{"Luminosity", 0.0f};
    Scenegraph::Envelope m_metallicness{"Metallicness", 0.0f};
    Scenegraph::Envelope m_textureMipBias{"Texture Mip Bias", 0.0f};

    D3D11::Texture* m_normalMapTexture = nullptr;
    // The "Shader" resource's uber-shader; the default material one when
    // null (not owned).
    Shader* m_renderShader = nullptr;
    Scenegraph::ExposedShader m_exposedShader;
    int32_t m_blendMode = kAlphaBlend;
    int32_t m_blendFunction = kFunctionBlend;
    int32_t m_castsShadows = 0;
    int32_t m_lit = 0;
    // 0 disabled, 1 normal mapping, 2 parallax, 3 parallax occlusion.
    int32_t m_normalMapMode = 0;
    int32_t m_aspectMode = kAspectDisabled;
    int32_t m_cropEnabled = 1;
    int32_t m_uvRemapFiltering = 1;

private:
    void TakeSharedObjects(RenderServices* services);
    void FillSurface(RenderContext& ctx, D3D11::Texture* colour, D3D11::Texture* alpha, D3D11::Texture* remap);

    // The plane's handle on the default material uber-shader.
    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    // The square the material shader draws, shared by every plane.
    SharedRef<ImagePlaneQuad> m_planeQuad;
};

} // namespace Halvenmark::Fwd
