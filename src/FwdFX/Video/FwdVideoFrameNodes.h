#pragma once

#include <cstdint>

#include "Fwd/Video/FrameDelayFrameNode.h"
#include "Fwd/Video/VideoSimpleFilterNodes.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

// The wrappers of the video nodes that hold, delay, blur, resize or simply
// pass frames on.

namespace Halvenmark::FwdFX {

// Holds a frame and grabs a new one at its rate.
class FwdVideoFrameBufferNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Frame Buffer";

    FwdVideoFrameBufferNode();
    ~FwdVideoFrameBufferNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoFrameBufferNode& GetNode() { return m_node; }

private:
    Fwd::VideoFrameBufferNode m_node;
    int32_t m_frameGrabActive = 1;
    float m_frameGrabRate = 0.0f;
};

// One frame of a frame-delay node's history. Its default node name is that
// of the frame buffer, unlike its type name.
class FwdVideoFrameDelayFrameNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Frame Delay Frame";
    static constexpr const char* kDefaultName = "Video Frame Buffer";

    FwdVideoFrameDelayFrameNode();
    ~FwdVideoFrameDelayFrameNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FrameDelayFrameNode& GetNode() { return m_node; }

private:
    Fwd::FrameDelayFrameNode m_node;
    float m_frameIndex = 0.0f;
};

// Smears the image along an optical flow. The engine's frame rate is not
// offered and keeps the engine's value.
class FwdVideoMotionBlurNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Motion Blur";

    FwdVideoMotionBlurNode();
    ~FwdVideoMotionBlurNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoMotionBlurNode& GetNode() { return m_node; }

private:
    Fwd::VideoMotionBlurNode m_node;
    float m_motionBlurAmount = 1.0f;
};

// Draws a source rectangle, or the whole input, at the destination size.
// It always writes its own engine node, whatever node it is given.
class FwdVideoResizeNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Resize";

    FwdVideoResizeNode();
    ~FwdVideoResizeNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // The four source fields are greyed out while the whole input is used.
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoResizeNode& GetNode() { return m_node; }

private:
    Fwd::VideoResizeNode m_node;
    int32_t m_useSourceImageDimensions = 0;
    int32_t m_sourceX = 0;
    int32_t m_sourceY = 0;
    int32_t m_sourceWidth = 1280;
    int32_t m_sourceHeight = 720;
    int32_t m_destinationWidth = 1280;
    int32_t m_destinationHeight = 720;
};

// Hands its input on as a copy: the frame's two previews and nothing else.
class FwdVideoNullNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Null";

    FwdVideoNullNode();
    ~FwdVideoNullNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoNullNode& GetNode() { return m_node; }

private:
    Fwd::VideoNullNode m_node;
};

} // namespace Halvenmark::FwdFX
