#pragma once

#include <cstddef>
#include <strings.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Xml/FastXml.h"
#include "Base/Ref.h"
#include "Core/System/Timer.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Document/Document.h"

namespace Halvenmark::Core {
struct OutputFeed;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

namespace SettingsKeys {
struct Attribute;
}

class Layer;
class LoadContext;
class Node;
class NodeBin;
class NodeBinDocument;
class Property;
class PropertyGroup;
class PropertyManager;
class RenderQueueItem;
class ResourceFolder;
class ResourceImporter;
class ResourceManager;
class Scene;
class SelectionSet;
class SelectionSetProperties;

// The project-file reader: one pass of the streaming parser over a project
// script, building the document as the elements arrive. Load types: 0 a
// cross-referenced document, 1 the settings only, 2 the document to play,
// 3 an import into an existing document.
namespace DocumentLoader {

enum LoadType : int32_t
{
    kLoadCrossReferenced = 0,
    kLoadSettingsOnly = 1,
    kLoadFull = 2,
    kLoadImport = 3,
};

// Reads a project text into a document in one pass of the streaming parser:
// a cross-referenced document, the settings only (the parse stops after them
// and answers false), the document to play, or an import into the document.
// The document travels to the element readers in the context; the exposed
// properties are rebuilt whatever the result.
bool LoadDocumentXml(Document* document, const char* text, int32_t loadType, LoadContext* loadContext);
// The text of a node-bin file, read into the bin document; every node but a
// group and every resource stays a placeholder.
bool LoadNodeBinXml(LoadContext* loadContext, NodeBinDocument* binDocument, const char* text, size_t length,
                    int32_t loadType);
// Elements of a zero-terminated, writable text added to an existing layer
// (load type 0).
bool LoadLayerXml(LoadContext* loadContext, Document* document, Layer* layer, char* text, size_t length);

} // namespace DocumentLoader

// The parser's callback: the reader's state for one parse. The stacks are
// fixed arrays, bounded: deeper nesting fails the parse.
class DocXmlInterface : public Core::FastXmlInterface
{
public:
    static constexpr int32_t kMaxElementDepth = 1024;
    static constexpr int32_t kMaxNodeDepth = 1024;
    static constexpr int32_t kMaxFolderDepth = 1024;
    static constexpr int32_t kMaxGroupDepth = 32;

    DocXmlInterface(LoadContext* loadContext, Document* document, int32_t loadType);
    DocXmlInterface(LoadContext* loadContext, NodeBinDocument* binDocument, int32_t loadType);
    ~DocXmlInterface() override;

    DocXmlInterface(const DocXmlInterface&) = delete;
    DocXmlInterface& operator=(const DocXmlInterface&) = delete;

    bool OnElement(const char* name, int argumentCount, const char** arguments, const char* text,
                   int lineNumber) override;
    bool OnElementEnd() override;

    // For the layer entry point: elements land in this layer.
    void SetCurrentLayer(Layer* layer);
    bool IsRootSeen() const { return m_rootSeen; }
    // The reader itself ended the parse because it had read all it was
    // asked for (the settings pass); not a failure worth a report.
    bool HasFinishedEarly() const { return m_finishedEarly; }

    // The handled element names; the dispatch looks them up without regard
    // to case.
    enum Element : uint8_t
    {
        kUnknown = 0,
        kRoot,
        kKey,
        kKeyframe,
        kUserMinMax,
        kExposedParameterSettings,
        kRecordPropertyValues,
        kProperty,
        kPropertyShort,
        kPropertyGroup,
        kPropertyGroupShort,
        kPropertyManager,
        kPropertyManagerShort,
        kInputLink,
        kInputLinkShort,
        kChildLink,
        kChildLinkShort,
        kChildNode,
        kChildNodeShort,
        kSegment,
        kDisplayGroup,
        kEffect,
        kInstance,
        kScratchRender,
        kSelectedNode,
        kSelectedProperty,
        kSelectionSet,
        kSelectionSetProperty,
        kSelectionSetProperties,
        kCuePoint,
        kLayer,
        kRenderTargetCache,
        kRenderTargetCacheEntry,
        kDepthTextureCacheEntry,
        kDepthStencilCacheEntry,
        kSettings,
        kSettingsKey,
        kAuthorData,
        kAuthor,
        kResource,
        kSubResource,
        kFolder,
        kFolderResource,
        kXRefDocuments,
        kXRefDocument,
        kResourceManager,
        kRenderQueue,
        kLayerRenderQueueItem,
        kNodeRenderQueueItem,
        kDocumentRenderQueueItem,
        kTranscodeRenderQueueItem,
        kExportVideoProfile,
        kNodeBin,
        kScene,
        kGroupConnector,
        kIntPLink,
        kGCLink,
        kOutputFeedManager,
        kOutputDisplay,
        kOutputFeed,
        kSrcRect,
        kDestRect,
        kPropertyModifierManager,
        kNumElements,
    };

