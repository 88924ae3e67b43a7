/*
 * Declares the document wrapper for the line renderer, whose engine node and Target method come
 * from the FwdEngineWrapper base. The members hold the document values, and UpdateEngineNode is
 * where they pass to the engine side.
 */
#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/LineRenderNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Line Renderer": the document side of the node that draws object line
// lists and photon lines, thin, thick, soft or smoky.
class FwdLineRenderNode : public FwdEngineWrapper<FwdBaseNode, Fwd::LineRenderNode>
{
public:
    static constexpr uint32_t kNodeColour = 0xCCAA99;
    static constexpr const char* kTypeName = "Line Renderer";
    // Both the registration and the binding of the smoke properties use this constant, which keeps
    // their group names the same.
    static constexpr const char* kSmokeGroup = "Smoke Attributes";

    FwdLineRenderNode();
    ~FwdLineRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    // These initial values repeat the default texts given in the constructor and should change
    // with them.
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_alpha = 1.0f;
    float m_brightness = 1.0f;
    float m_visible = 1.0f;
    float m_sortBias = 1.0f;
    float m_depthBias = 0.0f;
    float m_thickness = 1.0f;
    float m_falloffPower = 1.0f;
    int32_t m_blendMode = 1;
    int32_t m_thickLines = 1;
    int32_t m_reflections = 0;
    float m_reflectionBrightness = 0.4f;
    int32_t m_smokeEnabled = 0;
    float m_smokeAlpha = 1.0f;
    float m_smokeScale = 1.0f;
    // Held as a plain pointer: the defaulted destructor does not delete the resource.
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
