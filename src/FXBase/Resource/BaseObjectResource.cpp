/*
 * Holds an object read through a loader, and the importer that makes such resources from LWO, OBJ
 * and SVG files. OnImport turns the option properties into m_importOptions, has Load read the file
 * and then collects the loader's reports. The resource keeps an object handle beside a reference
 * to its loader, and the handle must go back to that same loader. The importer's pointer to its
 * last resource is not counted, so the resource clears it on destruction. CreateObjectResource is
 * a second way in, for an object already in memory.
 */
#include "FXBase/Resource/BaseObjectResource.h"

#include "Base/LogMessage.h"
#include "Core/File/AtomicFile.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ImporterOptions.h"
#include "FXBase/Resource/PackagedResourceFile.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Resource/Object.h"

namespace Halvenmark::FXBase {

namespace {

using namespace ImporterOptions;

// The options only objects have.
constexpr const char* kUnweldVertices = "Unweld Vertices";
constexpr const char* kConvertEdgesToQuads = "Convert Edges To Quads";
constexpr const char* kFlipUVs = "Flip UVs";
constexpr const char* kFlipZAxis = "Flip Z Axis";

// Sets the "Attributes" property of the node and tells the node, when the
// node has it.
void SetNodeAttribute(Node* node, const char* name, const std::string& text, bool asText)
{
    // A node without the property is left alone and gets no change notice.
    Property* property = node->FindProperty("Attributes", name);
    if (!property)
        return;
    if (asText)
        property->SetValueText(text.c_str());
    else
        property->SetValueString(text);
    node->OnPropertyChanged(property);
}

} // namespace

// ---- Resource --------------------------------------------------------------------------

BaseObjectResource::BaseObjectResource(ResourceImporter* importer) : Resource(importer) {}

BaseObjectResource::~BaseObjectResource()
{
    // This has to happen in the body: m_loader drops its reference only when the members are
    // destroyed, after the body has run.
    if (m_objectHandle && m_loader)
        m_loader->ReleaseObject(m_objectHandle);
    m_objectHandle = nullptr;
    // The importer keeps its last resource without a reference.
    if (auto* importer = dynamic_cast<BaseLoadObject*>(GetImporter()))
        importer->ForgetResource(this);
}

std::string BaseObjectResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_fileName);
}

std::string BaseObjectResource::GetInfoText() const
{
    const HalvenmarkResource::Object* object = GetObject();
    if (!object)
        return {};
    return Core::FormatString("%d Layers, %d Materials", object->GetNumLayers(), object->GetNumMaterials());
}

void BaseObjectResource::AssignToNode(Node* node)
{
    // Instances are turned away before the class check, and only an effect of class kNodeClassId
    // goes on to receive the object.
    if (!node || node->GetNodeKind() == Node::kKindInstance)
        return;
    const auto* effect = dynamic_cast<const Effect*>(node);
    if (!effect || effect->GetClassInfo().classId != kNodeClassId)
        return;
    SetNodeAttribute(node, "Object", PackagedResourceFile::GetReferenceText(this), false);
    // A newly assigned object starts at layer index 1, whatever index the node had before.
    SetNodeAttribute(node, "Layer Index", "1", true);
}

void BaseObjectResource::GetActions(std::vector<NodeAction>& actions) const
{
    actions.emplace_back(kExportHeaderAction);
}

void BaseObjectResource::RunAction(const std::string& action, void* argument)
{
    // Without a loaded object the action ends before a dialog opens.
    if (action != kExportHeaderAction || !GetObject())
        return;
    CancellingFileDialog cancelling;
    // The argument must have been a FileDialog pointer when it became void*. A pointer to a
    // derived dialog has to be converted to FileDialog* first, since this cast cannot adjust it.
    FileDialog* dialog = argument ? static_cast<FileDialog*>(argument) : &cancelling;
    FileDialogRequest request;
    request.title = kExportHeaderAction;
    request.filters = {{"Header Files (*.h)", "*.h"}, {"All Files (*.*)", "*.*"}};
    request.mustExist = false;
    request.defaultExtension.assign(1, 'h'); // GCC 12 misreads a one-letter literal assignment here as an overlapping copy
    request.overwritePrompt = true;
    std::string path;
    if (dialog->ChooseFileToSave(request, path))
        ExportHeader(path);
}