    // The attributes of one element, names compared without regard to case.
    struct Attributes
    {
        int32_t count;
        const char** entries;

        const char* Name(int32_t i) const { return entries[2 * i]; }
        const char* Value(int32_t i) const { return entries[2 * i + 1]; }
        // Null when absent.
        const char* Find(const char* name) const;
    };

    // Answers the element id for a name (kUnknown when none), and the index
    // of the settings key when it is one.
    static Element Lookup(const char* name, int32_t* settingsKey);

    // Attribute names compare without regard to case. Element and attribute
    // names are ASCII, so folding the ASCII letters is all the library call
    // did; inline, it costs no call per attribute and stops at the first
    // differing byte.
    static bool NameIs(const char* name, const char* wanted)
    {
        for (;; ++name, ++wanted)
        {
            const auto x = static_cast<unsigned char>(*name);
            const auto y = static_cast<unsigned char>(*wanted);
            if (x != y && ((x ^ y) != 0x20 || static_cast<unsigned char>((x | 0x20) - 'a') > 'z' - 'a'))
                return false;
            if (x == 0)
                return true;
        }
    }
    static bool Flag(const char* value) { return ProjectText::ParseInt(value) != 0; }

private:
    struct SubResourceRecord
    {
        int32_t id = 0;
        std::string filename;
    };

    // ---- Dispatch (DocumentLoader.cpp) -----------------------------------------
    bool Dispatch(Element element, int32_t settingsKey, const Attributes& attributes);
    bool DispatchEnd(Element element);
    bool Passes(Element element) const;
    bool PassesEnd(Element element) const;
    bool PushElement(Element element);
    bool CheckBinFileShape(const char* name);
    void SkipSubtree() { m_skipSubtreeElementDepth = m_elementStackPosition + 1; }
    std::string Decode(const char* raw) const;
    std::string DecodeString(const char* raw) const;

    // ---- Root and settings (DocumentLoader.cpp) ---------------------------------
    bool OnRoot(const Attributes& attributes);
    bool OnSettingsKey(int32_t key, const Attributes& attributes);
    // One attribute's value into the member the settings table names.
    void ApplySetting(Settings& settings, const SettingsKeys::Attribute& attribute, const char* value);
    void OnMidiMapDevice(Settings& settings, const Attributes& attributes);
    bool OnAuthorData();
    bool OnAuthor(const Attributes& attributes);
    bool OnSettingsEnd();
    bool OnAuthorDataEnd();

    // ---- Structure (DocumentLoaderStructure.cpp) -------------------------------
    bool OnScene(const Attributes& attributes);
    bool OnLayer(const Attributes& attributes);
    bool OnLayerEnd();
    bool OnSegment(const Attributes& attributes);
    bool OnDisplayGroup(const Attributes& attributes);
    bool OnSelectionSet(const Attributes& attributes);
    bool OnSelectedNode(const Attributes& attributes);
    bool OnSelectedProperty(const Attributes& attributes);
    bool OnSelectionSetProperties(const Attributes& attributes);
    bool OnSelectionSetProperty(const Attributes& attributes);
    bool OnCuePoint(const Attributes& attributes);
    bool OnScratchRender(const Attributes& attributes);
    bool OnNodeBin(const Attributes& attributes);

    // ---- Nodes (DocumentLoaderNodes.cpp) ---------------------------------------
    bool OnEffect(const Attributes& attributes);
    bool OnInstance(const Attributes& attributes);
    void ApplyNodeAttribute(Node* node, const char* name, const char* value, bool* guidGiven);
    bool PushNode(Node* node);
    bool OnNodeEnd(bool instance);
    bool OnChildNode(const Attributes& attributes);
    bool OnInputLink(const Attributes& attributes);
    bool OnChildLink(const Attributes& attributes);
    bool OnGroupConnector(const Attributes& attributes);
    bool OnGCLink(const Attributes& attributes);
    bool OnIntPLink(const Attributes& attributes);

