/*
 * Declares the sky light's document node, whose members hold the property values between edits and
 * updates of the engine node.
 */
#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/SkyLightNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Sky Light": light from a sky dome with a shadow map a sample direction.
class FwdSkyLightNode : public FwdEngineWrapper<FwdBaseNode, Fwd::SkyLightNode>
{
public:
    static constexpr uint32_t kNodeColour = 0xAAEEEE;

    FwdSkyLightNode();
    ~FwdSkyLightNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Sky Light"; }

private:
    // The defaulted destructor does not delete this resource.
    FXBase::Resource* m_shader = nullptr;
    // Kept as an int32_t because the property is declared through AddIntProperty, which takes the
    // member's address.
    int32_t m_omnidirectional = 0;
    float m_brightness = 1.0f;
    // The same default stands as the text "25" in the constructor; change the two together.
    float m_skyDomeRadius = 25.0f;
    float m_domeVerticalWeight = 1.0f;
    float m_shadowBias = 0.0001f;
    int32_t m_numSampleDirections = 256;
    int32_t m_shadowMapSize = 512;
    int32_t m_rendersPerFrame = 256;
};

} // namespace Halvenmark::FwdFX
