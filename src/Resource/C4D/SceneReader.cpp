/*
 * Loads a Cinema 4D document from a stream and turns its object hierarchy into a tree of reader
 * nodes, together with material and texture tag records. Load reads the bytes, opens the document,
 * runs its execution pass, builds and logs the tree, and notifies the nodes before the document is
 * released. The reader owns nodes, polygon objects and materials in separate lists, and the tree
 * links nodes by plain pointers. Material records are matched to kit materials by address, which
 * works only until Load drops the document.
 */
#include "Resource/C4D/SceneReader.h"

#include <cstdio>
#include <new>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Resource/C4D/AlienDef.h"
#include "Resource/C4D/PolygonObject.h"

namespace Halvenmark::HalvenmarkC4D {

namespace {

// Documents larger than this are refused before anything is allocated.
constexpr uint64_t kMaxDocumentBytes = uint64_t{1} << 31;

// The tree log names the importer's file, as the import's other reports do.
constexpr const char* kReportSource = "C4DFile.cpp";

// Cuts by length alone: a text of 1100 characters keeps its first 1023.
std::string Bounded(const std::string& text)
{
    return text.size() > kMaxKitText ? text.substr(0, kMaxKitText) : text;
}

// Searching an object for the mesh it shows: its deform cache, else its
// cache, else itself when it is a polygon object not marked to be skipped.
// Only the first object of a cache is searched.
const C4DKit::Object* SearchPolygonSource(const C4DKit::Object* object)
{
    if (!object)
        return nullptr;
    // The first cache present decides the result. If the search inside it finds nothing, neither
    // the other cache nor the object itself is tried.
    if (const C4DKit::Object* deformed = object->GetDeformCache())
        return SearchPolygonSource(deformed);
    if (const C4DKit::Object* cache = object->GetCache())
        return SearchPolygonSource(cache);
    if (!object->GetBit(C4DKit::kBitIgnoredForSource) && object->IsInstanceOf(C4DKit::kTypePolygonObject))
        return object;
    return nullptr;
}

// Looks in the caches alone, so a plain polygon object without caches gives null and BuildTree
// falls back to the object's own type.
const C4DKit::Object* FindPolygonSource(const C4DKit::Object& object)
{
    if (const C4DKit::Object* deformed = object.GetDeformCache())
        return SearchPolygonSource(deformed);
    if (const C4DKit::Object* cache = object.GetCache())
        return SearchPolygonSource(cache);
    return nullptr;
}

const C4DKit::Shader* LinkedShader(const C4DKit::Material& material, int32_t id)
{
    C4DKit::Value value;
    if (!material.GetParameter(id, value) || value.kind != C4DKit::Value::Kind::Link)
        return nullptr;
    // Gives null when the link is empty or leads to something other than a shader;
    // FindBitmapFileName turns that null into an empty name.
    return dynamic_cast<const C4DKit::Shader*>(value.link);
}

} // namespace

void MaterialRecord::ReadCommon(const C4DKit::Material& material)
{
    kitMaterial = &material;
    type = material.GetType();
    name.clear();
    material.GetName(name);
    // applicationId keeps its former value when the material has no usable id.
    GetUniqueIdString(material, uniqueId, applicationId);
}

bool MaterialRecord::ReadStandard(const C4DKit::Material& material)
{
    ReadCommon(material);
    C4DKit::Value value;
    if (material.IsChannelEnabled(kColourChannel) && material.GetParameter(2100, value))
    {
        // Copied out first, because the brightness query reuses value. A colour of (1, 0.8, 0.2)
        // at brightness 0.5 is stored as (0.5, 0.4, 0.1); a missing brightness counts as 1, and
        // nothing is clamped.
        const C4DKit::Vector colour = value.GetVector();
        double brightness = 1.0;
        if (material.GetParameter(2101, value))
            brightness = value.GetFloat();
        channels[kColourChannel].value = C4DKit::ToFloat3({colour.x * brightness, colour.y * brightness, colour.z * brightness});
        channels[kColourChannel].texture = FindBitmapFileName(LinkedShader(material, 8000));
    }
    // Takes just the texture; the channel's value stays at its default of 1, 1, 1.
    if (material.IsChannelEnabled(kNormalChannel) && material.GetParameter(3300, value))
        channels[kNormalChannel].texture = FindBitmapFileName(LinkedShader(material, 8012));
    return true;
}

bool MaterialRecord::ReadPlugin(const C4DKit::Material& material)
{
    ReadCommon(material);
    return true;
}

// A parameter the tag lacks leaves its field at the default. The material is looked up among the
// reader's records, so these must have been added before the tag is read.
void TextureTagRecord::Read(const C4DKit::Tag& tag, const SceneReader& reader)
{
    C4DKit::Value value;
    if (tag.GetParameter(1010, value) && value.kind == C4DKit::Value::Kind::Link)
        material = reader.FindMaterial(value.link);
    if (tag.GetParameter(1004, value))
        projection = static_cast<int32_t>(value.GetInteger());
    // PolygonObject::Read compares this with the names of polygon selections to find the polygons
    // covered.
    if (tag.GetParameter(1006, value))
        restriction = Bounded(value.text);
    if (tag.GetParameter(1011, value))
        position = C4DKit::ToFloat3(value.GetVector());
    if (tag.GetParameter(1013, value))
        rotation = C4DKit::ToFloat3(value.GetVector());
    if (tag.GetParameter(1012, value))
        size = C4DKit::ToFloat3(value.GetVector());
}

std::string FindBitmapFileName(const C4DKit::Shader* shader)
{
    // The first bitmap shader ends the search, even when its file name is empty.
    for (; shader; shader = shader->GetNext())
        if (shader->GetType() == C4DKit::kTypeBitmapShader)
            return Bounded(shader->GetFileName());
    return {};
}

bool GetUniqueIdString(const C4DKit::Element& element, std::string& out, int32_t& applicationId)
{
    out.clear();
    const int32_t count = element.GetUniqueIdCount();
    for (int32_t i = 0; i < count; ++i)
    {
        C4DKit::UniqueIdEntry entry;
        if (!element.GetUniqueIdEntry(i, entry))
            continue;
        // Serves only to confirm that the entry can be found by its application id; the bytes come
        // from entry.
        C4DKit::UniqueIdEntry found;
        if (!element.FindUniqueId(entry.applicationId, found))
            continue;
        out.reserve(entry.bytes.size() * 2);
        for (uint8_t byte : entry.bytes)
        {
            // Two digits and the terminator. Small values are padded with a zero, so the bytes 10
            // and 255 give "0aff".
            char pair[3];
            std::snprintf(pair, sizeof pair, "%2.2x", byte);
            out += pair;
        }
        applicationId = entry.applicationId;
        return true;
    }
    return false;
}

std::unique_ptr<BaseNode> CreateNodeForType(int32_t typeId)
{
    switch (typeId)
    {
    case 5100:
        return std::make_unique<PolygonObjectNode>();
    case 5101:
        return std::make_unique<SplineNode>();
    case 5102:
        return std::make_unique<LightNode>();
    case 5103:
        return std::make_unique<CameraNode>();
    case 5126:
        return std::make_unique<InstanceNode>();
    case 5140:
        return std::make_unique<NullNode>();
    case 5142:
        return std::make_unique<SymmetryNode>();
    case 5159:
    case 5160:
    case 5162:
    case 5164:
    case 5165:
        return std::make_unique<PrimitiveObjectNode>();
    case 1018544:
        return std::make_unique<ClonerNode>();
    case 1018643:
        return std::make_unique<RandomiseEffectorNode>();
    case 1018791:
        return std::make_unique<FractureNode>();
    case 1021337:
        return std::make_unique<PlainEffectorNode>();
    default:
        // Unknown types still get a node, so BuildTree never has to handle null and the children
        // below such an object are kept.
        return std::make_unique<BaseNode>();
    }
}

// Both arguments are held by reference and must outlive the reader.
SceneReader::SceneReader(C4DKit::FileKit& kit, AlienCounters& counters) : m_kit(kit), m_counters(counters) {}

SceneReader::~SceneReader()
{
    m_nodes.clear();
    // Released before the materials, because their texture tag records point to material records.
    m_polygonObjects.clear();
    m_materials.clear();
}

bool SceneReader::Load(Core::Stream& stream)
{
    // Stays true through the nodes' Read and OnLoaded calls.
    m_loading = true;
    // The whole stream, or nothing: a size of 0, one that cannot be held
    // or a short read loads no document.
    std::unique_ptr<uint8_t[]> buffer;
    const uint64_t size = stream.GetSize();
    bool whole = false;
    if (size > 0 && size <= kMaxDocumentBytes)
    {
        // A failed allocation gives null instead of throwing and is then treated like a short
        // read.
        buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
        whole = buffer && stream.Read(buffer.get(), size) == size;
    }

    if (whole)
    {
        // Declared ahead of the document, as the buffer is, so both still exist when the document
        // is destroyed.
        AlienClient client(*this);
        std::unique_ptr<C4DKit::Document> document =
            m_kit.Open(buffer.get(), size, C4DKit::kDocumentIdentifier, client);
        if (document)
        {
            // Has to run before BuildTree: the pass makes the material records that texture tags
            // look up while the nodes are read.
            document->ExecutePass();
            BuildTree(document->GetFirstObject(), m_root);
            LogTree(m_root, 0);
        }
        // Called while the document is still open, so the nodes can reach its elements one last
        // time. The root is notified even when the document did not open.
        NotifyLoaded(m_root);
        // Nothing refers to the document's elements once it is gone.
        document.reset();
        // Clears addresses that no longer lead anywhere, so a later FindMaterial cannot match one
        // by chance.
        for (std::unique_ptr<MaterialRecord>& material : m_materials)
            material->kitMaterial = nullptr;
    }
    else
    {
        NotifyLoaded(m_root);
    }
    m_loading = false;
    return true;
}

// Walks siblings in a loop and children by recursion, which puts m_nodes in document order with
// parents ahead of their children.
void SceneReader::BuildTree(const C4DKit::Object* first, BaseNode& parent)
{
    for (const C4DKit::Object* object = first; object; object = object->GetNext())
    {
        const C4DKit::Object* source = FindPolygonSource(*object);
        std::unique_ptr<BaseNode> node = CreateNodeForType(source ? source->GetType() : object->GetType());
        // Set before Read, so a node can look up its ancestors while reading; the parent does not
        // list it as a child until Read is done.
        node->m_parent = &parent;
        node->Read(*object, source, *this);
        BaseNode* added = node.get();
        m_nodes.push_back(std::move(node));
        parent.m_children.push_back(added);
        // Children come from the object itself, not from the cached mesh found for it.
        BuildTree(object->GetDown(), *added);
    }
}

void SceneReader::LogTree(const BaseNode& node, int32_t depth) const
{
    Core::LogMessage(Core::Info, kReportSource, __LINE__, "").Stream() << "";
    // Four spaces per level, so a node at depth 2 is indented by eight.
    Core::LogMessage(Core::Info, kReportSource, __LINE__, "").Stream()
        << std::string(static_cast<size_t>(depth) * 4, ' ') << node.m_name << ": " << node.m_typeName;
    for (const BaseNode* child : node.m_children)
        LogTree(*child, depth + 1);
}

// Parents are told before their children. OnLoaded must not change the child list of a node still
// being walked here, as that would invalidate the loop.
void SceneReader::NotifyLoaded(BaseNode& node)
{
    node.OnLoaded(*this);
    for (BaseNode* child : node.m_children)
        NotifyLoaded(*child);
}

BaseNode* SceneReader::FindNodeByUniqueId(const std::string& id) const
{
    // Takes the first match in document order; an empty id matches the first node that has none.
    for (const std::unique_ptr<BaseNode>& node : m_nodes)
        if (node->m_uniqueId == id)
            return node.get();
    return nullptr;
}

void SceneReader::AddPolygonObject(std::unique_ptr<PolygonObject> record)
{
    m_polygonObjects.push_back(std::move(record));
}

void SceneReader::AddMaterial(std::unique_ptr<MaterialRecord> record)
{
    m_materials.push_back(std::move(record));
}

const MaterialRecord* SceneReader::FindMaterial(const C4DKit::Element* kitMaterial) const
{
    // Needed because the records hold null after Load, so a null query would otherwise return the
    // first material.
    if (!kitMaterial)
        return nullptr;
    for (const std::unique_ptr<MaterialRecord>& material : m_materials)
        if (material->kitMaterial == kitMaterial)
            return material.get();
    return nullptr;
}

} // namespace Halvenmark::HalvenmarkC4D
