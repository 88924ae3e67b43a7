// The project-file reader: resources, folders, cross-referenced documents,
// the render queue, export profiles, output feeds and the render-target cache.
#include <strings.h>

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/System/OutputFeedManager.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/OutputFeedManager.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Document/RenderQueue.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceCallback.h"
#include "FXBase/Resource/ResourceFolder.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

// Used for class ids and resource names, so "Logo" and "LOGO" count as the same name. File names
// are deliberately not compared this way: FindSharedResource tests them with an exact match.
bool SameText(const std::string& a, const std::string& b)
{
    return Core::CompareNoCase(a, b) == 0;
}

// Load-context option: a resource named like one of the same class that the
// document already holds is not loaded again.
constexpr int32_t kMergeResources = 2;

using E = DocXmlInterface::Element;

} // namespace

// The announced count serves only as the divisor for the progress that AnnounceResource reports.
// It does not limit how many resources are read, so a wrong count in the file skews the progress
// and nothing else.
bool DocXmlInterface::OnResourceManager(const Attributes& a)
{
    if (const char* count = a.Find("numResources"))
        m_expectedResources = ProjectText::ParseInt(count);
    return true;
}

// Runs after the resources have been read, because the remap table is filled one resource at a
// time by AddLoadedResource and AddSharedResource. Rewriting the settings earlier would miss
// resources that come later in the file.
bool DocXmlInterface::OnResourceManagerEnd()
{
    // The settings name resources by their ids in the file; they follow the
    // renumbering like every other reference. An import keeps the document's
    // own settings, which name its own resources.
    if (!m_document || m_loadType == DocumentLoader::kLoadImport)
        return true;
    Settings& settings = m_document->GetSettings();
    for (int32_t* id : {&settings.m_loadingScreenResource, &settings.m_loadingScreenResource2,
                        &settings.m_exeIconResource})
    {
        // Remaps are keyed by the file id plus the context's offset, just as OnResource builds
        // m_resourceId. With an offset of 100, a stored 7 is looked up as 107, and if that
        // resource was given id 12 the setting becomes 12. A stored 0 names no resource and stays
        // 0, and an id without a remap is left as it was.
        const int32_t fileId = *id + m_loadContext->GetResourceIdOffset();
        if (*id != 0 && m_loadContext->HasResourceIdRemap(fileId))
            *id = m_loadContext->GetRemappedResourceId(fileId);
    }
    return true;
}

// Opens a resource: it resets the per-resource state, reads the attributes and picks an importer,
// but loads nothing yet. The properties and sub-resources that follow are gathered first, and
// OnResourceEnd does the import once they are complete.
bool DocXmlInterface::OnResource(const Attributes& a)
{
    // The open importer owns the properties being read.
    if (m_resourceImporter)
    {
        HM_WARNING() << "Resource inside a resource";
        return false;
    }
    m_subResources.clear();
    m_resourceImporter = nullptr;
    m_resourceId = -1;
    m_resourceExDesc.clear();
    m_resourceHasExDesc = false;
    std::string classId;
    bool classGiven = false;
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        if (NameIs(n, "id"))
        {
            // The sum is formed in 64 bits because the file id and the offset may each be valid
            // while their total is not. For example 2147483647 plus an offset of 10 would overflow
            // an int32_t; here it falls outside the range and becomes -1, the mark for an unusable
            // id.
            const int64_t id = static_cast<int64_t>(ProjectText::ParseInt(a.Value(i))) +
                               m_loadContext->GetResourceIdOffset();
            m_resourceId = id >= 0 && id <= INT32_MAX ? static_cast<int32_t>(id) : -1;
        }
        else if (NameIs(n, "classId"))
        {
            classId = Decode(a.Value(i));
            classGiven = true;
        }
        else if (NameIs(n, "exdesc"))
        {
            m_resourceExDesc = Decode(a.Value(i));
            m_resourceHasExDesc = true;
        }
    }
    // Without an importer the sub-resources of this element are ignored, and OnResourceEnd reports
    // the failure. The check also guarantees that an open importer implies a resource manager,
    // which FindSharedResource and AddLoadedResource rely on when they use the manager without
    // testing it.
    if (m_resourceId < 0 || !classGiven || !GetResourceManager())
        return true;
    if (m_binDocument)
    {
        // A node bin keeps every resource as a placeholder.
        m_resourceImporter = DummyResourceImporter::StandInFor(classId);
        return true;
    }
    m_resourceImporter = ResourceImporter::Create(classId);
    if (!m_resourceImporter)
    {
        // Kept as a placeholder with its class and settings, so that a save
        // writes it back.
        HM_REPORT(Core::Assert, "false") << "unable to create resourceImporter: " << classId;
        m_resourceImporter = DummyResourceImporter::StandInFor(classId);
    }
    return true;
}

