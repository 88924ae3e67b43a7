/*
 * Keeps a layer's worth of Instance sub-nodes in step with a source layer found by guid. Property
 * changes and layer-change events lead to Rebuild, which looks up the source and hands it to
 * Build. Build pools the existing instances in m_instances, AddInstances takes matches out of that
 * pool or creates new ones, and what stays in the pool is unused. Layout then moves the instances
 * into this node's block, and the own layer's node maps are rebuilt last. Because Build and Layout
 * share m_instances as scratch space, its contents mean nothing between calls.
 */
#include "FXBase/Document/LayerInstanceNode.h"

#include <algorithm>
#include <functional>

#include "FXBase/Document/CurrentDocument.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/GroupNode.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {

namespace {

constexpr const char* kInstancedLayer = "Instanced Layer";
constexpr const char* kInstancedGroup = "Instanced Group";
// The constructor pairs these names with its flag pointers by index, and QueryProperty compares
// property names with them, so the order here and in the constructor's array must stay the same.
constexpr const char* kIncludeNames[4] = {"Include Root Nodes", "Include Cameras", "Include Lights",
                                          "Include Global Material Editors"};
constexpr int32_t kRectMargin = 8;
constexpr int32_t kLayoutLeft = 20;
constexpr int32_t kLayoutTop = 40;
constexpr int32_t kFarBound = 10000000;
constexpr int32_t kGroupAlpha = 70;
constexpr int32_t kLayerAlpha = 255;
constexpr int32_t kWidgetFlag = 7;

bool IsKind(Scenegraph::BaseNode* engine, uint32_t prime)
{
    return engine && engine->IsAKindOf(prime);
}

// Returns a reference, so the answer for a node that is not an Effect has to be a static empty
// string that outlives the call.
const std::string& ClassIdOf(Node* node)
{
    static const std::string kNone;
    const auto* effect = dynamic_cast<Effect*>(node);
    return effect ? effect->GetClassInfo().classId : kNone;
}

// Walks the node and its sub-nodes at any depth, depth first.
void ForEachBelow(Node* node, const std::function<void(Node*)>& visit)
{
    // The starting node itself is not passed to visit. The count is read again on each pass, and a
    // sub-node is visited before the walk goes below it.
    for (int32_t i = 0; i < node->GetNumSubNodes(); ++i)
    {
        Node* sub = node->GetSubNode(i);
        visit(sub);
        ForEachBelow(sub, visit);
    }
}

} // namespace

LayerInstanceNode::LayerInstanceNode()
{
    SetName("Layer Instance");
    SetColour(kColour);
    SetExpanded(true);
    AddStringProperty(kAttributes, kInstancedLayer, "0", &m_instancedLayer);
    AddStringProperty(kAttributes, kInstancedGroup, "0", &m_instancedGroup);
    int32_t* flags[4] = {&m_includeRootNodes, &m_includeCameras, &m_includeLights, &m_includeGlobalMaterialEditors};
    for (int i = 0; i < 4; ++i)
        AddIntProperty(kAttributes, kIncludeNames[i], "0", flags[i]);
}

LayerInstanceNode::~LayerInstanceNode()
{
    m_instanceSources.clear();
    m_instances.clear();
}

bool LayerInstanceNode::Initialise()
{
    UpdateEnvelopes(0.0f, 0.0f);
    Rebuild();
    // Set only after the first Rebuild, so property changes that arrive earlier are ignored by
    // OnPropertyChanged and cause neither a rebuild nor an event.
    m_initialised = true;
    return Effect::Initialise();
}

Layer* LayerInstanceNode::FindSourceLayer() const
{
    return CurrentDocument::FindLayerByGuidInAll(m_instancedLayer);
}

Node* LayerInstanceNode::FindGroup(Layer* source) const
{
    for (int32_t i = 0; i < source->GetNumNodes(); ++i)
        if (Node* node = source->GetNode(i); node && node->GetGuid() == m_instancedGroup)
            return node;
    return nullptr;
}

void LayerInstanceNode::RebuildOwnMaps()
{
    if (Layer* own = GetLayer())
        own->RebuildNodeMaps();
}

void LayerInstanceNode::DeleteAllSubNodes()
{
    // Each deletion shortens the list, so the count is read afresh and the last sub-node is taken
    // each time.
    while (GetNumSubNodes() > 0)
        DeleteSubNode(GetSubNode(GetNumSubNodes() - 1));
}

