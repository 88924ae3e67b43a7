#pragma once

#include "FwdFX/FwdBaseModifier.h"
#include "Scenegraph/Modifiers/ColourCorrectModifierNode.h"
#include "Scenegraph/Modifiers/ColourNode.h"

namespace Halvenmark::FwdFX {

// "Colour": one RGBA colour and a brightness for the colour parameters that
// link it.
class FwdColourNode : public FwdBaseModifier
{
public:
    FwdColourNode();
    ~FwdColourNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Colour"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Scenegraph::ColourNode& GetNode() { return m_node; }

private:
    float m_colourValue[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_brightness = 1.0f;
    Scenegraph::ColourNode m_node;
};

// "Colour Correct Modifier": the colour matrix that linked image nodes
// apply to their colours.
class FwdColourCorrectModifierNode : public FwdBaseModifier
{
public:
    FwdColourCorrectModifierNode();
    ~FwdColourCorrectModifierNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Colour Correct Modifier"; }

    Scenegraph::ColourCorrectModifierNode& GetNode() { return m_node; }

private:
    float m_amount = 1.0f;
    float m_brightness = 1.0f;
    float m_contrast = 1.0f;
    float m_saturation = 1.0f;
    float m_hue = 0.0f;
    Scenegraph::ColourCorrectModifierNode m_node;
};

} // namespace Halvenmark::FwdFX