// The records are only collected here, since the resource they belong to does not exist until its
// importer has run. AddLoadedResource goes through them afterwards.
bool DocXmlInterface::OnSubResource(const Attributes& a)
{
    if (!m_resourceImporter)
        return true;
    SubResourceRecord record;
    for (int32_t i = 0; i < a.count; ++i)
    {
        if (NameIs(a.Name(i), "id"))
            record.id = ProjectText::ParseInt(a.Value(i));
        else if (NameIs(a.Name(i), "filename"))
            record.filename = Decode(a.Value(i));
    }
    m_subResources.push_back(std::move(record));
    return true;
}

// A resource another live document holds under the same id, of the same
// class and from the same file: ids of cross-referenced documents start at
// 1 again, so the id alone could name another file. A resource whose id this
// document already gives to another one cannot be shared under it.
Resource* DocXmlInterface::FindSharedResource(ResourceImporter* importer) const
{
    const std::string file = importer->GetFilename();
    ResourceManager* manager = GetResourceManager();
    // The first document with a matching resource decides the result. The pointer returned still
    // belongs to a resource in use by that other document, so it must not be renumbered or changed
    // here.
    for (uint32_t d = 0; d < Document::GetNumDocuments(); ++d)
    {
        Document* other = Document::GetDocument(d);
        if (!other || other == m_document || !other->GetResourceManager())
            continue;
        Resource* resource = other->GetResourceManager()->FindResource(static_cast<uint32_t>(m_resourceId));
        ResourceImporter* theirs = resource ? resource->GetImporter() : nullptr;
        // The empty-file test matters because two resources that have no file would otherwise
        // compare equal, "" against "", and be shared although nothing shows that they are the
        // same.
        if (theirs && SameText(theirs->GetClassInfo().classId, importer->GetClassInfo().classId) && !file.empty() &&
            theirs->GetFilename() == file)
        {
            // The search ends here instead of moving on to the next document: another match would
            // be found under the same id and meet the same conflict. With nullptr the caller
            // imports the resource normally and gives it a free id.
            for (int32_t i = 0; i < manager->GetNumResources(); ++i)
                if (manager->GetResource(i)->GetId() == resource->GetId())
                    return nullptr;
            return resource;
        }
    }
    return nullptr;
}

// Shared under its own id; what the file names by its id (folder entries,
// resource properties, the loading-screen settings) follows it there.
void DocXmlInterface::AddSharedResource(Resource* resource)
{
    // The resource must be in the manager before it is announced, because the progress is worked
    // out from the number of resources the manager holds. The remap usually leads from the id to
    // itself, but it has to exist: OnResourceManagerEnd asks whether there is one before it
    // touches a setting.
    GetResourceManager()->AddResource(resource);
    m_loadContext->AddResourceIdRemap(m_resourceId, resource->GetId());
    AnnounceResource(resource);
}

