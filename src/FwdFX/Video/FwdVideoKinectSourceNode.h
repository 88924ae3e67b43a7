#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Video/VideoKinectSourceNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/Video/KinectOptimiseActions.h"

namespace Halvenmark::FXBase {
class FileDialog;
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the depth-camera source: clip planes, colour
// alignment and canvas, hole filling, and the recorded ".kinect" stream it
// plays with its frame range and rate. Two actions write an optimised copy
// of the recording, at full and at half rate.
class FwdVideoKinectSourceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Kinect Source";
    static constexpr const char* kStreamGroup = "Stream Attributes";
    static constexpr const char* kOptimiseAction = KinectOptimiseActions::kFullRate;
    static constexpr const char* kOptimiseHalfRateAction = KinectOptimiseActions::kHalfRate;
    // How far the colour image may be moved against the depth, either way.
    static constexpr float kColourOffsetLimit = 10.0f;

    FwdVideoKinectSourceNode();
    ~FwdVideoKinectSourceNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void GetActions(std::vector<std::string>& actions) override;
    // The argument is the host's file dialog, null where there is none.
    void RunAction(const std::string& action, void* argument) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoKinectSourceNode& GetNode() { return m_node; }

    // The three flag bytes of an action's button: both actions set the
    // first alone; any other name has none.
    static std::array<uint8_t, 3> GetActionFlags(const std::string& action);
    // The frame rate an action writes at: 30, 15 at half rate, 0 for a name
    // that is no action of this node.
    static int32_t ActionFrameRate(const std::string& action);

    // Writes the optimised copy for the action through the dialog's path:
    // false, with nothing written, for an unknown action, without a
    // recorded stream, without a dialog or when the dialog is cancelled.
    bool OptimiseSequence(const std::string& action, FXBase::FileDialog* dialog);

private:
    // The recorded stream of the "Kinect Stream" resource, when it is a
    // Kinect stream resource holding one.
    Fwd::KinectStream* ChosenStream() const;

    Fwd::VideoKinectSourceNode m_node;
    float m_nearClipPlane = 0.0f;
    float m_farClipPlane = 1.0f;
    float m_depthClipHardness = 1.0f;
    float m_edgeFadeWidth = 0.2f;
    float m_depthScale = 1.0f;
    float m_colourOffsetX = 0.0f;
    float m_colourOffsetY = 0.0f;
    int32_t m_outputDepth = 0;
    int32_t m_cameraIndex = 0;
    FXBase::Resource* m_stream = nullptr;
    int32_t m_alignColourAndDepth = 1;
    int32_t m_canvasWidth = 0;
    int32_t m_canvasHeight = 0;
    int32_t m_autoOffset = 0;
    int32_t m_holeFillIterations = 0;
    int32_t m_streamStartFrame = 0;
    int32_t m_streamEndFrame = 1000;
    float m_streamFrameRate = 30.0f;
};

} // namespace Halvenmark::FwdFX
