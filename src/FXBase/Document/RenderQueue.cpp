/*
 * Keeps an ordered list of export jobs and writes them as elements of the project file. Layer and
 * node items store only guids and look their subject up again on each use, always in the first
 * scene of the current document, so they hold no pointer that could outlive it. Every kind of item
 * saves through one helper that wraps the item's profile in the item's own element. The queue owns
 * its items and finds them by address; adding hands an item over, removing hands it back, and
 * clearing or dropping stale items deletes them.
 */
#include "FXBase/Document/RenderQueue.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

// Null without a current document or when that document has no scenes, so every guid lookup built
// on this has to cope with null.
Scene* FirstScene()
{
    Document* document = Document::GetCurrent();
    return document && document->GetNumScenes() > 0 ? document->GetScene(0) : nullptr;
}

// An empty guid is never searched for; it means that no layer was chosen.
Layer* FindFirstSceneLayer(const std::string& guid)
{
    Scene* scene = FirstScene();
    return scene && !guid.empty() ? scene->FindLayerByGuid(guid) : nullptr;
}

// An item's own element: start tag, profile line, end tag.
bool SaveItem(SaveContext* saveContext, const char* format, std::initializer_list<ProjectText::Arg> args,
              const ExportVideoProfile& profile, const char* closing)
{
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    // The chain stops at the first write that fails. What was written before stays in the stream,
    // so after a false result the element may lack its profile or end tag.
    return ProjectText::Write(stream, format, args) && profile.Save(saveContext) &&
           ProjectText::Write(stream, closing);
}

} // namespace

// ---- Export video profile ----------------------------------------------------------------

bool ExportVideoProfile::Save(SaveContext* saveContext) const
{
    if (!saveContext)
    {
        HM_ERROR() << "invalid saveCtx";
        return false;
    }
    if (!saveContext->GetStream())
    {
        HM_ERROR() << "invalid scriptStream";
        return false;
    }
    // The arguments are matched to the placeholders by position alone. A new attribute needs its
    // placeholder and its argument at the same place in both lists.
    return ProjectText::Write(
        saveContext->GetStream(),
        "\t\t<ExportVideoProfile name=\"%s\" width=\"%d\" height=\"%d\" maxFrames=\"%d\" fps=\"%f\" "
        "exportType=\"%d\" codec=\"%d\" quality=\"%d\" startTime=\"%d\" endTime=\"%d\" alphaEnabled=\"%d\" "
        "audioEnabled=\"%d\" audioOffset=\"%d\" motionBlurFrames=\"%d\" simulationRateScale=\"%d\" "
        "aaFrames=\"%d\" motionBlurAmount=\"%f\" allowLooping=\"%d\" />\n",
        {m_name, m_width, m_height, m_maxFrames, m_fps, m_exportType, m_codec, m_quality, m_startTime, m_endTime,
         m_alphaEnabled, m_audioEnabled, m_audioOffset, m_motionBlurFrames, m_simulationRateScale, m_aaFrames,
         m_motionBlurAmount, m_allowLooping});
}

const char* ExportVideoProfile::GetExportTypeName(int32_t type)
{
    static const char* const kNames[] = {
        "Quicktime GPU (.mov)",
        "Quicktime for Windows (.mov)",
        "Windows Media (.avi)",
        "Image Frame Sequence (.png, .jpg, .bmp)",
        "Animated Gif (.gif)",
        "Windows Media 2.0 (.avi)",
    };
    // Valid types are 0 to 5: 4 gives "Animated Gif (.gif)", while -1 and 6 both give "Unknown".
    // The bound is written out, so it must grow together with the table.
    return type >= 0 && type < 6 ? kNames[type] : "Unknown";
}

// ---- Items ---------------------------------------------------------------------------------

