#pragma once

#include <cstdint>
#include <string>

#include "Fwd/PostProcess/ImageProcessing/CaptureFramePostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of frame capture: the file name and folder, the rate
// and the three switches, copied into the engine node or bound to its
// envelopes.
class FwdCaptureFrameProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Capture Image File";

    FwdCaptureFrameProcessNode();
    ~FwdCaptureFrameProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::CaptureFramePostProcessNode& GetNode() { return m_node; }

private:
    Fwd::CaptureFramePostProcessNode m_node;
    std::string m_filename = "screenshot_";
    std::string m_directory;
    float m_captureEnabled = 1.0f;
    float m_captureRate = 1.0f;
    int32_t m_incrementalNames = 0;
    int32_t m_overwriteFile = 0;
    int32_t m_writeAlpha = 1;
};

} // namespace Halvenmark::FwdFX
