#pragma once

#include <cstdint>

#include "Fwd/Video/VideoSourceNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the "Video Loader": the movie, stream, still image
// or screen a chain starts from, how its frames follow the timeline, and
// the conversions of the picture. Which engine input the "Video" resource
// feeds follows from its class; the timing settings only mean something
// for a movie-like resource, and the still-image switch only for one that
// is not.
class FwdVideoSourceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Source";
    // Shown among the sources in the node graph, not among the filters.
    static constexpr int32_t kSourceNodeShape = 5;

    // What "Video" accepts, in the order the editor lists it.
    static constexpr const char* kVideoClasses[] = {kStreamOrMovieClass, kMovieClass,         kStreamClass,
                                                    kVideoResourceClass, kImageResourceClass, kScreenResourceClass};

    FwdVideoSourceNode();
    ~FwdVideoSourceNode() override;

    // The frame's engine-node update, then on the given video source (or
    // the wrapper's own): the inputs chosen again from the resource, the
    // picture switches copied, the timing bound and copied, and the node
    // made to process again.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    bool CanBeParented() const override { return false; }
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoSourceNode& GetNode() { return m_node; }

    // Whether "Video" names a movie-like resource (the video resource or
    // one of the three further movie kinds).
    bool IsVideoResource() const;

private:
    // Feeds the one engine input the resource's class calls for; all three
    // stay empty for none, or for a class "Video" does not accept.
    static void SelectInput(Fwd::VideoSourceNode& target, FXBase::Resource* resource);
    // The enabled answer of one of the wrapper's own properties; false when
    // the property is not one the resource kind decides.
    bool AnswerEnabled(FXBase::PropertyQuery& query) const;

    Fwd::VideoSourceNode m_node;
    FXBase::Resource* m_video = nullptr;
    float m_frameRate = 25.0f;
    float m_frameOffset = 0.0f;
    int32_t m_updateTimeMode = Fwd::VideoSourceNode::kLockedToTimecode;
    int32_t m_looping = 1;
    float m_loopStartFrame = 0.0f;
    float m_loopEndFrame = -1.0f;
    int32_t m_staticImage = 0;
    int32_t m_formatConversion = Fwd::VideoSourceNode::kConvertNone;
    int32_t m_allowFrameDrops = 0;
    int32_t m_flipX = 0;
    int32_t m_flipY = 0;
    float m_retrigger = 0.0f;
};

} // namespace Halvenmark::FwdFX