void BaseObjectResource::GenerateMipMaps()
{
    // The loader is not created for this call, so a resource that never had one does nothing here.
    if (m_loader)
        m_loader->GenerateMipMaps();
}

// Makes the loader on first need and keeps it for later loads. The answer is null when
// CreateObjectLoader gives none, so callers check it.
HalvenmarkResource::BaseObjectLoaderHandler* BaseObjectResource::EnsureLoader()
{
    // AdoptRef takes over the reference that came with the new loader; counting another would keep
    // the loader alive for good.
    if (!m_loader)
        m_loader.Reset(CreateObjectLoader(), Core::AdoptRef);
    return m_loader.Get();
}

// Replaces the held object with the one read from path. The old object goes first, so after a
// failed load the resource is empty and does not fall back to it.
bool BaseObjectResource::Load(const std::string& path, const HalvenmarkResource::ObjectImportProperties& options)
{
    // Set before anything can fail, so that GetName still shows the file that was asked for.
    m_fileName = path;
    HalvenmarkResource::BaseObjectLoaderHandler* loader = EnsureLoader();
    if (!loader)
    {
        HM_REPORT(Core::Assert, "loader") << "no object loader for " << path;
        return false;
    }
    // A load replaces what the resource held.
    if (m_objectHandle)
    {
        loader->ReleaseObject(m_objectHandle);
        m_objectHandle = nullptr;
    }
    // The loader gets the address of this local copy, so the caller's options stay untouched
    // whatever the loader does with them.
    HalvenmarkResource::ObjectImportProperties lent(options);
    // Without this, OnImport would also collect messages left from an earlier load by the same
    // loader.
    loader->ClearLoadMessages();
    loader->SetImportProperties(&lent);
    m_objectHandle = loader->LoadObject(path, 0);
    // The copy dies when Load returns, so the loader must not keep its address.
    loader->SetImportProperties(nullptr);
    // This runs after a failed load as well, when m_objectHandle is null, so an override has to
    // allow for that.
    OnObjectLoaded();
    return m_objectHandle != nullptr;
}

// Wraps an object that already exists, registering it with the loader under path instead of
// reading a file.
bool BaseObjectResource::AdoptObject(const std::string& path, HalvenmarkResource::Object* object)
{
    m_fileName = path;
    HalvenmarkResource::BaseObjectLoaderHandler* loader = EnsureLoader();
    if (!loader)
        return false;
    // No import options apply to an object that is already built.
    loader->SetImportProperties(nullptr);
    if (m_objectHandle)
        loader->ReleaseObject(m_objectHandle);
    m_objectHandle = loader->AddLoadedObject(object, path);
    return true;
}

// The handle must come from the given loader, because later releases go through m_loader. The
// caller's reference to the loader passes to this resource and must not be released by the caller
// as well.
void BaseObjectResource::SetObject(const std::string& name, ObjectHandle handle,
                                   HalvenmarkResource::BaseObjectLoaderHandler* loader)
{
    m_fileName = name;
    m_objectHandle = handle;
    m_loader.Reset(loader, Core::AdoptRef);
}

