/*
 * Holds a scene's layers in order and passes each frame's update, render and events on to them,
 * turning scene time into the layer's own time on the way. The shared context or event is changed
 * for one layer and set back before the next, so each layer starts from the scene's times. The
 * layer list holds the references, while the guid map holds plain pointers into it and is rebuilt
 * when layers are added, removed, moved or reordered. If any layer is solo, updates and drawing
 * are limited to the solo layers. Update first collects the frame's sound nodes and then updates
 * the layers.
 */
#include "FXBase/Document/Scene.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/UpdateContext.h"

namespace Halvenmark::FXBase {

int32_t Scene::s_nextId = 1;

namespace {

// One set of hooks serves all scenes; it is created empty at the first use.
Scene::SoundHooks& Hooks()
{
    static Scene::SoundHooks hooks;
    return hooks;
}

// A node that is not an effect gets the static empty string, so the returned reference does not
// point to a temporary.
const std::string& ClassIdOf(Node* node)
{
    static const std::string none;
    auto* effect = dynamic_cast<Effect*>(node);
    return effect ? effect->GetClassInfo().classId : none;
}

// Resets the nodes the layer lists directly; nothing here descends into their children.
void ClearInRange(Layer* layer)
{
    for (int32_t i = 0; i < layer->GetNumNodes(); ++i)
        layer->GetNode(i)->SetInTimeRange(false);
}

} // namespace

void Scene::SetSoundHooks(SoundHooks hooks)
{
    Hooks() = std::move(hooks);
}

// Each construction uses up a number, even for a clone, which then takes over the id of its
// source.
Scene::Scene() : m_id(s_nextId++) {}

Scene::~Scene()
{
    Clear();
}

void Scene::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (!iterator)
        return;
    // The scene is visited before its layers, and the layers follow in list order.
    iterator->Visit(this);
    for (const Core::Ref<Layer>& layer : m_layers)
        layer->Iterate(iterator);
}

// ---- Layers --------------------------------------------------------------------------

Layer* Scene::GetLayer(int32_t index) const
{
    if (index < 0 || index >= GetNumLayers())
    {
        HM_REPORT(Core::Assert, "index < GetNumLayers()") << "index out of bounds";
        return nullptr;
    }
    return m_layers[index].Get();
}

bool Scene::AddLayer(Layer* layer)
{
    if (!layer)
    {
        HM_REPORT(Core::Assert, "layer != 0") << "invalid layer";
        return false;
    }
    // The list adopts the caller's reference instead of adding one, so the caller must not release
    // it afterwards.
    m_layers.push_back(Core::Ref<Layer>(layer, Core::AdoptRef));
    layer->SetScene(this);
    RebuildLayerMap();
    return true;
}

// A document pointer alone is not enough: the scene must also be in that document's list. A scene
// that is not listed sends no stop events when layers leave it.
bool Scene::InDocument() const
{
    if (!m_document)
        return false;
    for (uint32_t i = 0; i < m_document->GetNumScenes(); ++i)
        if (m_document->GetScene(i) == this)
            return true;
    return false;
}

void Scene::SendStop(Layer* layer)
{
    if (!InDocument())
        return;
    StopEvent stop;
    stop.SetTime(0.0);
    // The event goes straight to the layer, past the range and solo tests of SendEvent, so a layer
    // outside its time range or muted by a solo is stopped too.
    layer->SendEvent(&stop);
}

bool Scene::RemoveLayer(Layer* layer)
{
    auto it = std::find_if(m_layers.begin(), m_layers.end(), [&](const Core::Ref<Layer>& l) { return l.Get() == layer; });
    if (!layer || it == m_layers.end())
        return false;
    // The stop is sent while the layer still belongs to the scene. Detaching the entry afterwards
    // keeps the erase from releasing the layer: the list's reference passes to the caller, who has
    // to adopt or release it.
    SendStop(layer);
    layer->SetScene(nullptr);
    (void)it->Detach();
    m_layers.erase(it);
    RebuildLayerMap();
    return true;
}

