// The project-file reader: effects, instances, child-node records, links and
// the connectors of group nodes.
#include <strings.h>

#include "Base/LogMessage.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/EffectElement.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/GroupNode.h"
#include "FXBase/Document/GroupNodeInstance.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Editing/LayerAids.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/NodeBin.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Resource/ResourceCallback.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

// Written by instances whose source was missing at save time.
constexpr const char* kInvalidGuid = "invalidGuid";
// A class id equal to this, compared with case, leaves the source class id of an instance unset in
// OnInstance.
constexpr const char* kInvalidClassId = "invalidClassDesc";

// Takes null, so callers may pass m_node unchecked. An instance gives null because of its kind,
// and so does a GroupNode whose IsGroupClass is false; connector code therefore handles instances
// before it asks here.
GroupNode* AsGroup(Node* node)
{
    if (!node || node->GetNodeKind() != Node::kKindEffect)
        return nullptr;
    auto* group = dynamic_cast<GroupNode*>(node);
    return group && group->IsGroupClass() ? group : nullptr;
}

} // namespace

// Falls through from the bin to the document to the global instance. A bin or document without a
// manager does not stop the search, unlike in GetResourceManager.
FactoryManager* DocXmlInterface::GetFactoryManager() const
{
    if (m_binDocument && m_binDocument->GetFactoryManager())
        return m_binDocument->GetFactoryManager();
    if (m_document && m_document->GetFactoryManager())
        return m_document->GetFactoryManager();
    return FactoryManager::GetInstance();
}

// A bin settles the answer even when it returns null: the document is not tried after it, and
// there is no global fallback. Callers must expect null.
ResourceManager* DocXmlInterface::GetResourceManager() const
{
    if (m_binDocument)
        return m_binDocument->GetResourceManager();
    return m_document ? m_document->GetResourceManager() : nullptr;
}

// Shared by OnEffect and OnInstance; names it doesn't know are ignored. guidGiven is set to true
// here but not reset, so the caller starts it at false and generates a guid if it is still false
// after the last attribute. A colour written as a negative number wraps to its unsigned 32-bit
// pattern, -1 becoming 0xFFFFFFFF.
void DocXmlInterface::ApplyNodeAttribute(Node* node, const char* n, const char* v, bool* guidGiven)
{
    if (NameIs(n, "name"))
        node->SetName(Decode(v));
    else if (NameIs(n, "expanded"))
        node->SetExpanded(Flag(v));
    else if (NameIs(n, "thumbExpanded"))
        node->SetThumbExpanded(Flag(v));
    else if (NameIs(n, "visible"))
        node->SetVisible(Flag(v));
    else if (NameIs(n, "exdesc"))
        node->SetExDesc(Decode(v));
    else if (NameIs(n, "guid"))
    {
        node->SetGuid(Decode(v));
        *guidGiven = true;
    }
    else if (NameIs(n, "displayGroupKey"))
    {
        // A key names a display group of the layer, written before the nodes.
        const int32_t key = ProjectText::ParseInt(v);
        // Key 0, a missing layer and a key the layer doesn't know all end as 0 on the node, so it
        // can't point at a group that isn't there.
        DisplayGroup* group = key != 0 && m_layer ? m_layer->FindDisplayGroup(key) : nullptr;
        node->SetDisplayGroupKey(group ? group->GetKey() : 0);
    }
    else if (NameIs(n, "rect"))
        node->SetRect(ParseRect(v));
    else if (NameIs(n, "colour"))
        node->SetColour(static_cast<uint32_t>(ProjectText::ParseInt(v)));
    else if (NameIs(n, "keyframeColour"))
        node->SetKeyframeColour(static_cast<uint32_t>(ProjectText::ParseInt(v)));
}