// Makes a resource around a finished object and adds it to the current document. The importer is
// created by class id because its CreateResource supplies the resource. The answer is null without
// a document, an object importer, a successful adoption or a free id; only a resource that passes
// them all reaches the manager.
Core::Ref<BaseObjectResource> BaseObjectResource::CreateObjectResource(const std::string& path,
                                                                       HalvenmarkResource::Object* object)
{
    Document* document = Document::GetCurrent();
    if (!document)
    {
        HM_REPORT(Core::Assert, "doc != 0") << "invalid doc";
        return {};
    }
    Core::Ref<ResourceImporter> importer = ResourceImporter::Create(BaseLoadObject::kClassId);
    auto* objectImporter = dynamic_cast<BaseLoadObject*>(importer.Get());
    if (!objectImporter)
    {
        HM_REPORT(Core::Assert, "importer") << "no object importer to make a resource for " << path;
        return {};
    }
    // The importer names the same path as the resource, although no import is run.
    if (Property* filename = importer->FindProperty("", ResourceImporter::kFilenamePropertyName))
        filename->SetValueString(path);
    Core::Ref<BaseObjectResource> resource = objectImporter->CreateResource();
    importer.Reset();
    if (!resource || !resource->AdoptObject(path, object))
        return {};
    const int32_t id = document->GetResourceManager()->GetFreeId();
    // Id 0 cannot be used: PropertyResource takes it to mean that no resource is referenced.
    if (id == 0)
        return {};
    // The id is set first, so the manager receives a resource that already has its final id.
    resource->SetId(id);
    document->GetResourceManager()->AddResource(resource.Get());
    return resource;
}

// Writes the first layer as C arrays. Vertices and indices are independent blocks, and either is
// left out when the layer did not retain that data.
std::string BaseObjectResource::MakeHeaderText() const
{
    const HalvenmarkResource::Object* object = GetObject();
    const HalvenmarkResource::ObjectLayer* layer = object ? object->GetLayer(0) : nullptr;
    if (!layer)
        return {};
    std::string text;
    if (const HalvenmarkResource::RetainedVertex* vertices = layer->GetRetainedVertices())
    {
        const int32_t count = layer->GetNumRetainedVertices();
        text += Core::FormatString("static const uint32 NumVertices = %d;\n", count);
        // Only the first two coordinates of a position are written, hence two floats per vertex: 3
        // vertices give NumVertices = 3 and vertices[6].
        text += Core::FormatString("static const float vertices[%d] = {\n", 2 * count);
        // The last row goes without a trailing comma.
        for (int32_t i = 0; i < count; ++i)
            text += Core::FormatString(i + 1 < count ? "%f, %f,\n" : "%f, %f\n",
                                       static_cast<double>(vertices[i].position[0]),
                                       static_cast<double>(vertices[i].position[1]));
        text += "};\n";
    }
    if (const HalvenmarkResource::RetainedVertexIndices* indices = layer->GetRetainedVertexIndices())
    {
        // Each polygon gives its first three corners; a polygon of fewer
        // corners has no triangle to give.
        std::vector<const HalvenmarkResource::RetainedPolygon*> triangles;
        for (const HalvenmarkResource::RetainedPolygon& polygon : indices->polygons)
            if (polygon.cornerCount >= 3 && polygon.vertexIndices)
                triangles.push_back(&polygon);
        // The array size is needed before the rows, so the usable polygons are gathered first.
        // Polygons of 4, 2 and 3 corners leave two triangles, so NumIndices is 6.
        const int32_t count = static_cast<int32_t>(triangles.size());
        text += Core::FormatString("static const uint32 NumIndices = %d;\n", 3 * count);
        text += Core::FormatString("static const uint32 Indices[%d] = {\n", 3 * count);
        for (int32_t i = 0; i < count; ++i)
        {
            const int32_t* corners = triangles[static_cast<size_t>(i)]->vertexIndices;
            text += Core::FormatString(i + 1 < count ? "%d, %d, %d,\n" : "%d, %d, %d\n", corners[0], corners[1],
                                       corners[2]);
        }
        text += "};\n";
    }
    return text;
}

// Checks that there is a layer before it begins the file, so a resource with nothing to export
// does not touch the path.
bool BaseObjectResource::ExportHeader(const std::string& path) const
{
    const HalvenmarkResource::Object* object = GetObject();
    if (!object || !object->GetLayer(0))
        return false;
    Core::AtomicFile file;
    if (!file.Begin(path))
        return false;
    const std::string text = MakeHeaderText();
    // A layer that retained neither vertices nor indices gives no text; the file is then committed
    // empty.
    if (!text.empty())
        file.WriteString(text);
    return file.Commit();
}

