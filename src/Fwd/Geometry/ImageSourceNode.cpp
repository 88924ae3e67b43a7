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
