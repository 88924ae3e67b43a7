#pragma once

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Modifiers/ColourCorrectModifierNode.h"
#include "Scenegraph/Modifiers/ColourNode.h"

namespace Halvenmark::FwdFX {

// "Colour": one RGBA colour and a brightness for the colour parameters that
// link it.
class FwdColourNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::ColourNode>
{
public:
    FwdColourNode();
    ~FwdColourNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Colour"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_colourValue[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_brightness = 1.0f;
};

// "Colour Correct Modifier": the colour matrix that linked image nodes
// apply to their colours.
class FwdColourCorrectModifierNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::ColourCorrectModifierNode>
{
public:
    FwdColourCorrectModifierNode();
    ~FwdColourCorrectModifierNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Colour Correct Modifier"; }

private:
    float m_amount = 1.0f;
    float m_brightness = 1.0f;
    float m_contrast = 1.0f;
    float m_saturation = 1.0f;
    float m_hue = 0.0f;
};

} // namespace Halvenmark::FwdFX
