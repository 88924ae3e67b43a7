#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Blur/FFTBlurPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the FFT blur and glow: the blend and channel
// properties of image effects (colour blended additively by default), the
// kernel's shape image, the shrink count, the blur size and the threshold.
class FwdFFTBlur : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "FFT Blur / Glow";
    static constexpr int32_t kNodeShape = 7;

    FwdFFTBlur();
    ~FwdFFTBlur() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FFTBlurPostProcess& GetNode() { return m_node; }

    // The base's update, then on the given FFT blur node (or the wrapper's
    // own): the shader, the shape (a different one rebuilds the kernel),
    // the shrink count and the two envelopes.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::FFTBlurPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shader;
    FXBase::Resource* m_blurShape = nullptr;
    int32_t m_downsampleIterations = 2;
    float m_blurSize = 1.0f;
    float m_threshold = 0.0f;
};

} // namespace Halvenmark::FwdFX