// Closes a resource in one of three ways: it shares one from another live document, imports it, or
// falls back to a placeholder. Each way ends in ReleaseImporter, so the next OnResource finds no
// importer open.
bool DocXmlInterface::OnResourceEnd()
{
    if (!m_resourceImporter || m_resourceId < 0)
    {
        HM_REPORT(Core::Assert, "m_resourceImporter && m_resourceId >= 0") << "resource without an id or class";
        ReleaseImporter();
        return false;
    }
    // Sharing keeps the id from the file, so the id must be one this document's manager may use;
    // an imported resource is renumbered and has no such limit. A shared resource also skips the
    // import, the exdesc and the sub-resource records, as it already carries its own.
    Resource* shared = m_mainLoad && m_document && m_resourceId <= kMaxResourceId
                           ? FindSharedResource(m_resourceImporter.Get())
                           : nullptr;
    if (shared)
        AddSharedResource(shared);
    else
    {
        // The timer is read before the import and again after the resource is added, so the logged
        // duration covers the import, the merge check and the callback.
        m_timer.Update();
        const double started = m_timer.GetElapsedTime();
        Core::Ref<Resource> resource;
        // A true import without a resource (an importer with no file to
        // read) leaves nothing to add.
        if (!m_resourceImporter->Import(resource))
        {
            // The placeholder keeps the class, the id and every setting.
            HM_REPORT(Core::Assert, "false") << "unable to create resource";
            // The placeholder copies from the importer that failed, so this has to happen before
            // ReleaseImporter drops it.
            Core::Ref<DummyResourceImporter> standIn = DummyResourceImporter::StandInFor(*m_resourceImporter);
            standIn->Import(resource);
        }
        if (resource)
        {
            // The flag, not the text, tells whether the attribute was present. An exdesc given as
            // empty is therefore applied, while a missing one leaves the value the import set.
            if (m_resourceHasExDesc)
                resource->SetExDesc(m_resourceExDesc);
            AddLoadedResource(resource.Get());
            m_timer.Update();
            HM_INFO() << "Resource " << resource->GetName() << " load took " << m_timer.GetElapsedTime() - started
                      << " seconds.";
        }
    }
    ReleaseImporter();
    return true;
}

// Returns the reader to the state with no resource open. It is called on the success and the
// failure path of OnResourceEnd alike, so no id, exdesc or sub-resource record can leak into the
// next resource.
void DocXmlInterface::ReleaseImporter()
{
    // Nothing read later may reach into the importer's properties.
    if (m_propertyManager && m_propertyManager == m_resourceImporter.Get())
    {
        m_propertyManager = nullptr;
        m_property = nullptr;
    }
    m_subResources.clear();
    m_resourceImporter = nullptr;
    m_resourceExDesc.clear();
    m_resourceHasExDesc = false;
    m_resourceId = -1;
}

// Gives an imported resource its place in the document. Either an existing one takes over its
// references, or it receives a free id and is added. In both cases the remap from the file id is
// what lets folders and settings find it later.
void DocXmlInterface::AddLoadedResource(Resource* resource)
{
    ResourceManager* manager = GetResourceManager();
    if ((m_loadContext->GetFlags() & kMergeResources) != 0 && !resource->GetName().empty())
    {
        for (int32_t i = 0; i < manager->GetNumResources(); ++i)
        {
            Resource* existing = manager->GetResource(i);
            // Unnamed resources are left out of the merge, otherwise all unnamed ones of a class
            // would collapse into one. The class has to match too, so an image and a sound that
            // share a name both stay.
            if (!existing->GetName().empty() && SameText(existing->GetName(), resource->GetName()) &&
                SameText(existing->GetClassId(), resource->GetClassId()))
            {
                // Only the reference is redirected: if file id 5 matches a resource held as 12,
                // later mentions of 5 resolve to 12. The newly imported object is not added and
                // its sub-resource records are not used, nor is the existing resource announced
                // again.
                m_loadContext->AddResourceIdRemap(m_resourceId, existing->GetId());
                return;
            }
        }
    }
    // A free id of 0 means that none is left. The resource is then dropped with a warning and no
    // remap is recorded for it.
    const int32_t id = manager->GetFreeId();
    if (id == 0)
    {
        HM_WARNING() << "no free resource id for " << resource->GetName();
        return;
    }
    // The id is set before the resource is added, so the manager never holds it under the id it
    // had after import. Ids in the file are therefore not kept: file id 3 may well become 40 in a
    // document that already has resources.
    resource->SetId(id);
    m_loadContext->AddResourceIdRemap(m_resourceId, id);
    manager->AddResource(resource);

    // Sub-resources the resource did not rebuild itself keep their files.
    for (const SubResourceRecord& record : m_subResources)
    {
        // A sub-resource that the import has recreated under the same id takes precedence. Only
        // the ids still missing get a placeholder, so a changed source file does not lose the
        // entries stored in the project.
        if (resource->FindSubResource(record.id))
            continue;
        Core::Ref<DummyResource> sub(new DummyResource(nullptr), Core::AdoptRef);
        sub->SetId(record.id);
        sub->SetFilename(record.filename);
        sub->SetDisplayName(Core::GetPathWithoutDrive(record.filename));
        resource->AddSubResource(sub.Get());
    }
    AnnounceResource(resource);
}

