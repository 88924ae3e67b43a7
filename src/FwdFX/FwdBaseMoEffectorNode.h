#pragma once

#include <cstdint>

#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::Scenegraph {
class BaseMoEffectorNode;
}

namespace Halvenmark::FwdFX {

// The document side of every effector: the blend, space and falloff
// properties on top of those of a scene node, bound to the engine effector,
// and the editor's answers for them and for the apply-mode and time-mode
// properties the derived effectors declare.
class FwdBaseMoEffectorNode : public FwdBaseNode
{
public:
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kFalloffGroup = "Falloff";
    // The group derived effectors declare their own transform in.
    static constexpr const char* kEffectorTransformGroup = "Effector Transform";

    // The quantise and colour-ramp effectors start with infinite falloff,
    // all others with a sphere.
    FwdBaseMoEffectorNode(const char* typeName, bool infiniteFalloff);
    ~FwdBaseMoEffectorNode() override;

    Core::Envelope* GetPropertyEnvelope(FXBase::Property* property) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    // The wrapper's embedded engine effector.
    virtual Scenegraph::BaseMoEffectorNode* GetEngineEffector() = 0;

    int32_t GetFalloffMode() const { return m_falloffMode; }

private:
    bool QueryEnabled(FXBase::PropertyQuery& query);

    // The declared defaults, so queries answer right before the first
    // evaluation.
    int32_t m_space = 0;
    int32_t m_falloffMode = 0;
    int32_t m_linearFalloffAxis = 0;
    float m_falloff = 10.0f;
    float m_innerFalloff = 0.0f;
    float m_falloffPower = 1.0f;
    int32_t m_invertFalloff = 0;
    float m_falloffSize[3] = {1.0f, 1.0f, 1.0f};
    float m_blendAmount = 1.0f;
};

} // namespace Halvenmark::FwdFX
