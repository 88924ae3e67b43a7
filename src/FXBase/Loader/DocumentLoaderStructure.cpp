// The project-file reader: scenes, layers, time segments, display groups,
// selection sets, cue points and node bins.
#include <strings.h>

#include "Base/LogMessage.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Editing/LayerAids.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/NodeBin.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"

namespace Halvenmark::FXBase {

namespace {

// Load-context option: a loaded layer replaces the scene's layers of its guid.
constexpr int32_t kReplaceLayers = 1;

} // namespace

// Makes the scene that following layers are added to, and sets it as the tree parent. When
// importing into a document that already has a scene, the name, progress and id in the file are
// ignored, because the existing scene keeps its own.
bool DocXmlInterface::OnScene(const Attributes& a)
{
    if (!m_document)
    {
        HM_WARNING() << "Scene outside a document ignored";
        SkipSubtree();
        return true;
    }
    if (m_loadType == DocumentLoader::kLoadImport && m_document->GetNumScenes() > 0)
    {
        // An imported project's layers join the first scene.
        m_scene = m_document->GetScene(0);
        m_treeParentKind = TreeParent::kScene;
        m_treeParent = m_scene;
        return true;
    }
    Core::Ref<Scene> scene(new Scene(), Core::AdoptRef);
    m_document->AddScene(scene.Get());
    m_scene = scene.Get();
    m_treeParentKind = TreeParent::kScene;
    m_treeParent = m_scene;
    for (int32_t i = 0; i < a.count; ++i)
    {
        if (NameIs(a.Name(i), "name"))
            m_scene->SetName(Decode(a.Value(i)));
        else if (NameIs(a.Name(i), "progress"))
            m_scene->SetProgress(Flag(a.Value(i)));
        else if (NameIs(a.Name(i), "id"))
        {
            const int32_t id = ProjectText::ParseInt(a.Value(i));
            m_scene->SetId(id);
            // Kept below the top so that the counter cannot wrap.
            if (id < INT32_MAX && Scene::GetNextId() <= id)
                Scene::SetNextId(id + 1);
        }
    }
    return true;
}

// Creates a layer in the open scene or, failing that, in the open node bin. The checks come before
// the allocation, so a refused layer leaves nothing to free.
bool DocXmlInterface::OnLayer(const Attributes& a)
{
    if (!m_scene && !m_nodeBin)
    {
        HM_WARNING() << "No scene or bin for layer";
        return false;
    }
    // A layer inside a layer could replace the one whose nodes are open.
    if (m_layer)
    {
        HM_WARNING() << "Layer inside a layer";
        return false;
    }
    auto* layer = new Layer();
    bool guidGiven = false;
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        const char* v = a.Value(i);
        if (NameIs(n, "name"))
            layer->SetName(Decode(v));
        else if (NameIs(n, "expanded"))
            layer->SetExpanded(Flag(v));
        else if (NameIs(n, "visible"))
            layer->SetVisible(Flag(v));
        else if (NameIs(n, "solo"))
            layer->SetSolo(Flag(v));
        else if (NameIs(n, "guid"))
        {
            layer->SetGuid(Decode(v));
            // An import counts the guid as not given, so the layer gets a new one below and cannot
            // clash with a layer already in the document. The guid from the file is still set
            // first, because the replacement step compares it.
            guidGiven = m_loadType != DocumentLoader::kLoadImport;
        }
        else if (NameIs(n, "colour"))
            layer->SetColour(static_cast<uint32_t>(ProjectText::ParseInt(v)));
    }
    if ((m_loadContext->GetFlags() & kReplaceLayers) != 0 && m_scene)
    {
        // Runs from the end because deleting a layer moves the later ones down; counting upwards
        // would skip the layer after each deleted one.
        for (int32_t i = m_scene->GetNumLayers() - 1; i >= 0; --i)
        {
            Layer* existing = m_scene->GetLayer(i);
            if (existing != layer && existing->GetGuid() == layer->GetGuid())
                m_scene->DeleteLayer(existing);
        }
        // A replacing layer has to keep the guid of the one it replaces, even in an import, so
        // that references to that guid still lead to it.
        guidGiven = true;
    }
    // Both take over the creation reference.
    if (m_scene)
        m_scene->AddLayer(layer);
    else
        m_nodeBin->SetLayer(layer);
    m_layer = layer;
    m_treeParentKind = TreeParent::kLayer;
    m_treeParent = layer;
    if (!guidGiven)
        layer->GenerateGuid();
    return true;
}

