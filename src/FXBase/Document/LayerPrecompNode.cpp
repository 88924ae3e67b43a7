/*
 * Resolves a chosen source layer into a private copy and keeps that copy current. Initialise, a
 * change of the source property and a layer-change event for the source guid all go through
 * ResolveSourceLayer, which drops the old copy before making the next. Events are handed to the
 * copy after any such replacement and then to Effect. The list of layers being resolved is shared
 * by all nodes of this type and stops layers that show each other from being copied without end.
 */
#include "FXBase/Document/LayerPrecompNode.h"

#include <algorithm>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

constexpr const char* kSourceLayer = "Source Layer";
constexpr int32_t kWidgetSwitch = 7;

// These values are what the "Time Mode" property stores; the labels serve only as option texts.
constexpr struct
{
    int32_t value;
    const char* label;
} kTimeModes[] = {
    {0, "Node Relative"}, {1, "Layer Relative"}, {2, "Global"}, {3, "Use Deltas (Free/Looping)"}};

// The source layers whose copies are being made now, outermost first: a
// copy initialises its own precomposition nodes, which resolve in turn.
std::vector<const Layer*>& LayersBeingResolved()
{
    // One list for the whole process with no locking, so resolving has to stay on one thread.
    static std::vector<const Layer*> layers;
    return layers;
}

void AppendLayers(const Document& document, const Layer* own, std::vector<PropertyOption>& options)
{
    for (uint32_t s = 0; s < document.GetNumScenes(); ++s)
    {
        Scene* scene = document.GetScene(s);
        if (!scene)
            continue;
        for (int32_t l = 0; l < scene->GetNumLayers(); ++l)
        {
            // The node's own layer is not offered, matching ResolveSourceLayer, which makes no
            // copy of it.
            Layer* layer = scene->GetLayer(l);
            if (layer && layer != own)
                options.push_back(PropertyOption{-1, layer->GetGuid(), layer->GetName()});
        }
    }
}

// The exposed-property walk looks into a precomposition through its copy.
Layer* PrecompLayerOf(Node* node)
{
    // The cast also accepts derived node types. Any other node, or null, gives null.
    auto* precomp = dynamic_cast<LayerPrecompNode*>(node);
    return precomp ? precomp->GetPrecompLayer() : nullptr;
}

} // namespace

LayerPrecompNode::LayerPrecompNode()
{
    SetColour(kNodeColour);
    SetName("Layer Precomp");
    SetExpanded(true);
    AddStringProperty(kAttributes, kSourceLayer, kNoLayer, &m_sourceLayer);
    AddIntProperty(kAttributes, "Render Width", "0", &m_renderWidth);
    AddIntProperty(kAttributes, "Render Height", "0", &m_renderHeight);
    AddIntProperty(kAttributes, "Preview In Viewport", "0", &m_previewInViewport);
    AddIntProperty(kAttributes, "Preview Alpha In Viewport", "0", &m_previewAlphaInViewport);
    AddIntProperty(kAttributes, "Time Mode", "0", &m_timeMode);
    AddFloatProperty(kAttributes, "Time Offset", "0", &m_timeOffset);
    AddFloatProperty(kAttributes, "Playback Speed", "1", &m_playbackSpeed);
    AddIntProperty(kAttributes, "Looping", "0", &m_looping);
    AddIntProperty(kAttributes, "Loop Start Time", "0", &m_loopStartTime);
    AddFloatProperty(kAttributes, "Update Active", "1", &m_updateActive);
    // Each constructed node registers the same function, so repeating the call changes nothing.
    Document::SetPrecompSourceLookup(&PrecompLayerOf);
}

LayerPrecompNode::~LayerPrecompNode() = default;

bool LayerPrecompNode::Initialise()
{
    UpdateEnvelopes(0.0f, 0.0f);
    // Runs while m_initialised is still false, so the first resolve does not ask the document to
    // rebuild its exposed properties.
    ResolveSourceLayer();
    UpdateEngineNode(GetEngineNode());
    m_initialised = true;
    return Effect::Initialise();
}