void LayerInstanceNode::Rebuild()
{
    Layer* source = FindSourceLayer();
    // A source named but not (yet) found, as while a project loads, leaves
    // the instances read for it; they keep their guids until it appears.
    if (!source && !m_instancedLayer.empty() && m_instancedLayer != "0")
        return;
    // Reached without a source only when none is chosen (empty or "0"). A layer that names itself
    // is treated the same way, since mirroring into the layer being read would add nodes to the
    // very list being walked.
    if (!source || source == GetLayer())
    {
        m_instanceSources.clear();
        m_instances.clear();
        DeleteAllSubNodes();
        RebuildOwnMaps();
        return;
    }
    // If no top-level node has the group guid, null is passed on, and Build takes that to mean the
    // whole layer rather than nothing.
    Build(source, source->GetNumNodes() == 0 ? nullptr : FindGroup(source));
}

void LayerInstanceNode::CollectInstances()
{
    // The list holds plain pointers in depth-first order, an instance ahead of those below it. The
    // kind check is what makes the static_cast valid.
    m_instances.clear();
    ForEachBelow(this, [this](Node* node) {
        if (node->GetNodeKind() == kKindInstance)
            m_instances.push_back(static_cast<Instance*>(node));
    });
}

void LayerInstanceNode::Build(Layer* source, Node* group)
{
    // The map is refilled from nothing by AddInstances, so entries for nodes that are no longer
    // mirrored drop out, while the instances themselves are pooled for reuse.
    m_instanceSources.clear();
    CollectInstances();
    if (source)
        for (int32_t i = 0; i < source->GetNumNodes(); ++i)
        {
            Node* node = source->GetNode(i);
            // The group is compared with top-level nodes only. When one matches, the group node
            // itself is mirrored too, with its sub-nodes beneath it.
            if (node && (!group || group == node))
                AddInstances(node, this);
        }
    // Instances nobody reused: those directly below go; deeper ones stay
    // with the instance that holds them.
    const std::vector<Instance*> unused = m_instances;
    m_instances.clear();
    for (Instance* instance : unused)
        if (instance->GetParent() == this)
            DeleteSubNode(instance);
    Layout();
    RebuildOwnMaps();
}

bool LayerInstanceNode::Qualifies(Node* node) const
{
    // Instances and other layer instance nodes are refused whatever the flags say, so a mirror is
    // never mirrored again. A refusal also cuts off everything below the node, because
    // AddInstances returns before it descends.
    const int32_t kind = node->GetNodeKind();
    if (kind == kKindInstance)
        return false;
    if (kind == kKindEffect && ClassIdOf(node) == kClassId)
        return false;
    // The engine node may be null. IsKind then answers false, so the camera and light tests cannot
    // exclude such a node.
    Scenegraph::BaseNode* engine = node->GetEngineNode();
    // FindRootNode also searches below the node, so a group with a root node somewhere inside it
    // is left out as a whole while the flag is 0.
    if (!m_includeRootNodes &&
        (node->FindRootNode() || IsKind(engine, kRootLikePrimes[0]) || IsKind(engine, kRootLikePrimes[1])))
        return false;
    if (!m_includeCameras && IsKind(engine, Scenegraph::kCameraPrime))
        return false;
    if (!m_includeLights && IsKind(engine, kLightPrime))
        return false;
    if (!m_includeGlobalMaterialEditors && kind == kKindEffect && ClassIdOf(node) == kGlobalMaterialListClassId)
        return false;
    return true;
}

void LayerInstanceNode::AddFreshSegment(Node* instance)
{
    // The segment's own setters keep their minimum-length rules: a start
    // past the default end is refused, and only the end follows the node.
    auto* segment = new TimeSegment();
    // The frames come from this layer instance node, not from the source node or the instance
    // being filled.
    segment->SetStart(GetTime().GetStartFrame());
    segment->SetEnd(GetTime().GetEndFrame());
    instance->GetTime().AddSegment(segment);
}

