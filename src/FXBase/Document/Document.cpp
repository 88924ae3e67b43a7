/*
 * Keeps a project's scenes, resources, selection and undo snapshots together, along with a
 * process-wide list of live documents and one current document. Construction enters a document in
 * that list and makes it current; Initialise then empties it and supplies factories, a resource
 * manager and a render queue. Loading a cross-referenced project builds a second document while
 * the mounted archive and the current document are swapped, and a guard puts both back. Events
 * travel from a document through its scenes to its cross-references, while Save writes settings,
 * cross-references, feeds, resources and scenes in a fixed order.
 */
#include "FXBase/Document/Document.h"

#include <climits>
#include <cstdlib>

#include <algorithm>

#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Base/LogMessage.h"
#include "Core/Zip/ZipUtils.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/OutputFeedManager.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/TreeNode/NotifyPropertyChanged.h"

namespace Halvenmark::FXBase {

namespace {

// The document GetCurrent answers.
Document*& CurrentDocument()
{
    static Document* current = nullptr;
    return current;
}

std::vector<Document*>& DocumentList()
{
    // Plain pointers in order of construction; the list owns nothing. Each document enters itself
    // when constructed and leaves when destroyed.
    static std::vector<Document*> documents;
    return documents;
}

Document::ResourceReimporter& Reimporter()
{
    static Document::ResourceReimporter reimporter;
    return reimporter;
}

// Cross-referenced projects load each other at most this deep.
constexpr size_t kMaxXRefDepth = 8;

// The files of the cross-referenced loads under way, outermost first.
std::vector<std::string>& XRefLoadStack()
{
    static std::vector<std::string> stack;
    return stack;
}

// Resolves links and ".." so that two spellings of one file compare equal, which the check for
// circular references relies on. When realpath fails, as for a file that does not exist, the path
// comes back unchanged.
std::string CanonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Cuts at the last separator of either kind: "/shows/intro.zip" gives "/shows". A bare file name
// gives an empty string, and so does a file directly under "/".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Puts back the mounted archive and the current document however the
// cross-referenced load ends.
class MountGuard
{
public:
    // The state is captured at construction, so a guard has to be made before the archive pointer
    // is changed.
    MountGuard() : m_archive(Core::g_mountedArchive), m_current(Document::GetCurrent()) {}
    ~MountGuard()
    {
        Core::g_mountedArchive = m_archive;
        Document::SetCurrent(m_current);
    }
    MountGuard(const MountGuard&) = delete;
    MountGuard& operator=(const MountGuard&) = delete;

private:
    Core::ZipUtils::ZipFile* m_archive;
    Document* m_current;
};

} // namespace

// ---- Lifetime ------------------------------------------------------------------------------

Document::Document()
    // The resource manager exists from the start so that a document is
    // usable before Initialise; Initialise makes a fresh one.
    : m_resourceManager(std::make_unique<ResourceManager>(this)),
      m_outputFeedManager(std::make_unique<OutputFeedManager>())
{
    // Every new document takes over as current, including one made for a cross-reference, so code
    // that must keep the previous one current has to restore it.
    CurrentDocument() = this;
    DocumentList().push_back(this);
}

Document::~Document()
{
    std::vector<Document*>& documents = DocumentList();
    const auto found = std::find(documents.begin(), documents.end(), this);
    if (found != documents.end())
        documents.erase(found);
    m_exposedProperties.clear();
    m_outputFeedManager.reset();
    // Snapshots hold plain pointers to live effects and properties, so they are dropped before the
    // contents they point to.
    ReleaseEffectSnapshots();
    ReleasePropertySnapshots(false);
    ClearContents();
    // The plain pointers go before the owning list, so none is left pointing at a destroyed
    // document.
    m_xrefDocuments.clear();
    m_ownedXRefs.clear();
    // Whichever document was current, none is now.
    CurrentDocument() = nullptr;
}

bool Document::Initialise()
{
    // Initialise may be called again: the old contents go first. If the factories then fail to
    // start, the document is left with default settings, an empty resource manager and no render
    // queue.
    ClearContents();
    m_settings.ResetToDefaults();
    if (FactoryManager* instance = FactoryManager::GetInstance())
        m_factoryManager.Reset(instance);
    else
    {
        Core::Ref<FactoryManager> manager(new FactoryManager(), Core::AdoptRef);
        if (!manager->Initialise())
            return false;
        m_factoryManager = std::move(manager);
    }
    m_resourceManager = std::make_unique<ResourceManager>(this);
    m_renderQueue.Reset(new RenderQueue(), Core::AdoptRef);
    return true;
}

void Document::ClearContents()
{
    m_renderQueue = nullptr;
    // Scenes are released while the old resource manager still exists, and the factory manager
    // goes last.
    ClearScenes();
    // An empty manager rather than none: the property layer asks the
    // current document's manager at any time.
    m_resourceManager = std::make_unique<ResourceManager>(this);
    m_factoryManager = nullptr;
}

Document* Document::GetCurrent()
{
    return CurrentDocument();
}

Document* Document::SetCurrent(Document* document)
{
    CurrentDocument() = document;
    return document;
}

uint32_t Document::GetNumDocuments()
{
    return static_cast<uint32_t>(DocumentList().size());
}

Document* Document::GetDocument(uint32_t index)
{
    return index < DocumentList().size() ? DocumentList()[index] : nullptr;
}

const std::vector<Document*>& Document::GetDocuments()
{
    return DocumentList();
}

void Document::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (!iterator)
        return;
    // The order is the document itself, its resources, then its scenes. Cross-referenced documents
    // are not visited, so a caller that wants them must iterate each one, as ReloadResource does
    // through the document list.
    iterator->Visit(this);
    m_resourceManager->Iterate(iterator);
    for (const Core::Ref<Scene>& scene : m_scenes)
        scene->Iterate(iterator);
}

