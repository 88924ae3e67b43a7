#pragma once

#include "Core/System/BaseNode.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// How the depth-camera nodes read the images of another video node this
// frame: its persistent output copies, which exist once the node was asked
// for its output.

// The output copy's texture of a video node; null for another kind of node
// or while it has none.
inline D3D11::Texture* VideoNodeOutputImage(Core::BaseNode* node)
{
    auto* video = AsKind<VideoProcessingBaseNode>(node);
    return video && video->m_outputTarget ? video->m_outputTarget->m_texture.Get() : nullptr;
}

// The depth a video node delivers: its secondary output copy when it has
// one, else its output copy.
inline D3D11::Texture* VideoNodeDepthImage(Core::BaseNode* node)
{
    auto* video = AsKind<VideoProcessingBaseNode>(node);
    if (!video)
        return nullptr;
    if (video->m_secondaryOutputTarget)
        return video->m_secondaryOutputTarget->m_texture.Get();
    return VideoNodeOutputImage(node);
}

// Sets the output-requested flag of the video node connected first to the
// input, so that its copies exist when it is read.
inline void RequestVideoNodeOutput(const Core::NodeInput& input)
{
    if (auto* video = AsKind<VideoProcessingBaseNode>(input.GetNode(0)))
        video->m_outputNeeded = 1;
}

} // namespace Halvenmark::Fwd