void LayerInstanceNode::AddInstances(Node* node, Node* parent)
{
    if (!Qualifies(node))
        return;
    // The match is by guid and over the whole pool, so an instance is found again even if its
    // source has moved to another parent or is now a different object with the same guid.
    const auto reused = std::find_if(m_instances.begin(), m_instances.end(),
                                     [node](Instance* i) { return i->GetSourceGuid() == node->GetGuid(); });
    if (reused != m_instances.end())
    {
        // Holds the instance through the move between parents below, when for a moment no sub-node
        // list refers to it.
        Core::Ref<Instance> instance(*reused);
        // Taking it out of the pool keeps it from being matched twice and from being counted as
        // unused by Build.
        m_instances.erase(reused);
        instance->SetSource(node);
        m_instanceSources[instance->GetGuid()] = node->GetGuid();
        // Segments already on a reused instance are kept; only one without any gets the default
        // range.
        if (instance->GetTime().GetNumSegments() == 0)
            AddFreshSegment(instance.Get());
        // Still in the source layer's coordinates; Layout shifts it afterwards.
        instance->SetRect(node->GetOwnRect());
        if (instance->GetParent() != parent)
        {
            Node* old = instance->GetParent();
            // Leaving the old parent hands its reference over to us; it is
            // dropped once the new parent holds one.
            Core::Ref<Instance> handedOver;
            if (old && old->RemoveSubNode(instance.Get()))
                handedOver.Reset(instance.Get(), Core::AdoptRef);
            parent->AddSubNode(instance.Get());
        }
        for (int32_t i = 0; i < node->GetNumSubNodes(); ++i)
            AddInstances(node->GetSubNode(i), instance.Get());
        return;
    }
    // A node that is not an Effect, or whose CreateInstance gives null, ends this branch, and its
    // sub-nodes are not mirrored either.
    auto* effect = dynamic_cast<Effect*>(node);
    Instance* made = effect ? effect->CreateInstance() : nullptr;
    if (!made)
        return;
    Core::Ref<Instance> instance = Core::MakeRefAdopted(made);
    // The guid must be in place before it serves as the key in m_instanceSources further down.
    instance->GenerateNewGuid();
    AddFreshSegment(instance.Get());
    instance->SetRect(node->GetOwnRect());
    // Copied only when the instance is made. A reused one keeps its own expanded state through
    // later rebuilds.
    instance->SetExpanded(node->GetExpanded());
    parent->AddSubNode(instance.Get());
    m_instanceSources[instance->GetGuid()] = node->GetGuid();
    for (int32_t i = 0; i < node->GetNumSubNodes(); ++i)
        AddInstances(node->GetSubNode(i), instance.Get());
}

void LayerInstanceNode::Layout()
{
    Layer* source = FindSourceLayer();
    if (!source || source == GetLayer())
        return;
    Node* group = FindGroup(source);
    // Collected again because HandleEvent calls this without a Build before it, when the list is
    // empty.
    CollectInstances();
    const auto instanceOf = [this](Node* node) -> Instance* {
        for (Instance* instance : m_instances)
            if (instance->GetSourceGuid() == node->GetGuid())
                return instance;
        return nullptr;
    };
    // The box starts inside out, so the first mirrored node replaces all four sides. If nothing is
    // mirrored the box stays that way, but then there is no instance to place with it.
    Rect bounds{kFarBound, kFarBound, -kFarBound, -kFarBound};
    std::function<void(Node*)> grow = [&](Node* node) {
        if (instanceOf(node))
        {
            const Rect& r = node->GetOwnRect();
            bounds.left = std::min(bounds.left, r.left);
            bounds.top = std::min(bounds.top, r.top);
            bounds.right = std::max(bounds.right, r.right);
            bounds.bottom = std::max(bounds.bottom, r.bottom);
        }
        for (int32_t i = 0; i < node->GetNumSubNodes(); ++i)
            grow(node->GetSubNode(i));
    };
    for (int32_t i = 0; i < source->GetNumNodes(); ++i)
        grow(source->GetNode(i));
    const Rect& own = GetOwnRect();
    // The same shift applies to each instance, which keeps their relative positions. With this
    // block at left 100, top 50 and the source bounds starting at 300, 200, dx is 300 - 120 = 180
    // and dy is 200 - 90 = 110, so a source node at {300, 200, 400, 240} is shown at {120, 90,
    // 220, 130}.
    const int32_t dx = bounds.left - (own.left + kLayoutLeft);
    const int32_t dy = bounds.top - (own.top + kLayoutTop);
    std::function<void(Node*)> place = [&](Node* node) {
        if (Instance* instance = instanceOf(node))
        {
            const Rect& r = node->GetOwnRect();
            instance->SetRect({r.left - dx, r.top - dy, r.right - dx, r.bottom - dy});
        }
        for (int32_t i = 0; i < node->GetNumSubNodes(); ++i)
            place(node->GetSubNode(i));
    };
    for (int32_t i = 0; i < source->GetNumNodes(); ++i)
        if (Node* node = source->GetNode(i); !group || group == node)
            place(node);
    // Leaves no plain pointers behind that a later deletion of sub-nodes could outdate.
    m_instances.clear();
}