// ---- Scenes ----------------------------------------------------------------------------------

Scene* Document::GetScene(uint32_t index) const
{
    // An index past the end is reported and answered with null, whereas GetDocument answers null
    // silently.
    if (index >= m_scenes.size())
    {
        HM_REPORT(Core::Assert, "index < GetNumScenes()") << "index out of bounds";
        return nullptr;
    }
    return m_scenes[index].Get();
}

bool Document::AddScene(Scene* scene)
{
    if (!scene)
    {
        HM_REPORT(Core::Assert, "scene != 0") << "invalid scene";
        return false;
    }
    // The list takes a reference of its own and the caller keeps its one; CopyFrom relies on this
    // when its local reference ends. Adding the same scene twice would list it twice, as nothing
    // checks for it.
    m_scenes.emplace_back(scene);
    scene->SetDocument(this);
    return true;
}

bool Document::RemoveScene(Scene* scene)
{
    // On success the caller receives the reference the list held and must release it, which
    // DeleteScene does by adopting it. False means the scene was null or not listed, and no
    // reference changes hands.
    auto it = std::find(m_scenes.begin(), m_scenes.end(), scene);
    if (!scene || it == m_scenes.end())
        return false;
    // The list's reference goes back to the caller.
    static_cast<void>(it->Detach());
    m_scenes.erase(it);
    // The scene may outlive the document now.
    scene->SetDocument(nullptr);
    return true;
}

bool Document::DeleteScene(Scene* scene)
{
    if (!RemoveScene(scene))
        return false;
    // The removal handed the list's reference over; it ends here.
    Core::Ref<Scene> removed(scene, Core::AdoptRef);
    return true;
}

void Document::ClearScenes()
{
    // A scene that goes with this reference is still listed while it is
    // destroyed, so its layers hear that they stop; one held elsewhere
    // forgets the document, which may go before it.
    for (const Core::Ref<Scene>& scene : m_scenes)
        if (scene->GetRefCount() > 1)
            scene->SetDocument(nullptr);
    m_scenes.clear();
}

Scene* Document::GetSceneById(int32_t id) const
{
    for (const Core::Ref<Scene>& scene : m_scenes)
        if (scene->GetId() == id)
            return scene.Get();
    return nullptr;
}

Layer* Document::FindLayerByGuid(const std::string& guid) const
{
    // Scenes and layers are searched in list order and the first match wins, so with duplicate
    // guids the later layer is not found.
    for (const Core::Ref<Scene>& scene : m_scenes)
        for (int32_t i = 0; i < scene->GetNumLayers(); ++i)
            if (scene->GetLayer(i)->GetGuid() == guid)
                return scene->GetLayer(i);
    return nullptr;
}

Layer* Document::FindLayerByGuidInAll(const std::string& guid) const
{
    if (Layer* layer = FindLayerByGuid(guid))
        return layer;
    // The search goes one level deep: a layer in a cross-reference of a cross-reference is not
    // found from here.
    for (Document* xref : m_xrefDocuments)
        if (Layer* layer = xref->FindLayerByGuid(guid))
            return layer;
    return nullptr;
}