// Attaches the node and makes it the current one, so the elements that follow apply to it until
// OnNodeEnd pops it. With no current node it goes to m_layer, which must not be null; both callers
// check that first.
bool DocXmlInterface::PushNode(Node* node)
{
    // Tested before the node is attached, so a refused node is not left in the tree. An empty
    // stack has position -1. If kMaxNodeDepth were 4, positions 0 to 3 would be usable and a fifth
    // nested node would be refused.
    if (m_nodeStackPosition + 1 >= kMaxNodeDepth)
    {
        HM_ERROR() << "nesting too deep";
        return false;
    }
    // The parent and the layer take references of their own.
    if (m_node)
        m_node->AddSubNode(node);
    else
        m_layer->AddNode(node);
    // The stack holds a plain pointer. The callers' Ref ends when they return, so it is the
    // reference taken by the parent or layer above that keeps the node alive while it is open.
    m_nodeStack[++m_nodeStackPosition] = node;
    m_node = node;
    m_treeParentKind = TreeParent::kNode;
    m_treeParent = node;
    return true;
}

// Builds the node, applies its attributes and pushes it. A class that can't be created still
// yields a node, a placeholder, so the nesting of the file is kept. False is returned when there
// is no layer to load into or the nesting is too deep.
bool DocXmlInterface::OnEffect(const Attributes& a)
{
    if (m_treeParentKind == TreeParent::kNone || !m_layer)
    {
        HM_WARNING() << "No layer for effect";
        return false;
    }
    FactoryManager* factories = GetFactoryManager();
    const char* classId = a.Find("classId");
    Core::Ref<Node> node;
    // Ids arrive in file order, as the writer translated them; a node bin's
    // as much as a document's.
    std::string& translated = m_translatedClassId;
    // This member still holds the id of the effect read before, and has to be empty if this
    // element brings no classId.
    translated.clear();
    if (classId)
    {
        m_storedClassId = classId;
        m_loadContext->TranslateClassId(translated, m_storedClassId);
    }
    // Tested with the translated id, since the factories know classes by their current ids and not
    // by the stored ones.
    const bool known = classId && factories && factories->HasEffectClass(translated);
    // A group in a bin is left to the next branch, which creates it through the factories, so that
    // its connectors can be read. The comparison ignores case.
    if (classId && m_binDocument && strcasecmp(translated.c_str(), GroupNode::kClassId) != 0)
    {
        // A node bin keeps every node but a group as a placeholder, of the
        // class it stands for, or with its id as stored when no class fits.
        auto* placeholder = new DummyEffect();
        // The two setters are not interchangeable: a known class is recorded by its translated id,
        // an unknown one by the text of the file.
        if (known)
            placeholder->SetOriginalClassId(translated);
        else
            placeholder->SetStoredClassId(classId);
        node.Reset(placeholder, Core::AdoptRef);
    }
    else if (classId)
    {
        if (known)
            node.Reset(factories->CreateEffect(translated), Core::AdoptRef);
        // Reached with no node both when the class is unknown and when CreateEffect returned null
        // for a known one; the two cases end in the same placeholder.
        if (!node)
        {
            // Kept with its id as stored, its properties and its sub-nodes,
            // so that a save writes it back.
            HM_WARNING() << "unable to create effect: " << classId;
            auto* placeholder = new DummyEffect();
            placeholder->SetStoredClassId(classId);
            node.Reset(placeholder, Core::AdoptRef);
        }
    }
    // Both branches above leave a node behind, so this is the case of an element without a
    // classId. Its subtree is skipped, as its properties and sub-nodes would otherwise be applied
    // to the enclosing node. The load goes on.
    if (!node)
    {
        HM_WARNING() << "unable to create effect";
        SkipSubtree();
        return true;
    }
    // Set before the attributes, the properties and OnLoaded, so the node knows the version of the
    // file through all of them.
    node->SetLoadVersion(m_documentVersion);
    bool guidGiven = false;
    for (int32_t i = 0; i < a.count; ++i)
        if (!NameIs(a.Name(i), "classId"))
            ApplyNodeAttribute(node.Get(), a.Name(i), a.Value(i), &guidGiven);
    if (!guidGiven)
        node->GenerateNewGuid();
    // Pushed after the attributes, so the parent or layer receives a node that already has its
    // guid and name.
    if (!PushNode(node.Get()))
        return false;
    // Reported once per effect that was pushed. A quiet load, a load without a document and a
    // document without a callback report nothing.
    if (m_document && !m_loadContext->GetQuiet() && m_document->GetResourceCallback())
        m_document->GetResourceCallback()->OnLoadProgress(nullptr, 1.0f);
    return true;
}

