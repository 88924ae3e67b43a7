#pragma once

#include <cstdint>

#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the video codec shown as a post effect: a shader
// that replaces the built-in effect, "Active", both error thresholds
// (animatable) and the chroma subsampling choice, which the engine keeps
// but does not code by.
class FwdVideoCompressionPostProcess : public FwdEngineWrapper<FwdBaseModifier, Fwd::VideoCompressionPostProcess>
{
public:
    static constexpr const char* kTypeName = "Video Compression";
    static constexpr int32_t kNodeShape = 7;

    FwdVideoCompressionPostProcess();
    ~FwdVideoCompressionPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own): "Active" and the thresholds drive the engine's
    // envelopes, the "Shader" resource's effect replaces the built-in one,
    // and "Chroma Compression" is copied to a codec node.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    FXBase::Resource* m_shaderResource = nullptr;
    float m_activeValue = 1.0f;
    float m_lumaErrorThreshold = 0.05f;
    float m_chromaErrorThreshold = 0.2f;
    int32_t m_chromaCompression = 0;
};

} // namespace Halvenmark::FwdFX