void Document::SendEvent(Event* event)
{
    if (!event)
        return;
    // The observer sees the event before any scene does. Unlike the layer search, delivery goes
    // all the way down, since each cross-referenced document runs this same method for its own
    // scenes and cross-references.
    if (m_eventObserver)
        m_eventObserver(event);
    for (const Core::Ref<Scene>& scene : m_scenes)
        scene->SendEvent(event);
    for (Document* xref : m_xrefDocuments)
        xref->SendEvent(event);
}

// ---- Creation --------------------------------------------------------------------------------

Node* Document::CreateEffect(const std::string& classId)
{
    // After ClearContents the document has no factory manager of its own, so the shared instance
    // serves as the fallback.
    FactoryManager* factories = m_factoryManager ? m_factoryManager.Get() : FactoryManager::GetInstance();
    // Adopting the new node at once means that each early return below also releases it.
    Core::Ref<Node> node(factories ? factories->CreateEffect(classId) : nullptr, Core::AdoptRef);
    if (!node)
    {
        HM_REPORT(Core::Assert, "effect != 0") << "unable to create effect: " << classId;
        return nullptr;
    }
    // Guid, time segment and envelopes are all in place before the node's own Initialise runs, so
    // it can rely on them.
    node->GenerateNewGuid();
    auto* segment = new TimeSegment();
    segment->SetStart(0);
    segment->SetEnd(500);
    node->GetTime().AddSegment(segment);
    node->UpdateEnvelopes(0.0f, 0.0f);
    if (!node->Initialise())
    {
        HM_ERROR() << "unable to create/initialise effect";
        return nullptr;
    }
    // The reference passes to the caller, who must adopt or release it.
    return node.Detach();
}

ResourceImporter* Document::CreateResourceImporter(const std::string& classId)
{
    FactoryManager* factories = m_factoryManager ? m_factoryManager.Get() : FactoryManager::GetInstance();
    ResourceImporter* importer = factories ? factories->CreateResourceImporter(classId) : nullptr;
    if (!importer)
        HM_REPORT(Core::Assert, "res != 0") << "unable to create resource importer: " << classId;
    return importer;
}

// ---- Cross-referenced documents ----------------------------------------------------------------

void Document::AddXRefDocument(Document* document)
{
    // The document is borrowed: it is listed but not owned, so it has to outlive its entry here.
    // Only those made by LoadXRefDocument are also kept in m_ownedXRefs.
    if (document && document != this)
        m_xrefDocuments.push_back(document);
}