// Needs no factory: the object made here refers to its source by guid and class id, and the
// origClassId is used as stored, without translation.
bool DocXmlInterface::OnInstance(const Attributes& a)
{
    if (m_treeParentKind == TreeParent::kNone || !m_layer)
    {
        HM_WARNING() << "No layer for instance node";
        return false;
    }
    const char* origClassId = a.Find("origClassId");
    // An instance of a group needs the type that can hold connectors, or OnGroupConnector and
    // OnGCLink would ignore its elements. A missing origClassId gives a plain Instance.
    Core::Ref<Instance> instance(
        origClassId && strcasecmp(origClassId, GroupNode::kClassId) == 0 ? new GroupNodeInstance() : new Instance(),
        Core::AdoptRef);
    if (origClassId && strcmp(origClassId, kInvalidClassId) != 0)
        instance->SetSourceClassId(origClassId);
    bool guidGiven = false;
    for (int32_t i = 0; i < a.count; ++i)
    {
        // Takes a subset of the node attributes: thumbExpanded, colour and keyframeColour are not
        // applied to an instance.
        const char* n = a.Name(i);
        if (NameIs(n, "origGuid"))
        {
            // The source is found by guid later, in the document model.
            const std::string guid = Decode(a.Value(i));
            // The marker is turned into an empty guid, so the later search does not take it for
            // the guid of a real node.
            instance->SetSourceGuid(guid == kInvalidGuid ? std::string() : guid);
        }
        else if (NameIs(n, "name") || NameIs(n, "expanded") || NameIs(n, "visible") || NameIs(n, "exdesc") || NameIs(n, "guid") ||
                 NameIs(n, "displayGroupKey") || NameIs(n, "rect"))
            ApplyNodeAttribute(instance.Get(), n, a.Value(i), &guidGiven);
    }
    if (!guidGiven)
        instance->GenerateNewGuid();
    return PushNode(instance.Get());
}

// Runs when the element closes, so the node's properties and links have been read and its
// sub-nodes have been through this method before it. The envelopes are updated first, then an
// effect gets OnLoaded, then Initialise runs.
bool DocXmlInterface::OnNodeEnd(bool instance)
{
    if (m_nodeStackPosition < 0)
    {
        HM_REPORT(Core::Assert, "m_nodeStackPosition >= 0") << "node end without a node";
        return false;
    }
    Node* node = m_nodeStack[m_nodeStackPosition];
    node->UpdateEnvelopes(0.0f, 0.0f);
    if (!instance)
        node->OnLoaded();
    // A failure is logged and nothing more: the node stays in the tree with what was read, and the
    // load continues.
    if (!node->Initialise())
        HM_WARNING() << (instance ? "unable to create/initialise instance node" : "unable to create/initialise effect");
    // The enclosing node becomes current again, or null after an outermost node, which sends the
    // next node to the layer.
    --m_nodeStackPosition;
    m_node = m_nodeStackPosition >= 0 ? m_nodeStack[m_nodeStackPosition] : nullptr;
    // A record belongs to the node it was read in. Left set, it would collect links that are meant
    // for the enclosing node.
    m_childNode = nullptr;
    return true;
}

