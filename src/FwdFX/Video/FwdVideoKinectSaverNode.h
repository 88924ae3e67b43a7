#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Video/VideoKinectSaverNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/Video/KinectOptimiseActions.h"

namespace Halvenmark::FXBase {
class FileDialog;
}

namespace Halvenmark::Fwd {
class KinectSequenceWriter;
}

namespace Halvenmark::FwdFX {

// The document side of the Kinect stream exporter, the node at the end of a
// depth chain. Its two actions render the node's layer offline over the
// node's time range and write what reached the node, frame by frame, into a
// pre-masked ".kinect" recording: depth survives only where the colour
// around it is opaque. Neither property reaches the engine node; the export
// reads them when it starts.
class FwdVideoKinectSaverNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Kinect Stream Exporter";
    static constexpr const char* kExportColour = "Export Colour Stream";
    static constexpr const char* kFramerate = "Framerate";
    static constexpr int32_t kMinFrameRate = 1;
    static constexpr int32_t kMaxFrameRate = 60;

    FwdVideoKinectSaverNode();
    ~FwdVideoKinectSaverNode() override;

    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void GetActions(std::vector<std::string>& actions) override;
    // The argument is the host's file dialog, null where there is none (the
    // player): the action then does nothing and says so.
    void RunAction(const std::string& action, void* argument) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoKinectSaverNode& GetNode() { return m_node; }

    static std::array<uint8_t, 3> GetActionFlags(const std::string& action)
    {
        return KinectOptimiseActions::Flags(action);
    }
    // The frames per second an export runs at: "Framerate" held to 1..60,
    // and at half rate half of that (integer), at least 1.
    int32_t ExportFrameRate(bool halfRate) const;

    // The export into `path`: the layer rendered at every step of 100 / fps
    // hundredths from the node's start up to the earlier of its end and the
    // layer's end, each frame's images converted and appended. True when the
    // file was written. Nothing is created without both images, outside a
    // layer or when the path cannot be written; a frame whose images cannot
    // be read is skipped; past the index's 200,000 frames the export stops
    // and says so. A failure leaves an older file at the path as it was.
    bool OptimiseKinectSequence(const std::string& path, bool halfRate = false);

private:
    // Reads both images back and appends them; false when they could not
    // be read (the frame is skipped). `reported` keeps one report per export.
    bool StoreFrame(Fwd::KinectSequenceWriter& writer, bool& reported);

    Fwd::VideoKinectSaverNode m_node;
    int32_t m_exportColour = 0;
    int32_t m_framerate = 30;
};

} // namespace Halvenmark::FwdFX
