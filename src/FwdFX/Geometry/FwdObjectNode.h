#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/Effect/LinePropertyGroup.h"
#include "FXBase/Effect/MaterialOverlay.h"
#include "FXBase/Loader/LoadGroupSource.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class PropertyGroup;
class Resource;
} // namespace Halvenmark::FXBase
namespace Halvenmark::Fwd {
class Shader;
}

namespace Halvenmark::FwdFX {

// "3D Object": shows one layer of an object resource. "Object" chooses the
// resource and "Layer Index" (1-based, animatable) the layer; the collapsed
// group "Lines" drives how the layer's edges are drawn; every
// sub-material of the shown layer gets a material overlay whose group sits
// under the collapsed group "Materials", so its values reach the engine
// node's overlay of the same index. Overlays are rebuilt when the layer's
// sub-materials change, carrying their values over by name.
class FwdObjectNode : public FwdBaseNode, public FXBase::LoadGroupSource
{
public:
    static constexpr const char* kAttributes = "Attributes";
    static constexpr const char* kLinesGroup = "Lines";
    static constexpr const char* kMaterialsGroup = "Materials";
    static constexpr const char* kUvSetsGroup = "UV Sets";
    static constexpr const char* kPointLevelAnimationGroup = "Point-Level Animation";
    static constexpr const char* kUvOutputGroup = "UV Output";
    static constexpr const char* kObjectClassId = "54E76DCB-6A9D-4835-B70E-E8C0F8C47DDA";
    static constexpr const char* kUberShaderClassId = "E7D95F1F-F293-4266-B369-EC3C5865317C";
    static constexpr const char* kShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";
    static constexpr const char* kImageClassId = "D0A4CD06-9DB6-4a28-BF94-810233742698";
    static constexpr const char* kImageClassId2 = "EC3727C4-3318-4a9d-81E5-BE1D25BC4259";
    static constexpr uint32_t kKeyframeColour = 0xAAAAFF;
    // Layers offered for "Layer Index" when the object has none to list.
    static constexpr int32_t kUnnamedLayerChoices = 64;
    static constexpr const char* kExportAction = "Export Compiled Ubershader";
    // The file a project export writes into its folder, and the class of the
    // resource that loads it again.
    static constexpr const char* kCompiledFileName = "ObjNodeCompiled.ubc";
    static constexpr const char* kCompiledResourceClassId = "8F53A0B2-B3D6-4CC6-AEF5-3D50A45A08AB";

    FwdObjectNode();
    ~FwdObjectNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "Object"; }
    // Post-process and video-processing nodes do not draw under an object.
    bool AcceptsChildType(uint32_t typeId) override;
    std::string& GetInfoText(std::string& out) override;
    void GetActions(std::vector<std::string>& actions) override;
    // "Export Compiled Ubershader": the argument is the file dialog that
    // chooses where (null: none, nothing is written); the main material
    // shader's compiled variants go there through a temporary name.
    void RunAction(const std::string& action, void* argument) override;
    // A project export into the folder: the document's resources are the
    // export's list (see below).
    void ExportCompiledShaders(const std::string& folder, int32_t flags) override;
    // Unless the list already holds a compiled uber-shader resource, writes
    // the main material shader's compiled variants to the folder's
    // "ObjNodeCompiled.ubc" and imports that file as a "Compiled Ubershader"
    // resource named relative to the folder, which is appended to the list
    // and added to the current document's resources. False when nothing was
    // written or imported.
    static bool ExportCompiledShaders(std::vector<FXBase::Resource*>& resources, const std::string& folder);
    // The same with the current document's resources as the list: every
    // geometry wrapper whose nodes draw with the material uber-shader
    // exports through here.
    static void ExportCompiledShadersOfDocument(const std::string& folder);
    // The shader's compiled variants to the path, replacing it only once
    // written whole.
    static bool WriteCompiledVariants(const Fwd::Shader& shader, const std::string& path);
    // A stored overlay group of "Materials" read before the object's
    // sub-materials are known: its values wait in a group of that name in
    // "Materials" until the overlay of that name is made, which takes them
    // and replaces the group.
    FXBase::PropertyGroup* FindLoadGroup(FXBase::PropertyGroup* parent, const std::string& name) override;

