#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/NodeInterfaces.h"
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
// resource's texture, and the video that replaces it. Each kind keeps its
// own type code.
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

    // "Video Node" (the input image inputs read as this node's picture).
    ImageNodeInput m_imageInput{"Video Node", Core::kSingleLinkInput};
    ImageNodeInput m_alphaImageInput{"Alpha Image", Core::kManyLinkInput};
    ImageNodeInput m_uvRemapImageInput{"UV Remap Image", Core::kManyLinkInput};
    // The image or screen resource's texture, or the video's current frame
    // (not owned).
    D3D11::Texture* m_defaultTexture = nullptr;
    Scenegraph::ExposedTexture m_exposedImage;

protected:
    // The three image inputs take image-file loader nodes too.
    ImageSourceNode();

    // With a video: steps it to the frame of the time (time x rate +
    // offset) and takes its texture as the image. Answers the image
    // texture, null without one.
    D3D11::Texture* StepVideo(float time, float timeStep, float rate, float offset);

private:
    Core::Video* m_video = nullptr;
};

} // namespace Halvenmark::Fwd
