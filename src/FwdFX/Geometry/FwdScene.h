#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Effect/MaterialOverlay.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/FwdBaseNode.h"
#include "Scenegraph/Modifiers/QuantiseModifierNode.h"
#include "Scenegraph/Objects/LWSSceneRootNode.h"

namespace Halvenmark::FXBase {
class FileDialog;
class PropertyNumber;
class Resource;
} // namespace Halvenmark::FXBase
namespace Halvenmark::HalvenmarkResource {
class BaseObjectLoaderHandler;
class ObjectLayer;
class ObjectNode;
struct RetainedVertex;
} // namespace Halvenmark::HalvenmarkResource
namespace Halvenmark::Scenegraph {
class Bone;
}

namespace Halvenmark::FwdFX {

// "Imported 3D Scene": shows an imported scene (LightWave, Cinema 4D, FBX or
// Alembic) in a layer. Whenever "3D Scene" changes the node copies the
// resource's scene tree for itself, one child node per item in depth-first
// order, with the copies' references to each other pointed at the copies;
// rectangles, visibility and document links of child nodes that survive a
// rebuild (same name and identifier) are kept. Every frame the layer's time
// is mapped onto the scene's animation time through the root's time
// controller: "Loop Start" to "Loop End" over |end - start| x "Playback
// Speed", repeated or played once, optionally locked to a frame rate.
class FwdScene : public FwdBaseNode
{
public:
    static constexpr const char* kClassId = "323A7C44-458B-45A9-B568-61458E37AA3D";
    static constexpr const char* kAttributes = "Attributes";
    static constexpr const char* kSceneProperty = "3D Scene";

    // Resource classes whose files hold a scene tree.
    static constexpr const char* kLightWaveSceneClassId = "AFAE406C-8FBD-4407-AFF9-3EE57EEBD242";
    static constexpr const char* kC4DSceneClassId = "A32FB26E-BD3D-4D7C-B2C3-9E85B2C8F91B";
    static constexpr const char* kFBXSceneClassId = "15FC53CD-F9BD-4953-9DCC-F343AB046BE9";
    static constexpr const char* kABCSceneClassId = "D24360AA-D2BA-422B-B0E0-EC1C18A47DC1";
    static constexpr const char* kShaderClassId = "E7D95F1F-F293-4266-B369-EC3C5865317C";
    static constexpr const char* kDeformerShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";
    static constexpr const char* kImageClassId = "D0A4CD06-9DB6-4a28-BF94-810233742698";

    // Child-node colours by the kind of the copied item.
    static constexpr uint32_t kCameraColour = 0xE18C8C;
    static constexpr uint32_t kLightColour = 0x8CE18C;
    static constexpr uint32_t kObjectColour = 0x8C8CE1;
    static constexpr uint32_t kOtherColour = 0x626262;

    static constexpr const char* kCreateNodesAction = "Create Nodes from Scene";
    static constexpr const char* kAppendDummyAction = "Append dummy node to all objects";
    static constexpr const char* kAppendEmitterAction = "Append mesh emitter node to all objects";
    static constexpr const char* kBakeAction = "Bake Scene to OBJ and MDD";

    // Child-node layout in the node graph.
    static constexpr int32_t kChildWidth = 140;
    static constexpr int32_t kChildHeight = 22;
    static constexpr int32_t kLayoutLeft = 180;
    static constexpr int32_t kLayoutTop = 60;

    // ---- Per-node overrides and shared materials ----
    static constexpr const char* kNodesGroup = "Nodes";
    static constexpr const char* kMaterialsGroup = "Materials";
    static constexpr const char* kSharedMaterialsGroup = "Shared Materials";
    static constexpr const char* kReloadMaterialsProperty = "Reload Materials From File";

    // The overrides of one copied item: a property group "%d: %s" under
    // "Nodes", found again after a rebuild by the child node's unique
    // identifier (the key), so that values and keys outlive the numbering.
    struct NodeProperty
    {
        NodeProperty(std::string key, FXBase::PropertyGroup* group);
        virtual ~NodeProperty();
        NodeProperty(const NodeProperty&) = delete;
        NodeProperty& operator=(const NodeProperty&) = delete;
        // The type prime of the kind of copy the record serves.
        virtual uint32_t GetNodeKind() const = 0;

        std::string m_key;
        Core::Ref<FXBase::PropertyGroup> m_group;
    };

    // The overrides of an object copy, with one material overlay per
    // overlay slot of the copy in its "Materials" subgroup.
    struct ObjectNodeProperty : NodeProperty
    {
        static constexpr uint32_t kKind = 211;
        using NodeProperty::NodeProperty;
        ~ObjectNodeProperty() override;
        uint32_t GetNodeKind() const override { return kKind; }

