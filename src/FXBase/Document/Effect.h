#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "FXBase/Editing/DragObject.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/Node.h"

namespace Halvenmark::Core {
class Envelope;
struct GradientCurve;
} // namespace Halvenmark::Core

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
class ExposedResource;
class SceneGetNodeInstancesTraversal;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::FXBase {

class Instance;
class PropertyNumber;

// An exposed resource that has a name to list among a node's inputs.
// Engine resources without one are passed over.
class NamedExposedResource
{
public:
    virtual ~NamedExposedResource() = default;
    virtual const char* GetResourceName() const = 0;
};

// The outputs of GetViewportCameraProperties.
struct ViewportCameraProperties
{
    PropertyNumber* posX = nullptr;
    PropertyNumber* posY = nullptr;
    PropertyNumber* posZ = nullptr;
    PropertyNumber* rotX = nullptr;
    PropertyNumber* rotY = nullptr;
    PropertyNumber* rotZ = nullptr;
    int32_t reserved[3] = {};
    PropertyNumber* extra = nullptr;
};

// Binds one channel of a number property to an engine envelope: 0 when
// either is missing.
int32_t BindPropertyEnvelope(PropertyNumber* property, uint32_t channel, Core::Envelope* envelope);
void CopyPropertyToCurve(PropertyNumber* property, Core::GradientCurve* curve);

// The base of every node placed in a layer: its class descriptor, the
// binding of its number properties to the envelopes of its engine node, and
// the names and descriptors of that engine node's inputs.
class Effect : public Node
{
public:
    static constexpr float kViewportScale = 2.0f;

    Effect() = default;
    ~Effect() override = default;

    void SetClassInfo(const EffectClassInfo& info);
    const EffectClassInfo& GetClassInfo() const { return m_classInfo; }
    // The class id the node is written under: a placeholder's is that of
    // the node it stands in for.
    const std::string& GetSavedClassId() const;
    Core::Vector3& GetManipulatorVector() { return m_manipulatorVector; }
    DragObjectManager& GetDragObjects() { return m_dragObjects; }

    int32_t GetNodeKind() const override { return kKindEffect; }
    // Writes the <Effect> element with the sub-nodes nested inside.
    bool Save(SaveContext* saveContext) override;
    bool Initialise() override;
    void GetChildNodeInputNames(std::vector<std::string>& out, ChildNode* record, bool onlyNodeInputs) override;
    void GetInputNames(std::vector<std::string>& out, bool onlyNodeInputs) override;
    void CreateInputDescriptors(bool onlyNodeInputs) override;

    virtual bool IsSoundNode() const { return false; }
    virtual bool SaveExtraElements(SaveContext* /*saveContext*/) { return true; }
    // Rebuilds the drag objects as the gizmo of the "Transform" properties,
    // once per instance of the engine node, for the current camera.
    virtual void UpdateManipulator();
    // Passed on to the layer's 3D root node; a node without a layer, or in a
    // layer without a root, does nothing.
    virtual void ForwardToRootNode(void* a, void* b, void* c);
    // The camera the layer's 3D scene is forced to look through, or null.
    virtual Scenegraph::BaseCameraNode* GetCurrentCamera();
    virtual void GetViewportCameraProperties(Scenegraph::BaseCameraNode* camera, ViewportCameraProperties& out);
    virtual float GetViewportScale() const { return kViewportScale; }
    // A new instance of this node (one reference for the caller).
    virtual Instance* CreateInstance();
    // Viewport drags: one step of input moves the camera the viewport looks
    // through (the first three) or the node through its gizmo. Locked
    // properties stay as they are.
    virtual void DragTranslateManipulator(ManipulatorInput* input, Scenegraph::BaseCameraNode* camera,
                                          PropertyNumber* unused, PropertyNumber* posX, PropertyNumber* posY,
                                          PropertyNumber* posZ, PropertyNumber* rotX, PropertyNumber* rotY,
                                          PropertyNumber* rotZ);
    virtual void DragRotateManipulator(ManipulatorInput* input, Scenegraph::BaseCameraNode* camera,
                                       PropertyNumber* unused, PropertyNumber* posX, PropertyNumber* posY,
                                       PropertyNumber* posZ, PropertyNumber* rotX, PropertyNumber* rotY,
                                       PropertyNumber* distance);
    virtual void DragPlanarManipulator(ManipulatorInput* input, Scenegraph::BaseCameraNode* camera,
                                       PropertyNumber* posX, PropertyNumber* posY, PropertyNumber* posZ,
                                       PropertyNumber* zoom);
    virtual void DragTransformManipulator(ManipulatorInput* input);
    virtual void BindPropertyEnvelope(const char* group, const char* name, uint32_t channel,
                                      Core::Envelope* envelope);
    virtual void BindPropertyEnvelopeByString(const std::string& group, const std::string& name, uint32_t channel,
                                              Core::Envelope* envelope);
    virtual void CopyPropertyToCurve(const char* group, const char* name, Core::GradientCurve* curve);
    virtual void CopyPropertyToCurveByString(const std::string& group, const std::string& name,
                                             Core::GradientCurve* curve);

protected:
    // The layer's 3D root node and its render scene, or null.
    Effect* FindLayerRoot() const;
    // Initialise for a type that has just evaluated its values at time 0
    // and written its engine node from them: the same without doing either
    // again.
    bool InitialiseWrittenEngineNode();

private:
    // Calls visit(name, input, shown) for each input kept by the two skip
    // rules, then for each named exposed resource when onlyNodeInputs is
    // clear.
    template <typename Visit>
    void ForEachInput(bool onlyNodeInputs, Visit visit);
    // The same walk over another engine node (a sub-object's); nothing for
    // null.
    template <typename Visit>
    static void ForEachInputOf(Scenegraph::BaseNode* engineNode, bool onlyNodeInputs, Visit visit);

    // The instances of the engine node in the layer's engine scene at the
    // local time; false without a layer root or an engine node.
    bool CollectInstances(int32_t localTime, Scenegraph::SceneGetNodeInstancesTraversal& traversal);

    DragObjectManager m_dragObjects;
    Core::Vector3 m_manipulatorVector{0.0f, 0.0f, 0.0f};
    EffectClassInfo m_classInfo;
};

} // namespace Halvenmark::FXBase
