// The document commands of the comms connection: what a received message
// does to the documents, and the messages that describe a document.
#include "FXBase/Comms/CommsConnection.h"

#include <algorithm>

#include "Core/Math/Keyframe.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Base/LogMessage.h"
#include "FXBase/Comms/CommsFileStore.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/OutputFeedManager.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceIdIterators.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/TreeNode/NotifyPropertyChanged.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {

namespace {

// The editor widget of properties whose channel count varies.
constexpr int32_t kWidgetGradient = 13;

// Rect lists its sides as left, top, right, bottom, while the wire form has left, right, top,
// bottom. Copying by field name keeps the two orders apart: the wire values 10, 110, 20, 60 become
// Rect{10, 20, 110, 60}.
Rect FromWire(const CommsRect& rect)
{
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

// The inverse of FromWire. The initialiser is positional, so the two middle values change places:
// Rect{10, 20, 110, 60} goes out as 10, 110, 20, 60.
CommsRect ToWire(const Rect& rect)
{
    return CommsRect{rect.left, rect.right, rect.top, rect.bottom};
}

// Walks the layers in scene order and calls visit for those with the guid. Several can match,
// because OnLayerAdded puts a layer of the same guid into each scene. A visitor returns true to go
// on; false ends the whole walk, not just the current scene.
template <typename Visit>
void ForEachMatchingLayer(Document* document, const std::string& guid, Visit visit)
{
    for (uint32_t s = 0; s < document->GetNumScenes(); ++s)
    {
        Scene* scene = document->GetScene(s);
        for (int32_t l = 0; scene && l < scene->GetNumLayers(); ++l)
        {
            Layer* layer = scene->GetLayer(l);
            if (layer && layer->GetGuid() == guid && !visit(layer))
                return;
        }
    }
}

// Whether send holds for every node of every layer of every scene; stops at
// the first node it fails for.
template <typename Send>
bool AllNodes(Document* document, Send send)
{
    for (uint32_t s = 0; s < document->GetNumScenes(); ++s)
    {
        Scene* scene = document->GetScene(s);
        for (int32_t l = 0; scene && l < scene->GetNumLayers(); ++l)
        {
            std::vector<Node*> nodes;
            scene->GetLayer(l)->CollectNodes(nodes);
            for (Node* node : nodes)
                if (!send(node))
                    return false;
        }
    }
    // Also reached when there was nothing to send, so a document without nodes counts as a
    // success.
    return true;
}

// The last resource of the id in the manager, or null.
Resource* FindResourceById(ResourceManager* manager, int32_t id)
{
    // The loop doesn't stop at a hit, so later matches replace earlier ones: with the ids 4, 7, 7
    // a search for 7 gives the third resource. A null manager skips the loop and gives null.
    Resource* found = nullptr;
    for (int32_t i = 0; manager && i < manager->GetNumResources(); ++i)
        if (Resource* candidate = manager->GetResource(i); candidate && candidate->GetId() == id)
            found = candidate;
    return found;
}

// The first node of the guid in the layers of the guid, in scene and layer
// order.
Node* FindFirstNode(Document* document, const std::string& layerGuid, const std::string& nodeGuid, Layer** where)
{
    Node* found = nullptr;
    ForEachMatchingLayer(document, layerGuid, [&](Layer* layer) {
        found = layer->FindNodeByGuid(nodeGuid);
        // The layer is reported only together with a found node; otherwise the caller's variable
        // keeps the value it had.
        if (found && where)
            *where = layer;
        // A layer of the right guid that lacks the node doesn't end the search; the walk goes on
        // to the next layer of that guid.
        return found == nullptr;
    });
    return found;
}

// Applies a received node message to the first node of the guids in every
// open document.
template <typename Apply>
void ForFirstNodeInEachDocument(const std::string& layerGuid, const std::string& nodeGuid, Apply apply)
{
    for (Document* document : Document::GetDocuments())
    {
        Layer* layer = nullptr;
        if (Node* node = FindFirstNode(document, layerGuid, nodeGuid, &layer))
            apply(layer, node);
    }
}

// Returning false from the visitor ends the walk at the first match, so later layers of the same
// guid are not touched by callers that use this.
Layer* FindFirstLayer(Document* document, const std::string& guid)
{
    Layer* found = nullptr;
    ForEachMatchingLayer(document, guid, [&](Layer* layer) {
        found = layer;
        return false;
    });
    return found;
}

// Accepts a null group, so callers can pass the result of a group lookup straight in without
// testing it first.
Property* FindInSubGroup(PropertyGroup* group, const std::string& subGroup, const std::string& name)
{
    PropertyGroup* sub = group ? group->FindSubGroupByString(subGroup) : nullptr;
    return sub ? sub->FindPropertyByString(name) : nullptr;
}

// Tries three places in order: the node's own groups, the sub-groups of "Materials", and, for a
// node with child nodes, the sub-groups of "Nodes". The first hit wins, so a group and name pair
// in the node itself hides the same pair further down.
Property* FindNodeProperty(Node* node, const std::string& group, const std::string& name)
{
    if (Property* property = node->FindPropertyByString(group, name))
        return property;
    if (Property* property = FindInSubGroup(node->FindGroupByString("Materials"), group, name))
        return property;
    if (node->GetNumChildNodes() > 0)
        return FindInSubGroup(node->FindGroupByString("Nodes"), group, name);
    return nullptr;
}

// The group name of the message is matched against the sub-groups of each feed group, not against
// the feed groups themselves. The first feed group that has the property wins.
Property* FindOutputFeedProperty(Document* document, const std::string& group, const std::string& name)
{
    OutputFeedManager* feeds = document->GetOutputFeedManager();
    for (int32_t g = 0; feeds && g < feeds->GetNumGroups(); ++g)
        if (Property* property = FindInSubGroup(feeds->GetGroup(g), group, name))
            return property;
    return nullptr;
}

// Whether the channel count may change is known to the property's owner, which is asked for the
// editor widget. The order of the tests matters: the widget is compared only after the owner has
// answered the query. Sending and receiving both use the result, since it is part of how a value
// block is laid out.
bool HasVariableChannels(Property* property)
{
    PropertyQuery query;
    query.m_kind = kQueryWidget;
    query.m_property = property;
    return property->GetPropertyType() == Property::kTypeNumber && property->QueryOwner(query) &&
           query.m_widget == kWidgetGradient;
}

// Segment setters refuse spans that become too short, so a move is made
// from the side it moves towards: a later span sets its end first.
void SetSpan(TimeSegment* segment, int32_t start, int32_t end)
{
    // Moving 0..100 to 200..300 goes through 0..300. Setting the start first would ask for
    // 200..100, which the segment refuses.
    if (end > segment->GetEnd())
    {
        segment->SetEnd(end);
        segment->SetStart(start);
    }
    else
    {
        // Moving 200..300 to 0..100 also goes through 0..300, this time by lowering the start
        // first. An unchanged end takes this branch too.
        segment->SetStart(start);
        segment->SetEnd(end);
    }
}

// The engine node has an enabled flag of its own, so callers set it next to the node's visibility.
// A node without an engine node is left alone.
void SetEngineActive(Node* node, bool visible)
{
    if (Scenegraph::BaseNode* engine = node->GetEngineNode())
        engine->m_enabled = visible ? 1 : 0;
}

// The event lives on the stack for the length of the SendEvent call, so a receiver must not keep a
// pointer to it. Callers rebuild the layer's node maps first, so that receivers can already look
// nodes up in their new state.
void SendLayerChange(Document* document, Layer* layer)
{
    LayerChangeEvent event;
    event.m_layer = layer;
    document->SendEvent(&event);
}

void ApplyKeys(Property* property, const CommsPropertyValue& value)
{
    // The received list is the complete animation, not an addition to it. An empty list takes the
    // keyframes off the property; a filled one creates them where there are none and then replaces
    // all keys.
    const int32_t count = static_cast<int32_t>(value.keys.size());
    if (count != 0 && !property->GetKeyframes())
        property->CreateKeyframes(false);
    if (count == 0)
    {
        if (property->GetKeyframes())
            property->SetKeyframes(nullptr);
        return;
    }
    Core::Keyframe* keyframes = property->GetKeyframes();
    // Creating the keyframes can leave the property without any; the keys are then dropped and
    // only the plain channel values apply.
    if (!keyframes)
        return;
    keyframes->SetPreBehaviour(value.preBehaviour);
    keyframes->SetPostBehaviour(value.postBehaviour);
    // The set ends with exactly the keys received, in time order.
    keyframes->RemoveAllKeys();
    for (const CommsKey& received : value.keys)
    {
        Core::KeyframeKey* key = keyframes->NewKey();
        key->SetInterpolation(received.interpolation);
        key->SetTCB(received.tcb[0], received.tcb[1], received.tcb[2]);
        key->SetFrame(received.frame);
        key->SetTime(received.time);
        key->SetInTangent(received.tangents[0]);
        key->SetOutTangent(received.tangents[1]);
        // Values beyond the capacity of a key are dropped: six received values store four. With
        // fewer than four, the remaining ones stay as NewKey left them.
        const uint32_t stored = std::min<uint32_t>(static_cast<uint32_t>(received.values.size()),
                                                   Core::KeyframeKey::kMaxValues);
        for (uint32_t c = 0; c < stored; ++c)
            key->SetValue(c, received.values[c]);
        keyframes->AddKey(key, false);
    }
    // Keys may arrive in any order. They are sorted once after the last one is added, and the
    // lookup is rebuilt after that so that it reflects the final order.
    keyframes->SortKeys();
    keyframes->RebuildLookup();
}

// Writes a received value according to the type of the local property, not the kind named in the
// value. The value must therefore have been read with that same type.
void ApplyValue(Property* property, const CommsPropertyValue& value)
{
    switch (property->GetPropertyType())
    {
    case Property::kTypeString:
        property->SetValueString(value.text);
        break;
    case Property::kTypeResource:
        static_cast<PropertyResource*>(property)->SetResourceId(static_cast<uint32_t>(value.resourceId));
        break;
    case Property::kTypeNumber: {
        auto* number = static_cast<PropertyNumber*>(property);
        const auto channels = static_cast<uint32_t>(value.channels.size());
        // The channel count follows the message only for properties with variable channels. It has
        // to change before the loop below, which is bounded by the property's count.
        if (value.variableChannels && channels != number->GetNumChannels())
            number->SetNumChannels(channels);
        // Both counts bound the loop: three received channels on a property with two write two,
        // and two received on one with three leave the third as it was.
        for (uint32_t c = 0; c < channels && c < number->GetNumChannels(); ++c)
            number->SetChannelValue(value.channels[c], c);
        // Runs for numbers without keys as well, since that is how a property loses its animation
        // when the sender's has none.
        ApplyKeys(property, value);
        break;
    }
    default:
        break;
    }
}

// An importer option: its value only; options carry no keys.
void ApplyOption(Property* property, const CommsPropertyValue& value)
{
    if (property->GetPropertyType() == Property::kTypeString)
        property->SetValueString(value.text);
    else if (property->GetPropertyType() == Property::kTypeResource)
        static_cast<PropertyResource*>(property)->SetResourceId(static_cast<uint32_t>(value.resourceId));
    else if (property->GetPropertyType() == Property::kTypeNumber)
    {
        // Unlike ApplyValue, this keeps the option's channel count as the importer made it;
        // surplus received channels are ignored.
        auto* number = static_cast<PropertyNumber*>(property);
        for (uint32_t c = 0; c < value.channels.size() && c < number->GetNumChannels(); ++c)
            number->SetChannelValue(value.channels[c], c);
    }
}

// The counterpart of ApplyValue, used for node properties and importer options alike. The property
// type is stored directly as the wire kind, so the numbers of the two enumerations must stay
// equal.
CommsPropertyValue DescribeValue(Property* property)
{
    CommsPropertyValue value;
    value.kind = property->GetPropertyType();
    if (value.kind == CommsPropertyValue::kString)
        value.text = property->GetValueString();
    else if (value.kind == CommsPropertyValue::kResource)
        value.resourceId = static_cast<int32_t>(static_cast<PropertyResource*>(property)->GetResourceId());
    else
    {
        // Whatever is neither text nor resource is cast to a number here, so callers must pass
        // properties of these three types only.
        auto* number = static_cast<PropertyNumber*>(property);
        value.variableChannels = HasVariableChannels(property);
        for (uint32_t c = 0; c < number->GetNumChannels(); ++c)
            value.channels.push_back(number->GetChannelValue(c));
        if (Core::Keyframe* keyframes = property->GetKeyframes())
        {
            // Set as soon as a keyframe object exists, even one without keys; the receiver decides
            // by the keys alone.
            value.hasKeyframes = true;
            value.preBehaviour = keyframes->GetPreBehaviour();
            value.postBehaviour = keyframes->GetPostBehaviour();
            for (Core::KeyframeKey* key = keyframes->GetFirstKey(); key; key = key->GetNext())
            {
                CommsKey sent;
                sent.time = key->GetFTime();
                sent.frame = key->GetFrame();
                sent.interpolation = key->GetInterpolation();
                sent.tcb[0] = key->GetTension();
                sent.tcb[1] = key->GetContinuity();
                sent.tcb[2] = key->GetBias();
                sent.tangents[0] = key->GetInTangent();
                sent.tangents[1] = key->GetOutTangent();
                // Keys store four values; wider properties send their
                // further channels as 0.
                for (uint32_t c = 0; c < number->GetNumChannels(); ++c)
                    sent.values.push_back(c < Core::KeyframeKey::kMaxValues ? key->GetValue(c) : 0.0f);
                value.keys.push_back(std::move(sent));
            }
        }
    }
    return value;
}

// Only the guid of a child link travels, and an input link goes without its remaining text; the
// receiver fills those with empty strings. Both lists keep their order.
CommsLinkSet DescribeLinks(const std::vector<ChildLink>& children, const std::vector<InputLink>& inputs)
{
    CommsLinkSet links;
    for (const ChildLink& child : children)
        links.children.push_back(child.guid);
    for (const InputLink& input : inputs)
        links.inputs.push_back({input.inputName, input.guid, input.childId});
    return links;
}

// The first segment's span, or 0..0 without segments.
void FirstSegmentSpan(Time& time, int32_t& start, int32_t& end)
{
    start = 0;
    end = 0;
    if (TimeSegment* segment = time.GetNumSegments() > 0 ? time.GetSegment(0) : nullptr)
    {
        start = segment->GetStart();
        end = segment->GetEnd();
    }
}

} // namespace

// ---- Received commands -------------------------------------------------------------------

bool CommsConnection::OnPropertyValue(CommsReader& reader)
{
    // The header names layer, node, group and property, and the value block behind it can only be
    // read once the property is found. A document without that property is passed over and is no
    // failure; false means the message could not be read or was refused.
    CommsPropertyHeader header;
    if (!header.Read(reader))
        return false;
    // Tested before the loop, so a refused location changes nothing in any document.
    if (!IsValidArtnetLocation(header.artnetLocation))
    {
        HM_WARNING() << "Comms Manager: Art-Net location " << header.artnetLocation << " is outside the DMX space.";
        return false;
    }
    for (Document* document : Document::GetDocuments())
    {
        Node* node = FindFirstNode(document, header.layerGuid, header.nodeGuid, nullptr);
        Property* property = nullptr;
        // Null when no node was found. It is then replaced by the output feed manager if the guid
        // is the one reserved for feeds, so the owner told of the change is the one the property
        // was found in.
        PropertyManager* owner = node;
        if (node)
            property = FindNodeProperty(node, header.groupName, header.propertyName);
        else if (header.nodeGuid == kOutputFeedGuid)
        {
            property = FindOutputFeedProperty(document, header.groupName, header.propertyName);
            owner = document->GetOutputFeedManager();
        }
        if (!property)
            continue;
        // The value block's layout follows this property; each document's
        // property reads it afresh.
        CommsReader valueReader = reader;
        CommsPropertyValue value;
        // The type and channel count of the local property tell the reader how much to take.
        // Variable channels are asked about for node properties only. A failed read ends the
        // command, while documents earlier in the list keep what was applied to them.
        if (!value.Read(valueReader, property->GetPropertyType(), node && HasVariableChannels(property),
                        property->GetNumChannels()))
            return false;
        property->SetDefaultText(header.defaultText);
        property->SetArtnetLocation(header.artnetLocation);
        property->SetUserRange(header.userMin, header.userMax);
        property->SetHasUserRange(header.userRange);
        ApplyValue(property, value);
        // Comes after value, range and keys are all in place, and the owner is told last, so it
        // sees the finished property instead of a half-written one.
        property->Update(0.0f, true);
        if (owner)
            owner->OnPropertyChanged(property);
    }
    return true;
}

// The message holds the full set of links, so the old ones are cleared before the new ones are
// added. Links that the message doesn't name are gone afterwards.
bool CommsConnection::OnNodeLinks(CommsReader& reader)
{
    CommsNodeLinks message;
    if (!message.Read(reader))
        return false;
    ForFirstNodeInEachDocument(message.layerGuid, message.nodeGuid, [&](Layer* layer, Node* node) {
        node->ClearChildLinks();
        node->ClearInputLinks();
        for (const std::string& child : message.links.children)
            node->AddChildLink(child);
        // An input link without a guid points to no node and is skipped. The fields are reordered
        // by name, since InputLink starts with the guid and the wire form with the input name.
        for (const CommsInputLink& input : message.links.inputs)
            if (!input.guid.empty())
                node->AddInputLink(InputLink{input.guid, input.childId, std::string(), input.inputName});
        if (message.hasSubNodes)
        {
            // Sub-nodes have no guid in the message and are paired by position. With three
            // described and two present, the third description is ignored; with two described and
            // three present, the third sub-node keeps its links.
            const size_t count = std::min<size_t>(message.subNodes.size(), static_cast<size_t>(node->GetNumChildNodes()));
            for (size_t i = 0; i < count; ++i)
            {
                Node::ChildNode* sub = node->GetChildNode(static_cast<int32_t>(i));
                sub->m_childLinks.clear();
                sub->m_inputLinks.clear();
                for (const std::string& child : message.subNodes[i].children)
                    if (!child.empty())
                        sub->m_childLinks.push_back(ChildLink{child, std::string()});
                for (const CommsInputLink& input : message.subNodes[i].inputs)
                    if (!input.guid.empty())
                        sub->m_inputLinks.push_back(InputLink{input.guid, input.childId, std::string(), input.inputName});
            }
        }
        // Done once, after the links of the node and its sub-nodes are all replaced.
        layer->RebuildNodeMaps();
    });
    return true;
}

// Each matching layer gets a new node of its own with the same guid. The commands for links, state
// and visibility then reach only the first of them in each document.
bool CommsConnection::OnNodeAdded(CommsReader& reader)
{
    CommsNodeAdded message;
    if (!message.Read(reader))
        return false;
    for (Document* document : Document::GetDocuments())
        ForEachMatchingLayer(document, message.layerGuid, [&](Layer* layer) {
            // The reference returned by CreateEffect is adopted here. AddNode takes another for
            // the layer, so the node outlives this variable. A class the document can't create
            // skips the layer and lets the walk go on.
            Core::Ref<Node> node(document->CreateEffect(message.classId), Core::AdoptRef);
            if (!node)
                return true;
            // The guid must be set before the maps are rebuilt, because they index the node by it
            // and later messages find it that way.
            node->SetGuid(message.nodeGuid);
            node->SetRect(FromWire(message.rect));
            layer->AddNode(node.Get());
            layer->RebuildNodeMaps();
            SendLayerChange(document, layer);
            return true;
        });
    return true;
}

// Removes the node from all layers of the guid, not just the first one that has it, which mirrors
// how OnNodeAdded spreads nodes.
bool CommsConnection::OnNodeRemoved(CommsReader& reader)
{
    CommsNodeRef message;
    if (!message.Read(reader, false))
        return false;
    for (Document* document : Document::GetDocuments())
        ForEachMatchingLayer(document, message.layerGuid, [&](Layer* layer) {
            Node* node = layer->FindNodeByGuid(message.nodeGuid);
            if (!node)
                return true;
            // The node lives to the end of this change; the reference the
            // layer hands over on removal is the one `removed` keeps.
            Core::Ref<Node> removed(node);
            // If only the layer held the node, its count is 1, and 2 once `removed` exists. Reset
            // gives up one and adopts the one handed over, leaving 1 until the lambda ends. If
            // RemoveNode refuses, nothing was handed over and `removed` just returns its own.
            if (layer->RemoveNode(node))
                removed.Reset(node, Core::AdoptRef);
            // The maps hold plain pointers, so they are rebuilt while the node is still alive,
            // before anything can look it up again.
            layer->RebuildNodeMaps();
            SendLayerChange(document, layer);
            return true;
        });
    return true;
}

bool CommsConnection::OnNodeState(CommsReader& reader)
{
    CommsNodeState message;
    if (!message.Read(reader))
        return false;
    ForFirstNodeInEachDocument(message.layerGuid, message.nodeGuid, [&](Layer* layer, Node* node) {
        node->SetVisible(message.visible);
        SetEngineActive(node, message.visible);
        // Only the first segment takes the received span. A node without segments gets none and
        // still takes the visibility and the rectangle.
        if (node->GetTime().GetNumSegments() > 0)
            SetSpan(node->GetTime().GetSegment(0), message.start, message.end);
        node->SetRect(FromWire(message.rect));
        layer->RebuildNodeMaps();
    });
    return true;
}

bool CommsConnection::OnNodeVisibility(CommsReader& reader)
{
    CommsNodeRef message;
    // The second argument says whether the visible flag is part of the message. It must match the
    // one used for writing: true here and in SendNodeVisibility, false for removals.
    if (!message.Read(reader, true))
        return false;
    ForFirstNodeInEachDocument(message.layerGuid, message.nodeGuid, [&](Layer*, Node* node) {
        node->SetVisible(message.visible);
        SetEngineActive(node, message.visible);
    });
    return true;
}

// The message names no scene, so every scene of every open document receives a new layer, and all
// of them share the one guid.
bool CommsConnection::OnLayerAdded(CommsReader& reader)
{
    std::string guid;
    if (!ReadSingleString(reader, guid))
        return false;
    for (Document* document : Document::GetDocuments())
        for (uint32_t s = 0; s < document->GetNumScenes(); ++s)
            if (Scene* scene = document->GetScene(s))
            {
                auto* layer = new Layer();
                // OnLayerSettings changes an existing segment but never adds one, so the layer
                // needs this one to be able to take a span later.
                layer->GetTime().AddSegment(new TimeSegment());
                scene->AddLayer(layer);
                // Set after the layer has joined the scene, so the received guid is the one that
                // stays.
                layer->SetGuid(guid);
            }
    return true;
}

// Applies to the first layer of the guid in each document, unlike OnLayerCleared, which reaches
// all of them.
bool CommsConnection::OnLayerSettings(CommsReader& reader)
{
    CommsLayerSettings message;
    if (!message.Read(reader))
        return false;
    for (Document* document : Document::GetDocuments())
        if (Layer* layer = FindFirstLayer(document, message.layerGuid))
        {
            layer->SetName(message.name);
            if (layer->GetTime().GetNumSegments() > 0)
                SetSpan(layer->GetTime().GetSegment(0), message.start, message.end);
            layer->SetVisible(message.visible);
            // Colours cross the wire as signed integers and keep their bits: 0xFF000000 is sent as
            // -16777216 and becomes 4278190080 again here.
            layer->SetColour(static_cast<uint32_t>(message.colour));
        }
    return true;
}

// Empties the layers but leaves them in their scenes, so the settings and nodes that
// SendLayerRefresh sends next still find them by guid.
bool CommsConnection::OnLayerCleared(CommsReader& reader)
{
    std::string guid;
    if (!ReadSingleString(reader, guid))
        return false;
    for (Document* document : Document::GetDocuments())
        ForEachMatchingLayer(document, guid, [](Layer* layer) {
            layer->Clear();
            return true;
        });
    return true;
}

bool CommsConnection::OnFile(CommsReader& reader)
{
    CommsFile message;
    if (!message.Read(reader))
        return false;
    std::string reason;
    // WriteFile fills in the reason when it refuses, and the text sent back below quotes it. A
    // refused path is the one outcome that fails the command.
    const CommsFileStore::WriteResult result =
        CommsFileStore::WriteFile(message.path, message.data.data(), message.data.size(), m_fileLimits, reason);
    if (result == CommsFileStore::WriteResult::PathRefused)
        return false;
    // The stream is still in step: the peer hears why, as a text (the one
    // message that carries words to it), and may go on.
    if (result != CommsFileStore::WriteResult::Written)
        SendText("refused file \"" + message.path + "\": " + reason);
    return true;
}

namespace {

// Where an importer's files are read from: the comms folder (from the disk,
// with that folder searched first) or the mounted archive. Anything else is
// refused.
enum class ImportSource
{
    Refused,
    CommsFolder,
    Archive,
};

// The decision covers the importer's files as a whole: one file outside the comms folder rules the
// folder out for all of them, and they must then all come from the archive.
ImportSource ChooseImportSource(ResourceImporter* importer)
{
    std::vector<std::string> files;
    importer->GetFiles(files);
    // Starts as true, so an importer that names no files is imported as if from the comms folder.
    bool inFolder = true;
    for (const std::string& file : files)
    {
        std::string diskPath;
        // Once a file isn't found, the remaining ones are no longer looked for.
        inFolder = inFolder && CommsFileStore::FindFile(file, diskPath);
    }
    if (inFolder)
        return ImportSource::CommsFolder;
    // Offline importers read the disk, which only the comms folder may
    // supply.
    if (!Core::GetActiveArchive() || importer->IsOffline())
        return ImportSource::Refused;
    for (const std::string& file : files)
    {
        Core::FileStream stream;
        // Opening the file proves that it can be reached under this name. A file of exactly
        // kMaxReadSize still passes; one byte more refuses the whole import.
        if (!stream.Open(file) || stream.GetSize() > static_cast<uint64_t>(CommsFileStore::kMaxReadSize))
            return ImportSource::Refused;
    }
    return ImportSource::Archive;
}

// Expects an importer whose options are already set, since its file list depends on them. Returns
// false only for a refused source.
bool ImportInto(Document* document, Core::Ref<ResourceImporter>& importer, int32_t id)
{
    const ImportSource source = ChooseImportSource(importer.Get());
    if (source == ImportSource::Refused)
    {
        HM_WARNING() << "Comms Manager: refused resource " << id
                     << ": its files are neither in the comms folder nor in the project.";
        return false;
    }
    Core::Ref<Resource> resource;
    if (source == ImportSource::CommsFolder)
    {
        // Disk access and the extra search path last for this import only. Push and pop must stay
        // paired, so no return may come between them, or the folder would remain on the search
        // path.
        Core::DiskAccessScope disk;
        Core::BaseFileStream::PushSearchPath(CommsFileStore::GetFolder());
        importer->Import(resource);
        Core::BaseFileStream::PopSearchPath();
    }
    else
        importer->Import(resource);
    // An import that yields nothing leaves the manager as it was and still counts as handled, so
    // the remaining documents get their turn.
    if (!resource)
        return true;
    // The id must be in place before the manager takes the resource, because later messages find
    // it by that id.
    resource->SetId(id);
    ResourceManager* manager = document->GetResourceManager();
    if (Resource* existing = FindResourceById(manager, id))
        manager->ReplaceResource(existing, resource.Get());
    else
        manager->AddResource(resource.Get());
    // Sent after the swap, so whatever reacts to the id while the document is walked finds the new
    // resource in the manager.
    NotifyPropertyChanged notify(static_cast<uint32_t>(id));
    document->Iterate(&notify);
    return true;
}

} // namespace

// Each document has its own importer built, filled with the received options and run, so no
// resource is shared between documents. A document that can't create the importer class is
// skipped.
bool CommsConnection::OnResource(CommsReader& reader)
{
    CommsResourceHeader header;
    if (!header.Read(reader))
        return false;
    for (Document* document : Document::GetDocuments())
    {
        Core::Ref<ResourceImporter> importer(document->CreateResourceImporter(header.classId), Core::AdoptRef);
        if (!importer)
            continue;
        std::vector<Property*> properties;
        importer->CollectProperties(properties);
        // A fresh copy per document, so each pass starts at the first entry again.
        CommsReader entries = reader;
        for (int32_t e = 0; e < header.entryCount; ++e)
        {
            CommsResourceEntry entry;
            if (!ReadResourceEntryName(entries, entry))
                return false;
            // Options are matched by name, so they may arrive in any order, and those not in the
            // message keep the importer's defaults.
            auto found = std::find_if(properties.begin(), properties.end(),
                                      [&](Property* p) { return p->GetName() == entry.name; });
            // The value's size depends on the property; without it the rest
            // of the message cannot be read.
            if (found == properties.end())
            {
                HM_WARNING() << "Comms Manager: the importer " << header.classId << " has no option \"" << entry.name
                             << "\".";
                return false;
            }
            Property* property = *found;
            if (!ReadResourceEntryValue(entries, entry, property->GetPropertyType(), property->GetNumChannels()))
                return false;
            ApplyOption(property, entry.value);
        }
        if (!ImportInto(document, importer, header.resourceId))
            return false;
    }
    return true;
}

bool CommsConnection::OnResourceRemoved(CommsReader& reader)
{
    int32_t id = 0;
    if (!reader.ReadInt(id))
        return false;
    for (Document* document : Document::GetDocuments())
    {
        ResourceManager* manager = document->GetResourceManager();
        Resource* resource = FindResourceById(manager, id);
        if (!resource)
            continue;
        // References are replaced with null while the resource is still in the manager; taking it
        // out first would leave properties pointing to a resource the manager no longer has.
        RemapResourceId clear(resource, nullptr, true);
        document->Iterate(&clear);
        // The manager's reference goes with the removed resource.
        Core::Ref<Resource> removed = manager->RemoveResource(resource);
        // `removed` keeps the resource alive until the end of this pass, so the notification runs
        // before it can be destroyed.
        NotifyPropertyChanged notify(static_cast<uint32_t>(id));
        document->Iterate(&notify);
    }
    return true;
}

// ---- Messages that describe the document ------------------------------------------------

bool CommsConnection::SendProperty(const std::string& nodeGuid, const std::string& layerGuid, Property* property)
{
    if (!property)
        return false;
    CommsPropertyHeader header;
    header.layerGuid = layerGuid;
    header.nodeGuid = nodeGuid;
    // The receiver looks the property up by group and name together; one without a parent group is
    // sent with an empty group name.
    header.groupName = property->GetParentGroup() ? property->GetParentGroup()->GetName() : std::string();
    header.propertyName = property->GetName();
    header.defaultText = property->GetDefaultText();
    header.artnetLocation = property->GetArtnetLocation();
    header.userRange = property->HasUserRange();
    header.userMin = property->GetUserMin();
    header.userMax = property->GetUserMax();
    CommsWriter writer;
    // The header must go first: the receiver needs it to find the property, whose type tells how
    // to read the value behind it.
    header.Write(writer);
    DescribeValue(property).Write(writer);
    return SendMessage(kCommsPropertyValue, writer);
}

// The properties come from the manager but are addressed with the guids of the node, because
// sub-nodes have none of their own in the messages. The receiver finds them again through the
// "Nodes" lookup in FindNodeProperty. The first failed send ends the loop.
bool CommsConnection::SendNodeProperties(Node* node, PropertyManager* manager)
{
    if (!node || !node->GetLayer())
        return false;
    std::vector<Property*> properties;
    manager->CollectProperties(properties);
    for (Property* property : properties)
        if (!SendProperty(node->GetGuid(), node->GetLayer()->GetGuid(), property))
            return false;
    return true;
}

bool CommsConnection::SendNodeProperties(Node* node)
{
    return SendNodeProperties(node, node);
}

bool CommsConnection::SendSubNodeProperties(Node* node, PropertyManager* subNode)
{
    // The shared method tests only the node, so a null sub-node is caught here.
    return subNode && SendNodeProperties(node, subNode);
}

// A node outside any layer is still sent, with an empty layer guid, where the other node messages
// return false.
bool CommsConnection::SendNodeLinks(Node* node)
{
    if (!node)
        return false;
    CommsNodeLinks message;
    message.layerGuid = node->GetLayer() ? node->GetLayer()->GetGuid() : std::string();
    message.nodeGuid = node->GetGuid();
    std::vector<ChildLink> children;
    for (int32_t i = 0; i < node->GetNumChildLinks(); ++i)
        children.push_back(node->GetChildLinkConst(i));
    std::vector<InputLink> inputs;
    for (int32_t i = 0; i < node->GetNumInputLinks(); ++i)
        inputs.push_back(node->GetInputLink(i));
    message.links = DescribeLinks(children, inputs);
    // Set even for a node without sub-nodes; the list is then empty and the receiver's loop does
    // nothing.
    message.hasSubNodes = true;
    for (int32_t i = 0; i < node->GetNumChildNodes(); ++i)
    {
        const Node::ChildNode* sub = node->GetChildNode(i);
        message.subNodes.push_back(DescribeLinks(sub->m_childLinks, sub->m_inputLinks));
    }
    CommsWriter writer;
    message.Write(writer);
    return SendMessage(kCommsNodeLinks, writer);
}

// The receiver recreates the node from its class id through CreateEffect, so only effects can be
// announced. A null node fails the cast, which is why the kind can be read after that test.
bool CommsConnection::SendNodeAdded(Layer* layer, Node* node)
{
    auto* effect = dynamic_cast<Effect*>(node);
    if (!layer || !effect || node->GetNodeKind() != Node::kKindEffect)
        return false;
    CommsNodeAdded message;
    message.layerGuid = layer->GetGuid();
    message.classId = effect->GetClassInfo().classId;
    message.nodeGuid = node->GetGuid();
    Rect rect;
    message.rect = ToWire(node->GetRect(rect));
    CommsWriter writer;
    message.Write(writer);
    return SendMessage(kCommsNodeAdded, writer);
}

// Has to be called while the node is still in its layer, since the layer's guid is read from it.
bool CommsConnection::SendNodeRemoved(Node* node)
{
    if (!node || !node->GetLayer())
        return false;
    CommsWriter writer;
    CommsNodeRef{node->GetLayer()->GetGuid(), node->GetGuid(), false}.Write(writer, false);
    return SendMessage(kCommsNodeRemoved, writer);
}

bool CommsConnection::SendNodeState(Node* node)
{
    if (!node || !node->GetLayer())
        return false;
    CommsNodeState message;
    message.layerGuid = node->GetLayer()->GetGuid();
    message.nodeGuid = node->GetGuid();
    message.visible = node->IsVisible();
    // The receiver writes this span into the first segment of its own node.
    message.start = node->GetTime().GetStartFrame();
    message.end = node->GetTime().GetEndFrame();
    Rect rect;
    message.rect = ToWire(node->GetRect(rect));
    CommsWriter writer;
    message.Write(writer);
    return SendMessage(kCommsNodeState, writer);
}

bool CommsConnection::SendNodeVisibility(Node* node)
{
    if (!node || !node->GetLayer())
        return false;
    CommsWriter writer;
    CommsNodeRef{node->GetLayer()->GetGuid(), node->GetGuid(), node->IsVisible()}.Write(writer, true);
    return SendMessage(kCommsNodeVisibility, writer);
}

bool CommsConnection::SendLayerAdded(Layer* layer)
{
    if (!layer)
        return false;
    CommsWriter writer;
    WriteSingleString(writer, layer->GetGuid());
    return SendMessage(kCommsLayerAdded, writer);
}

bool CommsConnection::SendLayerSettings(Layer* layer)
{
    if (!layer)
        return false;
    CommsLayerSettings message;
    message.layerGuid = layer->GetGuid();
    message.name = layer->GetName();
    // A layer without segments sends 0..0.
    FirstSegmentSpan(layer->GetTime(), message.start, message.end);
    message.visible = layer->IsVisible();
    message.colour = static_cast<int32_t>(layer->GetColour());
    CommsWriter writer;
    message.Write(writer);
    return SendMessage(kCommsLayerSettings, writer);
}

// Rebuilds the layer at the peer: it is emptied first, then gets its settings and its top-level
// nodes. Each node is added before its state, links and properties, because those messages find it
// by guid. The first failed send ends the refresh, with what was already sent left standing.
bool CommsConnection::SendLayerRefresh(Layer* layer)
{
    if (!layer)
        return false;
    CommsWriter cleared;
    WriteSingleString(cleared, layer->GetGuid());
    if (!SendMessage(kCommsLayerCleared, cleared) || !SendLayerSettings(layer))
        return false;
    for (int32_t i = 0; i < layer->GetNumNodes(); ++i)
    {
        Node* node = layer->GetNode(i);
        if (!SendNodeAdded(layer, node) || !SendNodeState(node) || !SendNodeLinks(node) || !SendNodeProperties(node))
            return false;
    }
    return true;
}

bool CommsConnection::SendAllProperties()
{
    Document* document = AnsweringDocument();
    // False when there is no document to answer with, and when the send fails for a node, which
    // ends the walk there.
    return document && AllNodes(document, [this](Node* node) { return SendNodeProperties(node); });
}

bool CommsConnection::SendAllNodeLinks()
{
    Document* document = AnsweringDocument();
    return document && AllNodes(document, [this](Node* node) { return SendNodeLinks(node); });
}

// Describes the layers of the first scene only; a document without scenes gives false. Each layer
// is announced before its settings and nodes, which refer to it by guid.
bool CommsConnection::SendProjectSummary()
{
    Document* document = AnsweringDocument();
    if (!document || document->GetNumScenes() == 0)
        return false;
    Scene* scene = document->GetScene(0);
    for (int32_t l = 0; scene && l < scene->GetNumLayers(); ++l)
    {
        Layer* layer = scene->GetLayer(l);
        if (!SendLayerAdded(layer) || !SendLayerSettings(layer))
            return false;
        std::vector<Node*> nodes;
        layer->CollectNodes(nodes);
        for (Node* node : nodes)
        {
            // Nodes of other kinds aren't announced, since SendNodeAdded would return false for
            // them, but their state and properties still go out.
            if (node->GetNodeKind() == Node::kKindEffect && !SendNodeAdded(layer, node))
                return false;
            if (!SendNodeState(node) || !SendNodeProperties(node))
                return false;
        }
    }
    // Links come last, so that the nodes they name by guid have been announced before. This pass
    // covers every scene.
    return SendAllNodeLinks();
}

// The files go out before the resource message, because the receiver runs the importer as soon as
// that message arrives and needs them in place by then. For an offline resource only the message
// is sent.
bool CommsConnection::SendResource(Resource* resource)
{
    ResourceImporter* importer = resource ? resource->GetImporter() : nullptr;
    if (!importer)
        return false;
    if (!resource->IsOffline())
    {
        std::vector<std::string> files;
        importer->GetFiles(files);
        for (const std::string& path : files)
        {
            Core::FileStream stream;
            // A file that can't be opened, is empty, too large or read short is left out without
            // failing the send; the receiver then looks for it among its own files.
            if (!stream.Open(path))
                continue;
            const uint64_t size = stream.GetSize();
            // A file of exactly kMaxFileSize is still sent.
            if (size < 1 || size > static_cast<uint64_t>(CommsLimits::kMaxFileSize))
                continue;
            std::vector<uint8_t> data(static_cast<size_t>(size));
            if (stream.Read(data.data(), size) != size)
                continue;
            SendFile(path, data);
        }
    }
    std::vector<Property*> properties;
    importer->CollectProperties(properties);
    CommsWriter writer;
    // The count must equal the number of entries written below, because the receiver reads exactly
    // that many.
    CommsResourceHeader{importer->GetClassId(), resource->GetId(), static_cast<int32_t>(properties.size())}.Write(
        writer);
    for (Property* property : properties)
    {
        CommsResourceEntry entry;
        entry.name = property->GetName();
        entry.defaultText = property->GetDefaultText();
        entry.value = DescribeValue(property);
        WriteResourceEntry(writer, entry);
    }
    return SendMessage(kCommsResource, writer);
}

bool CommsConnection::SendResourceRemoved(Resource* resource)
{
    if (!resource)
        return false;
    CommsWriter writer;
    // Only the id travels; each receiving document looks up its own resource under it.
    writer.WriteInt(resource->GetId());
    return SendMessage(kCommsResourceRemoved, writer);
}

} // namespace Halvenmark::FXBase