// Tells the host about a resource that is now in the manager. Quiet loads and documents without a
// callback skip this, which affects notification only and not what was loaded.
void DocXmlInterface::AnnounceResource(Resource* resource)
{
    if (!m_document || m_loadContext->GetQuiet())
        return;
    ResourceManager* manager = GetResourceManager();
    ResourceCallback* callback = m_document->GetResourceCallback();
    if (!callback)
        return;
    // The comparison uses the id from the file, not the resource's new id, because
    // OnResourceManagerEnd has not yet translated the settings at this point.
    if (m_resourceId == m_document->GetLoadingScreenResource())
        callback->SetLoadingScreenResource(resource);
    if (m_resourceId == m_document->GetLoadingScreenResource2())
        callback->SetLoadingScreenResource2(resource);
    // With a current scene in the load context no progress is reported, though the loading-screen
    // callbacks above have still been made.
    if (m_loadContext->GetCurrentScene())
        return;
    // With 20 resources expected and 5 held, the progress is 0.25. The manager may hold more than
    // the file announced, for instance when it was not empty before the load, so the ratio is
    // clamped to 1. Without a usable count a fixed 0.5 is reported, which also avoids a division
    // by zero.
    const float progress =
        m_expectedResources <= 0
            ? 0.5f
            : std::clamp(static_cast<float>(manager->GetNumResources()) / static_cast<float>(m_expectedResources),
                         0.0f, 1.0f);
    callback->OnLoadProgress(resource, progress);
}

// Folders nest through m_folderStack, where m_folderStackPosition is the index of the innermost
// open folder and is negative when none is open. A new folder goes under that one, or directly
// into the manager at the top level.
bool DocXmlInterface::OnFolder(const Attributes& a)
{
    ResourceManager* manager = GetResourceManager();
    if (!manager)
        return true;
    // Position + 1 is the slot about to be written, so it has to be below kMaxFolderDepth. The
    // test comes before the folder is created, so a file that nests too deep leaves no stray
    // folder behind.
    if (m_folderStackPosition + 1 >= kMaxFolderDepth)
    {
        HM_ERROR() << "nesting too deep";
        return false;
    }
    Core::Ref<ResourceFolder> folder = manager->CreateFolder(Decode(a.Find("name")));
    if (m_folderStackPosition < 0)
        manager->AddFolder(folder.Get());
    else
        m_folderStack[m_folderStackPosition]->AddSubFolder(folder.Get());
    m_folderStack[++m_folderStackPosition] = folder.Get();
    return true;
}

// The resource is looked up at once, so it has to be in the manager before the folder entry is
// read. An entry that cannot be resolved costs only a warning, and the folder keeps its other
// entries.
bool DocXmlInterface::OnFolderResource(const Attributes& a)
{
    const char* idText = a.Find("id");
    const int32_t stored = idText ? ProjectText::ParseInt(idText) : -1;
    ResourceManager* manager = GetResourceManager();
    if (stored == -1 || !manager)
        return true;
    if (m_folderStackPosition < 0)
    {
        HM_WARNING() << "Invalid folder";
        return true;
    }
    // Folder entries name resources as the resource elements do, offset
    // included, and follow the renumbering.
    const int32_t id = m_loadContext->GetRemappedResourceId(stored + m_loadContext->GetResourceIdOffset());
    // The range is checked before the cast, since a negative id would turn into a large unsigned
    // one.
    Resource* resource = id >= 1 && id <= kMaxResourceId ? manager->FindResource(static_cast<uint32_t>(id)) : nullptr;
    if (resource)
        m_folderStack[m_folderStackPosition]->AddResource(resource);
    else
        HM_WARNING() << "Invalid resource for folder";
    return true;
}

// A referenced document that cannot be loaded is only warned about, so the main project still
// opens without it.
bool DocXmlInterface::OnXRefDocument(const Attributes& a)
{
    const std::string fileName = Decode(a.Find("filename"));
    if (fileName.empty() || !m_document)
        return true;
    if (!m_document->LoadXRefDocument(fileName))
        HM_WARNING() << "Loading XRef document " << fileName << " failed";
    return true;
}

// ---- Render queue -------------------------------------------------------------------------------