    // ---- Properties (DocumentLoaderProperties.cpp) -----------------------------
    bool OnPropertyManager();
    bool OnPropertyGroup(const Attributes& attributes);
    bool OnPropertyGroupEnd();
    bool OnProperty(const Attributes& attributes);
    bool OnPropertyEnd();
    bool OnKeyframe(const Attributes& attributes);
    bool OnKey(const Attributes& attributes);
    bool OnUserMinMax(const Attributes& attributes);
    bool OnExposedParameterSettings(const Attributes& attributes);
    bool IsPlaceholderManager() const;
    Property* FindPropertyOnPath(const std::string& name, PropertyGroup** reached) const;
    // The node's own group for a stored group no name finds, when it keeps
    // such groups (LoadGroupSource); else null.
    PropertyGroup* FindLoadGroup(PropertyGroup* parent, const std::string& name) const;
    Property* FindOrCreatePlaceholderProperty(const std::string& name, const Attributes& attributes,
                                              PropertyGroup** reached);
    void ApplyValue(Property* property, const char* raw);
    // Property modifiers are read by their own element reader from the
    // captured subtree.
    void BeginCapture(const char* name, const Attributes& attributes);
    bool CaptureElement(const char* name, const Attributes& attributes);
    bool CaptureEnd();

    // ---- Resources (DocumentLoaderResources.cpp) -------------------------------
    bool OnResourceManager(const Attributes& attributes);
    bool OnResourceManagerEnd();
    bool OnResource(const Attributes& attributes);
    bool OnSubResource(const Attributes& attributes);
    bool OnResourceEnd();
    void ReleaseImporter();
    Resource* FindSharedResource(ResourceImporter* importer) const;
    void AddSharedResource(Resource* resource);
    void AddLoadedResource(Resource* resource);
    // The loading screen learns of the resource and of the progress.
    void AnnounceResource(Resource* resource);
    bool OnFolder(const Attributes& attributes);
    bool OnFolderResource(const Attributes& attributes);
    bool OnXRefDocument(const Attributes& attributes);

    // ---- Render queue, profiles, feeds, cache (DocumentLoaderResources.cpp) -----
    bool OnRenderQueueItem(Element element, const Attributes& attributes);
    bool OnExportVideoProfile(const Attributes& attributes);
    bool OnOutputDisplay(const Attributes& attributes);
    bool OnOutputFeed(const Attributes& attributes);
    bool OnFeedRect(bool source, const Attributes& attributes);
    bool OnOutputFeedEnd();
    bool OnCacheEntry(const Attributes& attributes);

    ResourceManager* GetResourceManager() const;
    FactoryManager* GetFactoryManager() const;

    LoadContext* m_loadContext;
    Document* m_document = nullptr;
    NodeBinDocument* m_binDocument = nullptr;
    int32_t m_loadType;
    bool m_rootSeen = false;
    // A node-bin file: the root's first child has been seen.
    bool m_binFileOpened = false;
    bool m_finishedEarly = false;

    // The tree node segments attach to: the scene, layer or node opened last.
    enum class TreeParent : uint8_t
    {
        kNone,
        kScene,
        kLayer,
        kNode,
    };
    // The open property manager makes the properties the file names: it
    // belongs to a placeholder node or importer.
    bool m_placeholderManager = false;
    TreeParent m_treeParentKind = TreeParent::kNone;
    const void* m_treeParent = nullptr;

    Scene* m_scene = nullptr;
    NodeBin* m_nodeBin = nullptr;
    Layer* m_layer = nullptr;
    Node* m_node = nullptr;
    SelectionSet* m_selectionSet = nullptr;
    SelectionSetProperties* m_selectionSetProperties = nullptr;
    void* m_childNode = nullptr;

    Element m_elementStack[kMaxElementDepth];
    int32_t m_elementStackPosition = -1;
    Node* m_nodeStack[kMaxNodeDepth];
    int32_t m_nodeStackPosition = -1;
    // An effect's class id as stored and as translated: kept from element to
    // element, so that their storage is made once for the whole read.
    std::string m_storedClassId;
    std::string m_translatedClassId;
    ResourceFolder* m_folderStack[kMaxFolderDepth];
    int32_t m_folderStackPosition = -1;

    PropertyManager* m_propertyManager = nullptr;
    std::string m_propertyGroupStack[kMaxGroupDepth];
    int32_t m_propertyGroupStackPosition = -1;
    Property* m_property = nullptr;

    Core::Ref<ResourceImporter> m_resourceImporter;
    int32_t m_resourceId = -1;
    std::vector<SubResourceRecord> m_subResources;
    std::string m_resourceExDesc;
    bool m_resourceHasExDesc = false;
    int32_t m_expectedResources = 0;

    int32_t m_skipSubtreeElementDepth = -1;
    bool m_inSettings = false;
    bool m_settingsOnly;
    bool m_fullOrImport;
    bool m_mainLoad;

    RenderQueueItem* m_renderQueueItem = nullptr;
    std::unique_ptr<Core::OutputFeed> m_currentFeedRegion;
    int32_t m_documentVersion = 0;
    Core::Timer m_timer;

    // A subtree read as text for an element reader of its own.
    int32_t m_captureDepth = 0;
    std::string m_capture;
    std::vector<std::string> m_captureNames;
};

} // namespace Halvenmark::FXBase
