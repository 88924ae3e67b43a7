#pragma once

#include <cstdint>

#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Objects/ExposedNullNode.h"

namespace Halvenmark::FwdFX {

// "Exposable Null": a null whose placement is also offered as one
// seven-channel property (position, then rotation quaternion x, y, z, w)
// that outside controllers may drive while the usual transform properties
// cannot be exposed. An edit of either form brings the other into step.
class FwdExposedNullNode : public FwdEngineWrapper<FwdBaseNode, Scenegraph::ExposedNullNode>
{
public:
    static constexpr int32_t kNumExposedChannels = 7;

    FwdExposedNullNode();
    ~FwdExposedNullNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Exposable Null"; }

private:
    void TransformFromExposed();
    void ExposedFromTransform();

    int32_t m_flipZAxis = 0;
    float m_exposedPositionRotation[kNumExposedChannels] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace Halvenmark::FwdFX