bool Scene::DeleteLayer(Layer* layer)
{
    // Only the list's reference is dropped, so a layer that is still referenced elsewhere lives on
    // without a scene.
    if (!RemoveLayer(layer))
        return false;
    {
        // The removal handed the list's reference over; it ends here.
        Core::Ref<Layer> removed(layer, Core::AdoptRef);
    }
    RebuildLayerMap();
    return true;
}

Layer* Scene::FindLayerByGuid(const std::string& guid) const
{
    auto it = m_layersByGuid.find(guid);
    return it == m_layersByGuid.end() ? nullptr : it->second;
}

int32_t Scene::RebuildLayerMap()
{
    m_layersByGuid.clear();
    m_layerMapStamp.Renew();
    // If two layers share a guid, emplace keeps the first in list order and lookups never return
    // the second. The result counts the layers, not the map's entries.
    for (const Core::Ref<Layer>& layer : m_layers)
        m_layersByGuid.emplace(layer->GetGuid(), layer.Get());
    return GetNumLayers();
}

bool Scene::SwapLayers(Layer* a, Layer* b)
{
    if (!a || !b)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    if (a == b)
    {
        HM_ERROR() << "source and dest can't be the same";
        return false;
    }
    auto find = [&](Layer* layer) {
        return std::find_if(m_layers.begin(), m_layers.end(), [&](const Core::Ref<Layer>& l) { return l.Get() == layer; });
    };
    auto ia = find(a);
    auto ib = find(b);
    if (ia == m_layers.end() || ib == m_layers.end())
    {
        HM_ERROR() << "unable to find layer in scene";
        return false;
    }
    // Only the two list entries trade places. Both layers stay in the scene, so neither gets a
    // stop event or a new scene pointer.
    std::iter_swap(ia, ib);
    return true;
}

bool Scene::MoveLayer(Layer* layer, Layer* target, bool before)
{
    if (!layer || !target)
    {
        HM_ERROR() << "invalid params";
        return false;
    }
    auto has = [&](Layer* l) {
        return std::any_of(m_layers.begin(), m_layers.end(), [&](const Core::Ref<Layer>& e) { return e.Get() == l; });
    };
    // Taking the layer out first would lose it when the target is not there
    // to put it back next to.
    if (layer == target || !has(layer) || !has(target))
    {
        HM_ERROR() << "invalid params: layer and target must be two layers of the scene";
        return false;
    }
    // `moved` keeps the layer through the removal, then holds the list's
    // reference that the removal hands over.
    Core::Ref<Layer> moved(layer);
    // The removal also sends the layer its stop event when the scene is in a document. With one
    // reference at the start, `moved` makes it two; the removal leaves the list's one loose, and
    // the reset drops the first and adopts the loose one. No reference is gained or lost.
    RemoveLayer(layer);
    moved.Reset(layer, Core::AdoptRef);
    std::vector<Core::Ref<Layer>> rebuilt;
    for (const Core::Ref<Layer>& entry : m_layers)
    {
        // Moving A before C in A, B, C: the removal leaves B, C, and the rebuilt list is B, A, C.
        if (entry.Get() == target && before)
            rebuilt.push_back(moved);
        rebuilt.push_back(entry);
        if (entry.Get() == target && !before)
            rebuilt.push_back(moved);
    }
    m_layers.swap(rebuilt);
    // The removal cleared the layer's scene pointer and took its guid out of the map, so both have
    // to be restored.
    layer->SetScene(this);
    RebuildLayerMap();
    return true;
}

void Scene::ReorderLayers(const std::vector<std::string>& guids)
{
    std::vector<Core::Ref<Layer>> remaining;
    // Every layer is taken out and then put back, so none is lost. With A, B, C and the guids C,
    // X, A, the unknown X is skipped and the result is C, A, B.
    remaining.swap(m_layers);
    for (const std::string& guid : guids)
    {
        auto it = std::find_if(remaining.begin(), remaining.end(),
                               [&](const Core::Ref<Layer>& l) { return l && l->GetGuid() == guid; });
        if (it != remaining.end())
        {
            m_layers.push_back(std::move(*it));
            remaining.erase(it);
        }
    }
    // A layer the list does not name stays, after the named ones.
    for (Core::Ref<Layer>& layer : remaining)
        m_layers.push_back(std::move(layer));
    RebuildLayerMap();
}