// ---- Importer --------------------------------------------------------------------------

BaseLoadObject::BaseLoadObject()
{
    // None of the options has a target: their values stay in the properties, and OnImport reads
    // them by name. A new option therefore needs a property here, a read in OnImport and a write
    // in StoreImportOptions.
    AddStringProperty("", kFilenamePropertyName, "", nullptr);
    AddIntProperty("", kTangentUvChannel, "0", nullptr);
    AddIntProperty("", kCompressTextures, "0", nullptr);
    AddIntProperty("", kRetainVertexData, "1", nullptr);
    AddIntProperty("", kUnweldVertices, "0", nullptr);
    AddIntProperty("", kConvertEdgesToQuads, "0", nullptr);
    AddIntProperty("", kFlipUVs, "0", nullptr);
    AddIntProperty("", kTriangulate, "1", nullptr);
    AddFloatProperty("", kSceneScale, "1", nullptr);
    AddIntProperty("", kFlipZAxis, "0", nullptr);
}

BaseLoadObject::~BaseLoadObject() = default;

// Called from the destructor of a resource. The comparison matters after a second import: when the
// first resource dies, the pointer to the second must stay.
void BaseLoadObject::ForgetResource(const Resource* resource)
{
    if (m_lastResource == resource)
        m_lastResource = nullptr;
}

// The pointer is borrowed from the last resource and is good only while that resource holds the
// object.
HalvenmarkResource::Object* BaseLoadObject::GetImportedObject() const
{
    return m_lastResource ? m_lastResource->GetObject() : nullptr;
}

void BaseLoadObject::GetFiles(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    if (!filename.empty())
        files.push_back(filename);
    // Texture names are known only once an object has been imported; before that the list has just
    // the object file.
    if (const HalvenmarkResource::Object* object = GetImportedObject())
        object->GetTextureFilenames(files, "");
}

void BaseLoadObject::GetFilesForCopy(std::vector<std::string>& files, int32_t flags) const
{
    const std::string filename = GetFilename();
    if (!filename.empty())
        files.push_back(filename);
    if (const HalvenmarkResource::Object* object = GetImportedObject())
    {
        const Document* document = Document::GetCurrent();
        // The project folder is passed only when flags is not 0 and a document is open; otherwise
        // the call is the same as in GetFiles.
        object->GetTextureFilenames(files, flags && document ? document->GetProjectFolder() : std::string());
    }
}

// Besides listing files, this writes the packaged .hob file, so calling it has an effect on disk.
// The packaged name is listed only if an object was imported and the write succeeded.
void BaseLoadObject::GetDependencies(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    const HalvenmarkResource::Object* object = GetImportedObject();
    if (!filename.empty())
    {
        // Without the packaged file the source is what the project needs.
        const bool written = object && PackagedResourceFile::Write(filename, ".hob", [object](Core::Stream& stream) {
                                 return object->SaveToStream(stream);
                             });
        files.push_back(written ? PackagedResourceFile::GetListedName(filename, ".hob") : filename);
    }
    if (object)
    {
        const Document* document = Document::GetCurrent();
        object->GetTextureFilenames(files, document ? document->GetProjectFolder() : std::string());
    }
}

bool BaseLoadObject::AcceptsExtension(const std::string& extension) const
{
    // The dot is part of the comparison and case is not: ".OBJ" is accepted, "obj" is not.
    return Core::CompareNoCase(extension, ".lwo") == 0 || Core::CompareNoCase(extension, ".obj") == 0 ||
           Core::CompareNoCase(extension, ".svg") == 0;
}

