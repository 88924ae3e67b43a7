#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class FileDialog;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::HalvenmarkResource {
class BakedSurfaceNet;
}

namespace Halvenmark::FwdFX {

// "Marching Cubes Meshing": the document side of the meshing root that
// meshes its children's distance graph every frame, with its grid, mesher,
// smoothing, collapse and tessellation settings, its material, and the
// "Bake Sequence" action that steps the layer over the node's time range and
// writes the surface-net masks as a baked meshing animation.
class FwdMarchingCubesMeshingNode : public FwdBaseNode
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kCollapsingGroup = "Collapsing";
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kBakeAction = "Bake Sequence";
    // The bake renders 60 steps a second and keeps every fourth.
    static constexpr double kBakeStepsPerSecond = 60.0;
    static constexpr int32_t kBakeCaptureInterval = 4;
    static constexpr uint32_t kBakeFrameRate = 15;

    // One layer render of a bake: time in hundredths of a second, time step
    // in seconds, step index.
    using LayerStep = std::function<void(double time, double deltaSeconds, int32_t frameIndex)>;

    FwdMarchingCubesMeshingNode();
    ~FwdMarchingCubesMeshingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void GetActions(std::vector<std::string>& actions) override;
    // "Bake Sequence" asks the dialog set with SetFileDialog, or cancels
    // when none is set (the player has no one to ask).
    void RunAction(const std::string& action, void* ownerWindow) override;
    const char* GetNodeTypeName() const override { return "Marching Cubes Renderer"; }

    // Asks where to save, steps the layer over the node's time range (each
    // step through `step`, by default the layer's export render), records
    // the masks of every fourth step and writes the animation. False when
    // the grid does not fit the baked words, the dialog is cancelled, or the
    // file cannot be opened or written; each failure but the cancel is
    // reported.
    bool BakeSequence(FXBase::FileDialog* dialog, const LayerStep& step = {});
    // The bake's steps without the dialog and the file: steps the layer,
    // records every fourth step and fills `record` at 15 frames a second.
    // False (nothing rendered) when the grid does not fit the baked words.
    bool RecordBake(HalvenmarkResource::BakedSurfaceNet& record, const LayerStep& step = {});

    void SetFileDialog(FXBase::FileDialog* dialog) { m_fileDialog = dialog; }

    Fwd::MarchingCubesMeshingNode& GetNode() { return m_node; }
    const FXBase::MaterialPropertyGroup& GetMaterialGroup() const { return m_material; }

private:
    Fwd::MarchingCubesMeshingNode& Target(Scenegraph::BaseNode* given);
    void BindEnvelopes(Fwd::MarchingCubesMeshingNode& node);
    void CopyMembers(Fwd::MarchingCubesMeshingNode& node) const;
    bool FitsBake();
    bool AskBakePath(FXBase::FileDialog* dialog, std::string& path) const;

    FXBase::FileDialog* m_fileDialog = nullptr;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_marchingCubesShader = nullptr;
    FXBase::Resource* m_lightingShader = nullptr;
    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 128;
    float m_smoothingIterations = 0.0f;
    float m_normalSmoothing = 1.0f;
    int32_t m_subdivisionIterations = 0;
    int32_t m_meshGenerationMethod = 0;
    int32_t m_optimiseFieldGeneration = 1;
    float m_relaxIterations = 0.0f;
    float m_previousFrameFeedback = 0.0f;
    float m_visible = 1.0f;
    int32_t m_tessellationEnabled = 0;
    float m_maxTessellationFactor = 1.0f;
    float m_collapseEdgeIterations = 0.0f;
    float m_maxCollapseEdgeLength = 1.0f;
    float m_collapseWeightNoiseScale = 20.0f;
    int32_t m_coloursEnabled = 0;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::MarchingCubesMeshingNode m_node;
};

} // namespace Halvenmark::FwdFX