bool Document::LoadXRefDocument(const std::string& fileName)
{
    // A cross-referenced archive comes from the same export as the archive
    // being read, enciphered with the same password.
    const std::string password = Core::g_mountedArchive ? Core::g_mountedArchive->GetPassword() : std::string();
    // Declared before the archive and the new document, the guard is destroyed after both. That
    // matters on failure, because the destructor of the failed document sets the current document
    // to null and the guard then restores the earlier one.
    MountGuard guard;
    // The file comes from the disk, not from the archive being played.
    Core::g_mountedArchive = nullptr;

    std::string path = fileName;
    // A leading separator or a colon in second place, as in "C:", marks an absolute path. Anything
    // else is taken relative to this document's folder: "intro.zip" with the folder "/shows"
    // becomes "/shows/intro.zip".
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' || path.find(':') == 1);
    if (!absolute && !m_path.empty())
        path = m_path + "/" + path;
    const std::string canonical = CanonicalPath(path);
    std::vector<std::string>& loading = XRefLoadStack();
    // The stack holds only cross-referenced files, so the outermost project's own file has to be
    // compared separately. Together the two tests catch a project naming itself and longer circles
    // such as A to B to A.
    const bool ownFile = !m_fileName.empty() && CanonicalPath(m_fileName) == canonical;
    if (ownFile || std::find(loading.begin(), loading.end(), canonical) != loading.end())
    {
        HM_ERROR() << "cross-referenced project refers back to itself: " << fileName;
        return false;
    }
    // With eight loads under way the stack holds eight entries and a ninth is refused.
    if (loading.size() >= kMaxXRefDepth)
    {
        HM_WARNING() << "cross-referenced projects nested too deep: " << fileName;
        return false;
    }

    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    if (!Core::ZipUtils::OpenZipFile(path, &archive) || !archive)
    {
        HM_ERROR() << "Unable to open project file.";
        return false;
    }
    archive->SetPassword(password);
    // Mounted for the loaders of the cross-referenced document; its script is
    // read from the archive in hand.
    Core::g_mountedArchive = archive.get();
    std::string text;
    {
        Core::FileStream stream(archive.get());
        if (!stream.Open("Halvenmark.script") || stream.GetSize() == 0)
        {
            HM_ERROR() << "Unable to open Halvenmark.Script.";
            return false;
        }
        // The string is sized to the whole script first, and a short read counts as failure, so a
        // truncated script is never parsed.
        text.assign(stream.GetSize(), '\0');
        if (stream.Read(text.data(), text.size()) != text.size())
        {
            HM_ERROR() << "Unable to open Halvenmark.Script.";
            return false;
        }
    }

    // The constructor makes the new document current, so it stays current while its script is
    // loaded, until the guard restores the previous one.
    auto document = std::make_unique<Document>();
    document->Initialise();
    document->m_path = FolderOf(canonical);
    document->m_fileName = fileName;
    // The offset is the highest resource id in use here or in a cross-reference already listed: 40
    // here and 55 in an earlier one give 55.
    int32_t maxId = m_resourceManager->GetMaxId();
    for (Document* xref : m_xrefDocuments)
        maxId = std::max(maxId, xref->GetResourceManager()->GetMaxId());
    LoadContext context;
    context.SetResourceIdOffset(maxId);

    // The entry must be on the stack while the script is parsed, since nested cross-references are
    // loaded from within that call, and it has to come off before the result is tested so that a
    // failure leaves none behind.
    loading.push_back(canonical);
    const bool loaded =
        DocumentLoader::LoadDocumentXml(document.get(), text.c_str(), DocumentLoader::kLoadCrossReferenced, &context);
    loading.pop_back();
    if (!loaded)
    {
        HM_ERROR() << "Invalid script in project file.";
        // The failed document goes, and with it its place in the list.
        return false;
    }
    archive->ClearCache();
    m_xrefDocuments.push_back(document.get());
    m_ownedXRefs.push_back(std::move(document));
    return true;
}

// ---- Editor support ---------------------------------------------------------------------------------

void Document::SnapshotEffect(Node* effect)
{
    if (!effect)
        return;
    // An effect already held is left alone, so the snapshot stays at the state before the first
    // change until ReleaseEffectSnapshots starts a new round.
    for (const EffectSnapshot& snapshot : m_effectSnapshots)
        if (snapshot.effect == effect)
            return;
    Node* clone = effect->Clone(false, true, nullptr, true);
    m_effectSnapshots.push_back({effect, Core::Ref<Node>(clone, Core::AdoptRef)});
}

void Document::ReleaseEffectSnapshots()
{
    m_effectSnapshots.clear();
}

void Document::SnapshotProperty(const void* key, Property* property)
{
    if (!key || !property)
        return;
    // Key and property together identify a snapshot, so the same property under another key gets
    // one of its own.
    for (const PropertySnapshot& snapshot : m_propertySnapshots)
        if (snapshot.key == key && snapshot.property == property)
            return;
    Property* clone = property->Clone();
    if (!clone)
        return;
    // The clone is given its original's group; ReleasePropertySnapshots cuts that link again
    // before it lets the clones go.
    clone->SetParentGroup(property->GetParentGroup());
    m_propertySnapshots.push_back({key, property, Core::Ref<Property>(clone, Core::AdoptRef)});
}

void Document::ReleasePropertySnapshots(bool copyBack)
{
    if (copyBack)
        for (PropertySnapshot& snapshot : m_propertySnapshots)
            snapshot.property->CopyTo(snapshot.snapshot.Get());
    for (PropertySnapshot& snapshot : m_propertySnapshots)
        snapshot.snapshot->SetParentGroup(nullptr);
    m_propertySnapshots.clear();
}

void Document::SelectOnly(Node* effect, void* subObject)
{
    // The old selection is replaced even when effect is null, which leaves one entry without an
    // effect rather than an empty selection.
    m_selection.clear();
    m_selection.push_back({effect, subObject});
}

void Document::AddToSelection(Node* effect, void* subObject)
{
    // An entry counts as a duplicate only when effect and sub-object both match, so one effect may
    // be listed several times with different sub-objects.
    if (!IsSelected(effect, subObject))
        m_selection.push_back({effect, subObject});
}

bool Document::IsSelected(Node* effect, void* subObject) const
{
    return std::any_of(m_selection.begin(), m_selection.end(), [&](const SelectionEntry& entry) {
        return entry.effect == effect && entry.subObject == subObject;
    });
}

