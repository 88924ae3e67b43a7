#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Lens/BokehDepthOfFieldPostProcess.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the bokeh depth of field: the effect replacing the
// built-in one, the bokeh image, the sprite size and thresholds, and the
// opaque-only and particles-only switches. "Sprite Feedback" and "Blend
// Amount" have no property and keep their engine defaults.
class FwdBokehDepthOfField : public FwdEngineWrapper<FwdBaseModifier, Fwd::BokehDepthOfFieldPostProcess>
{
public:
    static constexpr const char* kTypeName = "Bokeh DOF";
    static constexpr int32_t kNodeShape = 7;

    FwdBokehDepthOfField();
    ~FwdBokehDepthOfField() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own): the four floats bound, the rest copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    FXBase::Resource* m_bokehTexture = nullptr;
    float m_blurSize = 20.0f;
    float m_differenceThreshold = 0.05f;
    float m_luminanceThreshold = 2.0f;
    float m_maxSpriteLuminance = 10.0f;
    PostProcessWrappers::OpaqueOnlyToggle m_opaqueOnly;
    int32_t m_particlesOnly = 0;
};

} // namespace Halvenmark::FwdFX
