#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class FileDialog;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::D3D11 {
enum class ImageFileFormat : int32_t;
}

namespace Halvenmark::FwdFX {

// The document side of every 2D texture generator: size, time, static,
// colour, blend and shader properties moved into the engine generator, the
// one-preview-per-layer rule it shares with the video nodes, its thumbnail,
// and the "Export Image Sequence" action, which renders the node's layer
// frame by frame and saves the generator's output as numbered image files.
class FwdBaseGeneratorNode : public FwdBaseNode
{
public:
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kRenderingGroup = "Rendering";
    static constexpr const char* kExportAction = "Export Image Sequence";
    // Exported frames are this many hundredths of a second apart: 25 a
    // second of document time.
    static constexpr int32_t kExportStep = 4;

    // The type name is for the derived wrapper; the base does not read it.
    explicit FwdBaseGeneratorNode(const char* typeName);
    ~FwdBaseGeneratorNode() override;

    void HandleEvent(FXBase::Event* event) override;
    void GetActions(std::vector<std::string>& actions) override;
    // The owner window is for a windowed dialog; the export asks the node's
    // file dialog.
    void RunAction(const std::string& action, void* ownerWindow) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    std::string& GetInfoText(std::string& out) override;
    bool RequestThumbnail() override;
    void DrawThumbnail(const FXBase::Rect& rect) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    // Asks the dialog for a file name, then renders the layer from the
    // node's start in steps of 4 hundredths and saves the generator's output
    // after each step as name0000.ext, name0001.ext, ... A null dialog, or a
    // cancelled one, exports nothing.
    void ExportImageSequence(FXBase::FileDialog* dialog);
    // Renders the node's layer alone at the time (hundredths of a second),
    // as one player frame would.
    void RenderLayerAtTime(double time, double deltaSeconds, int32_t frameIndex);

    // The dialog the export action asks; not owned. Without one the action
    // is cancelled.
    void SetFileDialog(FXBase::FileDialog* dialog) { m_fileDialog = dialog; }

    // The encoding an export uses for a file extension, compared without
    // case; DDS for any extension without one of its own.
    static D3D11::ImageFileFormat ExportFormatForExtension(const std::string& extension);
    // Where an export of a node stops: its end, or the layer's length when
    // that comes first.
    int32_t GetExportEnd() const;

    uint32_t GetFurtherColour() const { return m_furtherColour; }

private:
    // The declared defaults, so queries answer right before the first
    // evaluation.
    int32_t m_preview = 0;
    int32_t m_previewAlpha = 0;
    int32_t m_width = 256;
    int32_t m_height = 256;
    float m_active = 1.0f;
    int32_t m_updateTimeMode = 0;
    int32_t m_staticImage = 0;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_blendAmount = 1.0f;
    int32_t m_blendMode = 1;
    FXBase::Resource* m_shader = nullptr;
    uint32_t m_furtherColour = 0;
    FXBase::FileDialog* m_fileDialog = nullptr;
};

} // namespace Halvenmark::FwdFX