// The reports belong to the latest import, because OnImport clears both lists before it starts.
int32_t BaseLoadObject::GetLoadErrors(std::vector<std::string>& errors) const
{
    return AppendList(m_loadErrors, errors);
}

int32_t BaseLoadObject::GetUnresolvedFiles(std::vector<std::string>& files) const
{
    return AppendList(m_missingFiles, files);
}

// The reverse of the reads in OnImport: it copies m_importOptions back into the properties as
// text. After an import the retain option is written as 1, since OnImport forces that value.
void BaseLoadObject::StoreImportOptions()
{
    const HalvenmarkResource::ObjectImportProperties& o = m_importOptions;
    const auto number = [](int32_t value) { return Core::FormatString("%d", value); };
    WriteOption(*this, kTangentUvChannel, number(o.m_tangentUvChannel));
    WriteOption(*this, kCompressTextures, number(o.m_compressTextures));
    WriteOption(*this, kRetainVertexData, number(o.m_retainVertexData));
    WriteOption(*this, kFixUpRotationKeys, number(o.m_fixUpRotationKeys));
    WriteOption(*this, kUnweldVertices, number(o.m_unweldVertices));
    WriteOption(*this, kConvertEdgesToQuads, number(o.m_convertEdgesToQuads));
    WriteOption(*this, kFlipUVs, number(o.m_flipUVs));
    WriteOption(*this, kTriangulate, number(o.m_triangulate));
    // The scale is written with six decimals, so 0.01 becomes "0.010000".
    WriteOption(*this, kSceneScale, Core::FormatString("%f", static_cast<double>(o.m_sceneScale)));
    WriteOption(*this, kFlipZAxis, number(o.m_flipZAxis));
}

bool BaseLoadObject::OnImport(Core::Ref<Resource>& out)
{
    // Cleared before the early return below, so an import without a file name does not show the
    // reports of the one before.
    m_loadErrors.clear();
    m_missingFiles.clear();
    const Document* doc = Document::GetCurrent();
    HM_ASSERT(doc != 0) << "invalid doc";
    m_importOptions.m_tangentUvChannel = ReadInt(*this, kTangentUvChannel);
    m_importOptions.m_compressTextures = ReadInt(*this, kCompressTextures);
    m_importOptions.m_retainVertexData = ReadInt(*this, kRetainVertexData);
    m_importOptions.m_unweldVertices = ReadInt(*this, kUnweldVertices);
    m_importOptions.m_convertEdgesToQuads = ReadInt(*this, kConvertEdgesToQuads);
    m_importOptions.m_flipUVs = ReadInt(*this, kFlipUVs);
    m_importOptions.m_triangulate = ReadInt(*this, kTriangulate);
    m_importOptions.m_sceneScale = ReadScale(*this);
    m_importOptions.m_flipZAxis = ReadInt(*this, kFlipZAxis);
    // Imports always keep the vertex data, whatever a project says.
    m_importOptions.m_retainVertexData = 1;

    Core::Ref<BaseObjectResource> resource = CreateResource();
    out = resource;
    const std::string filename = GetFilename();
    // An empty file name is a successful import of an empty resource, which out already holds;
    // only a missing resource fails here.
    if (filename.empty() || !resource)
        return resource != nullptr;
    const bool loaded = resource->Load(filename, m_importOptions);
    // Collected before the result is looked at, because the reports matter most when the load
    // failed.
    if (HalvenmarkResource::BaseObjectLoaderHandler* loader = resource->GetLoader())
        CollectLoaderReports(*loader, m_loadErrors, m_missingFiles);
    if (loaded)
    {
        // Stored as a plain pointer, without a reference, so the importer does not keep the
        // resource alive. Only a successful load sets it.
        m_lastResource = resource.Get();
        return true;
    }
    HM_REPORT(Core::Assert, "0") << "unable to load Lightwave LWO object: " << filename;
    // Out was filled before the load, so it has to be emptied or the caller would receive a
    // resource without an object.
    out.Reset();
    return false;
}

} // namespace Halvenmark::FXBase