void LayerInstanceNode::HandleEvent(Event* event)
{
    if (event && event->GetType() == Event::kLayerChange)
    {
        auto* change = static_cast<LayerChangeEvent*>(event);
        Layer* layer = change->m_layer;
        const bool ours = layer && layer->GetGuid() == m_instancedLayer;
        // How much work is done depends on what the event names. A property of a node is passed on
        // to the instances showing that node, a node alone leads to a new layout, and anything
        // broader to a full rebuild. An event without a layer counts as concerning any source.
        if (change->m_property && change->m_node && layer)
        {
            if (ours)
                ForEachBelow(this, [change](Node* node) {
                    if (node->GetNodeKind() == kKindInstance &&
                        static_cast<Instance*>(node)->GetSource() == change->m_node)
                        node->OnPropertyChanged(change->m_property);
                });
        }
        else if (change->m_node && layer)
        {
            if (ours)
                Layout();
        }
        else if (!layer || ours)
            Rebuild();
    }
    Effect::HandleEvent(event);
}

void LayerInstanceNode::OnPropertyChanged(Property* property)
{
    if (!property || !m_initialised)
        return;
    Rebuild();
    if (Layer* layer = GetLayer())
    {
        // Announces the change for the layer this node lives in, not for the source, so that
        // whatever depends on this layer can follow.
        LayerChangeEvent event;
        event.m_layer = layer;
        CurrentDocument::SendEvent(&event);
    }
}

int32_t LayerInstanceNode::GetHighlightAlpha() const
{
    if (m_instancedLayer.empty() || m_instancedGroup.empty())
        return 0;
    Layer* source = FindSourceLayer();
    if (!source || source == GetLayer())
        return 0;
    // A found group gives 70 and a whole mirrored layer 255. GetRect relies on that gap when it
    // tests for more than 200.
    return FindGroup(source) ? kGroupAlpha : kLayerAlpha;
}

Rect& LayerInstanceNode::GetRect(Rect& out)
{
    Effect::GetRect(out);
    // Only a whole mirrored layer is widened, and the top edge stays where it is: {100, 50, 300,
    // 200} becomes {92, 50, 308, 208}.
    if (GetHighlightAlpha() > 200)
    {
        out.left -= kRectMargin;
        out.right += kRectMargin;
        out.bottom += kRectMargin;
    }
    return out;
}

bool LayerInstanceNode::QueryProperty(PropertyQuery& query)
{
    // Without a property the name is empty, matches nothing below, and the query goes on to
    // Effect.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    const bool layerChoice = name == kInstancedLayer;
    const bool groupChoice = name == kInstancedGroup;
    if (query.m_kind == kQueryWidget)
    {
        if (layerChoice || groupChoice)
        {
            query.m_widget = kWidgetChoice;
            return true;
        }
        for (const char* include : kIncludeNames)
            if (name == include)
            {
                query.m_widget = kWidgetFlag;
                return true;
            }
    }
    if (query.m_kind == kQueryOptions && (layerChoice || groupChoice))
    {
        // The value "0" is what Rebuild reads as no source.
        query.m_options.push_back({-1, "0", "<None>"});
        if (layerChoice)
        {
            for (Layer* layer : CurrentDocument::CollectLayers())
                if (layer != GetLayer())
                    query.m_options.push_back({-1, layer->GetGuid(), layer->GetName()});
        }
        else if (Layer* source = FindSourceLayer())
        {
            for (int32_t i = 0; i < source->GetNumNodes(); ++i)
            {
                Node* node = source->GetNode(i);
                // Only top-level group nodes are offered, in line with FindGroup, which does not
                // look deeper.
                if (node && node->GetNodeKind() == kKindEffect && ClassIdOf(node) == GroupNode::kClassId)
                    query.m_options.push_back({-1, node->GetGuid(), node->GetName()});
            }
        }
        return true;
    }
    return Effect::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
