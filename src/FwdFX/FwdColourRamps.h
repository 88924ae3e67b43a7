#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class FileDialog;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// "Colour Ramp": up to 16 colours, their selection mode, a viewport preview
// (one ramp of a layer at a time) and PNG exports of the palette and the
// gradient.
class FwdColourRamp : public FwdBaseModifier
{
public:
    static constexpr const char* kExportPaletteAction = "Export Palette As Image";
    static constexpr const char* kExportGradientAction = "Export Gradient As Image";
    static constexpr uint32_t kBlockSize = 16;

    FwdColourRamp();
    ~FwdColourRamp() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;
    const char* GetNodeTypeName() const override { return "Colour Ramp"; }

    // The dialog the exports ask for a file name; without one they ask the
    // player's, which always cancels.
    void SetFileDialog(FXBase::FileDialog* dialog) { m_fileDialog = dialog; }
    // Each answers whether a file was written.
    bool ExportPalette();
    bool ExportGradient();
    // The palette image: a 16 x 16 block a control point, opaque.
    static std::vector<uint8_t> BuildPaletteImage(const Core::Vector4* colours, uint32_t count);

    Fwd::ColourRampNode& GetNode() { return m_node; }

private:
    // Adds the colour properties below the count and removes those above.
    void SetControlPointCount(int32_t value);
    // Every other ramp of the layer stops previewing.
    void StopOtherPreviews();
    bool ChooseExportPath(std::string& path);

    float m_colourValues[Fwd::ColourRampNode::kMaxColours][4];
    int32_t m_previewInViewport = 0;
    int32_t m_previewAlphaInViewport = 0;
    int32_t m_numControlPoints = 2;
    int32_t m_selectionMode = 0;
    float m_singleColourIndex = 0.0f;
    FXBase::FileDialog* m_fileDialog = nullptr;
    Fwd::ColourRampNode m_node;
};

// "Colour Image Ramp": a ramp taken from an image.
class FwdColourTextureRamp : public FwdEngineWrapper<FwdBaseModifier, Fwd::ColourTextureRampNode>
{
public:
    FwdColourTextureRamp();
    ~FwdColourTextureRamp() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Colour Image Ramp"; }

private:
    FXBase::Resource* m_colourImage = nullptr;
    float m_colourSelectionPosition = 0.0f;
};

} // namespace Halvenmark::FwdFX
