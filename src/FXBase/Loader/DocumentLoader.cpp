// The project-file reader: entry points, element dispatch, subtree skipping,
// the root element and the settings block.
#include "FXBase/Loader/DocumentLoader.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "Base/LogMessage.h"
#include "Core/System/OutputFeedManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/NodeBin.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Document/Settings.h"
#include "FXBase/Document/SettingsKeys.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ResourceCallback.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FXBase {

namespace {

// ---- Element names -------------------------------------------------------------------

struct NamedElement
{
    const char* name;
    DocXmlInterface::Element element;
};

using E = DocXmlInterface::Element;

// Long and short spellings get ids of their own, such as "Property" and "PRP", because the
// settings-only pass handles the long form and passes over the short one. Names that Dispatch
// gives no case, such as "XRefDocuments" or "RenderQueue", are listed all the same and act as
// plain containers.
constexpr NamedElement kElements[] = {
    {"Halvenmark", E::kRoot},
    {"Key", E::kKey},
    {"Keyframe", E::kKeyframe},
    {"UserMinMax", E::kUserMinMax},
    {"ExposedParameterSettings", E::kExposedParameterSettings},
    {"RecordPropertyValues", E::kRecordPropertyValues},
    {"Property", E::kProperty},
    {"PRP", E::kPropertyShort},
    {"PropertyGroup", E::kPropertyGroup},
    {"GRP", E::kPropertyGroupShort},
    {"PropertyManager", E::kPropertyManager},
    {"PMAN", E::kPropertyManagerShort},
    {"InputLink", E::kInputLink},
    {"IL", E::kInputLinkShort},
    {"ChildLink", E::kChildLink},
    {"CL", E::kChildLinkShort},
    {"ChildNode", E::kChildNode},
    {"CN", E::kChildNodeShort},
    {"Segment", E::kSegment},
    {"DisplayGroup", E::kDisplayGroup},
    {"Effect", E::kEffect},
    {"Instance", E::kInstance},
    {"ScratchRender", E::kScratchRender},
    {"SelectedNode", E::kSelectedNode},
    {"SelectedProperty", E::kSelectedProperty},
    {"SelectionSet", E::kSelectionSet},
    {"SelectionSetProperty", E::kSelectionSetProperty},
    {"SelectionSetProperties", E::kSelectionSetProperties},
    {"CuePoint", E::kCuePoint},
    {"Layer", E::kLayer},
    {"RenderTargetCache", E::kRenderTargetCache},
    {"RenderTargetCacheEntry", E::kRenderTargetCacheEntry},
    {"DepthTextureCacheEntry", E::kDepthTextureCacheEntry},
    {"DepthStencilCacheEntry", E::kDepthStencilCacheEntry},
    {"Settings", E::kSettings},
    {"AuthorData", E::kAuthorData},
    {"Author", E::kAuthor},
    {"Resource", E::kResource},
    {"SubResource", E::kSubResource},
    {"Folder", E::kFolder},
    {"FolderResource", E::kFolderResource},
    {"XRefDocuments", E::kXRefDocuments},
    {"XRefDocument", E::kXRefDocument},
    {"ResourceManager", E::kResourceManager},
    {"RenderQueue", E::kRenderQueue},
    {"LayerRenderQueueItem", E::kLayerRenderQueueItem},
    {"NodeRenderQueueItem", E::kNodeRenderQueueItem},
    {"DocumentRenderQueueItem", E::kDocumentRenderQueueItem},
    {"TranscodeRenderQueueItem", E::kTranscodeRenderQueueItem},
    {"ExportVideoProfile", E::kExportVideoProfile},
    {"NodeBin", E::kNodeBin},
    {"Scene", E::kScene},
    {"GroupConnector", E::kGroupConnector},
    {"IntPLink", E::kIntPLink},
    {"GCLink", E::kGCLink},
    {"OutputFeedManager", E::kOutputFeedManager},
    {"OutputDisplay", E::kOutputDisplay},
    {"OutputFeed", E::kOutputFeed},
    {"SrcRect", E::kSrcRect},
    {"DestRect", E::kDestRect},
    {"PropertyModifierManager", E::kPropertyModifierManager},
};

// ---- Case-blind name table ------------------------------------------------------------------
//
// An open-addressed table hashed on the lower-cased name: one hash and one
// comparison per element, whatever the case the file uses.

constexpr uint32_t kTableSize = 512;

// An FNV-1a hash over the lower-cased bytes. "PRP" and "prp" give the same value, so both start
// probing at the same slot.
uint32_t HashNoCase(const char* name)
{
    uint32_t hash = 2166136261u;
    for (const char* p = name; *p; ++p)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        // Only ASCII letters are folded, just as NameIs compares them. The two must agree: if
        // NameIs matched names that hash differently here, Lookup could start at the wrong slot
        // and miss the entry.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + ('a' - 'A'));
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

// Filled once by the constructor and only read afterwards. A slot with a null name is free and
// also marks the end of a probe, so entries can't simply be blanked out later without cutting off
// those stored behind them.
struct NameTable
{
    struct Slot
    {
        // The pointer is kept and the text is not copied, so the names in kElements and in the
        // settings table must live as long as this table.
        const char* name = nullptr;
        E element = E::kUnknown;
        // The position in SettingsKeys::Keys(), or -1 for an element that is not a settings key.
        int16_t settingsKey = -1;
    };
    Slot slots[kTableSize];

    // There is no check for duplicates. A second entry of the same name lands further along the
    // probe, where Lookup never gets to it, so the first one inserted wins. At least one slot must
    // stay free, because both this loop and the one in Lookup end only at a free slot.
    void Insert(const char* name, E element, int16_t settingsKey)
    {
        // The mask replaces a modulo and works only while kTableSize is a power of two. With 512
        // slots, a probe at 511 goes on at (511 + 1) & 511 = 0.
        uint32_t i = HashNoCase(name) & (kTableSize - 1);
        while (slots[i].name)
            i = (i + 1) & (kTableSize - 1);
        slots[i] = {name, element, settingsKey};
    }

    NameTable()
    {
        // The fixed elements go in before the settings keys, so a settings key that shared a name
        // with one of them would not hide it.
        for (const NamedElement& named : kElements)
            Insert(named.name, named.element, -1);
        const std::span<const SettingsKeys::Key> keys = SettingsKeys::Keys();
        // Keys that are not read get no entry: unless a fixed element has the same name, Lookup
        // answers kUnknown for them and OnElement pushes them without dispatching. The stored
        // index k is what OnSettingsKey later uses on the same span, so both must see the same
        // order.
        for (size_t k = 0; k < keys.size(); ++k)
            if (SettingsKeys::IsRead(keys[k]))
                Insert(keys[k].name, E::kSettingsKey, static_cast<int16_t>(k));
    }
};

const NameTable& Names()
{
    // Built on the first lookup and shared by all parses. The language guarantees that concurrent
    // first calls construct it once.
    static const NameTable table;
    return table;
}

// Used by PassesEnd: the settings-only pass does not dispatch the start of a short form, so its
// end must be left out as well.
bool IsShortForm(E element)
{
    switch (element)
    {
    case E::kPropertyShort:
    case E::kPropertyGroupShort:
    case E::kPropertyManagerShort:
    case E::kInputLinkShort:
    case E::kChildLinkShort:
    case E::kChildNodeShort:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- Entry points ----------------------------------------------------------------------------

namespace DocumentLoader {

namespace {

// Parses a writable, zero-terminated text with the interface. Where the
// parse stopped is reported, unless the reader stopped it on purpose because
// it had read everything it was asked for.
bool Parse(char* text, size_t length, DocXmlInterface& callback)
{
    Core::FastXml* parser = Core::FastXml::Create();
    if (!parser)
    {
        HM_ERROR() << "unable to create the XML parser";
        return false;
    }
    const bool ok = parser->ProcessXml(text, static_cast<uint32_t>(length), &callback);
    // A handler that returns false stops the parser, so a settings pass that went well also
    // arrives here with ok false. HasFinishedEarly tells that case from a real failure.
    if (!ok && !callback.HasFinishedEarly())
    {
        int line = 0;
        // The error is fetched before the parser is released, since it is the parser that reports
        // it.
        const char* error = parser->GetError(line);
        if (error)
            HM_REPORT(Core::Info, "") << "project text stopped at line " << line << ": " << error;
    }
    Core::FastXml::Release(parser);
    // An early finish still answers false, so a caller of the settings-only load cannot take the
    // result alone as a sign of failure.
    return ok;
}

// A text without the root element holds no project, whatever else it has.
bool RequireRoot(const DocXmlInterface& callback)
{
    // The flag is set at the end of OnRoot, so a root that OnRoot refused does not count as seen.
    if (callback.IsRootSeen())
        return true;
    HM_ERROR() << "not a valid Halvenmark document";
    return false;
}

// The text copied with room for the terminator: the parser cuts it in place.
std::unique_ptr<char[]> CopyText(const char* text, size_t length)
{
    // Not value-initialised: the text overwrites all but the tail.
    std::unique_ptr<char[]> buffer(new char[length + 16]);
    std::memcpy(buffer.get(), text, length);
    // One zero would end the string. The buffer is 16 bytes longer than the text, and the whole
    // tail is cleared because the allocation left it uninitialised.
    std::memset(buffer.get() + length, 0, 16);
    return buffer;
}

} // namespace

} // namespace DocumentLoader

bool DocumentLoader::LoadDocumentXml(Document* document, const char* text, int32_t loadType,
                                     LoadContext* loadContext)
{
    if (!document || !text || !loadContext)
    {
        HM_ERROR() << "invalid params";
        return false;
    }
    const size_t length = std::strlen(text);
    // The encoding has to be in the context before parsing starts, because Decode and DecodeString
    // turn raw values into text through that context.
    loadContext->SetTextEncoding(ProjectText::DetectEncoding(std::string_view(text, length)));
    std::unique_ptr<char[]> buffer = CopyText(text, length);

    // The element readers reach the document being read through the context.
    loadContext->SetDocument(document);
    // The inner block destroys the callback, and with it any importer reference or feed it still
    // holds, before the exposed properties are rebuilt.
    bool ok = false;
    {
        DocXmlInterface callback(loadContext, document, loadType);
        // The root is checked only after a complete parse. If the parse stopped, the result is
        // already false and no second message about a missing root is logged.
        ok = Parse(buffer.get(), length, callback) && RequireRoot(callback);
    }
    document->RebuildExposedProperties();
    // Only a successful load of type kLoadFull announces its end, and a quiet context suppresses
    // even that.
    if (ok && loadType == kLoadFull && !loadContext->GetQuiet() && document->GetResourceCallback())
        document->GetResourceCallback()->OnLoadingFinished();
    return ok;
}

// Works like LoadDocumentXml, but with the constructor that sets m_binDocument and leaves
// m_document null. That switches on the shape check in OnElement, and makes the settings and
// author handlers accept their elements without storing anything.
bool DocumentLoader::LoadNodeBinXml(LoadContext* loadContext, NodeBinDocument* binDocument, const char* text,
                                    size_t length, int32_t loadType)
{
    if (!binDocument || !text || !loadContext)
    {
        HM_ERROR() << "invalid params";
        return false;
    }
    loadContext->SetTextEncoding(ProjectText::DetectEncoding(std::string_view(text, length)));
    std::unique_ptr<char[]> buffer = CopyText(text, length);
    DocXmlInterface callback(loadContext, binDocument, loadType);
    return Parse(buffer.get(), length, callback) && RequireRoot(callback);
}

// Parses the caller's buffer directly instead of a copy, so the text is changed by the call. No
// root element is demanded, since the text may hold just the elements to add.
bool DocumentLoader::LoadLayerXml(LoadContext* loadContext, Document* document, Layer* layer, char* text,
                                  size_t length)
{
    if (!document || !layer || !text || !loadContext)
    {
        HM_ERROR() << "invalid params";
        return false;
    }
    // A layer's text as the writer writes it may start indented; the parser
    // wants an element first.
    while (length > 0 && (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n'))
    {
        // Pointer and length move together so that they keep describing the same end of the text:
        // three leading blanks advance the pointer by 3 and shorten the length by 3.
        ++text;
        --length;
    }
    loadContext->SetTextEncoding(ProjectText::DetectEncoding(std::string_view(text, length)));
    // As for a whole document, the element readers reach their document
    // through the context.
    loadContext->SetDocument(document);
    bool ok = false;
    {
        DocXmlInterface callback(loadContext, document, kLoadCrossReferenced);
        // Must come before the parse: no Layer element has to open in this text, so this call
        // supplies the layer that the readers add to.
        callback.SetCurrentLayer(layer);
        ok = Parse(text, length, callback);
    }
    // The layer's own element never ends in its text: the nodes added are
    // made findable, and loaded instances attached, here.
    layer->RebuildNodeMaps();
    document->RebuildExposedProperties();
    return ok;
}

// ---- The interface ------------------------------------------------------------------------

DocXmlInterface::DocXmlInterface(LoadContext* loadContext, Document* document, int32_t loadType)
    : m_loadContext(loadContext),
      m_document(document),
      m_loadType(loadType),
      m_settingsOnly(loadType == DocumentLoader::kLoadSettingsOnly),
      m_fullOrImport(loadType == DocumentLoader::kLoadFull || loadType == DocumentLoader::kLoadImport),
      m_mainLoad(loadType == DocumentLoader::kLoadFull),
      m_timer(true)
{
}

// A bin document is never the main load, whatever the load type. m_mainLoad therefore stays false,
// and only kLoadImport sets m_fullOrImport.
DocXmlInterface::DocXmlInterface(LoadContext* loadContext, NodeBinDocument* binDocument, int32_t loadType)
    : m_loadContext(loadContext),
      m_binDocument(binDocument),
      m_loadType(loadType),
      m_settingsOnly(loadType == DocumentLoader::kLoadSettingsOnly),
      m_fullOrImport(loadType == DocumentLoader::kLoadImport),
      m_mainLoad(false),
      m_timer(false)
{
}

// Defined here rather than in the header because destroying the unique_ptr member needs the
// complete OutputFeed type, which the header only declares.
DocXmlInterface::~DocXmlInterface() = default;

// Besides the layer itself, this sets the tree parent, so that segments read before any other node
// opens attach to this layer.
void DocXmlInterface::SetCurrentLayer(Layer* layer)
{
    m_layer = layer;
    m_treeParentKind = TreeParent::kLayer;
    m_treeParent = layer;
}

const char* DocXmlInterface::Attributes::Find(const char* name) const
{
    // The parser hands over names and values in turn: entry 2i is a name and 2i + 1 its value.
    // When a name occurs twice, the first value is returned.
    for (int32_t i = 0; i < count; ++i)
        if (NameIs(entries[2 * i], name))
            return entries[2 * i + 1];
    return nullptr;
}

// Follows the same probe sequence as NameTable::Insert. *settingsKey is written only on a match,
// so callers should preset it, as OnElement does with -1.
DocXmlInterface::Element DocXmlInterface::Lookup(const char* name, int32_t* settingsKey)
{
    const NameTable& table = Names();
    uint32_t i = HashNoCase(name) & (kTableSize - 1);
    while (table.slots[i].name)
    {
        if (NameIs(name, table.slots[i].name))
        {
            if (settingsKey)
                *settingsKey = table.slots[i].settingsKey;
            return table.slots[i].element;
        }
        // Another name in the slot means a collision, so the search moves on. The first free slot
        // proves that the name is not in the table.
        i = (i + 1) & (kTableSize - 1);
    }
    return E::kUnknown;
}

// A null value, as Find returns for an absent attribute, becomes an empty string. Names and string
// values are decoded as different kinds, hence the separate DecodeString.
std::string DocXmlInterface::Decode(const char* raw) const
{
    return raw ? m_loadContext->DecodeValue(raw, ProjectText::ValueKind::Name) : std::string();
}

std::string DocXmlInterface::DecodeString(const char* raw) const
{
    return raw ? m_loadContext->DecodeValue(raw, ProjectText::ValueKind::String) : std::string();
}

bool DocXmlInterface::PushElement(Element element)
{
    // The position starts at -1, so 1024 open elements occupy 0 to 1023. The next one would need
    // index 1024 and is refused, which stops the parse.
    if (m_elementStackPosition + 1 >= kMaxElementDepth)
    {
        HM_ERROR() << "nesting too deep";
        return false;
    }
    m_elementStack[++m_elementStackPosition] = element;
    return true;
}

// Decides in a fixed order what happens to a start tag: an open capture takes it first, then the
// bin shape check, then an active skip, and only then lookup and dispatch. Returning false ends
// the whole parse.
bool DocXmlInterface::OnElement(const char* name, int argumentCount, const char** arguments, const char* /*text*/,
                                int /*lineNumber*/)
{
    // argumentCount counts names and values separately, so 6 arguments are 3 attributes.
    const Attributes attributes{argumentCount / 2, arguments};
    // Captured elements never reach the element stack. OnElementEnd tests the capture first too,
    // so that their end tags don't pop entries belonging to elements outside it.
    if (m_captureDepth > 0)
        return CaptureElement(name, attributes);
    // A position of -1 means the root is arriving and 0 means one of its direct children. Deeper
    // elements need no shape check.
    if (m_binDocument && m_elementStackPosition <= 0 && !CheckBinFileShape(name))
        return false;
    if (m_skipSubtreeElementDepth != -1)
    {
        HM_ASSERT(m_skipSubtreeElementDepth <= m_elementStackPosition + 1);
        // Skipped elements are still pushed, because each of their end tags pops one entry. Lookup
        // and handlers are left out.
        return PushElement(E::kUnknown);
    }
    int32_t settingsKey = -1;
    const Element element = Lookup(name, &settingsKey);
    // Captured only inside an open property. Elsewhere the element goes through the normal path
    // and counts as a plain container. The capture start returns without a push, since CaptureEnd
    // deals with the matching end tag.
    if (element == E::kPropertyModifierManager && m_property && !m_settingsOnly)
    {
        BeginCapture(name, attributes);
        return true;
    }
    // Handlers run before the push, so they see the parent on top of the stack. SkipSubtree relies
    // on this: it marks position + 1, the index this element is about to take. An unknown element
    // is pushed without starting a skip, so its children are still dispatched.
    if (element != E::kUnknown && Passes(element) && !Dispatch(element, settingsKey, attributes))
        return false;
    return PushElement(element);
}

bool DocXmlInterface::OnElementEnd()
{
    if (m_captureDepth > 0)
        return CaptureEnd();
    if (m_elementStackPosition < 0)
    {
        HM_REPORT(Core::Assert, "m_elementStackPosition >= 0") << "element end without a start";
        return false;
    }
    const Element element = m_elementStack[m_elementStackPosition];
    // The root of a bin file is closing and no child has opened the file, so it holds no bins.
    if (m_binDocument && m_elementStackPosition == 0 && !m_binFileOpened)
    {
        HM_ERROR() << "not a valid Halvenmark document";
        return false;
    }
    if (m_skipSubtreeElementDepth != -1)
    {
        // With the skipped element at index 4, the mark is 4. The end of its child at 5 lowers the
        // position to 4 and the skip goes on; its own end lowers it to 3, below the mark, and
        // clears it. No end handler runs for the skipped element itself or for anything inside it.
        if (m_elementStackPosition >= m_skipSubtreeElementDepth)
        {
            --m_elementStackPosition;
            if (m_elementStackPosition < m_skipSubtreeElementDepth)
                m_skipSubtreeElementDepth = -1;
            return true;
        }
        // The element now ending lies above the marked depth, so the mark no longer applies and
        // the end is handled normally.
        m_skipSubtreeElementDepth = -1;
    }
    // The end handler runs while its element is still on the stack. The entry is popped even if
    // the handler fails, which keeps the position in step with the tags.
    const bool ok = !PassesEnd(element) || DispatchEnd(element);
    --m_elementStackPosition;
    return ok;
}

// A node-bin file is one "Halvenmark" root whose first child is the
// "NodeBinDocument" holding the bins and their resources, both named so
// exactly.
bool DocXmlInterface::CheckBinFileShape(const char* name)
{
    if (m_elementStackPosition < 0)
    {
        // Here the case matters, although Lookup would accept the root in any case.
        if (std::strcmp(name, "Halvenmark") == 0)
            return true;
        HM_ERROR() << "not a valid Halvenmark document";
        return false;
    }
    // Only the first child of the root is compared. Later siblings, and the end tag of the root,
    // rely on this flag alone.
    if (m_binFileOpened)
        return true;
    m_binFileOpened = true;
    if (std::strcmp(name, "NodeBinDocument") == 0)
        return true;
    HM_ERROR() << "not a valid Halvenmark Node Bin document";
    return false;
}

// Settings-only parsing handles the root, the settings block and the long
// forms of the property and link elements; everything else is passed over.
bool DocXmlInterface::Passes(Element element) const
{
    if (!m_settingsOnly)
        return true;
    // A list of what may pass: an element added to the enum stays out of the settings pass until
    // it is named here. Those left out are still pushed, so their children are examined in turn.
    switch (element)
    {
    case E::kRoot:
    case E::kSettings:
    case E::kSettingsKey:
    case E::kAuthorData:
    case E::kAuthor:
    case E::kRenderTargetCache:
    case E::kExportVideoProfile:
    case E::kProperty:
    case E::kPropertyGroup:
    case E::kPropertyManager:
    case E::kInputLink:
    case E::kChildLink:
    case E::kChildNode:
        return true;
    default:
        return false;
    }
}

bool DocXmlInterface::PassesEnd(Element element) const
{
    if (!m_settingsOnly)
        return true;
    // Without this the end of a "PMAN" would fail the parse: its start was never dispatched, so
    // DispatchEnd would find no open property manager and return false.
    if (IsShortForm(element))
        return false;
    // Unlike Passes, this lists what is held back. The elements named here have end handlers that
    // expect state their start handler would have set up, and that start did not run.
    switch (element)
    {
    case E::kResource:
    case E::kFolder:
    case E::kEffect:
    case E::kInstance:
    case E::kSelectionSet:
    case E::kSelectionSetProperties:
    case E::kLayer:
    case E::kLayerRenderQueueItem:
    case E::kNodeRenderQueueItem:
    case E::kDocumentRenderQueueItem:
    case E::kTranscodeRenderQueueItem:
        return false;
    default:
        return true;
    }
}

// Maps each id to its handler, with long and short forms sharing one. A false result travels back
// through OnElement and stops the parse, so handlers return true for anything that should merely
// be ignored.
bool DocXmlInterface::Dispatch(Element element, int32_t settingsKey, const Attributes& a)
{
    switch (element)
    {
    case E::kRoot:
        return OnRoot(a);
    case E::kKey:
        return OnKey(a);
    case E::kKeyframe:
        return OnKeyframe(a);
    case E::kUserMinMax:
        return OnUserMinMax(a);
    case E::kExposedParameterSettings:
        return OnExposedParameterSettings(a);
    case E::kRecordPropertyValues:
        // Outside an open property the element has no effect and is not an error.
        if (m_property)
            m_property->SetRecordValues(true);
        return true;
    case E::kProperty:
    case E::kPropertyShort:
        return OnProperty(a);
    case E::kPropertyGroup:
    case E::kPropertyGroupShort:
        return OnPropertyGroup(a);
    case E::kPropertyManager:
    case E::kPropertyManagerShort:
        return OnPropertyManager();
    case E::kInputLink:
    case E::kInputLinkShort:
        return OnInputLink(a);
    case E::kChildLink:
    case E::kChildLinkShort:
        return OnChildLink(a);
    case E::kChildNode:
    case E::kChildNodeShort:
        return OnChildNode(a);
    case E::kSegment:
        return OnSegment(a);
    case E::kDisplayGroup:
        return OnDisplayGroup(a);
    case E::kEffect:
        return OnEffect(a);
    case E::kInstance:
        return OnInstance(a);
    case E::kScratchRender:
        return OnScratchRender(a);
    case E::kSelectedNode:
        return OnSelectedNode(a);
    case E::kSelectedProperty:
        return OnSelectedProperty(a);
    case E::kSelectionSet:
        return OnSelectionSet(a);
    case E::kSelectionSetProperty:
        return OnSelectionSetProperty(a);
    case E::kSelectionSetProperties:
        return OnSelectionSetProperties(a);
    case E::kCuePoint:
        return OnCuePoint(a);
    case E::kLayer:
        return OnLayer(a);
    case E::kRenderTargetCacheEntry:
    case E::kDepthTextureCacheEntry:
    case E::kDepthStencilCacheEntry:
        return OnCacheEntry(a);
    case E::kSettings:
        // Opens the window in which OnSettingsKey may apply values. OnSettingsEnd closes it.
        m_inSettings = true;
        return true;
    case E::kSettingsKey:
        return OnSettingsKey(settingsKey, a);
    case E::kAuthorData:
        return OnAuthorData();
    case E::kAuthor:
        return OnAuthor(a);
    case E::kResource:
        return OnResource(a);
    case E::kSubResource:
        return OnSubResource(a);
    case E::kFolder:
        return OnFolder(a);
    case E::kFolderResource:
        return OnFolderResource(a);
    case E::kXRefDocument:
        return OnXRefDocument(a);
    case E::kResourceManager:
        return OnResourceManager(a);
    case E::kLayerRenderQueueItem:
    case E::kNodeRenderQueueItem:
    case E::kDocumentRenderQueueItem:
    case E::kTranscodeRenderQueueItem:
        // The four kinds of item share one handler, which gets the element id to tell them apart.
        return OnRenderQueueItem(element, a);
    case E::kExportVideoProfile:
        return OnExportVideoProfile(a);
    case E::kNodeBin:
        return OnNodeBin(a);
    case E::kScene:
        return OnScene(a);
    case E::kGroupConnector:
        return OnGroupConnector(a);
    case E::kIntPLink:
        return OnIntPLink(a);
    case E::kGCLink:
        return OnGCLink(a);
    case E::kOutputDisplay:
        return OnOutputDisplay(a);
    case E::kOutputFeed:
        return OnOutputFeed(a);
    case E::kSrcRect:
        return OnFeedRect(true, a);
    case E::kDestRect:
        return OnFeedRect(false, a);
    default:
        // Containers: their children are read as if they stood in the
        // enclosing element.
        return true;
    }
}

// Closes what the matching start opened, mostly by clearing the pointer to the open object. Where
// that pointer is checked here, an end with nothing open is reported and fails the parse.
bool DocXmlInterface::DispatchEnd(Element element)
{
    switch (element)
    {
    case E::kProperty:
    case E::kPropertyShort:
        return OnPropertyEnd();
    case E::kPropertyGroup:
    case E::kPropertyGroupShort:
        return OnPropertyGroupEnd();
    case E::kPropertyManager:
    case E::kPropertyManagerShort:
        if (!m_propertyManager)
        {
            HM_REPORT(Core::Assert, "m_propertyManager") << "No property manager to exit from";
            return false;
        }
        m_propertyManager = nullptr;
        return true;
    case E::kChildNode:
    case E::kChildNodeShort:
        if (!m_childNode)
        {
            HM_REPORT(Core::Assert, "m_childNode") << "No child node to exit from";
            return false;
        }
        m_childNode = nullptr;
        return true;
    case E::kResource:
        return OnResourceEnd();
    case E::kFolder:
        // The guard keeps the position from dropping below -1, its value for an empty stack, when
        // a folder end comes without a pushed folder.
        if (m_folderStackPosition >= 0)
            --m_folderStackPosition;
        return true;
    case E::kEffect:
        return OnNodeEnd(false);
    case E::kInstance:
        return OnNodeEnd(true);
    case E::kSelectionSet:
        if (!m_selectionSet)
        {
            HM_REPORT(Core::Assert, "m_selectionSet") << "No selection set to exit from";
            return false;
        }
        m_selectionSet = nullptr;
        return true;
    case E::kSelectionSetProperties:
        if (!m_selectionSetProperties)
        {
            HM_REPORT(Core::Assert, "m_selectionSetProperties") << "No selection set properties to exit from";
            return false;
        }
        m_selectionSetProperties = nullptr;
        return true;
    case E::kLayer:
        return OnLayerEnd();
    case E::kSettings:
        return OnSettingsEnd();
    case E::kAuthorData:
        return OnAuthorDataEnd();
    case E::kResourceManager:
        return OnResourceManagerEnd();
    case E::kLayerRenderQueueItem:
    case E::kNodeRenderQueueItem:
    case E::kDocumentRenderQueueItem:
    case E::kTranscodeRenderQueueItem:
        // Cleared without a check, so an item that left no object open ends without an error.
        m_renderQueueItem = nullptr;
        return true;
    case E::kOutputFeed:
        return OnOutputFeedEnd();
    default:
        return true;
    }
}

// ---- Root element and settings ---------------------------------------------------------------

bool DocXmlInterface::OnRoot(const Attributes& a)
{
    // All attributes are read before any test, because the import check below needs
    // isCompiledProject wherever it stands in the tag. Attributes with other names are ignored.
    for (int32_t i = 0; i < a.count; ++i)
    {
        const char* name = a.Name(i);
        if (strcasecmp(name, "version") == 0)
            m_documentVersion = ProjectText::ParseInt(a.Value(i));
        else if (strcasecmp(name, "isCompiledProject") == 0)
            m_loadContext->SetIsCompiledProject(ProjectText::ParseInt(a.Value(i)) != 0);
        else if (strcasecmp(name, "build") == 0)
            m_loadContext->SetBuild(Decode(a.Value(i)));
    }
    // An exported project cannot be taken apart into another one.
    if (m_loadType == DocumentLoader::kLoadImport && m_loadContext->GetIsCompiledProject())
        return false;
    // Applies at any depth: a second "Halvenmark" element nested somewhere inside the first also
    // stops the parse.
    if (m_rootSeen)
    {
        HM_WARNING() << "Multiple doc root nodes";
        return false;
    }
    m_rootSeen = true;
    return true;
}

bool DocXmlInterface::OnSettingsKey(int32_t key, const Attributes& a)
{
    // The full and import loads take their settings from the start-up pass.
    const bool applies = m_inSettings && m_document &&
                         (m_loadType == DocumentLoader::kLoadCrossReferenced ||
                          m_loadType == DocumentLoader::kLoadSettingsOnly);
    const std::span<const SettingsKeys::Key> keys = SettingsKeys::Keys();
    // Answers true even when nothing is applied, so a settings key outside the block or in another
    // load type does not stop the parse. The range test also covers the -1 that fixed elements
    // carry.
    if (!applies || key < 0 || static_cast<size_t>(key) >= keys.size())
        return true;
    const SettingsKeys::Key& entry = keys[static_cast<size_t>(key)];
    Settings& settings = m_document->GetSettings();
    switch (entry.form)
    {
    case SettingsKeys::Form::kSingle:
    {
        const SettingsKeys::Attribute& attribute = entry.attributes[0];
        // A single-value key reads only its first attribute, and only under the expected name. If
        // another attribute comes first, the setting keeps its value.
        if (a.count >= 1 && NameIs(a.Name(0), attribute.name))
            ApplySetting(settings, attribute, a.Value(0));
        return true;
    }
    case SettingsKeys::Form::kBlock:
        // The attributes may come in any order, and those the table does not know are ignored. A
        // setting whose attribute is absent keeps its present value.
        for (int32_t i = 0; i < a.count; ++i)
            for (const SettingsKeys::Attribute& attribute : SettingsKeys::AttributesOf(entry))
                if (NameIs(a.Name(i), attribute.name))
                {
                    ApplySetting(settings, attribute, a.Value(i));
                    break;
                }
        return true;
    case SettingsKeys::Form::kMidiMap:
        OnMidiMapDevice(settings, a);
        return true;
    default:
        return true;
    }
}

void DocXmlInterface::ApplySetting(Settings& settings, const SettingsKeys::Attribute& attribute, const char* value)
{
    // The table yields an untyped pointer into the settings object. The type in the same entry
    // must match the member it points to, because the casts below rely on it unchecked.
    void* field = attribute.field(settings);
    switch (attribute.type)
    {
    case SettingsKeys::Type::kInt:
        *static_cast<int32_t*>(field) = ProjectText::ParseInt(value);
        break;
    case SettingsKeys::Type::kFlag:
        *static_cast<bool*>(field) = ProjectText::ParseInt(value) != 0;
        // Any non-zero number counts as true, so 2 sets the flag just as 1 does.
        break;
    case SettingsKeys::Type::kText:
        *static_cast<std::string*>(field) = Decode(value);
        break;
    case SettingsKeys::Type::kIntPair:
        ProjectText::ForEachListPiece(value, [&](uint32_t index, std::string_view piece) {
            // The field is the first of two adjacent integers. The pieces 640, 480 and 7 store 640
            // and 480 and drop the 7; a list of one piece leaves the second integer as it was.
            if (index < 2)
                static_cast<int32_t*>(field)[index] = ProjectText::ParseInt(std::string(piece));
        });
        break;
    }
}

void DocXmlInterface::OnMidiMapDevice(Settings& settings, const Attributes& a)
{
    // The index comes first; an entry past the map's devices is refused.
    int32_t index = 0;
    for (int32_t i = 0; i < a.count; ++i)
    {
        if (NameIs(a.Name(i), "index"))
            index = ProjectText::ParseInt(a.Value(i));
        else if (NameIs(a.Name(i), "device"))
        {
            // Uses the index read so far. With index 2 and then device 5, entry 2 becomes 5; with
            // the device first, the index is still 0 and entry 0 is written. The test comes before
            // the array access because the index is taken straight from the file.
            if (index < 0 || index >= Settings::kMidiMapSize)
                HM_WARNING() << "MIDI map device index out of range: " << index;
            else
                settings.m_audio.m_midiMap[index] = ProjectText::ParseInt(a.Value(i));
        }
    }
}

bool DocXmlInterface::OnAuthorData()
{
    // The list is read afresh: a full load after the settings pass would
    // otherwise add every author a second time.
    if (m_document && m_loadType != DocumentLoader::kLoadImport)
        m_document->GetSettings().m_authors.clear();
    // An import skips the clearing, so the authors it reads join those the document already has.
    return true;
}

bool DocXmlInterface::OnAuthor(const Attributes& a)
{
    // Null when a bin document is being read; its authors are passed over without an error.
    if (!m_document)
        return true;
    for (int32_t i = 0; i < a.count; ++i)
        if (strcasecmp(a.Name(i), "name") == 0)
            m_document->GetSettings().AddAuthor(Decode(a.Value(i)));
    return true;
}

bool DocXmlInterface::OnSettingsEnd()
{
    m_inSettings = false;
    // The settings pass ends here: everything it reads has been read.
    m_finishedEarly = m_settingsOnly;
    // False is the only way to stop the parser from a handler. m_finishedEarly is set first so
    // that Parse does not report the stop as an error. In the other load types the parse goes on.
    return !m_settingsOnly;
}

// The end of the author list stops a settings-only pass just as the end of the settings block
// does. Whichever closes first ends the pass, and the text after it is not read.
bool DocXmlInterface::OnAuthorDataEnd()
{
    m_finishedEarly = m_settingsOnly;
    return !m_settingsOnly;
}

} // namespace Halvenmark::FXBase