bool DocumentRenderQueueItem::Save(SaveContext* saveContext)
{
    return SaveItem(saveContext, "\t\t<DocumentRenderQueueItem enabled=\"%d\" targetFilename=\"%s\" >\n",
                    {m_enabled, m_targetFilename}, m_profile, "\t\t</DocumentRenderQueueItem>\n");
}

std::string& LayerRenderQueueItem::GetName(std::string& out) const
{
    // The name is read from the layer at each call, so a renamed layer shows its new name and a
    // missing one gives an empty text.
    const Layer* layer = GetLayer();
    out = layer ? layer->GetName() : std::string();
    return out;
}

void LayerRenderQueueItem::SetLayer(const Layer* layer)
{
    // Null clears the choice; GetLayer then returns null and Save writes nothing.
    m_layerId = layer ? layer->GetGuid() : std::string();
}

Layer* LayerRenderQueueItem::GetLayer() const
{
    return FindFirstSceneLayer(m_layerId);
}

bool LayerRenderQueueItem::Save(SaveContext* saveContext)
{
    if (!SaveContext::StreamOf(saveContext))
        return false;
    // An item without a layer is skipped as a success. Only the id is tested, so an item whose
    // layer has since gone is still written until RemoveStaleItems deletes it.
    if (m_layerId.empty())
        return true;
    return SaveItem(saveContext, "\t\t<LayerRenderQueueItem enabled=\"%d\" layerId=\"%s\" targetFilename=\"%s\">\n",
                    {m_enabled, m_layerId, m_targetFilename}, m_profile, "\t\t</LayerRenderQueueItem>\n");
}

std::string& TranscodeRenderQueueItem::GetName(std::string& out) const
{
    out.clear();
    if (!m_resource)
        return out;
    const std::string name = m_resource->GetName();
    // Either kind of slash ends the folder part, so "media\shots/clip.mov" becomes "clip.mov",
    // followed by a space and the resource's info text. A name without a slash is used whole.
    const size_t slash = name.find_last_of("/\\");
    out = (slash == std::string::npos ? name : name.substr(slash + 1)) + " " + m_resource->GetInfoText();
    return out;
}

bool TranscodeRenderQueueItem::Save(SaveContext* saveContext)
{
    if (!SaveContext::StreamOf(saveContext))
        return false;
    // The stream is tested before the resource, so a missing stream is a failure even for an item
    // that has nothing to write.
    if (!m_resource)
        return true;
    return SaveItem(saveContext,
                    "\t\t<TranscodeRenderQueueItem enabled=\"%d\" resId=\"%d\" targetFilename=\"%s\" >\n",
                    {m_enabled, static_cast<int32_t>(m_resource->GetId()), m_targetFilename}, m_profile,
                    "\t\t</TranscodeRenderQueueItem>\n");
}

std::string& NodeRenderQueueItem::GetName(std::string& out) const
{
    const Node* node = GetNode();
    out = node ? node->GetName() : std::string();
    return out;
}

void NodeRenderQueueItem::SetNode(const Node* node)
{
    // Null empties the node id and leaves the layer id as it was. That is enough, because GetNode
    // and Save both treat an empty node id as no node.
    m_nodeId = node ? node->GetGuid() : std::string();
    if (node && node->GetLayer())
        m_layerId = node->GetLayer()->GetGuid();
}

Node* NodeRenderQueueItem::GetNode() const
{
    // The node is looked for only inside the stored layer. Once the layer is gone the node counts
    // as gone too, whatever its own guid says.
    Layer* layer = FindFirstSceneLayer(m_layerId);
    return layer && !m_nodeId.empty() ? layer->FindNodeByGuid(m_nodeId) : nullptr;
}

bool NodeRenderQueueItem::Save(SaveContext* saveContext)
{
    if (!SaveContext::StreamOf(saveContext))
        return false;
    if (m_nodeId.empty() || m_layerId.empty())
        return true;
    return SaveItem(saveContext,
                    "\t\t<NodeRenderQueueItem enabled=\"%d\" layerId=\"%s\" nodeId=\"%s\" targetFilename=\"%s\">\n",
                    {m_enabled, m_layerId, m_nodeId, m_targetFilename}, m_profile, "\t\t</NodeRenderQueueItem>\n");
}