std::string Document::GetLastFolder(const std::string& key) const
{
    auto it = m_lastFolders.find(key);
    return it == m_lastFolders.end() ? std::string() : it->second;
}

// ---- Run-time requests ------------------------------------------------------------------------------

void Document::JumpGlobalTime(double seconds)
{
    // The jump is only recorded here, in hundredths of a second: 2.5 seconds are stored as 250.
    // The clamp comes before the cast because converting a double outside the int32_t range is
    // undefined behaviour. A second request replaces the first.
    m_jumpRequested = true;
    m_jumpTime = static_cast<int32_t>(std::clamp(seconds * 100.0, double(INT32_MIN), double(INT32_MAX)));
}

void Document::SetPlaybackPaused(bool paused)
{
    // Repeating the present state sends nothing, so listeners hear only real changes. Without
    // scenes the flag is still stored, but no event follows.
    if (paused == m_playbackPaused)
        return;
    m_playbackPaused = paused;
    if (m_scenes.empty())
        return;
    StateEvent state;
    state.SetTime(0.0);
    state.SetState(paused ? StateEvent::kPaused : StateEvent::kPlayingStarted);
    // Only the first scene is told. The event lives on the stack, so a receiver must not keep its
    // address.
    m_scenes[0]->SendEvent(&state);
}

// ---- Resources ----------------------------------------------------------------------------------------

bool Document::AddResourceFile(const std::string& sourcePath, Resource* resource)
{
    // When no separator is found, npos + 1 wraps to 0 and the whole string is kept as the file
    // name.
    std::string file = sourcePath.substr(sourcePath.find_last_of("/\\") + 1);
    if (resource && !resource->GetName().empty())
    {
        // A named resource gives the base name, while the extension stays that of the source:
        // "/in/photo.png" for a resource named "art/Sky.jpg" yields "Sky.png".
        const size_t dot = file.find_last_of('.');
        const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
        std::string name = resource->GetName();
        name = name.substr(name.find_last_of("/\\") + 1);
        const size_t nameDot = name.find_last_of('.');
        file = (nameDot == std::string::npos ? name : name.substr(0, nameDot)) + extension;
    }
    // The dummy "x" lets FolderOf strip one trailing separator, so "/shows" and "/shows/" both
    // give "/shows". An empty path gives no folder, and the destination is then the bare file
    // name.
    std::string folder = FolderOf(m_path.empty() || m_path.back() == '/' || m_path.back() == '\\' ? m_path + "x"
                                                                                                  : m_path + "/x");
    const std::string destination = folder.empty() ? file : folder + "/" + file;
    HM_REPORT(Core::Info, "") << "AddResourceFile source: " << sourcePath << ", dest: " << destination;
    return true;
}

void Document::CopyFrom(Document* source)
{
    if (!source || source == this)
        return;
    // Resources are handed over as the same objects, not clones, whereas scenes are cloned below.
    // What this document already holds stays, and the copies are added to it.
    for (int32_t i = 0; i < source->m_resourceManager->GetNumResources(); ++i)
        m_resourceManager->AddResource(source->m_resourceManager->GetResource(i));
    for (const Core::Ref<Scene>& scene : source->m_scenes)
    {
        Core::Ref<Scene> clone(scene->Clone(false), Core::AdoptRef);
        AddScene(clone.Get());
        // The maps are rebuilt once the clone belongs to this document.
        for (int32_t l = 0; l < clone->GetNumLayers(); ++l)
            clone->GetLayer(l)->RebuildNodeMaps();
    }
}

void Document::SetResourceReimporter(ResourceReimporter reimporter)
{
    Reimporter() = std::move(reimporter);
}

