#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Generators/Gradient3DPostProcessNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of "Gradient 3D": the gradient's kind, target, blend,
// ranges and colours, and the effect that replaces the built-in one. The
// colours are copied every frame so their keyframes act.
class FwdGradient3DNode : public FwdEngineWrapper<FwdBaseNode, Fwd::Gradient3DPostProcessNode>
{
public:
    static constexpr const char* kTypeName = "Gradient 3D";
    static constexpr int32_t kNodeShape = 6;

    FwdGradient3DNode();
    ~FwdGradient3DNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    void CopyColours(Fwd::Gradient3DPostProcessNode& engine);

    FXBase::Resource* m_shaderResource = nullptr;
    int32_t m_mode = 0;
    int32_t m_applyMode = 0;
    int32_t m_blendMode = 0;
    int32_t m_cameraRelative = 0;
    float m_innerRange = 0.0f;
    float m_outerRange = 10.0f;
    float m_falloffPower = 1.0f;
    float m_blendAmount = 1.0f;
    float m_colour0[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_colour1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::FwdFX
