#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Meshing/MeshingMeshGeneratorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Meshing/BakedProceduralShader.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Procedural Meshing": the document side of the root that extracts its
// children's distance graph on the GPU into a mesh, with its grid,
// smoothing, normal, sealing, colour, capacity, metrics and tessellation
// settings, its material, and the compiled generated shader kept in the
// project.
class FwdMeshingMeshGeneratorNode : public FwdBaseNode
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kBakeAction = "Bake Sequence";
    // A capacity property counts in blocks of this many elements.
    static constexpr uint32_t kCapacityBlock = 102400;
    static constexpr uint32_t kMaxCapacity = 16777216;
    // A grid side in voxels becomes base cells of 16 voxels.
    static constexpr uint32_t kVoxelsPerCellShift = 4;

    // What the stored values become on the engine node: base cells from a
    // grid side in voxels, clamped to the packable 4 ... 64; elements from a
    // capacity in blocks, 0 (the node's default) for a negative value and
    // never past the cap, with no product that can wrap.
    static int32_t GridCells(int32_t voxels);
    static uint32_t Capacity(int32_t blocks);

    FwdMeshingMeshGeneratorNode();
    ~FwdMeshingMeshGeneratorNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void GetActions(std::vector<std::string>& actions) override;
    // "Bake Sequence" is listed for the editor; the player does nothing.
    void RunAction(const std::string& action, void* ownerWindow) override;
    const char* GetNodeTypeName() const override { return "Procedural Meshing"; }

    Fwd::MeshingMeshGeneratorNode& GetNode() { return m_node; }
    BakedProceduralShader& GetBakedShader() { return m_bakedShader; }

private:
    Fwd::MeshingMeshGeneratorNode& Target(Scenegraph::BaseNode* given);

    FXBase::Resource* m_generatorShader = nullptr;
    int32_t m_gridWidth = 256;
    int32_t m_gridHeight = 256;
    int32_t m_gridDepth = 256;
    float m_errorTolerance = 0.0f;
    float m_smoothingIterations = 0.0f;
    int32_t m_hqSmoothing = 0;
    int32_t m_distanceFieldNormals = 0;
    int32_t m_sealBoundaries = 0;
    int32_t m_generateColours = 0;
    int32_t m_generateUVs = 0;
    float m_visible = 1.0f;
    float m_dynamic = 1.0f;
    int32_t m_vertexBufferSize = 0;
    int32_t m_triangleBufferSize = 0;
    int32_t m_showMetrics = 0;
    int32_t m_tessellationEnabled = 0;
    float m_maxTessellationFactor = 1.0f;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::MeshingMeshGeneratorNode m_node;
    // Declared after the node it stores the shader of.
    BakedProceduralShader m_bakedShader{*this, m_node, BakedProceduralShader::EarlyStop::kWaitForNextShader};
};

} // namespace Halvenmark::FwdFX
