#pragma once

#include <cstdint>

#include "Fwd/Video/VideoInSourceNode.h"
#include "Fwd/Video/VideoKeyNodes.h"
#include "Fwd/Video/VideoRenderSourceNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

// The wrappers of the chain ends that meet the rest of the frame: the
// source that starts from the scene's own rendering, the capture-device
// source and the output that puts a chain's image on screen.

namespace Halvenmark::FwdFX {

// The document side of the rendered-video source. What it reads is drawn
// anew every frame, so its engine node processes every frame whether or
// not a setting changed; "Source Type" picks the image after the solid
// geometry or after everything.
class FwdVideoRenderSourceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Rendered Video Source";
    static constexpr int32_t kAllRendered = 0;
    static constexpr int32_t kSolidGeometry = 1;

    FwdVideoRenderSourceNode();
    ~FwdVideoRenderSourceNode() override;

    // The frame's update, then the own engine node forced to process and
    // given the source type.
    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoRenderSourceNode& GetNode() { return m_node; }

private:
    Fwd::VideoRenderSourceNode m_node;
    int32_t m_sourceType = kAllRendered;
};

// The document side of the video output renderer: the frame's two preview
// properties and nothing else.
class FwdVideoRenderOutputNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Output Renderer";

    FwdVideoRenderOutputNode();
    ~FwdVideoRenderOutputNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoRenderOutputNode& GetNode() { return m_node; }

private:
    Fwd::VideoRenderOutputNode m_node;
};

// The document side of the capture-device source: the frame's two preview
// properties; an edit makes the source process again.
class FwdVideoInSourceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video In Source";

    FwdVideoInSourceNode();
    ~FwdVideoInSourceNode() override;

    // The frame's engine-node update, then the given capture source (or
    // the wrapper's own) made to process again.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoInSourceNode& GetNode() { return m_node; }

private:
    Fwd::VideoInSourceNode m_node;
};

} // namespace Halvenmark::FwdFX