// ---- Times ----------------------------------------------------------------------------

int32_t Scene::GetStartTime() const
{
    // Without layers the start stays at the largest int and the end at the smallest, so an empty
    // scene has a start after its end. Callers must expect this before they subtract the two.
    int32_t start = 2147483647;
    for (const Core::Ref<Layer>& layer : m_layers)
        start = std::min(start, layer->GetTime().GetStartFrame());
    return start;
}

int32_t Scene::GetEndTime() const
{
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest value
    // cannot be written as one int literal.
    int32_t end = -2147483647 - 1;
    for (const Core::Ref<Layer>& layer : m_layers)
        end = std::max(end, layer->GetTime().GetEndFrame());
    return end;
}

bool Scene::AnySolo() const
{
    // Visibility does not count here: a hidden solo layer still mutes all the others.
    return std::any_of(m_layers.begin(), m_layers.end(), [](const Core::Ref<Layer>& l) { return l->IsSolo(); });
}

bool Scene::SoloKeeps(const Layer* layer, bool anySolo) const
{
    return !anySolo || layer->IsSolo();
}

bool Scene::LayerHolds(Layer* layer, double t, double& local)
{
    const Time& time = layer->GetTime();
    const int32_t s = time.GetStartFrame();
    const int32_t e = time.GetEndFrame();
    // `local` is set even when the result is false, and SendEvent relies on that. The end is
    // exclusive: for a layer from 100 to 200, time 100 gives 0 and is held, 199.5 gives 99.5 and
    // is held, 200 gives 100 and is not. Subtracting as double keeps extreme frames from
    // overflowing.
    local = t - s;
    return local >= 0.0 && local < static_cast<double>(e) - s && time.ContainsTime(t) != nullptr;
}

// ---- Frame ------------------------------------------------------------------------------

void Scene::UpdateSoundNodes(UpdateContext& context)
{
    // The list is made anew for every frame. It is emptied before the skip test, so a frame that
    // skips its nodes leaves no sounds from the frame before.
    m_soundNodes.clear();
    if (context.skipNodes)
        return;
    const bool anySolo = AnySolo();
    for (const Core::Ref<Layer>& layer : m_layers)
    {
        if (!SoloKeeps(layer.Get(), anySolo) || !layer->IsVisible())
            continue;
        double local = 0.0;
        if (!LayerHolds(layer.Get(), context.time, local))
            continue;
        // The next layer is tested against the context's time, so both times must be back at scene
        // time by then. For a layer that starts at 100, a second time of 130 becomes 30 in
        // between.
        const double savedTime = context.time;
        const double savedSecond = context.secondTime;
        context.time = local;
        context.secondTime = context.secondTime - layer->GetTime().GetStartFrame();
        for (int32_t i = 0; i < layer->GetNumNodes(); ++i)
        {
            Node* node = layer->GetNode(i);
            if (!node->IsVisible())
                continue;
            const std::string& classId = ClassIdOf(node);
            if (classId == kPlaySoundClassId)
            {
                // The node updates before its sound is asked for. Without a hook, or when the hook
                // returns null, the node is still updated but not listed.
                node->Update(context);
                Sound* sound = Hooks().soundOfNode ? Hooks().soundOfNode(node) : nullptr;
                if (sound)
                    m_soundNodes.push_back({sound, node});
            }
            else if (classId == kCaptureSoundClassId)
            {
                node->Update(context);
                // This hook is not told which node asks; whatever it returns is paired with the
                // current capture node.
                Sound* capture = Hooks().captureSource ? Hooks().captureSource() : nullptr;
                if (capture)
                    m_soundNodes.push_back({capture, node});
            }
        }
        context.time = savedTime;
        context.secondTime = savedSecond;
    }
}

