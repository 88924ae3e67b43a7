#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Lens/FXAANode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the edge antialiasing: the effect replacing the
// built-in one and "Active". The effect has no blend, so the wrapper
// declares no blend properties.
class FwdFXAANode : public FwdEngineWrapper<FwdBaseModifier, Fwd::FXAANode>
{
public:
    static constexpr const char* kTypeName = "FXAA";
    static constexpr int32_t kNodeShape = 7;

    FwdFXAANode();
    ~FwdFXAANode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own): "Active" bound and the shader copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_activeValue = 1.0f;
};

} // namespace Halvenmark::FwdFX
