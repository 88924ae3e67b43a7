#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/RenderQueue.h"
#include "FXBase/Document/Settings.h"
#include "FXBase/Resource/ResourceCallback.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class Event;
class FactoryManager;
class Layer;
class Node;
class OutputFeedManager;
class Property;
class Resource;
class ResourceImporter;
class ResourceManager;
class SaveContext;
class Scene;

// One loaded project: its settings, scenes, resources, render queue, output
// feeds, exposed properties and the documents it cross-references. Every
// document registers itself in the process-wide document list, and the
// newest one becomes the current document, which the document layer reads
// to reach its factories, resources and settings.
class Document : public TreeNode
{
public:
    // ---- Exposed properties --------------------------------------------------
    class BaseExposedProperty
    {
    public:
        virtual ~BaseExposedProperty() = default;
        virtual bool IsLayerProperty() const = 0;

        std::string m_uniqueId;
        std::string m_name;
        std::string m_groupName;
    };

    class ExposedProperty : public BaseExposedProperty
    {
    public:
        struct Binding
        {
            Core::Ref<Property> property;
            Layer* owner;
        };

        ExposedProperty() = default;
        ~ExposedProperty() override;
        ExposedProperty(const ExposedProperty&) = delete;
        ExposedProperty& operator=(const ExposedProperty&) = delete;

        bool IsLayerProperty() const override { return false; }
        // Takes a reference to the property.
        void Bind(Property* property, Layer* owner);

        uint32_t m_lastSerial = 0;
        std::vector<Binding> m_bindings;
        std::vector<Layer*> m_ownerLayers;
        std::string m_lastValueText;
        int32_t m_propertyType = 0;
        bool m_asDegrees = false;
        // The first property's sort key above the entry's collection index.
        int64_t m_sortKey = 0;
    };

    class ExposedLayerProperty : public ExposedProperty
    {
    public:
        static constexpr const char* kUniqueId = "layerlayerlayer";
        bool IsLayerProperty() const override { return true; }

        int32_t m_selectedLayer = 0;
    };

    // The class id of the node that shows another layer inside its own.
    static constexpr const char* kLayerPrecompClassId = "E4738999-087C-43A2-A2AD-F34AF2C1277A";

    Document();
    ~Document() override;

    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Clears the contents, resets the settings and makes fresh managers.
    bool Initialise();
    void ClearContents();

    static Document* GetCurrent();
    // Answers its argument.
    static Document* SetCurrent(Document* document);
    static uint32_t GetNumDocuments();
    // Null past the end.
    static Document* GetDocument(uint32_t index);
    static const std::vector<Document*>& GetDocuments();

    int32_t GetTreeNodeType() const override { return 0; }
    void Iterate(TreeNodeIterator* iterator) override;

    // ---- Scenes ------------------------------------------------------------------
    uint32_t GetNumScenes() const { return static_cast<uint32_t>(m_scenes.size()); }
    // Null, with a report, past the end.
    Scene* GetScene(uint32_t index) const;
    // Takes a reference of its own.
    bool AddScene(Scene* scene);
    // The document's reference goes to the caller.
    bool RemoveScene(Scene* scene);
    bool DeleteScene(Scene* scene);
    void ClearScenes();
    Scene* GetSceneById(int32_t id) const;
    Layer* FindLayerByGuid(const std::string& guid) const;
    // This document first, then the cross-referenced ones.
    Layer* FindLayerByGuidInAll(const std::string& guid) const;

    // Every scene, then every cross-referenced document; the observer, when
    // set, hears of every event first.
    void SendEvent(Event* event);
    using EventObserver = std::function<void(Event*)>;
    void SetEventObserver(EventObserver observer) { m_eventObserver = std::move(observer); }

    // ---- Creation by class id ------------------------------------------------------
    // A new, initialised node with a fresh guid and one segment 0 to 500
    // (one reference for the caller); null, with a report, otherwise.
    Node* CreateEffect(const std::string& classId);
    ResourceImporter* CreateResourceImporter(const std::string& classId);

    // ---- Cross-referenced documents ----------------------------------------------
    const std::vector<Document*>& GetXRefDocuments() const { return m_xrefDocuments; }
    // Lists a document the caller keeps owning.
    void AddXRefDocument(Document* document);
    // Loads another project archive as a cross-referenced document that this
    // document owns. A relative name is taken from this document's folder; a
    // file already being loaded further up (a loop) is refused.
    bool LoadXRefDocument(const std::string& fileName);
    const std::string& GetFileName() const { return m_fileName; }
    void SetFileName(const std::string& fileName) { m_fileName = fileName; }
    // While the document has no file (it is being made or read before the
    // player names it), sound nodes ignore events.
    bool IsSuppressingSoundEvents() const { return m_fileName.empty(); }

