/*
 * Connects a layer node to its engine node: it lists the engine node's inputs, hands number
 * properties to envelopes and curves, and finds the properties that move a viewport camera.
 * Listing goes through one walk, ForEachInputOf, which calls a visitor for each entry it keeps, so
 * names and descriptors follow the same skip rules. Camera queries and root forwarding start from
 * FindLayerRoot and do nothing, or give null, without a usable root. The member functions for
 * envelopes and curves look a property up by group and name, then leave the work to the free
 * functions of the same kind.
 */
#include "FXBase/Document/Effect.h"

#include "Base/LogMessage.h"
#include "Core/System/NodeInput.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Property/PropertyCasts.h"
#include "FXBase/Property/PropertyNumber.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/Scene.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/ExposedResource.h"

#include <algorithm>
#include <memory>

namespace Halvenmark::FXBase {

namespace {

using PropertyCasts::AsNumber;

} // namespace

// The 1 says only that both pointers were there and the call was made; the channel is passed on as
// given.
int32_t BindPropertyEnvelope(PropertyNumber* property, uint32_t channel, Core::Envelope* envelope)
{
    if (!property || !envelope)
        return 0;
    property->BindEnvelope(channel, envelope);
    return 1;
}

void CopyPropertyToCurve(PropertyNumber* property, Core::GradientCurve* curve)
{
    if (property)
        property->CopyToCurve(curve);
}

void Effect::SetClassInfo(const EffectClassInfo& info)
{
    // GetClassInfo hands out a reference to m_classInfo, so a caller may pass that same object
    // back; the copy is then skipped.
    if (&info != &m_classInfo)
        m_classInfo = info;
}

bool Effect::Initialise()
{
    // The envelopes are evaluated at time 0 before the base initialises, so Node::Initialise runs
    // with those values in place.
    UpdateEnvelopes(0.0f, 0.0f);
    return Node::Initialise();
}

bool Effect::InitialiseWrittenEngineNode()
{
    // Evaluating the values again would undo what the write kept of them
    // (a clamped side written back), which only a second write restored.
    return InitialiseNode(false);
}

template <typename Visit>
void Effect::ForEachInput(bool onlyNodeInputs, Visit visit)
{
    ForEachInputOf(GetEngineNode(), onlyNodeInputs, visit);
}

// Visitors get a null input for an exposed resource, so they must not dereference it unchecked.
// The name pointer belongs to the engine object; the visitors here that keep it copy it into a
// string.
template <typename Visit>
void Effect::ForEachInputOf(Scenegraph::BaseNode* engineNode, bool onlyNodeInputs, Visit visit)
{
    if (!engineNode)
        return;
    // The lists are filled by the node, so they are not cleared first: a
    // cleared 4096-entry list costs more than most nodes' whole walk.
    std::unique_ptr<Core::NodeInput*[]> inputs(new Core::NodeInput*[Scenegraph::kMaxListedInputs]);
    // The array starts uninitialised, so only slots below the returned count may be read. The
    // clamp bounds the loop at both ends: a count of -1 becomes 0 and visits nothing, and one
    // above kMaxListedInputs stops at the array's end.
    const int32_t inputCount =
        std::clamp(engineNode->GetInputs(inputs.get(), Scenegraph::kMaxListedInputs), 0, Scenegraph::kMaxListedInputs);
    for (int32_t i = 0; i < inputCount; ++i)
    {
        Core::NodeInput* input = inputs[static_cast<size_t>(i)];
        const char* name = input ? input->GetName() : nullptr;
        if (!name || !*name)
            continue;
        // An input with an owner envelope belongs to that envelope rather than directly to the
        // node, and is left out when only node inputs are wanted.
        const bool ownInput = input->m_ownerEnvelope == nullptr;
        if (onlyNodeInputs && !ownInput)
            continue;
        visit(name, input, input->m_flag != 0);
    }
    if (onlyNodeInputs)
        return;
    std::unique_ptr<Scenegraph::ExposedResource*[]> resources(
        new Scenegraph::ExposedResource*[Scenegraph::kMaxListedResources]);
    const int32_t resourceCount = std::clamp(
        engineNode->GetExposedResources(resources.get(), Scenegraph::kMaxListedResources), 0,
        Scenegraph::kMaxListedResources);
    for (int32_t i = 0; i < resourceCount; ++i)
    {
        Scenegraph::ExposedResource* resource = resources[static_cast<size_t>(i)];
        // The cast goes sideways to a separate interface, so it succeeds only for resources that
        // also implement NamedExposedResource. A null slot gives null as well and is skipped.
        const auto* named = dynamic_cast<const NamedExposedResource*>(resource);
        const char* name = named ? named->GetResourceName() : nullptr;
        if (name && *name)
            visit(name, nullptr, false);
    }
}

void Effect::GetChildNodeInputNames(std::vector<std::string>& out, ChildNode* record, bool onlyNodeInputs)
{
    if (!record)
        return;
    // Names are appended: what the caller already has in the list stays, and equal names are not
    // merged.
    ForEachInputOf(record->m_lightwaveNode, onlyNodeInputs,
                   [&out](const char* name, Core::NodeInput*, bool) { out.emplace_back(name); });
}

void Effect::GetInputNames(std::vector<std::string>& out, bool onlyNodeInputs)
{
    ForEachInput(onlyNodeInputs, [&out](const char* name, Core::NodeInput*, bool) { out.emplace_back(name); });
}

void Effect::CreateInputDescriptors(bool onlyNodeInputs)
{
    ForEachInput(onlyNodeInputs,
                 [this](const char* name, Core::NodeInput* input, bool shown) { AddInputDescriptor(name, input, shown); });
}

Effect* Effect::FindLayerRoot() const
{
    Layer* layer = GetLayer();
    Node* root = layer ? layer->FindRootNode() : nullptr;
    // A root without a render scene counts as no root, which is why GetCurrentCamera can
    // dereference GetRenderScene unchecked.
    return root && root->GetRenderScene() ? dynamic_cast<Effect*>(root) : nullptr;
}

void Effect::ForwardToRootNode(void* a, void* b, void* c)
{
    Effect* root = FindLayerRoot();
    // The root finds itself here, so without the second test this implementation would call itself
    // without end.
    if (root && root != this)
        root->ForwardToRootNode(a, b, c);
}

Scenegraph::BaseCameraNode* Effect::GetCurrentCamera()
{
    Effect* root = FindLayerRoot();
    return root ? root->GetRenderScene()->m_forcedCamera : nullptr;
}

void Effect::GetViewportCameraProperties(Scenegraph::BaseCameraNode* camera, ViewportCameraProperties& out)
{
    // Cleared first, so each early return leaves null pointers instead of those of an earlier
    // camera.
    out = ViewportCameraProperties();
    Effect* root = FindLayerRoot();
    if (!root || !camera || !camera->IsAKindOf(Scenegraph::kCameraPrime))
        return;
    const auto number = [](Node* node, const char* group, const char* name) {
        return AsNumber(node->FindNodeProperty(group, name));
    };
    const auto rig = [&](const char* camera, bool rotations, const char* extra) {
        // The camera name goes into the property name while the group stays the same: "Left" with
        // extra "Zoom" looks up "Left Camera Position X" and "Left Camera Zoom", both in
        // "Perspective Camera". Without rotations, rotX and rotY stay null.
        const std::string prefix = std::string(camera) + " Camera ";
        const char* group = "Perspective Camera";
        out.posX = number(root, group, (prefix + "Position X").c_str());
        out.posY = number(root, group, (prefix + "Position Y").c_str());
        out.posZ = number(root, group, (prefix + "Position Z").c_str());
        if (rotations)
        {
            out.rotX = number(root, group, (prefix + "Rotation X").c_str());
            out.rotY = number(root, group, (prefix + "Rotation Y").c_str());
        }
        if (extra)
            out.extra = number(root, group, (prefix + extra).c_str());
    };
    const Scenegraph::CameraNode* rigCamera = Scenegraph::CameraNode::AsCamera(camera);
    // A camera that AsCamera does not recognise counts as index 0 and, like any index outside 1 to
    // 5, is looked up among the layer's nodes below.
    switch (rigCamera ? rigCamera->GetViewportIndex() : 0)
    {
    case 1:
        rig("Perspective", true, nullptr);
        out.rotZ = number(root, "Perspective Camera", "Perspective Camera Rotation Z");
        return;
    case 2:
        rig("Left", false, "Zoom");
        return;
    case 3:
        rig("Front", false, "Zoom");
        return;
    case 4:
        rig("Up", false, "Zoom");
        return;
    case 5:
        rig("Orbit", true, "Distance");
        return;
    default:
        break;
    }
    // A camera of the scene: the transform of the node that owns it.
    Node* owner = nullptr;
    // The layer cannot be null here, since the root was found through it. The first node whose
    // effective engine node is this camera wins.
    for (Node* node : GetLayer()->GetEngineNodes())
        if (node->GetEffectiveEngineNode() == camera)
        {
            owner = node;
            break;
        }
    if (!owner)
        return;
    out.posX = number(owner, "Transform", "Position X");
    out.posY = number(owner, "Transform", "Position Y");
    out.posZ = number(owner, "Transform", "Position Z");
    out.rotX = number(owner, "Transform", "Rotation Pitch");
    out.rotY = number(owner, "Transform", "Rotation Heading");
    out.rotZ = number(owner, "Transform", "Rotation Bank");
    out.extra = number(owner, "Attributes", "Distance");
    // An orbiting camera turns about its target; it has no bank of its own.
    if (out.extra)
        out.rotZ = nullptr;
}

void Effect::BindPropertyEnvelope(const char* group, const char* name, uint32_t channel, Core::Envelope* envelope)
{
    // The FXBase qualifier is needed in these four members: the member's own name hides the free
    // function.
    if (PropertyNumber* property = AsNumber(FindProperty(group, name)))
        FXBase::BindPropertyEnvelope(property, channel, envelope);
}

void Effect::BindPropertyEnvelopeByString(const std::string& group, const std::string& name, uint32_t channel,
                                          Core::Envelope* envelope)
{
    if (PropertyNumber* property = AsNumber(FindPropertyByString(group, name)))
        FXBase::BindPropertyEnvelope(property, channel, envelope);
}

void Effect::CopyPropertyToCurve(const char* group, const char* name, Core::GradientCurve* curve)
{
    if (PropertyNumber* property = AsNumber(FindProperty(group, name)))
        FXBase::CopyPropertyToCurve(property, curve);
}

void Effect::CopyPropertyToCurveByString(const std::string& group, const std::string& name,
                                         Core::GradientCurve* curve)
{
    if (PropertyNumber* property = AsNumber(FindPropertyByString(group, name)))
        FXBase::CopyPropertyToCurve(property, curve);
}

} // namespace Halvenmark::FXBase