bool DocXmlInterface::OnRenderQueueItem(Element element, const Attributes& a)
{
    RenderQueue* queue = m_document ? m_document->GetRenderQueue() : nullptr;
    if (!queue)
    {
        SkipSubtree();
        return true;
    }
    bool enabled = false;
    std::string target;
    for (int32_t i = 0; i < a.count; ++i)
    {
        if (NameIs(a.Name(i), "enabled"))
            enabled = ProjectText::ParseInt(a.Value(i)) != 0;
        else if (NameIs(a.Name(i), "targetFilename"))
            target = Decode(a.Value(i));
    }
    const std::string layerId = Decode(a.Find("layerId"));
    Layer* layer = nullptr;
    if (!layerId.empty() && m_document->GetNumScenes() > 0)
        layer = m_document->GetScene(0)->FindLayerByGuid(layerId);

    RenderQueueItem* item = nullptr;
    switch (element)
    {
    case E::kLayerRenderQueueItem:
        if (layer)
        {
            auto* layerItem = new LayerRenderQueueItem();
            layerItem->SetLayer(layer);
            item = layerItem;
        }
        break;
    case E::kNodeRenderQueueItem:
    {
        // Node guids are searched within the layer named by layerId, so a node item needs both ids
        // to resolve.
        const std::string nodeId = Decode(a.Find("nodeId"));
        Node* node = layer && !nodeId.empty() ? layer->FindNodeByGuid(nodeId) : nullptr;
        if (node)
        {
            auto* nodeItem = new NodeRenderQueueItem();
            nodeItem->SetNode(node);
            item = nodeItem;
        }
        break;
    }
    case E::kDocumentRenderQueueItem:
        if (m_document->GetNumScenes() > 0)
            item = new DocumentRenderQueueItem();
        break;
    case E::kTranscodeRenderQueueItem:
    {
        const char* resId = a.Find("resId");
        const int32_t id = resId ? ProjectText::ParseInt(resId) : 0;
        ResourceManager* manager = m_document->GetResourceManager();
        Resource* resource = id > 0 && manager ? manager->FindResource(static_cast<uint32_t>(id)) : nullptr;
        if (resource)
        {
            auto* transcode = new TranscodeRenderQueueItem();
            transcode->SetResource(resource);
            item = transcode;
        }
        break;
    }
    default:
        break;
    }
    if (!item)
    {
        // A dropped item's profile must not land in the document's own.
        SkipSubtree();
        return true;
    }
    item->m_enabled = enabled;
    item->m_targetFilename = target;
    queue->AddItem(item);
    // OnExportVideoProfile writes to this item while it is set, which is how a nested profile
    // reaches its own item and not the document's settings.
    m_renderQueueItem = item;
    return true;
}

bool DocXmlInterface::OnExportVideoProfile(const Attributes& a)
{
    if (!m_renderQueueItem && !m_document)
    {
        HM_WARNING() << "Export profile outside a document ignored";
        return true;
    }
    // The profile is edited in place, and attributes missing from the file keep the value they
    // already have. An open render-queue item takes precedence over the document's settings.
    ExportVideoProfile& p = m_renderQueueItem ? m_renderQueueItem->m_profile : m_document->GetSettings().m_exportVideoProfile;
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        const char* v = a.Value(i);
        // Parsed once for every attribute to keep the chain below short. The result is simply not
        // used for the name and for the two values read as floating point.
        const int32_t integer = ProjectText::ParseInt(v);
        if (NameIs(n, "name"))
            p.m_name = Decode(v);
        else if (NameIs(n, "width"))
            p.m_width = integer;
        else if (NameIs(n, "height"))
            p.m_height = integer;
        else if (NameIs(n, "maxFrames"))
            p.m_maxFrames = integer;
        else if (NameIs(n, "fps"))
            p.m_fps = ProjectText::ParseFloat(v);
        else if (NameIs(n, "exportType"))
            p.m_exportType = integer;
        else if (NameIs(n, "codec"))
            p.m_codec = integer;
        else if (NameIs(n, "quality"))
            p.m_quality = integer;
        else if (NameIs(n, "startTime"))
            p.m_startTime = integer;
        else if (NameIs(n, "endTime"))
            p.m_endTime = integer;
        else if (NameIs(n, "alphaEnabled"))
            p.m_alphaEnabled = integer != 0;
        else if (NameIs(n, "audioEnabled"))
            p.m_audioEnabled = integer != 0;
        else if (NameIs(n, "audioOffset"))
            p.m_audioOffset = integer;
        else if (NameIs(n, "motionBlurFrames"))
            p.m_motionBlurFrames = integer;
        else if (NameIs(n, "simulationRateScale"))
            p.m_simulationRateScale = integer;
        else if (NameIs(n, "aaFrames"))
            p.m_aaFrames = integer;
        else if (NameIs(n, "motionBlurAmount"))
            p.m_motionBlurAmount = ProjectText::ParseFloat(v);
        else if (NameIs(n, "allowLooping"))
            p.m_allowLooping = integer != 0;
    }
    return true;
}

