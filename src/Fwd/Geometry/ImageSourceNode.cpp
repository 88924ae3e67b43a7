/*
 * Decides which texture stands for a node's picture and holds the shared objects needed to draw
 * it. SetVideo and StepVideo keep m_defaultTexture on the video's texture, ResetExposedResources
 * copies it into the "Image" slot, and CurrentPicture chooses between it, a no-image texture and a
 * replacement found in the slot. The no-image textures have to be taken through one of the
 * TakeShared methods before CurrentPicture can return them.
 */
#include "Fwd/Geometry/ImageSourceNode.h"

#include <initializer_list>

#include <string>

#include "Core/System/Video.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/GeometryFactories.h"

namespace Halvenmark::Fwd {

namespace {

// Image-file loader nodes, which image inputs do not take by themselves.
constexpr uint32_t kImageFileLoaderPrime = 1597;

} // namespace

ImageSourceNode::ImageSourceNode()
{
    m_exposedImage.m_name = "Image";
    // m_colour keeps pointers to this node's own envelopes, so they hold only while the node stays
    // where it was built.
    Core::Envelope* channels[4] = {&m_colourR, &m_colourG, &m_colourB, &m_colourA};
    for (int c = 0; c < 4; ++c)
        m_colour.m_channelEnvelopes[c] = channels[c];
    for (ImageNodeInput* input : {&m_imageInput, &m_alphaImageInput, &m_uvRemapImageInput})
        input->AddAllowedNodeType(kImageFileLoaderPrime);
}

D3D11::Texture* ImageSourceNode::GetImageTexture() const
{
    D3D11::Texture* texture = m_imageInput.GetFirstTexture();
    return texture ? texture : m_defaultTexture;
}

void ImageSourceNode::SetVideo(Core::Video* video)
{
    m_video = video;
    m_defaultTexture = video ? video->GetTexture() : nullptr;
}

int32_t ImageSourceNode::GetExposedResources(Scenegraph::ExposedResource** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Scenegraph::ExposedResource>(out, capacity, count, &m_exposedImage);
    return count;
}

void ImageSourceNode::ResetExposedResources(Scenegraph::RenderContext& ctx)
{
    m_exposedImage.m_defaultTexture = m_defaultTexture;
    Scenegraph::Node::ResetExposedResources(ctx);
}

// Compares with the slot's own default, not with m_defaultTexture: StepVideo may change the latter
// after the reset, and the slot's older picture would then pass for a replacement. A replacement
// equal to the default counts as none.
D3D11::Texture* ImageSourceNode::GetReplacementImage() const
{
    return m_exposedImage.m_currentTexture != m_exposedImage.m_defaultTexture ? m_exposedImage.m_currentTexture
                                                                              : nullptr;
}

D3D11::Texture* ImageSourceNode::StepVideo(float time, float timeStep, float rate, float offset)
{
    if (m_video)
    {
        // At 2 seconds, rate 25 and offset 10 this asks for frame 60. The texture is read again
        // afterwards, in case the video now shows another one.
        m_video->SetFrame(time * rate + offset, rate, timeStep, true);
        m_defaultTexture = m_video->GetTexture();
    }
    return m_defaultTexture;
}

D3D11::Texture* ImageSourceNode::GetNoImageTexture() const
{
    switch (m_noImageBehaviour)
    {
    case ImageFrame::kOpaqueWhite: return m_whiteTexture.Get();
    case ImageFrame::kOpaqueBlack: return m_blackTexture.Get();
    default: return m_clearTexture.Get();
    }
}

D3D11::Texture* ImageSourceNode::CurrentPicture(float time, float timeStep)
{
    D3D11::Texture* texture = StepVideo(time, timeStep, m_frameRate.m_currentValue, m_frameOffset.m_currentValue);
    // A video that has no texture gives null here, not the no-image picture.
    if (!texture && !GetVideo())
        texture = GetNoImageTexture();
    if (D3D11::Texture* replaced = GetReplacementImage())
        texture = replaced;
    return texture;
}

ImageFrame::UvTransform ImageSourceNode::SheetCellAt(float time)
{
    ImageFrame::UvTransform uv;
    if (m_isTextureAnimationPage != 0)
        uv = ImageFrame::SheetCell(time, m_frameRate.m_currentValue, m_frameOffset.m_currentValue,
                                   m_loopEndFrame.m_currentValue, m_numFramesX, m_numFramesY);
    return uv;
}

// The key leaves out `colouredQuad`, so callers with the same prefix have to ask for the same kind
// of quad.
void ImageSourceNode::TakeSharedPictureObjects(RenderServices& services, const char* keyPrefix, bool colouredQuad)
{
    const std::string prefix(keyPrefix);
    if (!m_quadGeometry)
        m_quadGeometry = services.Shared<BaseGeometry>((prefix + "Quad").c_str(), [colouredQuad] {
            return CreateQuadGeometry(true, true, colouredQuad);
        });
    TakeSharedNoImageTextures(services, keyPrefix);
}

void ImageSourceNode::TakeSharedNoImageTextures(RenderServices& services, const char* keyPrefix)
{
    const std::string prefix(keyPrefix);
    if (!m_blackTexture)
        m_blackTexture = services.Shared<D3D11::Texture>((prefix + "Black").c_str(),
                                                         [] { return ImageFrame::MakeSolidTexture(0, 0, 0, 255); });
    if (!m_whiteTexture)
        m_whiteTexture = services.WhiteTexture();
    if (!m_clearTexture)
        m_clearTexture = services.TransparentTexture();
}

// Emptying the handles also lets a later TakeShared call fetch the objects anew, since those calls
// fill just the empty ones.
void ImageSourceNode::ReleaseSharedPictureObjects()
{
    m_quadGeometry.Reset();
    m_blackTexture.Reset();
    m_whiteTexture.Reset();
    m_clearTexture.Reset();
}

} // namespace Halvenmark::Fwd
