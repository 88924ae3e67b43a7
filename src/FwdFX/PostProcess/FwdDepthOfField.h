#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Lens/DepthOfField.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the depth of field: the blend amount, the blur size
// and sampling quality, the kernel's shape, rotation and image, the switch
// that runs it before transparent objects and the effect replacing the
// built-in one. The focus comes from the camera.
class FwdDepthOfField : public FwdEngineWrapper<FwdBaseModifier, Fwd::DepthOfField>
{
public:
    static constexpr const char* kTypeName = "Depth of Field";
    static constexpr int32_t kNodeShape = 7;
    static constexpr float kMaxRotation = 360.0f;

    FwdDepthOfField();
    ~FwdDepthOfField() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own): the four floats bound, the rest copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_blendAmountValue = 1.0f;
    float m_maxBlurSize = 0.1f;
    float m_samplingQuality = 1.0f;
    int32_t m_sampleShape = Fwd::DepthOfField::kCircle;
    float m_sampleShapeRotation = 0.0f;
    FXBase::Resource* m_sampleShapeImage = nullptr;
    PostProcessWrappers::OpaqueOnlyToggle m_opaqueOnly;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
