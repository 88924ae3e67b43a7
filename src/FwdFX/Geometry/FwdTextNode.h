/*
 * Declares the text wrapper, which owns an engine text node by value beside the members its
 * properties write to. Settings move from those members into an engine node when UpdateEngineNode
 * runs, and the font and text can also be pushed on their own through ApplyFontAndText. The engine
 * node handed to UpdateEngineNode may be another than the owned one.
 */
#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Effect/LinePropertyGroup.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Geometry/TextNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Text": a string shown as extruded, bevelled 3D letters with its font,
// spacing, write-on, box and circle settings, outline lines and material.
class FwdTextNode : public FwdBaseNode
{
public:
    static constexpr const char* kAttributes = "Attributes";
    static constexpr const char* kTextBox = "Text Box";
    static constexpr uint32_t kNodeColour = 0xFFAAFF;

    FwdTextNode();
    ~FwdTextNode() override;

    // Points into this object, so it is valid only as long as the wrapper lives.
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    std::string& GetInfoText(std::string& out) override;
    const char* GetNodeTypeName() const override { return "Text"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;

    // The widened "Text String" and the font settings into the own engine
    // node.
    void ApplyFontAndText();

    Fwd::TextNode& GetNode() { return m_node; }
    // Reflects the last ApplyFontAndText call and is empty before the first.
    const std::wstring& GetWideText() const { return m_wideText; }

private:
    void AddProperties();
    void BindEnvelopes(Fwd::TextNode& node);
    // Needs a query whose property is set; returns false for names without an option table.
    bool QueryOptions(FXBase::PropertyQuery& query) const;

    // A plain pointer that this class never deletes.
    FXBase::Resource* m_font = nullptr;
    float m_visible = 1.0f;
    FXBase::Resource* m_shader = nullptr;
    std::string m_textString;
    float m_kerning = 1.0f;
    float m_letterSpacingScale = 1.0f;
    float m_letterGap = 0.0f;
    float m_wordSpacing = 1.0f;
    float m_lineSpacing = 1.0f;
    int32_t m_pointSize = 32;
    int32_t m_writeOnOffMode = 0;
    int32_t m_writeOffFunction = 0;
    int32_t m_justification = 0;
    int32_t m_kerningMode = 0;
    int32_t m_creationPlane = 2;
    float m_sizeScale = 0.1f;
    float m_extrudeAmount = 0.1f;
    float m_bevelAmount = 0.0f;
    float m_writeOnTime = 0.0f;
    float m_writeOffTime = 0.0f;
    float m_writeOffTimeOffset = 1.0f;
    float m_writeOnSpaceDuration = 1.0f;
    int32_t m_staticGeometry = 0;
    float m_normalSmoothingAngle = 60.0f;
    int32_t m_circular = 0;
    float m_circularRadius = 15.0f;
    int32_t m_deformerChunksMode = 0;
    int32_t m_fitToBox = 0;
    // In the order X0, Y0, X1, Y1, each element backing one "Text Box" property.
    float m_box[4] = {-5.0f, -5.0f, 5.0f, 5.0f};
    FXBase::Resource* m_generatorShader = nullptr;
    std::wstring m_wideText;
    FXBase::LinePropertyGroup m_lines;
    FXBase::MaterialPropertyGroup m_material;
    // The fallback target when UpdateEngineNode gets no usable text node.
    Fwd::TextNode m_node;
};

} // namespace Halvenmark::FwdFX
