#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FwdFX/FwdBaseNode.h"
#include "Scenegraph/Modifiers/QuantiseModifierNode.h"
#include "Scenegraph/Objects/LWSSceneRootNode.h"

namespace Halvenmark::FXBase {
class FileDialog;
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

    // Per-node overrides of the copies; filled by the node-property editing
    // of imported scenes.
    struct NodeProperty
    {
        virtual ~NodeProperty() = default;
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
    // Property application of the per-node overrides (none yet).
    void ApplyNodeProperties(FXBase::Node* /*node*/) {}

    Scenegraph::LWSSceneRootNode m_root;
    Scenegraph::QuantiseTimeModifierNode m_quantiser;
    std::vector<std::unique_ptr<NodeProperty>> m_nodeProperties;
    std::vector<std::unique_ptr<NodeProperty>> m_sharedMaterials;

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