// Adds a record to the current node and keeps it in m_childNode, so the links that follow go to
// the record. Unlike a link without a node, which is passed over, a record without one returns
// false.
bool DocXmlInterface::OnChildNode(const Attributes& a)
{
    if (!m_node)
    {
        HM_WARNING() << "No effect for childnode";
        return false;
    }
    auto* record = new Node::ChildNode(m_node);
    // Default for the edges the file leaves out. They are replaced one by one, so a record with
    // just rr="200" changes its right edge and keeps the other three.
    record->m_rect = {0, 30, 130, 60};
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        const char* v = a.Value(i);
        // Most fields have two accepted spellings. If an element carries both, the later attribute
        // wins.
        if (NameIs(n, "nodeName") || NameIs(n, "name"))
            record->m_name = Decode(v);
        else if (NameIs(n, "uid") || NameIs(n, "nodeUniqueId"))
            record->m_uid = Decode(v);
        else if (NameIs(n, "visible"))
            record->m_visible = Flag(v);
        else if (NameIs(n, "rl") || NameIs(n, "rectLeft"))
            record->m_rect.left = ProjectText::ParseInt(v);
        else if (NameIs(n, "rt") || NameIs(n, "rectTop"))
            record->m_rect.top = ProjectText::ParseInt(v);
        else if (NameIs(n, "rr") || NameIs(n, "rectRight"))
            record->m_rect.right = ProjectText::ParseInt(v);
        else if (NameIs(n, "rb") || NameIs(n, "rectBottom"))
            record->m_rect.bottom = ProjectText::ParseInt(v);
    }
    m_node->AddChildNode(record);
    m_childNode = record;
    return true;
}

// Collects the attributes first and decides afterwards, so their order doesn't matter. An unusable
// link is dropped with a true result and doesn't stop the load.
bool DocXmlInterface::OnInputLink(const Attributes& a)
{
    if (!m_node)
        return true;
    InputLink link;
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        if (NameIs(n, "guid"))
            link.guid = Decode(a.Value(i));
        else if (NameIs(n, "childId"))
            link.childId = Decode(a.Value(i));
        else if (NameIs(n, "nodeInputName"))
            link.nodeInputName = Decode(a.Value(i));
        else if (NameIs(n, "inputName"))
            link.inputName = Decode(a.Value(i));
    }
    // A link needs the guid of the other node and the name of the input; childId and nodeInputName
    // may stay empty.
    if (link.guid.empty() || link.inputName.empty())
        return true;
    // An open child-node record takes the link before the node does. The cast relies on
    // OnChildNode storing a Node::ChildNode in this pointer.
    if (m_childNode)
        static_cast<Node::ChildNode*>(m_childNode)->m_inputLinks.push_back(link);
    else
        m_node->AddInputLink(link);
    return true;
}

// Works like OnInputLink, but the guid alone is required; without a subNodeId the link is still
// kept.
bool DocXmlInterface::OnChildLink(const Attributes& a)
{
    if (!m_node)
        return true;
    ChildLink link;
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        if (NameIs(n, "guid"))
            link.guid = Decode(a.Value(i));
        else if (NameIs(n, "subNodeId") || NameIs(n, "nid"))
            link.subNodeId = Decode(a.Value(i));
    }
    if (link.guid.empty())
        return true;
    if (m_childNode)
        static_cast<Node::ChildNode*>(m_childNode)->m_childLinks.push_back(link);
    else
        m_node->AddChildLink(link);
    return true;
}

// For a group this fills in a full connector, for an instance of a group just the id. Other nodes
// ignore the element.
bool DocXmlInterface::OnGroupConnector(const Attributes& a)
{
    if (!m_node)
        return true;
    if (m_node->GetNodeKind() == Node::kKindInstance)
    {
        auto* instance = dynamic_cast<GroupNodeInstance*>(m_node);
        if (!instance)
            return true;
        // AddConnector is called when an id is found, so an element without one adds nothing to
        // the instance.
        for (int32_t i = 0; i < a.count; ++i)
            if (NameIs(a.Name(i), "id"))
                instance->AddConnector()->id = Decode(a.Value(i));
        return true;
    }
    GroupNode* group = AsGroup(m_node);
    if (!group)
        return true;
    // The new connector must stay the last one while its element is open, because OnGCLink
    // attaches links to the last connector.
    GroupConnector* connector = group->AddConnector();
    // A connector saved without a name has none, so it is written back so.
    connector->name.clear();
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        const char* v = a.Value(i);
        if (NameIs(n, "name"))
            connector->name = Decode(v);
        else if (NameIs(n, "id"))
            connector->id = Decode(v);
        else if (NameIs(n, "x"))
            connector->x = ProjectText::ParseInt(v);
        else if (NameIs(n, "y"))
            connector->y = ProjectText::ParseInt(v);
        else if (NameIs(n, "colour"))
            connector->colour = static_cast<uint32_t>(ProjectText::ParseInt(v));
    }
    return true;
}