// ---- Output feeds ------------------------------------------------------------------------------

bool DocXmlInterface::OnOutputDisplay(const Attributes& a)
{
    if (!m_document || !m_document->GetOutputFeedManager())
    {
        HM_WARNING() << "Output display outside a document ignored";
        return true;
    }
    // The file gives a size while the display stores edges, so the right and bottom edges are
    // derived from the left and top ones the new object starts with. With a left edge of 0, a
    // width of 1920 gives a right edge of 1920.
    auto* display = new Core::OutputDisplay();
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        if (NameIs(n, "id"))
            display->m_id = ProjectText::ParseInt(a.Value(i));
        else if (NameIs(n, "name"))
            display->m_name = Decode(a.Value(i));
        else if (NameIs(n, "width"))
            display->m_right = display->m_left + ProjectText::ParseInt(a.Value(i));
        else if (NameIs(n, "height"))
            display->m_bottom = display->m_top + ProjectText::ParseInt(a.Value(i));
    }
    m_document->GetOutputFeedManager()->AddOutputDisplay(display);
    return true;
}

// The feed is held by m_currentFeedRegion while its rectangles are read and reaches the manager
// only in OnOutputFeedEnd. If a feed was still pending, assigning the new one destroys it.
bool DocXmlInterface::OnOutputFeed(const Attributes& a)
{
    if (!m_document)
    {
        HM_WARNING() << "Output feed outside a document ignored";
        SkipSubtree();
        return true;
    }
    m_currentFeedRegion = std::make_unique<Core::OutputFeed>();
    if (const char* id = a.Find("id"))
        m_currentFeedRegion->m_id = ProjectText::ParseInt(id);
    return true;
}

// Fills one of the two rectangles of the pending feed, chosen by the source flag. Edges not given
// keep their defaults, and a rectangle outside a feed is ignored.
bool DocXmlInterface::OnFeedRect(bool source, const Attributes& a)
{
    if (!m_currentFeedRegion)
        return true;
    Core::OutputFeedRect& rect = source ? m_currentFeedRegion->m_srcRect : m_currentFeedRegion->m_destRect;
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* n = a.Name(i);
        const float v = static_cast<float>(ProjectText::ParseFloat(a.Value(i)));
        if (NameIs(n, "l"))
            rect.m_left = v;
        else if (NameIs(n, "t"))
            rect.m_top = v;
        else if (NameIs(n, "r"))
            rect.m_right = v;
        else if (NameIs(n, "b"))
            rect.m_bottom = v;
    }
    return true;
}

bool DocXmlInterface::OnOutputFeedEnd()
{
    if (!m_currentFeedRegion)
    {
        HM_REPORT(Core::Assert, "m_currentFeedRegion") << "feed end without a feed";
        return true;
    }
    // Ownership passes to the manager through release(), after which the reset below has nothing
    // to do. Without a manager the reset destroys the feed, so it does not leak.
    if (m_document && m_document->GetOutputFeedManager())
        m_document->GetOutputFeedManager()->AddOutputFeed(m_currentFeedRegion.release());
    m_currentFeedRegion.reset();
    return true;
}

// Nothing is stored from a cache entry. The warning appears only when width, height and format are
// all present and not zero, so empty entries pass silently.
bool DocXmlInterface::OnCacheEntry(const Attributes& a)
{
    const char* width = a.Find("width");
    const char* height = a.Find("height");
    const char* format = a.Find("format");
    if (width && height && format && ProjectText::ParseInt(width) != 0 && ProjectText::ParseInt(height) != 0 &&
        ProjectText::ParseInt(format) != 0)
        HM_WARNING() << "No render target cache support in this build.";
    return true;
}

} // namespace Halvenmark::FXBase
