#pragma once

#include <cstdint>

#include "Fwd/Cameras/ApplyBakedLightmapNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Apply Baked Lightmap": its children render with a baked lightmap, from
// a linked render-to-texture node or a baked lightmap animation.
class FwdApplyBakedLightmap : public FwdEngineWrapper<FwdBaseModifier, Fwd::ApplyBakedLightmapNode>
{
public:
    FwdApplyBakedLightmap();
    ~FwdApplyBakedLightmap() override;

    // Every frame, not only on a change: the animation resource may load or
    // be replaced at any time.
    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Apply Baked Lightmap"; }

private:
    FXBase::Resource* m_lightmapAnimation = nullptr;
    int32_t m_applyType = 0;
    float m_brightness = 1.0f;
    float m_contrast = 1.0f;
};

} // namespace Halvenmark::FwdFX