        FXBase::Resource* m_shader = nullptr;
        float m_subpatchDistance = 15.0f;
        int32_t m_castsShadows = 1;
        int32_t m_lit = 1;
        int32_t m_normalMapMode = 1;
        int32_t m_subdivisionLevels = 0;
        int32_t m_lightmapWidth = 256;
        int32_t m_lightmapHeight = 256;
        float m_smoothingIterations = 0.0f;
        float m_visible = 1.0f;
        float m_fertilizerValue = 1.0f;
        float m_fertilizerBackValue = 0.0f;
        float m_normalSmoothing = 1.0f;
        int32_t m_tessellationEnabled = 0;
        float m_maxTessellationFactor = 16.0f;
        float m_subdivisionDistance = 15.0f;
        int32_t m_colourTextureUvSet = 0;
        int32_t m_diffuseTextureUvSet = 0;

        // The properties, for binding and carrying over; the fertilizer
        // ones stay null when the file keys the copy's fertilizer time.
        FXBase::Property* m_shaderProperty = nullptr;
        FXBase::PropertyNumber* m_subpatchDistanceProperty = nullptr;
        FXBase::PropertyNumber* m_castsShadowsProperty = nullptr;
        FXBase::PropertyNumber* m_litProperty = nullptr;
        FXBase::PropertyNumber* m_normalMapModeProperty = nullptr;
        FXBase::PropertyNumber* m_subdivisionLevelsProperty = nullptr;
        FXBase::PropertyNumber* m_lightmapWidthProperty = nullptr;
        FXBase::PropertyNumber* m_lightmapHeightProperty = nullptr;
        FXBase::PropertyNumber* m_smoothingIterationsProperty = nullptr;
        FXBase::PropertyNumber* m_visibleProperty = nullptr;
        FXBase::PropertyNumber* m_fertilizerValueProperty = nullptr;
        FXBase::PropertyNumber* m_fertilizerBackValueProperty = nullptr;
        FXBase::PropertyNumber* m_normalSmoothingProperty = nullptr;
        FXBase::PropertyNumber* m_tessellationEnabledProperty = nullptr;
        FXBase::PropertyNumber* m_maxTessellationFactorProperty = nullptr;
        FXBase::PropertyNumber* m_subdivisionDistanceProperty = nullptr;
        FXBase::PropertyNumber* m_colourTextureUvSetProperty = nullptr;
        FXBase::PropertyNumber* m_diffuseTextureUvSetProperty = nullptr;

        // Destroyed before the group they sit in.
        std::vector<std::unique_ptr<FXBase::MaterialOverlay>> m_overlays;
    };

    struct SplineNodeProperty : NodeProperty
    {
        static constexpr uint32_t kKind = 1553;
        using NodeProperty::NodeProperty;
        uint32_t GetNodeKind() const override { return kKind; }

        int32_t m_showSpline = 1;
        int32_t m_splineTimeMode = 0;
        FXBase::PropertyNumber* m_showSplineProperty = nullptr;
        FXBase::PropertyNumber* m_splineTimeModeProperty = nullptr;
    };

    // One material name of the scene: an overlay under "Shared Materials"
    // whose edits reach every member overlay of that name.
    struct SharedMaterial
    {
        std::unique_ptr<FXBase::MaterialOverlay> m_overlay;
        std::vector<FXBase::MaterialOverlay*> m_members;
    };