    // ---- Editor support ----------------------------------------------------------
    void SnapshotEffect(Node* effect);
    void ReleaseEffectSnapshots();
    size_t GetNumEffectSnapshots() const { return m_effectSnapshots.size(); }
    void SnapshotProperty(const void* key, Property* property);
    void ReleasePropertySnapshots(bool copyBack);
    size_t GetNumPropertySnapshots() const { return m_propertySnapshots.size(); }
    // The undo records of the editing tools, kept once per edit: the node's
    // whole state, or one property's value before the edit.
    void RecordNodeChange(Node* node) { SnapshotEffect(node); }
    void RecordPropertyChange(Node* node, Property* property) { SnapshotProperty(node, property); }

    void SelectOnly(Node* effect, void* subObject = nullptr);
    void AddToSelection(Node* effect, void* subObject = nullptr);
    bool IsSelected(Node* effect, void* subObject = nullptr) const;
    void ClearSelection() { m_selection.clear(); }
    size_t GetSelectionSize() const { return m_selection.size(); }
    // The effect of a selection entry; null past the end.
    Node* GetSelectedEffect(size_t index) const
    {
        return index < m_selection.size() ? m_selection[index].effect : nullptr;
    }

    std::string GetLastFolder(const std::string& key) const;
    void SetLastFolder(const std::string& key, const std::string& folder) { m_lastFolders[key] = folder; }

    // ---- Run-time requests -------------------------------------------------------
    void RequestExit() { m_exitRequested = true; }
    bool IsExitRequested() const { return m_exitRequested; }
    void JumpGlobalTime(double seconds);
    bool IsJumpRequested() const { return m_jumpRequested; }
    int32_t GetJumpTime() const { return m_jumpTime; }
    void ClearJumpRequest()
    {
        m_jumpRequested = false;
        m_jumpTime = 0;
    }
    void SetPlaybackPaused(bool paused);
    bool IsPlaybackPaused() const { return m_playbackPaused; }
    bool IsEditorMode() const { return m_editorMode; }
    void SetEditorMode(bool editorMode) { m_editorMode = editorMode; }

    // ---- Members the other parts read ---------------------------------------------
    Settings& GetSettings() { return m_settings; }
    const Settings& GetSettings() const { return m_settings; }
    int32_t GetArtnetGlobalOffset() const { return m_settings.m_artnet.m_globalOffset; }
    void SetArtnetGlobalOffset(int32_t offset) { m_settings.m_artnet.m_globalOffset = offset; }
    ResourceManager* GetResourceManager() const { return m_resourceManager.get(); }
    FactoryManager* GetFactoryManager() const { return m_factoryManager.Get(); }
    RenderQueue* GetRenderQueue() const { return m_renderQueue.Get(); }
    OutputFeedManager* GetOutputFeedManager() const { return m_outputFeedManager.get(); }
    void SetResourceCallback(ResourceCallback* callback) { m_resourceCallback = callback; }
    ResourceCallback* GetResourceCallback() const { return m_resourceCallback; }
    // The settings' LoadingScreenResource and LoadingScreenResource2 (0 for
    // none); the resource block lists these resources first.
    int32_t GetLoadingScreenResource() const { return m_settings.m_loadingScreenResource; }
    void SetLoadingScreenResource(int32_t id) { m_settings.m_loadingScreenResource = id; }
    int32_t GetLoadingScreenResource2() const { return m_settings.m_loadingScreenResource2; }
    void SetLoadingScreenResource2(int32_t id) { m_settings.m_loadingScreenResource2 = id; }
    // The folder of the project file (may be empty); node-generated data is
    // written there.
    const std::string& GetProjectFolder() const { return m_path; }
    void SetProjectFolder(const std::string& folder) { m_path = folder; }
    const std::string& GetPath() const { return m_path; }
    void SetPath(const std::string& path) { m_path = path; }
    bool AddResourceFile(const std::string& sourcePath, Resource* resource);

    // A second player's copy: the source's resources shared and its scenes
    // cloned.
    void CopyFrom(Document* source);
    // Where ReloadResource gets a fresh import of a resource (one reference
    // for the caller, or null); unset, the resource's own Clone makes it.
    using ResourceReimporter = std::function<Resource*(Resource*)>;
    static void SetResourceReimporter(ResourceReimporter reimporter);
    bool ReloadResource(Resource* resource);

    // ---- Project file ------------------------------------------------------------------
    bool Save(SaveContext* saveContext);