// Finishes the layer once all its nodes have been read. The node maps are rebuilt first, before
// the root node is looked up.
bool DocXmlInterface::OnLayerEnd()
{
    if (!m_layer)
    {
        HM_REPORT(Core::Assert, "m_layer") << "No layer to exit from";
        return false;
    }
    m_layer->RebuildNodeMaps();
    if (Node* root = m_layer->FindRootNode())
    {
        const Rect& box = root->GetOwnRect();
        // Halves in integers, as the graph view always took them.
        const int32_t x = (box.left + box.right) / 2 - 1024;
        const int32_t y = (box.top + box.bottom) / 2 - 150;
        m_layer->SetGraphViewPosition(static_cast<float>(x), static_cast<float>(y));
    }
    // Clearing this allows the next OnLayer, which refuses to start while a layer is open. It also
    // makes OnSegment reject the closed layer as a target, although m_treeParent may still point
    // to it.
    m_layer = nullptr;
    return true;
}

// Attaches a time range to the current tree parent, which has to be the open layer or the open
// node. A layer collects several segments, whereas a node has one. Fewer than two attributes, or
// no parent at all, is reported as a failure; a parent of another kind only gives a warning.
bool DocXmlInterface::OnSegment(const Attributes& a)
{
    if (a.count < 2 || m_treeParentKind == TreeParent::kNone)
    {
        HM_WARNING() << "No node for timesegment";
        return false;
    }
    int32_t start = 0;
    int32_t end = 10000;
    int32_t localOffset = 0;
    int32_t anchors = 0;
    std::string name;
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        const char* v = a.Value(i);
        if (NameIs(n, "start"))
            start = ProjectText::ParseInt(v);
        else if (NameIs(n, "end"))
            end = ProjectText::ParseInt(v);
        else if (NameIs(n, "localOffset"))
            localOffset = ProjectText::ParseInt(v);
        else if (NameIs(n, "anchors"))
            anchors = ProjectText::ParseInt(v);
        else if (NameIs(n, "name"))
            name = Decode(v);
    }
    // The end goes first: a segment refuses a start that leaves it too short
    // against its default end.
    if (m_layer && m_treeParentKind == TreeParent::kLayer && m_treeParent == m_layer)
    {
        auto* segment = new TimeSegment();
        segment->SetEnd(end);
        segment->SetStart(start);
        segment->SetName(name);
        segment->SetLocalOffset(localOffset);
        m_layer->GetTime().AddSegment(segment);
        // Removing duplicates may drop the segment just added, so the pointer must not be used
        // after this call.
        m_layer->GetTime().RemoveDuplicates();
        return true;
    }
    if (m_node && m_treeParentKind == TreeParent::kNode && m_treeParent == m_node)
    {
        Time& time = m_node->GetTime();
        if (time.GetNumSegments() > 0)
        {
            // A node keeps one segment: a later element changes it in place.
            TimeSegment* segment = time.GetSegment(0);
            segment->SetEnd(end);
            segment->SetStart(start);
            segment->SetName(name);
            segment->SetAnchors(anchors & 3);
            return true;
        }
        auto* segment = new TimeSegment();
        segment->SetEnd(end);
        segment->SetStart(start);
        segment->SetName(name);
        segment->SetLocalOffset(localOffset);
        segment->SetAnchors(anchors);
        time.AddSegment(segment);
        return true;
    }
    HM_WARNING() << "No node for timesegment";
    return true;
}

// A display group belongs to the open layer; without one it is ignored silently, unlike selection
// sets and cue points, which report a failure.
bool DocXmlInterface::OnDisplayGroup(const Attributes& a)
{
    if (m_treeParentKind == TreeParent::kNone || !m_layer)
        return true;
    auto* group = new DisplayGroup();
    for (int32_t i = 0; i < a.count; ++i)
    {
        if (NameIs(a.Name(i), "name"))
            group->SetName(Decode(a.Value(i)));
        else if (NameIs(a.Name(i), "visible"))
            group->SetVisible(Flag(a.Value(i)));
        else if (NameIs(a.Name(i), "key"))
            group->SetKey(ProjectText::ParseInt(a.Value(i)));
    }
    m_layer->AddDisplayGroup(group);
    return true;
}

