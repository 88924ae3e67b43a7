#pragma once

#include <cstdint>

#include "Fwd/ScreenSpaceLighting/ScreenSpaceReflectionNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the screen-space reflections: an effect replacing
// the built-in one, and the three keyframed settings of the march and the
// environment fallback.
class FwdScreenSpaceReflectionNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ScreenSpaceReflectionNode>
{
public:
    static constexpr const char* kTypeName = "Screen Space Reflections";

    FwdScreenSpaceReflectionNode();
    ~FwdScreenSpaceReflectionNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own): the shader copied and the three floats bound.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_minimumViewAngle = 0.0f;
    float m_stepSize = 3.0f;
    float m_envmapBrightness = 1.0f;
};

} // namespace Halvenmark::FwdFX