    // ---- Exposed properties ------------------------------------------------------------
    void RebuildExposedProperties();
    // The layer a layer precomposition node shows, for gathering its exposed
    // properties; the node type answers once it exists.
    using PrecompSourceLookup = std::function<Layer*(Node*)>;
    static void SetPrecompSourceLookup(PrecompSourceLookup lookup);
    uint32_t GetNumExposedProperties() const { return static_cast<uint32_t>(m_exposedProperties.size()); }
    BaseExposedProperty* GetExposedProperty(uint32_t index) const
    {
        return index < m_exposedProperties.size() ? m_exposedProperties[index].get() : nullptr;
    }
    BaseExposedProperty* FindExposedProperty(const std::string& uniqueId) const;
    BaseExposedProperty* FindExposedPropertyNoCase(const char* uniqueId) const;
    int32_t GetExposedPropertyIndex(const char* uniqueId) const;
    int32_t GetExposedPropertyType(uint32_t index);
    // Buffers take their size; a word that does not fit answers false.
    bool GetExposedPropertyTypeName(uint32_t index, char* out, size_t size);
    bool GetExposedPropertyRange(uint32_t index, float* min, float* max);
    bool GetExposedPropertyOptions(uint32_t index, char* out, size_t size);
    // The serial a change made now carries when its sender numbers nothing
    // itself (the web page, a host): the entry's last accepted one, so the
    // change is applied in its turn, after whatever came before it, and a
    // late message of a numbering sender still finds its own order. 0 past
    // the end.
    uint32_t GetExposedPropertySerial(uint32_t index) const;
    bool SetExposedPropertyText(uint32_t index, const char* text, uint32_t serial, Layer* owner);
    // Raw text into the string and resource properties of an entry, under
    // the serial rule and the owner filter of the other setters; true when
    // every processed binding took it. The layer entry answers false.
    bool SetExposedPropertyString(uint32_t index, const char* text, uint32_t serial, Layer* owner);
    bool SetExposedPropertyValue(uint32_t index, float value, uint32_t serial, Layer* owner);
    bool SetExposedPropertyValues(uint32_t index, const float* values, uint32_t count, uint32_t serial,
                                  Layer* owner);
    bool SetExposedPropertyResourceText(uint32_t index, const char* text);
    bool GetExposedPropertyText(uint32_t index, char* buffer, size_t size);
    bool GetExposedPropertyValue(uint32_t index, float* value);
    // Channel 0 of the last bound number property whose node reports it
    // enabled; 0 and false for the layer entry or when there is none.
    bool GetExposedPropertyEnabledValue(uint32_t index, float* value);
    // The channels of the entry's first bound property; 1 for the layer
    // entry, an entry without bindings or an index past the end.
    uint32_t GetExposedPropertyChannelCount(uint32_t index) const;
    // Whether a property of the entry belongs to a node of that exact name.
    bool ExposedPropertyHasNode(uint32_t index, const char* nodeName) const;
    bool IsExposedPropertyInLayer(uint32_t index, const char* layerGuid);
    bool GetExposedPropertyDmxOffset(uint32_t index, int32_t* out);
    bool IsExposedPropertyDmx16(uint32_t index);
    bool IsExposedPropertyReadable(uint32_t index);

    // What the player writes each frame and the comms server reports.
    float m_statusTime = 0.0f;
    float m_statusSpare = 0.0f;
    float m_statusFrameTime = 0.0f;
    // Set by scripts or editors; read where the Parts that use them say.
    bool m_particleFlag = false;
    bool m_nodePicked = false;
    int32_t m_editTime = 0;
    // Where the document's generated files go (block-compressed copies of
    // images, shader variant lists): prefixed to the directory of the file
    // they are made from. Empty when not set: they go beside that file.
    std::string m_exportFolder;

private:
    struct EffectSnapshot
    {
        Node* effect;
        Core::Ref<Node> clone;
    };
    struct PropertySnapshot
    {
        const void* key;
        Property* property;
        Core::Ref<Property> snapshot;
    };
    struct SelectionEntry
    {
        Node* effect;
        void* subObject;
    };

    bool SaveBlocks(SaveContext* saveContext);
    void CollectLayer(Layer* layer, Layer* owner, bool asDegrees,
                      std::vector<std::unique_ptr<ExposedProperty>>& collected, int depth);
    ExposedProperty* EntryAt(uint32_t index) const;
    // The resources the entry's first binding accepts, in option order.
    std::vector<Resource*> AcceptedResources(Property* property);
    bool SetValues(uint32_t index, uint32_t serial, Layer* owner,
                   const std::function<bool(Property*, ExposedProperty*)>& apply);

    // One reference each, released while the scene is still listed so that
    // its layers hear that they stop.
    std::vector<Core::Ref<Scene>> m_scenes;
    std::vector<Document*> m_xrefDocuments;
    // The cross-referenced documents this document loaded itself.
    std::vector<std::unique_ptr<Document>> m_ownedXRefs;
    Core::Ref<FactoryManager> m_factoryManager;
    std::unique_ptr<ResourceManager> m_resourceManager;
    std::unique_ptr<OutputFeedManager> m_outputFeedManager;
    Settings m_settings;
    std::string m_path;
    std::string m_fileName;
    ResourceCallback* m_resourceCallback = nullptr;
    Core::Ref<RenderQueue> m_renderQueue;
    std::vector<SelectionEntry> m_selection;
    bool m_editorMode = false;
    bool m_exitRequested = false;
    bool m_jumpRequested = false;
    bool m_playbackPaused = false;
    int32_t m_jumpTime = 0;
    std::map<std::string, std::string> m_lastFolders;
    std::vector<EffectSnapshot> m_effectSnapshots;
    std::vector<PropertySnapshot> m_propertySnapshots;
    std::vector<std::unique_ptr<BaseExposedProperty>> m_exposedProperties;
    // The layers a gathering walk has entered through precompositions.
    std::vector<Layer*> m_precompPath;
    EventObserver m_eventObserver;
};

} // namespace Halvenmark::FXBase