bool Document::ReloadResource(Resource* resource)
{
    if (!resource)
        return false;
    for (const Core::Ref<Scene>& scene : m_scenes)
        scene->ClearSoundNodes();
    // The mounted archive is set aside while the resource is made afresh, and the guard restores
    // it on every return.
    MountGuard guard;
    Core::g_mountedArchive = nullptr;
    Core::Ref<Resource> fresh;
    if (Reimporter())
        fresh.Reset(Reimporter()(resource), Core::AdoptRef);
    else if (!resource->Clone(fresh))
        fresh = nullptr;
    if (!fresh)
        return false;
    // This reference keeps the old resource alive through the exchange, even if the manager held
    // the last one. The new resource takes over its id first, since the notification below goes by
    // id.
    Core::Ref<Resource> keep(resource);
    fresh->SetId(resource->GetId());
    if (!m_resourceManager->ReplaceResource(resource, fresh.Get()))
        return false;
    const uint32_t id = static_cast<uint32_t>(fresh->GetId());
    // All live documents are visited, not just this one, because properties elsewhere may use the
    // resource too. Each document's properties are notified before its layers rebuild their node
    // maps.
    for (Document* document : DocumentList())
    {
        NotifyPropertyChanged notify(id);
        document->Iterate(&notify);
        for (const Core::Ref<Scene>& scene : document->m_scenes)
            for (int32_t l = 0; l < scene->GetNumLayers(); ++l)
                scene->GetLayer(l)->RebuildNodeMaps();
    }
    return true;
}

// ---- Project file -------------------------------------------------------------------------------------

bool Document::SaveBlocks(SaveContext* saveContext)
{
    Core::Stream* s = saveContext->GetStream();
    using ProjectText::Write;
    // From here on ok carries the result: after the first failed write, the remaining ones are
    // skipped and the method returns false.
    bool ok = Write(s, "\t<XRefDocuments>\n");
    for (Document* xref : m_xrefDocuments)
        if (ok && !xref->m_fileName.empty())
            ok = Write(s, "\t\t<XRefDocument filename=\"%s\"/>\n", {xref->m_fileName});
    ok = ok && Write(s, "\t</XRefDocuments>\n");
    ok = ok && Write(s, "\t<RenderTargetCache>\n") && Write(s, "\t</RenderTargetCache>\n");
    ok = ok && Write(s, "\t<OutputFeedManager>\n");
    // Displays are written before the feeds, each list in the manager's order.
    for (int32_t i = 0; ok && i < m_outputFeedManager->GetOutputDisplayCount(); ++i)
    {
        const Core::OutputDisplay* display = m_outputFeedManager->GetOutputDisplay(i);
        ok = Write(s, "\t<OutputDisplay id=\"%d\" name=\"%s\" width=\"%d\" height=\"%d\"/>\n",
                   {display->m_id, display->m_name, display->GetWidth(), display->GetHeight()});
    }
    for (int32_t i = 0; ok && i < m_outputFeedManager->GetOutputFeedCount(); ++i)
    {
        const Core::OutputFeed* feed = m_outputFeedManager->GetOutputFeed(i);
        const Core::OutputFeedRect& src = feed->m_srcRect;
        const Core::OutputFeedRect& dst = feed->m_destRect;
        ok = Write(s, "\t<OutputFeed id=\"%d\">\n", {feed->m_id}) &&
             Write(s, "\t<SrcRect l=\"%f\" t=\"%f\" r=\"%f\" b=\"%f\"/>\n",
                   {src.m_left, src.m_top, src.m_right, src.m_bottom}) &&
             Write(s, "\t<DestRect l=\"%f\" t=\"%f\" r=\"%f\" b=\"%f\"/>\n",
                   {dst.m_left, dst.m_top, dst.m_right, dst.m_bottom}) &&
             Write(s, "\t</OutputFeed>\n");
    }
    return ok && Write(s, "\t</OutputFeedManager>\n");
}

bool Document::Save(SaveContext* saveContext)
{
    // Sections go straight to the stream, so a failure part way returns false and leaves what was
    // already written in place.
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    if (!ProjectText::Write(stream, "<Halvenmark version=\"%d\" isCompiledProject=\"%d\" build=\"%s\" >\n",
                            {1, saveContext->GetIsCompiledProject(), saveContext->GetBuild()}))
        return false;
    if (!m_settings.Save(saveContext, this))
    {
        HM_ERROR() << "unable to save settings";
        return false;
    }
    if (!SaveBlocks(saveContext))
        return false;
    if (!m_resourceManager->Save(saveContext))
    {
        HM_ERROR() << "unable to save resourceManager";
        return false;
    }
    for (const Core::Ref<Scene>& scene : m_scenes)
    {
        if (!scene->Save(saveContext))
        {
            HM_ERROR() << "unable to save scene";
            return false;
        }
    }
    if (m_renderQueue)
        m_renderQueue->Save(saveContext);
    if (!ProjectText::Write(stream, "</Halvenmark>\n"))
        return false;
    // The text ends with a zero byte that counts as part of the output: saving succeeds only if it
    // is written too.
    const char zero = 0;
    return stream->Write(&zero, 1) == 1;
}

} // namespace Halvenmark::FXBase
