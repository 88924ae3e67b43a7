#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Geometry/ImageFrame.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/ExposedTexture.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Core {
class Video;
}
namespace Halvenmark::Scenegraph {
class RenderContext;
}

namespace Halvenmark::Fwd {

// What the image plane and the Image 2D node share about the picture they
// show: the linked image, alpha and UV remap sources, the image or screen
// resource's texture and the video that replaces it, the picture's colour,
// crop, UV and animation-page settings, and the textures drawn without an
// image. Each kind keeps its own type code.
class ImageSourceNode : public Scenegraph::Node, public TextureSource
{
public:
    // The image texture, for the surfaces that read the node.
    D3D11::Texture* GetSourceTexture(RenderContext&, bool) override { return GetImageTexture(); }

    // The first texture of "Video Node", else the image texture.
    D3D11::Texture* GetImageTexture() const;
    // The same for the image inputs that read this node at a render.
    D3D11::Texture* GetImageTexture(Scenegraph::RenderContext&) const { return GetImageTexture(); }
    // The image becomes the video's current texture; null clears both.
    void SetVideo(Core::Video* video);
    Core::Video* GetVideo() const { return m_video; }

    // The "Image" slot that replacement textures and texture blenders set
    // for a frame; its default is the image texture.
    int32_t GetExposedResources(Scenegraph::ExposedResource** out, int32_t capacity) override;
    void ResetExposedResources(Scenegraph::RenderContext& ctx) override;
    // The texture linked resource modifiers put into the "Image" slot this
    // frame, else null.
    D3D11::Texture* GetReplacementImage() const;
    // What is drawn without an image, by "No Image Behaviour": opaque
    // white, opaque black or clear.
    D3D11::Texture* GetNoImageTexture() const;

    // "Video Node" (the input image inputs read as this node's picture).
    ImageNodeInput m_imageInput{"Video Node", Core::kSingleLinkInput};
    ImageNodeInput m_alphaImageInput{"Alpha Image", Core::kManyLinkInput};
    ImageNodeInput m_uvRemapImageInput{"UV Remap Image", Core::kManyLinkInput};
    // The image or screen resource's texture, or the video's current frame
    // (not owned).
    D3D11::Texture* m_defaultTexture = nullptr;
    Scenegraph::ExposedTexture m_exposedImage;

    Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
    Scenegraph::Envelope m_frame{"Frame", 0.0f};
    Scenegraph::Envelope m_alphaSortBias{"Alpha Sort Bias", 0.0f};
    Scenegraph::Envelope m_colourR{"Colour R", 1.0f};
    Scenegraph::Envelope m_colourG{"Colour G", 1.0f};
    Scenegraph::Envelope m_colourB{"Colour B", 1.0f};
    Scenegraph::Envelope m_colourA{"Colour A", 1.0f};
    // Its channels are the four envelopes above.
    Scenegraph::ColourEnvelope m_colour{"Colour"};
    Scenegraph::Envelope m_uvOffsetX{"UV Offset X", 0.0f};
    Scenegraph::Envelope m_uvOffsetY{"UV Offset Y", 0.0f};
    Scenegraph::Envelope m_uvScaleX{"UV Scale X", 1.0f};
    Scenegraph::Envelope m_uvScaleY{"UV Scale Y", 1.0f};
    Scenegraph::Envelope m_cropLeft{"Crop Left", 0.0f};
    Scenegraph::Envelope m_cropRight{"Crop Right", 1.0f};
    Scenegraph::Envelope m_cropTop{"Crop Top", 0.0f};
    Scenegraph::Envelope m_cropBottom{"Crop Bottom", 1.0f};
    Scenegraph::Envelope m_frameOffset{"Frame Offset", 0.0f};
    Scenegraph::Envelope m_frameRate{"Frame Rate", 25.0f};
    Scenegraph::Envelope m_loopEndFrame{"Loop End Frame", 10000.0f};

    int32_t m_noImageBehaviour = ImageFrame::kOpaqueWhite;
    int32_t m_isTextureAnimationPage = 0;
    int32_t m_numFramesX = 1;
    int32_t m_numFramesY = 1;

protected:
    // The three image inputs take image-file loader nodes too.
    ImageSourceNode();

    // With a video: steps it to the frame of the time (time x rate +
    // offset) and takes its texture as the image. Answers the image
    // texture, null without one.
    D3D11::Texture* StepVideo(float time, float timeStep, float rate, float offset);
    // The picture at the time: the stepped video's frame or the image
    // texture, the no-image texture when there is neither, and a
    // replacement image set for this frame over all of them.
    D3D11::Texture* CurrentPicture(float time, float timeStep);
    // The animation page's cell at the time; the whole texture for an image
    // that is no page. The frame counts are clamped in place.
    ImageFrame::UvTransform SheetCellAt(float time);
    // The kind's quad and its black texture, shared under `keyPrefix` +
    // "Quad" and "Black", and the engine's white and transparent ones;
    // what the node holds already is kept. `colouredQuad` asks for vertex
    // colours on the quad.
    void TakeSharedPictureObjects(RenderServices& services, const char* keyPrefix, bool colouredQuad);
    // The black and clear textures alone (and the engine's white one), for
    // a kind that draws a square of its own.
    void TakeSharedNoImageTextures(RenderServices& services, const char* keyPrefix);
    void ReleaseSharedPictureObjects();

    SharedRef<BaseGeometry> m_quadGeometry;
    SharedRef<D3D11::Texture> m_blackTexture;
    SharedRef<D3D11::Texture> m_whiteTexture;
    SharedRef<D3D11::Texture> m_clearTexture;

private:
    Core::Video* m_video = nullptr;
};

} // namespace Halvenmark::Fwd