void Scene::Update(UpdateContext& context)
{
    // Runs before the layer loop, so the list of sound nodes is complete when the first layer
    // updates.
    UpdateSoundNodes(context);
    const bool anySolo = AnySolo();
    for (const Core::Ref<Layer>& layer : m_layers)
    {
        if (context.skipNodes)
            continue;
        if (!SoloKeeps(layer.Get(), anySolo) || !layer->IsVisible())
        {
            // Without this, the nodes of a layer that was just hidden or muted would keep the
            // in-range flag of the last frame in which they ran.
            ClearInRange(layer.Get());
            continue;
        }
        const Time& time = layer->GetTime();
        if (time.ContainsTime(context.time))
        {
            // The local times come from the document times, and the scene times are restored from
            // them afterwards. A document time that the layer's update changes therefore holds for
            // the layers after it.
            context.time = time.TimelineToLocal(context.documentTime);
            context.secondTime = time.TimelineToLocal(context.secondDocumentTime);
            layer->Update(context);
            context.time = context.documentTime;
            context.secondTime = context.secondDocumentTime;
        }
        else
        {
            ClearInRange(layer.Get());
        }
    }
}

void Scene::RenderLayers(RenderContext& context, void (Layer::*draw)(const RenderContext&))
{
    const bool anySolo = AnySolo();
    for (const Core::Ref<Layer>& layer : m_layers)
    {
        const Time& time = layer->GetTime();
        // The layer is chosen by the frame's own time, before any moved time is applied.
        // Visibility is not tested in this loop.
        if (!time.ContainsTime(context.documentTime))
            continue;
        // A layer whose update a global loop or jump moved draws at the
        // moved time; the frame's own time comes back for the next layer.
        const double frameTime = context.documentTime;
        // If the frame is at 250 and the layer was moved to 50, the document time is 50 for this
        // layer only and 250 again for the next. The second document time is not moved.
        context.documentTime = layer->GetAdoptedTime(frameTime);
        context.time = time.TimelineToLocal(context.documentTime);
        context.secondTime = time.TimelineToLocal(context.secondDocumentTime);
        if (SoloKeeps(layer.Get(), anySolo))
            (layer.Get()->*draw)(context);
        context.documentTime = frameTime;
        context.time = context.documentTime;
        context.secondTime = context.secondDocumentTime;
    }
}

void Scene::Render(RenderContext& context)
{
    RenderLayers(context, &Layer::Render);
}

void Scene::RenderOverlay(RenderContext& context)
{
    RenderLayers(context, &Layer::RenderOverlay);
}

bool Scene::SendEvent(Event* event)
{
    if (!event)
        return true;
    const bool anySolo = AnySolo();
    // A layer may leave the scene while it handles the event.
    std::vector<Core::Ref<Layer>> layers = m_layers;
    // The copied list holds its own references, so a layer removed by a handler is not destroyed
    // during the loop, and it still gets the event if its turn comes later.
    for (const Core::Ref<Layer>& layer : layers)
    {
        const double t = event->GetTime();
        double local = 0.0;
        const bool inRange = LayerHolds(layer.Get(), t, local);
        const bool reachesInactive = event->ReachesInactiveNodes();
        if (!inRange && !reachesInactive)
            continue;
        // An event at 130 reaches a layer that starts at 100 with time 30. One that also reaches
        // inactive nodes goes to every layer, solo or not, so its local time can be negative: -70
        // for a layer that starts at 200.
        event->SetTime(local);
        if (SoloKeeps(layer.Get(), anySolo) || reachesInactive)
            layer->SendEvent(event);
        event->SetTime(t);
    }
    return true;
}

// ---- Nodes -------------------------------------------------------------------------------

void Scene::CollectNodes(std::vector<Node*>& out) const
{
    for (const Core::Ref<Layer>& layer : m_layers)
        layer->CollectNodes(out);
}

