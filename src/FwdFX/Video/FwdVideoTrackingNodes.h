#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Video/VideoBlobTrackerNode.h"
#include "Fwd/Video/VideoContourNodes.h"
#include "Fwd/Video/VideoFaceTrackerNode.h"
#include "Fwd/Video/VideoMatchMoveNode.h"
#include "Fwd/Video/VideoSegmentationNodes.h"
#include "Fwd/Video/VideoTrackFeaturesNode.h"
#include "Fwd/Video/VideoTrackPointsNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

// The wrappers of the video nodes that find and follow things in a video:
// feature and point tracking (with the bake of point tracks into keys),
// blob and face tracking, match moving, fitting to colour bounds and
// contour-edge features.

namespace Halvenmark::FwdFX {

// Follows the points of a find-features node from frame to frame.
class FwdVideoTrackFeaturesNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Track Features";

    FwdVideoTrackFeaturesNode();
    ~FwdVideoTrackFeaturesNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoTrackFeaturesNode& GetNode() { return m_node; }

private:
    Fwd::VideoTrackFeaturesNode m_node;
    float m_distanceBias = 0.0f;
    float m_maxError = 1.0f;
    float m_maxDistancePerFrame = 100.0f;
    int32_t m_matchNewPoints = 0;
};

// Follows points chosen in the scene through the video; its action records
// their paths as keys over the node's time range.
class FwdVideoTrackPointsNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Track Points";
    static constexpr const char* kBakeTracks = "Bake Tracks";
    // The bake samples the timeline every 4 hundredths (25 frames a second
    // of document time, whatever the document's rate), each frame rendered
    // as a step of 0.04 s.
    static constexpr int32_t kBakeStep = 4;
    static constexpr double kBakeFrameSeconds = 0.04;

    FwdVideoTrackPointsNode();
    ~FwdVideoTrackPointsNode() override;

    void GetActions(std::vector<std::string>& actions) override;
    // "Bake Tracks" bakes; any other name does nothing. The owner window is
    // not needed.
    void RunAction(const std::string& action, void* ownerWindow) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoTrackPointsNode& GetNode() { return m_node; }

    // The three flag bytes of an action's button: "Bake Tracks" has 1, 0, 1;
    // any other name none.
    static std::array<uint8_t, 3> GetActionFlags(const std::string& action);

    // Clears the engine node's recorded tracks, then renders the node's
    // layer at every step of 4 hundredths from the node's start while the
    // time is before both the node's end and the layer's end, and after
    // each frame records the tracked points as keys at that time (seconds).
    // Outside a layer, or with a layer without time, only the clearing
    // happens.
    void BakeTracks();

private:
    Fwd::VideoTrackPointsNode m_node;
    float m_maxError = 1.0f;
    float m_maxDistancePerFrame = 100.0f;
};

// Finds bright blobs and follows them; "Shader" may replace its effect.
class FwdVideoBlobTrackerNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Blob Tracker";

    FwdVideoBlobTrackerNode();
    ~FwdVideoBlobTrackerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoBlobTrackerNode& GetNode() { return m_node; }

private:
    Fwd::VideoBlobTrackerNode m_node;
    float m_threshold = 0.1f;
    float m_maxRadius = 1.0f;
    FXBase::Resource* m_shader = nullptr;
};

// Finds faces and tracks the landmarks of one, with the landmark model of a
// machine-learning database resource. It always writes its own engine
// node: the tracker's handler and model belong to that node alone.
class FwdVideoFaceTrackerNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "FaceTracker Face Tracking";
    static constexpr const char* kTrainingDatabase = "Training Database";

    FwdVideoFaceTrackerNode();
    ~FwdVideoFaceTrackerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoFaceTrackerNode& GetNode() { return m_node; }

private:
    Fwd::VideoFaceTrackerNode m_node;
    int32_t m_downsampleSteps = 2;
    int32_t m_frameSkips = 0;
    int32_t m_lowLatency = 0;
    int32_t m_outputImageMode = 2;
    int32_t m_showBoundingBoxes = 0;
    FXBase::Resource* m_trainingDatabase = nullptr;
};

// The camera pose against a flat region, drawn over the viewport. It has no
// settings of its own.
class FwdVideoMatchMoveNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Match Move";

    FwdVideoMatchMoveNode();
    ~FwdVideoMatchMoveNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoMatchMoveNode& GetNode() { return m_node; }

private:
    Fwd::VideoMatchMoveNode m_node;
};

// The image fitted to the bounds of a colour in a linked image.
class FwdVideoFitToColourBoundsNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Fit To Colour Bounds";

    FwdVideoFitToColourBoundsNode();
    ~FwdVideoFitToColourBoundsNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoFitToColourBoundsNode& GetNode() { return m_node; }

private:
    Fwd::VideoFitToColourBoundsNode m_node;
    float m_colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_threshold = 0.05f;
};

// Feature points along the contours of a linked edge image.
class FwdVideoFindContourEdgesNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Find Contour Edges";

    FwdVideoFindContourEdgesNode();
    ~FwdVideoFindContourEdgesNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoFindContourEdgesNode& GetNode() { return m_node; }

private:
    Fwd::VideoFindContourEdgesNode m_node;
    float m_threshold = 0.1f;
    float m_minimumDistance = 5.0f;
};

} // namespace Halvenmark::FwdFX