// Adds one link to the connector read last; mode selects the list. Elements without a node, a mode
// or an id are passed over, and so is a mode that fits none of the lists.
bool DocXmlInterface::OnGCLink(const Attributes& a)
{
    const char* modeText = a.Find("mode");
    const char* id = a.Find("id");
    if (!m_node || !modeText || !id)
        return true;
    const int32_t mode = ProjectText::ParseInt(modeText);
    const char* childId = a.Find("childId");
    const char* inputName = a.Find("inputName");
    // Both link forms are built from the same id and childId before the mode is looked at. The
    // input form is used for input modes, and then just when inputName is present.
    const ChildLink link{Decode(id), Decode(childId)};
    const InputLink inputLink{link.guid, link.subNodeId, std::string(), Decode(inputName)};

    if (m_node->GetNodeKind() == Node::kKindInstance)
    {
        auto* instance = dynamic_cast<GroupNodeInstance*>(m_node);
        if (!instance)
            return true;
        if (instance->GetNumConnectors() == 0)
        {
            HM_WARNING() << "connector link before any connector ignored";
            return true;
        }
        // The last record is the one being read: with three connectors, index 2.
        GroupConnectorRecord* record = instance->GetConnectorRecord(instance->GetNumConnectors() - 1);
        // An instance takes links on the outside of the group. Inside modes match none of these
        // tests and are dropped.
        if (mode == kLinkOutsideChild)
            record->outsideChildren.push_back(link);
        else if (mode == kLinkOutsideParent)
            record->outsideParents.push_back(link);
        else if (mode == kLinkOutsideInput && inputName)
            record->outsideInputs.push_back(inputLink);
        return true;
    }
    GroupNode* group = AsGroup(m_node);
    if (!group)
        return true;
    if (group->GetNumConnectors() == 0)
    {
        HM_REPORT(Core::Assert, "groupNode->GetNumConnectors()") << "connector link before any connector";
        return true;
    }
    GroupConnector* connector = group->GetConnector(group->GetNumConnectors() - 1);
    // The mode itself is the index into links, so the values from kLinkInsideChild to
    // kLinkOutsideParent must match the layout of that array. Input modes count from
    // kLinkInsideInput, which lands at index 0 of inputLinks. Renumbering the modes changes both
    // the file format and these indexes.
    if (mode >= kLinkInsideChild && mode <= kLinkOutsideParent)
        connector->links[mode].push_back(link);
    else if ((mode == kLinkInsideInput || mode == kLinkOutsideInput) && inputName)
        connector->inputLinks[mode - kLinkInsideInput].push_back(inputLink);
    return true;
}

bool DocXmlInterface::OnIntPLink(const Attributes& a)
{
    // Null, instances and effects that are not groups all come back as null, so one test below
    // covers them.
    GroupNode* group = AsGroup(m_node);
    const char* nodeId = a.Find("nodeId");
    if (!group || !nodeId)
        return true;
    const std::string guid = Decode(nodeId);
    const std::string subNodeId = Decode(a.Find("subNodeId"));
    // The pair of guid and sub-node id is the key: a pair that appears twice is added once, while
    // the same guid with another sub-node id is a link of its own.
    if (!group->HasInternalParentLink(guid, subNodeId))
        group->AddInternalParentLink(guid, subNodeId);
    return true;
}

} // namespace Halvenmark::FXBase