void Scene::CollectActiveNodesAtTime(int32_t time, std::vector<Node*>& out) const
{
    const bool anySolo = AnySolo();
    for (const Core::Ref<Layer>& layer : m_layers)
    {
        double local = 0.0;
        if (!LayerHolds(layer.Get(), time, local) || !SoloKeeps(layer.Get(), anySolo) || !layer->IsVisible())
            continue;
        for (int32_t i = 0; i < layer->GetNumNodes(); ++i)
        {
            Node* node = layer->GetNode(i);
            const Time& nodeTime = node->GetTime();
            const int32_t s = nodeTime.GetStartFrame();
            // Time is shifted twice. At scene time 130, a layer that starts at 100 has local time
            // 30, and a node in it that starts at 10 has 20. ContainsTime still takes the layer's
            // 30, while the node collects with its own 20. All inputs are whole frames, so the
            // cast loses nothing.
            const double nodeLocal = local - s;
            if (node->IsVisible() && nodeLocal >= 0.0 && nodeLocal < static_cast<double>(nodeTime.GetEndFrame()) - s &&
                nodeTime.ContainsTime(local))
                node->CollectActiveNodesAt(static_cast<int32_t>(nodeLocal), out);
        }
    }
}

bool Scene::HasNodeAtTime(int32_t time) const
{
    // Solo and layer visibility are ignored here, unlike in CollectActiveNodesAtTime, so this can
    // be true when that method collects nothing.
    for (const Core::Ref<Layer>& layer : m_layers)
    {
        double local = 0.0;
        if (!LayerHolds(layer.Get(), time, local))
            continue;
        for (int32_t i = 0; i < layer->GetNumNodes(); ++i)
        {
            Node* node = layer->GetNode(i);
            if (node->IsVisible() && node->QueryTime(local))
                return true;
        }
    }
    return false;
}

void Scene::Clear()
{
    const bool inDocument = InDocument();
    for (const Core::Ref<Layer>& layer : m_layers)
    {
        if (inDocument)
        {
            StopEvent stop;
            layer->SendEvent(&stop);
        }
        // A layer may outlive the scene through another reference, so its scene pointer must be
        // cleared before the list lets go of it.
        layer->SetScene(nullptr);
    }
    m_layers.clear();
    m_layersByGuid.clear();
    m_layerMapStamp.Renew();
    m_soundNodes.clear();
}

// ---- Project file -------------------------------------------------------------------------

bool Scene::WriteOpening(SaveContext* saveContext)
{
    // Success means that there is a stream, which is why the callers write the end tag without
    // testing for it again.
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    return ProjectText::Write(stream, "\t<Scene name=\"%s\" progress=\"%d\" id=\"%d\">\n", {m_name, m_progress, m_id});
}

bool Scene::Save(SaveContext* saveContext)
{
    if (!WriteOpening(saveContext))
        return false;
    for (const Core::Ref<Layer>& layer : m_layers)
    {
        // The first layer that fails ends the save. The text written so far stays in the stream
        // without the scene's end tag.
        if (!layer->Save(saveContext))
        {
            HM_ERROR() << "unable to save layer";
            return false;
        }
    }
    return ProjectText::Write(saveContext->GetStream(), "\t</Scene>\n");
}

bool Scene::SaveLayer(SaveContext* saveContext, Layer* layer)
{
    const bool ours =
        std::any_of(m_layers.begin(), m_layers.end(), [&](const Core::Ref<Layer>& l) { return l.Get() == layer; });
    // Null or a layer of another scene writes nothing and still counts as success, so a caller can
    // offer the same layer to several scenes.
    if (!ours)
        return true;
    if (!WriteOpening(saveContext))
        return false;
    if (!layer->Save(saveContext))
    {
        HM_ERROR() << "unable to save layer";
        return false;
    }
    return ProjectText::Write(saveContext->GetStream(), "\t</Scene>\n");
}

Scene* Scene::Clone(bool newGuids) const
{
    auto* clone = new Scene();
    clone->m_name = m_name;
    clone->m_progress = m_progress;
    // The clone keeps the id of its source, so the two cannot be told apart by id.
    clone->m_id = m_id;
    for (const Core::Ref<Layer>& layer : m_layers)
    {
        Layer* copy = layer->Clone(newGuids);
        // AddLayer adopts the copy's reference. A layer that cannot be cloned is logged and left
        // out, so the clone may have fewer layers than its source and is returned all the same.
        if (copy)
            clone->AddLayer(copy);
        else
            HM_ERROR() << "unable to clone layer";
    }
    return clone;
}

} // namespace Halvenmark::FXBase
