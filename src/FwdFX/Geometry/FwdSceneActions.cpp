// The actions of the imported scene that turn it into ordinary document
// nodes: the whole hierarchy as camera, light, object, point-cache, bone and
// null nodes with their animation, or one null or mesh emitter per object.
#include "FwdFX/Geometry/FwdScene.h"
#include "FwdFX/Geometry/FwdSceneWalk.h"

#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/System/Envelope.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FXBase/Resource/Resource.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Objects/Bone.h"

namespace Halvenmark::FwdFX {

namespace {

// The groups in which properties are looked up. An envelope's own name serves as the property
// name, and CopyEnvelope skips an envelope that finds no property.
constexpr const char* kTransformGroupName = "Transform";
constexpr const char* kAttributesGroupName = "Attributes";
// Sub-resources of this class are the candidates when an object node looks for the part of the
// scene that holds its mesh.
constexpr const char* kObjectSubResourceClassId = "54E76DCB-6A9D-4835-B70E-E8C0F8C47DDA";

// The document classes the imported kinds become, tested in this order.
constexpr const char* kCameraClassId = "A1F00298-AE71-43C2-B044-72FFE4D19DB0";
constexpr const char* kLightClassId = "D2719472-1EDD-40E0-A0EE-4AA2B46DD8F6";
constexpr const char* kObjectClassId = "CEE5226F-0FCB-4DB0-B20F-5C8D4759B7C1";
constexpr const char* kPointCacheClassId = "CBC8A39B-EE2D-4a60-91E9-F2B28A751DD9";
constexpr const char* kBoneClassId = "4AA32E3F-8379-4DD2-BF36-18861BD96A5B";
constexpr const char* kNullClassId = "7EA4164D-A7A7-4724-9179-75CDB318A845";
constexpr const char* kMeshEmitterClassId = "988D2344-DE6D-416C-A6B6-FE38A86C0E5F";

// Type primes for IsAKindOf. Two of them stand for cameras and lead to the same document class.
constexpr uint32_t kCameraKind = 5;
constexpr uint32_t kLightWaveCameraKind = 337;
constexpr uint32_t kLightKind = 29;
constexpr uint32_t kPointCacheKind = 227;
constexpr uint32_t kBoneKind = 19;

// Engine keys are in seconds, document keys in hundredths.
constexpr float kHundredths = 100.0f;
// Where an appended node sits beside its object in the node graph.
constexpr int32_t kAppendOffsetX = 100;
constexpr int32_t kAppendOffsetY = -20;
// In hundredths like the document keys, so an appended node lasts five seconds.
constexpr int32_t kAppendedLength = 500;
constexpr int32_t kLayoutGapX = 10;
constexpr int32_t kLayoutGapY = 30;

// Answers one of the constants above and not a copy of its text, because CreateNodesFromScene
// recognises objects by comparing the pointer with kObjectClassId.
const char* ClassIdFor(Scenegraph::BaseNode& node)
{
    if (node.IsAKindOf(kCameraKind) || node.IsAKindOf(kLightWaveCameraKind))
        return kCameraClassId;
    if (node.IsAKindOf(kLightKind))
        return kLightClassId;
    if (node.IsAKindOf(HalvenmarkResource::ObjectNode::m_nodeTypeId))
    {
        // An object node without an active layer falls through to the tests below and ends as a
        // null unless one of them matches.
        auto* object = dynamic_cast<HalvenmarkResource::ObjectNode*>(&node);
        if (object && object->GetActiveLayer())
            return kObjectClassId;
    }
    if (node.IsAKindOf(kPointCacheKind))
        return kPointCacheClassId;
    if (node.IsAKindOf(kBoneKind))
        return kBoneClassId;
    return kNullClassId;
}

// Values travel as text with six decimals, so 0.5 becomes "0.500000" and anything under half a
// millionth becomes zero. The longest float in this form takes 47 characters, which the buffer
// holds.
void SetValue(FXBase::Property& property, float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    property.SetValueString(text);
}

// An engine envelope into a document property: its constant value, its one
// key's value, or its keys (value, shape, time in hundredths).
void CopyEnvelope(const Core::Envelope& envelope, FXBase::Property* property)
{
    // Callers hand over the result of FindProperty unchecked, so a missing property ends here.
    if (!property)
        return;
    const Core::Keyframe* keys = envelope.GetKeyframes();
    const uint32_t count = keys ? keys->GetNumKeys() : 0;
    if (count == 0)
    {
        SetValue(*property, envelope.GetValue());
        return;
    }
    // A single key means a constant, so the property gets a plain value and no keyframes.
    if (count == 1)
    {
        SetValue(*property, keys->GetKey(0)->GetValue(0));
        return;
    }
    // When the property cannot be keyed it keeps the value it had.
    if (!property->CreateKeyframes(envelope.m_isAngle != 0))
        return;
    Core::Keyframe* target = property->GetKeyframes();
    if (!target)
        return;
    // Keys that the property already holds would otherwise mix with the imported ones.
    target->RemoveAllKeys();
    for (uint32_t i = 0; i < count; ++i)
    {
        const Core::KeyframeKey* source = keys->GetKey(i);
        Core::KeyframeKey* key = target->NewKey();
        key->SetValue(0, source->GetValue(0));
        key->SetInterpolation(source->GetInterpolation());
        // Rounded, not cut off: a key at 0.6667 seconds lands on 67 and not 66. Keys closer
        // together than a hundredth can share a frame, and nothing merges them here.
        key->SetFrame(int32_t(std::lround(source->GetFTime() * kHundredths)));
        target->AddKey(key, false);
    }
    // Done once after the loop, when every key is in place, so that the lookup is built from the
    // sorted keys.
    target->SortKeys();
    target->RebuildLookup();
}

void MoveRect(FXBase::Rect& rect, int32_t dx, int32_t dy)
{
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

// The object an object sub-resource of a scene holds, or null.
const HalvenmarkResource::Object* SubResourceObject(FXBase::Resource* resource)
{
    // The cast also covers a null resource and one of another class; both give null.
    const auto* object = dynamic_cast<const FXBase::BaseObjectResource*>(resource);
    return object ? object->GetObject() : nullptr;
}

// For attributes that are not read from an envelope. A name the node does not have is skipped
// without a report.
void SetNamedValue(FXBase::Node& node, const char* name, float value)
{
    if (FXBase::Property* property = node.FindProperty(kAttributesGroupName, name))
        SetValue(*property, value);
}

} // namespace

// The caller takes over the reference that comes with the result; AppendNodesToObjects adopts it.
FXBase::Node* FwdScene::CreateEffect(const std::string& classId)
{
    FXBase::Document* document = FXBase::Document::GetCurrent();
    return document ? document->CreateEffect(classId) : nullptr;
}

// Works in passes over one depth-first list: make and fill the nodes, link them by guid, lay them
// out around the origin, then move them to this node's place and add them to the layer. Linking
// has to wait because a parent comes before its children in the list, so their guids do not exist
// yet when it is made.
int32_t FwdScene::CreateNodesFromScene()
{
    FXBase::Document* document = FXBase::Document::GetCurrent();
    FXBase::Layer* layer = GetLayer();
    if (!m_scene || !document || !layer)
        return 0;
    if (FXBase::IsResourceOfClass(m_scene, kABCSceneClassId))
        return 0;
    // Reads the resource's own tree and not the copies under m_root, so the overrides under
    // "Nodes" do not enter the new nodes.
    Scenegraph::Node* root = FindSceneRoot(m_scene);
    if (!root)
        return 0;
    // The document's own factories come first, with the global instance as the fallback.
    FXBase::FactoryManager* factories =
        document->GetFactoryManager() ? document->GetFactoryManager() : FXBase::FactoryManager::GetInstance();
    if (!factories)
        return 0;

    // The walk the copies follow, depth first from the root.
    Walk tree;
    // An item's place in sources is also its place in created, and positions maps an item back to
    // that place. A slot whose node could not be made stays null so that the indices keep
    // matching.
    tree.Collect(root);
    const std::vector<Scenegraph::BaseNode*>& walk = tree.sources;
    const std::unordered_map<const Scenegraph::BaseNode*, size_t>& position = tree.positions;
    std::vector<Core::Ref<FXBase::Node>> created(walk.size());

    for (size_t i = 0; i < walk.size(); ++i)
    {
        Scenegraph::BaseNode& source = *walk[i];
        const char* classId = ClassIdFor(source);
        Core::Ref<FXBase::Node> node(factories->CreateEffect(classId), Core::AdoptRef);
        if (!node)
        {
            // The item's children are still made and added, but without a link from a parent.
            HM_REPORT(Core::Assert, "effect != 0") << "unable to create effect: " << classId;
            continue;
        }
        // Items that cannot be transformed keep the name their factory gave them.
        if (Scenegraph::Node* item = Scenegraph::Node::AsTransformable(&source))
        {
            for (int32_t channel = 0; channel < Scenegraph::Node::TransformEnvelopeCount; ++channel)
            {
                const Scenegraph::Envelope* envelope = item->GetTransformEnvelope(channel);
                if (envelope)
                    CopyEnvelope(*envelope, node->FindProperty(kTransformGroupName, envelope->m_name));
            }
            node->SetName(item->m_name);
        }
        Core::Envelope* envelopes[Scenegraph::kMaxListedEnvelopes];
        const int32_t envelopeCount = source.GetEnvelopes(envelopes, Scenegraph::kMaxListedEnvelopes);
        for (int32_t e = 0; e < envelopeCount; ++e)
            if (envelopes[e])
                CopyEnvelope(*envelopes[e], node->FindProperty(kAttributesGroupName, envelopes[e]->m_name));
        // Has to come before the link pass, since both the child links and the layout's lookup go
        // by guid.
        node->GenerateNewGuid();
        auto* segment = new FXBase::TimeSegment();
        segment->SetRange(source.m_startTime, source.m_endTime);
        node->GetTime().AddSegment(segment);

        if (auto* bone = source.IsAKindOf(kBoneKind) ? dynamic_cast<Scenegraph::Bone*>(&source) : nullptr)
        {
            // The one bone value that is text, so it cannot go through SetNamedValue.
            if (FXBase::Property* property = node->FindProperty(kAttributesGroupName, "Weightmap Name"))
                property->SetValueString(bone->m_weightMapName);
            // Flags take the same route as numbers and arrive as text such as "1.000000".
            SetNamedValue(*node, "Active", float(bone->m_active));
            SetNamedValue(*node, "Weightmap Only", float(bone->m_weightMapOnly));
            SetNamedValue(*node, "Bone Strength", bone->m_strength);
            SetNamedValue(*node, "Rest Length", bone->m_restLength);
            SetNamedValue(*node, "Rest Position X", bone->m_restPosition.x);
            SetNamedValue(*node, "Rest Position Y", bone->m_restPosition.y);
            SetNamedValue(*node, "Rest Position Z", bone->m_restPosition.z);
            SetNamedValue(*node, "Rest Heading", bone->m_restDirection.x);
            SetNamedValue(*node, "Rest Pitch", bone->m_restDirection.y);
            SetNamedValue(*node, "Rest Bank", bone->m_restDirection.z);
        }
        // ClassIdFor answers this constant only after its cast succeeded and an active layer was
        // found, so the static cast holds and active is not null.
        if (classId == kObjectClassId)
        {
            auto& object = static_cast<HalvenmarkResource::ObjectNode&>(source);
            const HalvenmarkResource::ObjectLayer* active = object.GetActiveLayer();
            // The object sits behind two pointers, and either may be null; without a loaded object
            // no sub-resource can match.
            const HalvenmarkResource::Object* loaded = object.m_object ? *object.m_object : nullptr;
            for (int32_t s = 0; s < m_scene->GetNumSubResources(); ++s)
            {
                // The match is by identity: the sub-resource must hold the very object that this
                // item uses.
                FXBase::Resource* sub = m_scene->GetSubResource(s);
                if (!sub || !FXBase::IsResourceOfClass(sub, kObjectSubResourceClassId) || !loaded ||
                    SubResourceObject(sub) != loaded)
                    continue;
                if (FXBase::Property* property = node->FindProperty(kAttributesGroupName, "Object"))
                {
                    // Packs the sub-resource index above the low 16 bits and adds the scene's id:
                    // index 2 of resource 7 gives 131079. The two parts stay distinct only while
                    // the id is below 65536.
                    property->SetValueString(std::to_string(s * 65536 + m_scene->GetId()));
                    node->OnPropertyChanged(property);
                }
                if (FXBase::Property* property = node->FindProperty(kAttributesGroupName, "Layer Index"))
                {
                    // The property counts layers from one, so layer number 0 is written as "1". It
                    // is set after the object, and the node is told of each change in turn.
                    property->SetValueString(std::to_string(active->m_layerNumber + 1));
                    node->OnPropertyChanged(property);
                }
                break;
            }
        }
        created[i] = node;
    }

    // The imported hierarchy as child links.
    for (size_t i = 0; i < walk.size(); ++i)
    {
        if (!created[i])
            continue;
        for (int32_t c = 0; c < walk[i]->GetNumChildren(); ++c)
        {
            const auto found = position.find(walk[i]->GetChild(c));
            // Leaves out children that the walk did not collect, an item that lists itself, and
            // children whose node could not be made.
            if (found != position.end() && found->second != i && created[found->second])
                created[i]->AddChildLink(created[found->second]->GetGuid());
        }
    }

    // Laid out as a tree from the root's node, children to the right and
    // below their parent.
    std::unordered_map<std::string, FXBase::Node*> byGuid;
    // Plain pointers, kept alive by the references in created.
    for (const Core::Ref<FXBase::Node>& node : created)
        if (node)
            byGuid[node->GetGuid()] = node.Get();
    // Puts siblings side by side and answers the x where the parent's subtree ends. Say A and B
    // are siblings with rectangles of 140 by 22 at the origin, A has one child C, and x and y are
    // 0. A covers 0 to 140, C starts at 150, 52 and ends at 290, its own call answers 300, A's
    // call answers 310, and B starts at 320.
    std::function<int32_t(FXBase::Node&, int32_t, int32_t, int32_t)> layOut = [&](FXBase::Node& parent, int32_t x,
                                                                                   int32_t y, int32_t depth) {
        // The links follow the walk, which visits each node once.
        if (depth > int32_t(created.size()))
            return x;
        for (int32_t l = 0; l < parent.GetNumChildLinks(); ++l)
        {
            const FXBase::ChildLink& link = parent.GetChildLinkConst(l);
            const auto found = byGuid.find(link.guid);
            if (found == byGuid.end())
                continue;
            FXBase::Node& child = *found->second;
            FXBase::Rect rect = child.GetOwnRect();
            MoveRect(rect, x, y);
            child.SetRect(rect);
            x = layOut(child, rect.right + kLayoutGapX, rect.bottom + kLayoutGapY, depth + 1) + kLayoutGapX;
        }
        return x;
    };
    // Slot 0 belongs to the root. Without a node there nothing is laid out, and the others keep
    // their own rectangles.
    if (created[0])
        (void)layOut(*created[0], 0, 0, 0);

    // The layout is relative to the origin, so this node's position is added to every rectangle.
    const FXBase::Rect origin = GetOwnRect();
    int32_t added = 0;
    for (Core::Ref<FXBase::Node>& node : created)
    {
        if (!node)
            continue;
        FXBase::Rect rect = node->GetOwnRect();
        MoveRect(rect, origin.left, origin.top);
        node->SetRect(rect);
        // Evaluates the copied values at time 0 before Initialise runs.
        node->UpdateEnvelopes(0.0f, 0.0f);
        // A node that fails to initialise is not offered to the layer and is not counted.
        if (node->Initialise() && layer->AddNode(node.Get()))
            ++added;
        // Gives up this reference at once, so the pointers in byGuid must not be used from here
        // on.
        node = nullptr;
    }
    // One rebuild after the whole batch, not one per node; it and the event below happen even when
    // no node was added.
    if (FXBase::Node* layerRoot = layer->FindRootNode())
        layerRoot->RebuildScene();
    FXBase::LayerChangeEvent changed;
    document->SendEvent(&changed);
    return added;
}

// Starts from the existing child nodes and their copies, not from the resource's tree, so it adds
// nothing before the scene has been built. Unlike ClassIdFor it does not ask for an active layer.
int32_t FwdScene::AppendNodesToObjects(bool meshEmitters)
{
    FXBase::Layer* layer = GetLayer();
    if (!layer)
        return 0;
    const FXBase::Rect origin = GetOwnRect();
    const int32_t segmentStart = GetTime().GetNumSegments() > 0 ? GetTime().GetSegment(0)->GetStart() : 0;
    int32_t added = 0;
    for (int32_t i = 0; i < GetNumChildNodes(); ++i)
    {
        ChildNode* record = GetChildNode(i);
        Scenegraph::BaseNode* copy = record ? record->m_lightwaveNode : nullptr;
        if (!copy || !copy->IsAKindOf(HalvenmarkResource::ObjectNode::m_nodeTypeId))
            continue;
        Core::Ref<FXBase::Node> node(CreateEffect(meshEmitters ? kMeshEmitterClassId : kNullClassId),
                                     Core::AdoptRef);
        if (!node)
            continue;
        // The record's rectangle is relative to this node. With this node at 1000, 200 and the
        // record at 180, 60, the new node goes to 1280, 240.
        FXBase::Rect rect = record->m_rect;
        rect.left += origin.left + kAppendOffsetX;
        rect.right += origin.left + kAppendOffsetX;
        rect.top += origin.top + kAppendOffsetY;
        rect.bottom += origin.top + kAppendOffsetY;
        node->SetRect(rect);

        // The earliest key above 0 of the copy's envelopes, in hundredths.
        float earliest = -1.0f;
        Core::Envelope* envelopes[Scenegraph::kMaxListedEnvelopes];
        const int32_t count = copy->GetEnvelopes(envelopes, Scenegraph::kMaxListedEnvelopes);
        for (int32_t e = 0; e < count; ++e)
        {
            const Core::Keyframe* keys = envelopes[e] ? envelopes[e]->GetKeyframes() : nullptr;
            for (uint32_t k = 0; keys && k < keys->GetNumKeys(); ++k)
            {
                const float time = keys->GetKey(k)->GetFTime();
                // Still in seconds at this point. Keys at exactly 0 do not count, and -1 means
                // that none was found.
                if (time > 0.0f && (earliest < 0.0f || time < earliest))
                    earliest = time;
            }
        }
        int32_t start = segmentStart;
        if (earliest > 0.0f)
            start += int32_t(earliest * kHundredths);
        // Applied with or without a key, as the scene plays from its loop start. A segment start
        // of 200, a first key at 1.5 seconds and a loop start of 0.5 give 200 + 150 - 50 = 300, so
        // the range is 300 to 800. The result can be negative.
        start -= int32_t(m_loopStart * kHundredths);
        if (FXBase::TimeSegment* segment = node->GetTime().GetNumSegments() > 0 ? node->GetTime().GetSegment(0)
                                                                                 : nullptr)
            segment->SetRange(start, start + kAppendedLength);
        // A refused node gets no link and is let go when its reference ends with this pass.
        if (!layer->AddNode(node.Get()))
            continue;
        ++added;
        // The two links run in opposite directions: the emitter takes the object's child node as
        // an input, named by its uid, while the null is entered as a child in that child node's
        // own record.
        if (meshEmitters)
            node->AddInputLink(this, record->m_uid, "Object Nodes");
        else
            record->m_childLinks.push_back(FXBase::ChildLink{node->GetGuid(), std::string()});
    }
    return added;
}

} // namespace Halvenmark::FwdFX