    Fwd::ObjectNode& GetNode() { return m_node; }
    const std::vector<std::unique_ptr<FXBase::MaterialOverlay>>& GetOverlays() const { return m_overlays; }
    FXBase::PropertyGroup* GetMaterialsGroup() const { return m_materialsGroup; }
    const FXBase::LinePropertyGroup& GetLines() const { return m_lines; }

private:
    // The engine node shows the chosen resource's chosen layer, with an
    // overlay for each of its sub-materials.
    void ShowChosenLayer(Fwd::ObjectNode& node);
    // New overlays for the engine node's entries when their sub-materials
    // are not the ones the overlays stand for.
    void RebuildMaterialGroups(Fwd::ObjectNode& node);
    // The stored values for an overlay of that name: the group of the same
    // name, else the last whose name has the same key, compared without
    // case; null when none was read.
    const FXBase::MaterialPropertyGroup* FindStoredOverlay(const std::string& name) const;

    // The sub-materials' surfaces back to what the object file gave them,
    // then the overlays written again.
    void ReloadMaterials(Fwd::ObjectNode& node);
    // The shaders the resources yield: the default material shader and the
    // deform effect.
    void ApplyShaders(Fwd::ObjectNode& node);
    bool QueryOptions(FXBase::PropertyQuery& query);
    void AddProperties();

    Fwd::ObjectNode m_node;
    FXBase::Resource* m_object = nullptr;
    float m_layerIndex = 1.0f;
    int32_t m_collisionLayerIndex = 0;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_deformerShader = nullptr;
    float m_objectDissolve = 0.0f;
    float m_visible = 1.0f;
    float m_fertilizer = 1.0f;
    float m_fertilizerBack = 0.0f;
    float m_motionBlurVelocityScale = 1.0f;
    int32_t m_lit = 1;
    int32_t m_castsShadows = 1;
    int32_t m_renderZOnly = 0;
    int32_t m_cullingEnabled = 1;
    int32_t m_renderToShadowsOnly = 0;
    int32_t m_subdivisionLevels = 0;
    float m_smoothingIterations = 0.0f;
    float m_temporalSmoothing = 0.0f;
    int32_t m_deformerNormalMode = 0;
    float m_normalSmoothingAngle = 89.0f;
    int32_t m_tessellationEnabled = 0;
    float m_maxTessellationFactor = 1.0f;
    float m_subdivisionNearDistance = 0.0f;
    float m_subdivisionDistance = 15.0f;
    int32_t m_lightmapWidth = 256;
    int32_t m_lightmapHeight = 256;
    int32_t m_reloadMaterials = 0;
    int32_t m_showWeightmap = 0;
    int32_t m_colourTextureUvSet = 0;
    int32_t m_diffuseTextureUvSet = 0;
    int32_t m_usePointLevelAnimation = 0;
    float m_pointLevelAnimationBlend = 1.0f;
    float m_pointLevelAnimationSpeed = 1.0f;
    float m_pointLevelAnimationOffset = 0.0f;
    float m_uvScaleX = 1.0f;
    float m_uvScaleY = 1.0f;
    float m_uvOffsetX = 0.0f;
    float m_uvOffsetY = 0.0f;
    FXBase::LinePropertyGroup m_lines;
    FXBase::PropertyGroup* m_materialsGroup = nullptr;
    std::vector<std::unique_ptr<FXBase::MaterialOverlay>> m_overlays;
    // Overlay values read from the project, kept (and saved) until overlays
    // are made.
    std::vector<std::unique_ptr<FXBase::MaterialPropertyGroup>> m_storedOverlays;
};

} // namespace Halvenmark::FwdFX
