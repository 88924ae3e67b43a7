#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"

namespace Halvenmark::Fwd {

FrameDelayPostProcessNode::FrameDelayPostProcessNode() : m_delayFrames(kMaxDelayFrames)
{
}

void FrameDelayPostProcessNode::ResetState()
{
    BasePostProcessNode::ResetState();
    for (uint32_t i = 0; i < kMaxDelayFrames; ++i)
        ReleaseDelayFrame(i);
}

D3D11::Texture* FrameDelayPostProcessNode::GetDelayFrameTexture(uint32_t index) const
{
    if (index >= m_delayFrames.size())
        return nullptr;
    const DelayFrame& frame = m_delayFrames[index];
    if (frame.target)
        return frame.target->m_texture.Get();
    return frame.texture.Get();
}

void FrameDelayPostProcessNode::ReleaseDelayFrame(uint32_t index)
{
    if (index >= m_delayFrames.size())
        return;
    m_delayFrames[index].target.Reset();
    m_delayFrames[index].texture.Reset();
}

} // namespace Halvenmark::Fwd