void LayerPrecompNode::ResolveSourceLayer()
{
    // Remembered before the copy is dropped, because losing a copy changes the exposed properties
    // just as gaining one does.
    const bool hadCopy = m_precompLayer.Get() != nullptr;
    m_precompLayer = nullptr;
    Document* document = Document::GetCurrent();
    Layer* source = document ? document->FindLayerByGuidInAll(m_sourceLayer) : nullptr;
    std::vector<const Layer*>& resolving = LayersBeingResolved();
    // Say a node in layer A shows B, and a node in B shows A. The first pushes B and copies it;
    // the node inside that copy pushes A and copies it; the next one wants B, finds it in the list
    // and stays without a copy, which ends the chain.
    if (source && source != GetLayer() &&
        std::find(resolving.begin(), resolving.end(), source) == resolving.end())
    {
        resolving.push_back(source);
        // Clone's reference is adopted, not added to. The push and pop must enclose exactly this
        // call, since the nested nodes resolve while it runs.
        Core::Ref<Layer> copy(source->Clone(false), Core::AdoptRef);
        resolving.pop_back();
        if (copy)
        {
            // The copy is made visible and solo whatever the source layer is set to.
            copy->SetVisible(true);
            copy->SetSolo(true);
            copy->RebuildNodeMaps();
            m_precompLayer = copy;
        }
    }
    // Nothing is rebuilt when there was no copy before and there is none now.
    if (m_initialised && document && (hadCopy || m_precompLayer.Get()))
        document->RebuildExposedProperties();
}

void LayerPrecompNode::HandleEvent(Event* event)
{
    if (event)
    {
        if (event->GetType() == Event::kLayerChange)
        {
            // Compared by guid, and an event that names no layer does not touch the copy, unlike
            // in LayerInstanceNode.
            const Layer* changed = static_cast<LayerChangeEvent*>(event)->m_layer;
            if (changed && changed->GetGuid() == m_sourceLayer)
                ResolveSourceLayer();
        }
        else if (event->GetType() == Event::kResetState)
            m_accumulatedTime = 0.0;
        // Comes after the resolve above, so a new copy receives the event that caused it. The
        // event's time is passed on unchanged.
        if (m_precompLayer.Get())
            m_precompLayer->SendEvent(event);
    }
    Effect::HandleEvent(event);
}

void LayerPrecompNode::OnPropertyChanged(Property* property)
{
    if (property && m_initialised)
    {
        // Only a new source needs a new copy; other settings leave it alone.
        if (property->GetName() == kSourceLayer)
            ResolveSourceLayer();
        Document* document = Document::GetCurrent();
        if (document && GetLayer())
        {
            // Sent for any property, because a layer that contains this node now looks different
            // to whatever shows that layer.
            LayerChangeEvent changed;
            changed.m_layer = GetLayer();
            document->SendEvent(&changed);
        }
    }
    // Also reached before initialisation and for a null property, when the block above is skipped.
    UpdateEngineNode(GetEngineNode());
}

bool LayerPrecompNode::QueryProperty(PropertyQuery& query)
{
    if (!query.m_property)
        return false;
    const std::string& name = query.m_property->GetName();
    switch (query.m_kind)
    {
    case kQueryOptions:
        if (name == kSourceLayer)
        {
            // "<None>" comes first, then the current document's layers, then those of its
            // referenced documents. Layer options carry a guid with -1 as the number, whereas the
            // time modes carry a number with an empty string.
            query.m_options.push_back(PropertyOption{-1, kNoLayer, "<None>"});
            if (Document* document = Document::GetCurrent())
            {
                AppendLayers(*document, GetLayer(), query.m_options);
                for (Document* xref : document->GetXRefDocuments())
                {
                    if (xref)
                        AppendLayers(*xref, GetLayer(), query.m_options);
                }
            }
            return true;
        }
        if (name == "Time Mode")
        {
            for (const auto& mode : kTimeModes)
                query.m_options.push_back(PropertyOption{mode.value, std::string(), mode.label});
            return true;
        }
        break;
    case kQueryWidget:
        if (name == kSourceLayer || name == "Time Mode")
        {
            query.m_widget = kWidgetChoice;
            return true;
        }
        if (name == "Preview In Viewport" || name == "Preview Alpha In Viewport" || name == "Looping")
        {
            query.m_widget = kWidgetSwitch;
            return true;
        }
        if (name == "Loop Start Time")
        {
            query.m_widget = kWidgetTime;
            return true;
        }
        break;
    case kQueryExposable:
        if (name == kSourceLayer)
        {
            // Answered here because Node's default for this query is true; the source layer must
            // not be exposed.
            query.m_kind15Flag = false;
            return true;
        }
        break;
    default: break;
    }
    return Effect::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