// ---- Queue ------------------------------------------------------------------------------------

RenderQueue::~RenderQueue()
{
    Clear();
}

void RenderQueue::AddItem(RenderQueueItem* item)
{
    if (!item)
    {
        HM_REPORT(Core::Assert, "item != 0") << "invalid resource";
        return;
    }
    // The queue owns the item from here on and will delete it, so it must come from new and must
    // not be in the queue already.
    m_items.emplace_back(item);
}

namespace {

using QueueItems = std::vector<std::unique_ptr<RenderQueueItem>>;

// Compares addresses, not contents: two items with equal settings are still different entries.
QueueItems::iterator FindQueueItem(QueueItems& items, const RenderQueueItem* item)
{
    return std::find_if(items.begin(), items.end(),
                        [item](const std::unique_ptr<RenderQueueItem>& entry) { return entry.get() == item; });
}

} // namespace

bool RenderQueue::RemoveItem(RenderQueueItem* item)
{
    auto it = FindQueueItem(m_items, item);
    if (!item || it == m_items.end())
        return false;
    // The caller takes the item back.
    static_cast<void>(it->release());
    // The released entry is null by now, so erasing it removes the slot without deleting the item.
    m_items.erase(it);
    return true;
}

void RenderQueue::Clear()
{
    m_items.clear();
}

bool RenderQueue::MoveItem(RenderQueueItem* target, RenderQueueItem* item, bool before)
{
    const auto targetAt = FindQueueItem(m_items, target);
    const auto itemAt = FindQueueItem(m_items, item);
    if (!target || !item || targetAt == m_items.end() || itemAt == m_items.end())
    {
        HM_ERROR() << "invalid params: target and item must be in the queue";
        return false;
    }
    // Past this point the item is taken out before the target is searched again. If both were the
    // same item, that second search would find nothing to insert next to.
    if (target == item)
        return true;
    std::unique_ptr<RenderQueueItem> moved = std::move(*itemAt);
    m_items.erase(itemAt);
    // Erasing shifts the entries and invalidates the iterators found above, so the target has to
    // be found again. Moving A after C in A, B, C leaves B, C; C is now at index 1, A goes in at
    // index 2, and the result is B, C, A.
    const auto at = FindQueueItem(m_items, target);
    m_items.insert(before ? at : at + 1, std::move(moved));
    return true;
}

bool RenderQueue::MoveItemBefore(RenderQueueItem* target, RenderQueueItem* item)
{
    return MoveItem(target, item, true);
}

bool RenderQueue::MoveItemAfter(RenderQueueItem* target, RenderQueueItem* item)
{
    return MoveItem(target, item, false);
}

void RenderQueue::RemoveStaleItems()
{
    // Erasing an entry deletes its item. The casts rely on GetType naming the real class. Document
    // and transcode items always stay. Without a current document every lookup gives null and all
    // layer and node items go, so call this only while the right document is current.
    std::erase_if(m_items, [](const std::unique_ptr<RenderQueueItem>& item) {
        if (item->GetType() == RenderQueueItem::kLayer)
            return !static_cast<const LayerRenderQueueItem*>(item.get())->GetLayer();
        if (item->GetType() == RenderQueueItem::kNode)
            return !static_cast<const NodeRenderQueueItem*>(item.get())->GetNode();
        return false;
    });
}

bool RenderQueue::Save(SaveContext* saveContext)
{
    // Each item reports its own failure.
    return SaveContext::SaveList(saveContext, "\t\t<RenderQueue>\n", {}, "\t\t</RenderQueue>\n",
                                 SavedItems{m_items, nullptr});
}

} // namespace Halvenmark::FXBase