// The set is handed to the layer at once and remembered in m_selectionSet, so that the node and
// property elements that follow can fill it in place.
bool DocXmlInterface::OnSelectionSet(const Attributes& a)
{
    if (!m_layer)
    {
        HM_WARNING() << "No layer for selection set";
        return false;
    }
    auto* set = new SelectionSet();
    m_layer->AddSelectionSet(set);
    m_selectionSet = set;
    if (const char* name = a.Find("name"))
        set->SetName(Decode(name));
    return true;
}

bool DocXmlInterface::OnSelectedNode(const Attributes& a)
{
    if (!m_selectionSet || !m_layer)
        return true;
    for (int32_t i = 0; i < a.count; ++i)
        if (NameIs(a.Name(i), "name"))
            m_selectionSet->AddNodeGuid(Decode(a.Value(i)));
    return true;
}

bool DocXmlInterface::OnSelectedProperty(const Attributes& a)
{
    if (!m_selectionSet || !m_layer)
        return true;
    const std::string node = Decode(a.Find("nodeId"));
    const std::string group = Decode(a.Find("groupName"));
    const std::string property = Decode(a.Find("propertyName"));
    // A property is identified by node, group and name together, so an entry that lacks one of
    // them is dropped without a warning.
    if (!node.empty() && !group.empty() && !property.empty())
        m_selectionSet->AddProperty(node, group, property);
    return true;
}

// Works like OnSelectionSet but fills a separate list, whose entries also carry a value for each
// property.
bool DocXmlInterface::OnSelectionSetProperties(const Attributes& a)
{
    if (!m_layer)
    {
        HM_WARNING() << "No layer for selection set";
        return false;
    }
    auto* list = new SelectionSetProperties();
    m_layer->AddSelectionSetProperties(list);
    m_selectionSetProperties = list;
    if (const char* name = a.Find("name"))
        list->SetName(Decode(name));
    return true;
}

bool DocXmlInterface::OnSelectionSetProperty(const Attributes& a)
{
    if (!m_selectionSetProperties || !m_layer)
        return true;
    const std::string node = Decode(a.Find("nodeId"));
    const std::string group = Decode(a.Find("groupName"));
    const std::string property = Decode(a.Find("propertyName"));
    // Only the three parts that identify the property are required. The value is not tested, so an
    // entry with an empty value is kept.
    if (!node.empty() && !group.empty() && !property.empty())
        m_selectionSetProperties->AddEntry(node, group, property, DecodeString(a.Find("value")));
    return true;
}

bool DocXmlInterface::OnCuePoint(const Attributes& a)
{
    if (!m_layer)
    {
        HM_WARNING() << "No layer for cue point";
        return false;
    }
    // The layer creates the cue point itself and the fields are filled in place, so there is
    // nothing to add afterwards. A cue point without attributes still exists, with its default
    // name and time.
    CuePoint* cue = m_layer->NewCuePoint();
    for (int32_t i = 0; i < a.count; ++i)
    {
        if (NameIs(a.Name(i), "name"))
            cue->m_name = Decode(a.Value(i));
        else if (NameIs(a.Name(i), "time"))
            cue->m_time = ProjectText::ParseInt(a.Value(i));
    }
    return true;
}

// The attributes are ignored, but the element must still appear inside a layer; elsewhere it is
// reported as a failure.
bool DocXmlInterface::OnScratchRender(const Attributes& /*a*/)
{
    if (!m_layer)
    {
        HM_WARNING() << "No layer for scratch render";
        return false;
    }
    // Read for the editor; nothing in the player uses it.
    return true;
}

// Opens a bin in the node-bin document. The bin has to be set in m_nodeBin before its layer is
// read, since OnLayer uses it as the destination when there is no scene.
bool DocXmlInterface::OnNodeBin(const Attributes& a)
{
    if (!m_binDocument)
    {
        HM_WARNING() << "Node bin outside a node-bin file ignored";
        SkipSubtree();
        return true;
    }
    // A bin is listed by its name; one without a guid gets a new one.
    const char* name = a.Find("name");
    // Tested before the bin is allocated, so a nameless element adds nothing to the document.
    if (!name)
    {
        HM_ERROR() << "invalid layer node";
        return false;
    }
    auto* bin = new NodeBin(m_binDocument);
    bin->SetName(Decode(name));
    const char* guid = a.Find("guid");
    bin->SetGuid(guid ? Decode(guid) : CreateGuidString());
    if (const char* category = a.Find("category"))
        bin->SetCategory(Decode(category));
    m_binDocument->AddNodeBin(bin);
    m_nodeBin = bin;
    return true;
}

} // namespace Halvenmark::FXBase