    FwdScene();
    ~FwdScene() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_root; }
    bool Initialise() override;
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void ApplyTimeRangesToChildren(Scenegraph::Scene* scene) override;
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;
    std::string& GetInfoText(std::string& out) override;
    const char* GetNodeTypeName() const override { return "LWS Scene"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;

    // Whether the action record of the named action carries its flag (the
    // actions that make document nodes).
    static bool IsActionFlagged(const std::string& action);

    // The time ranges, marks and animation set of the copies of the other
    // node's child nodes (this node's when null).
    void ApplyTimeRangesToChildren(FXBase::Node* other);
    // Copies the chosen resource's scene tree anew (see the class comment).
    void BuildSceneInstance();
    // The root of a scene resource's tree, or null.
    static Scenegraph::Node* FindSceneRoot(FXBase::Resource* resource);

    // The groups under "Nodes" made again for the current copies, each
    // taking over the previous record of its key and kind; then the shared
    // materials and the root's material inputs are made again.
    void RebuildNodeProperties();
    // The records' values into the copies of the other node's child nodes
    // (this node's when null): shaders, switches, envelopes and overlays.
    void ApplyNodeProperties(FXBase::Node* other);
    // One entry under "Shared Materials" per material name of the records'
    // overlays, starting from its first member's values.
    void RebuildSharedMaterials();
    // One root input per material name, feeding that name's overlay slots.
    void RebuildMaterialInputs();
    // Every overlay back to its material's stored surface, the shared
    // overlays to their first members, then applied.
    void ReloadMaterials();
    const std::vector<std::unique_ptr<NodeProperty>>& GetNodeProperties() const { return m_nodeProperties; }
    const std::vector<std::unique_ptr<SharedMaterial>>& GetSharedMaterials() const { return m_sharedMaterials; }
    // Whether changes wait for the next Initialise or Update.
    bool HasPendingPropertyChanges() const { return m_propertiesChanged; }

    // ---- The actions that make document nodes ----
    // The imported hierarchy as camera, light, object, point-cache, bone and
    // null nodes of this node's layer, with their values, keys, links and
    // layout; answers how many were added. Nothing without a scene
    // resource, a current document or a layer; an Alembic scene gives none.
    int32_t CreateNodesFromScene();
    // One null (a child of the object's child node) or one mesh emitter (fed
    // by it) per object copy, placed beside it; answers how many.
    int32_t AppendNodesToObjects(bool meshEmitters);
    // A document node of the class from the current document's factory:
    // fresh guid, one segment 0 to 500, evaluated at 0 and initialised; null
    // (reported) otherwise.
    static FXBase::Node* CreateEffect(const std::string& classId);

    // ---- The bake to OBJ and MDD ----
    static constexpr int32_t kBakeFramesPerSecond = 25;
    // Asks the dialog for the OBJ path and writes the mesh and, beside it,
    // the point cache of the scene's time range; false when nothing or only
    // the mesh was written.
    bool BakeSceneToObjAndMdd(FXBase::FileDialog* dialog);
    // The copies that are object nodes with an active layer, in the scene's
    // depth-first order.
    std::vector<HalvenmarkResource::ObjectNode*> CollectBakeObjects();
    // Every object's vertices (through its world matrix when asked), the
    // corners' texture coordinates and the faces grouped by material name;
    // false when the file cannot be written.
    static bool WriteObj(const std::string& path, const std::vector<HalvenmarkResource::ObjectNode*>& objects,
                         uint32_t& vertexCount, bool applyWorldMatrix);
    // The big-endian point cache beside the OBJ file, one frame per step of
    // the scene's time range; false when the cache cannot be written.
    bool WriteMdd(const std::string& objPath, const std::vector<HalvenmarkResource::ObjectNode*>& objects,
                  uint32_t vertexCount, int32_t framesPerSecond);
    // A vertex skinned by its weighted bones and the object's unweighted
    // ones; unchanged when none weighs in.
    static Core::Vector3 SkinPosition(const HalvenmarkResource::ObjectNode& object,
                                      const HalvenmarkResource::ObjectLayer& layer,
                                      const HalvenmarkResource::RetainedVertex& vertex,
                                      const std::vector<Scenegraph::Bone*>& unweighted);

    Scenegraph::LWSSceneRootNode& GetRoot() { return m_root; }
    Scenegraph::QuantiseTimeModifierNode& GetQuantiser() { return m_quantiser; }
    FXBase::Resource* GetSceneResource() const { return m_scene; }

private:
    struct SavedChildNode;
    struct Walk;

    void AddProperties();
    // The time controller's keys and loop behaviour, the quantiser and the
    // root's time range.
    void WriteTimeSetUp();
    void WriteTimeController();
    void UpdateCopiesForFrame();
    bool TakesPart(const ChildNode& record) const;

    void SaveChildNodes(std::vector<SavedChildNode>& saved);
    void CopyWalk(Walk& walk, HalvenmarkResource::BaseObjectLoaderHandler& loader,
                  const std::vector<SavedChildNode>& saved);
    void DescribeChildNode(ChildNode& record, Scenegraph::BaseNode& source) const;
    void RemapReferences(const Walk& walk);
    void LayOutChildNodes();
    int32_t LayOut(ChildNode& parent, bool first, int32_t x, int32_t y);
    int32_t SubtreeWidth(const ChildNode& record, int32_t depth) const;
    void FinishRebuild();
    bool BuildObjectGroup(int32_t number, const ChildNode& record, const ObjectNodeProperty* previous);
    bool BuildSplineGroup(int32_t number, const ChildNode& record, const SplineNodeProperty* previous);
    void StoreDeformerShader();
    // The shared entry whose overlay group, or whose first member's group,
    // is the given one.
    SharedMaterial* FindSharedOfGroup(const FXBase::PropertyGroup* group, bool firstMember) const;
    FXBase::MaterialOverlay* FindOverlayOfGroup(const FXBase::PropertyGroup* group) const;

    Scenegraph::LWSSceneRootNode m_root;
    Scenegraph::QuantiseTimeModifierNode m_quantiser;
    std::vector<std::unique_ptr<NodeProperty>> m_nodeProperties;
    std::vector<std::unique_ptr<SharedMaterial>> m_sharedMaterials;

    FXBase::Resource* m_scene = nullptr;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_deformerShader = nullptr;
    float m_loopStart = 0.0f;
    float m_loopEnd = 100.0f;
    float m_playbackSpeed = 1.0f;
    float m_visible = 1.0f;
    int32_t m_loopMode = 0;
    int32_t m_reloadMaterials = 0;
    int32_t m_lockToFrameRate = 0;
    int32_t m_lockedFrameRate = 25;
    int32_t m_useCameras = 0;
    int32_t m_useLights = 0;
    int32_t m_animationSet = 0;

    // The values the time controller was last written from.
    float m_writtenTime[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    bool m_propertiesChanged = false;
    bool m_rebuildingSharedMaterials = false;
    bool m_initialised = false;
    bool m_rebuildingNodeProperties = false;
};

} // namespace Halvenmark::FwdFX
