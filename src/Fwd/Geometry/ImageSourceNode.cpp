#include "Fwd/Geometry/ImageSourceNode.h"

#include <initializer_list>

#include "Core/System/Video.h"

namespace Halvenmark::Fwd {

namespace {

// Image-file loader nodes, which image inputs do not take by themselves.
constexpr uint32_t kImageFileLoaderPrime = 1597;

} // namespace

ImageSourceNode::ImageSourceNode()
{
    m_exposedImage.m_name = "Image";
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

D3D11::Texture* ImageSourceNode::GetReplacementImage() const
{
    return m_exposedImage.m_currentTexture != m_exposedImage.m_defaultTexture ? m_exposedImage.m_currentTexture
                                                                              : nullptr;
}

D3D11::Texture* ImageSourceNode::StepVideo(float time, float timeStep, float rate, float offset)
{
    if (m_video)
    {
        m_video->SetFrame(time * rate + offset, rate, timeStep, true);
        m_defaultTexture = m_video->GetTexture();
    }
    return m_defaultTexture;
}

} // namespace Halvenmark::Fwd
