#include "FXBase/Resource/BaseSceneResource.h"

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ImporterOptions.h"
#include "FXBase/Resource/PackagedResourceFile.h"
#include "Resource/LightWave/LwsParser.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/Object.h"

namespace Halvenmark::FXBase {

namespace {

using namespace ImporterOptions;

std::string DocumentFolder()
{
    const Document* document = Document::GetCurrent();
    return document ? document->GetProjectFolder() : std::string();
}

} // namespace

// ---- Resource --------------------------------------------------------------------------

BaseSceneResource::BaseSceneResource(ResourceImporter* importer) : Resource(importer) {}

BaseSceneResource::~BaseSceneResource()
{
    ReleaseScene();
    if (auto* importer = dynamic_cast<BaseLoadScene*>(GetImporter()))
        importer->ForgetResource(this);
}

void BaseSceneResource::ReleaseScene()
{
    // Without a loader the entries cannot be given back; the container then
    // reports what it still holds.
    if (m_scene && m_loader)
        m_scene->ReleaseContents(m_loader.Get());
    m_scene.reset();
}

std::string BaseSceneResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_fileName);
}

void BaseSceneResource::AssignToNode(Node* node)
{
    if (!node || node->GetNodeKind() == Node::kKindInstance)
        return;
    const auto* effect = dynamic_cast<const Effect*>(node);
    if (!effect || effect->GetClassInfo().classId != kNodeClassId)
        return;
    if (Property* property = node->FindProperty("Attributes", "3D Scene"))
    {
        property->SetValueString(Core::FormatString("%d", GetId()));
        node->OnPropertyChanged(property);
    }
}

void BaseSceneResource::GenerateMipMaps()
{
    if (m_loader)
        m_loader->GenerateMipMaps();
}

std::unique_ptr<LwsParser> BaseSceneResource::CreateSceneParser()
{
    return std::make_unique<LwsParser>();
}

bool BaseSceneResource::LoadScene(const std::string& path, const HalvenmarkResource::ObjectImportProperties& options)
{
    m_fileName = path;
    ReleaseScene();
    if (!m_loader)
        m_loader.Reset(CreateObjectLoader(), Core::AdoptRef);
    if (!m_loader)
    {
        HM_REPORT(Core::Assert, "loader") << "no object loader for " << path;
        OnSceneLoaded();
        return false;
    }
    HalvenmarkResource::ObjectImportProperties lent(options);
    m_loader->ClearLoadMessages();
    m_loader->SetImportProperties(&lent);
    HM_INFO() << "Loading LWS: " << path;
    std::unique_ptr<LwsParser> parser = CreateSceneParser();
    auto scene = std::make_unique<LwsScene>();
    if (!scene->Load(path, m_loader.Get(), parser.get()))
    {
        HM_WARNING() << "Failed to load LWS";
        // What a failed parse loaded goes back to the loader.
        scene->ReleaseContents(m_loader.Get());
        scene.reset();
    }
    m_loader->SetImportProperties(nullptr);
    m_scene = std::move(scene);
    OnSceneLoaded();
    return m_scene != nullptr;
}

// ---- Importer --------------------------------------------------------------------------

BaseLoadScene::BaseLoadScene()
{
    AddStringProperty("", kFilenamePropertyName, "", nullptr);
    AddIntProperty("", kTangentUvChannel, "0", nullptr);
    AddIntProperty("", kCompressTextures, "0", nullptr);
    AddIntProperty("", kFixUpRotationKeys, "0", nullptr);
    AddIntProperty("", kRetainVertexData, "0", nullptr);
    AddIntProperty("", kTriangulate, "0", nullptr);
    AddFloatProperty("", kSceneScale, "1", nullptr);
}

BaseLoadScene::~BaseLoadScene() = default;

void BaseLoadScene::ForgetResource(const Resource* resource)
{
    if (m_lastResource == resource)
        m_lastResource = nullptr;
}

const LwsScene* BaseLoadScene::GetImportedScene() const
{
    return m_lastResource ? m_lastResource->GetScene() : nullptr;
}

void BaseLoadScene::ListSceneFiles(std::vector<std::string>& files, const std::string& baseFolder) const
{
    const LwsScene* scene = GetImportedScene();
    if (!scene)
        return;
    const bool named = !scene->GetFilename().empty();
    HM_ASSERT(named) << "the parsed scene has no file name";
    files.push_back(scene->GetFilename());
    scene->GetReferencedFiles(files, baseFolder);
}

void BaseLoadScene::GetFiles(std::vector<std::string>& files) const
{
    ListSceneFiles(files, "");
}

void BaseLoadScene::GetFilesForCopy(std::vector<std::string>& files, int32_t flags) const
{
    ListSceneFiles(files, flags ? DocumentFolder() : std::string());
}

void BaseLoadScene::GetDependencies(std::vector<std::string>& files) const
{
    const LwsScene* scene = GetImportedScene();
    if (!scene)
        return;
    std::unique_ptr<LwsParser> writer = m_lastResource->CreateSceneParser();
    // A packaged file that cannot be written leaves its source in the list,
    // so that the project still has what it needs.
    const std::string& sceneFile = scene->GetFilename();
    const bool sceneWritten = PackagedResourceFile::Write(
        sceneFile, ".lwc", [scene, &writer](Core::Stream& stream) { return scene->SaveCompiled(stream, writer.get()); });
    files.push_back(sceneWritten ? PackagedResourceFile::GetListedName(sceneFile, ".lwc") : sceneFile);
    std::vector<std::string> unpackaged;
    const auto& objects = scene->GetSceneObjects();
    for (int32_t i = 0; i < objects.GetCount(); ++i)
    {
        const HalvenmarkResource::Object* object = objects[i] ? *objects[i] : nullptr;
        if (!object)
            continue;
        const std::string& filename = object->GetName();
        const auto save = [object](Core::Stream& stream) { return object->SaveToStream(stream); };
        if (PackagedResourceFile::Write(filename, ".hob", save))
            files.push_back(PackagedResourceFile::GetListedName(filename, ".hob"));
        else
            unpackaged.push_back(filename);
    }
    std::vector<std::string> referenced;
    scene->GetReferencedFiles(referenced, DocumentFolder());
    for (const std::string& file : referenced)
    {
        bool keep = Core::CompareNoCase(Core::GetExtensionFromPath(file), ".lwo") != 0;
        for (const std::string& source : unpackaged)
            keep = keep || source == file;
        if (keep)
            files.push_back(file);
    }
}

bool BaseLoadScene::AcceptsExtension(const std::string& extension) const
{
    return Core::CompareNoCase(extension, ".lws") == 0;
}

int32_t BaseLoadScene::GetLoadErrors(std::vector<std::string>& errors) const
{
    return AppendList(m_loadErrors, errors);
}

int32_t BaseLoadScene::GetUnresolvedFiles(std::vector<std::string>& files) const
{
    return AppendList(m_missingFiles, files);
}

void BaseLoadScene::StoreImportOptions()
{
    const HalvenmarkResource::ObjectImportProperties& o = m_importOptions;
    const auto number = [](int32_t value) { return Core::FormatString("%d", value); };
    WriteOption(*this, kTangentUvChannel, number(o.m_tangentUvChannel));
    WriteOption(*this, kCompressTextures, number(o.m_compressTextures));
    WriteOption(*this, kFixUpRotationKeys, number(o.m_fixUpRotationKeys));
    WriteOption(*this, kRetainVertexData, number(o.m_retainVertexData));
    WriteOption(*this, kSceneScale, Core::FormatString("%f", static_cast<double>(o.m_sceneScale)));
    WriteOption(*this, kTriangulate, number(o.m_triangulate));
}

bool BaseLoadScene::OnImport(Core::Ref<Resource>& out)
{
    // The lists are not emptied: they gather the problems of every import.
    const Document* doc = Document::GetCurrent();
    HM_ASSERT(doc != 0) << "invalid doc";
    m_importOptions.m_tangentUvChannel = ReadInt(*this, kTangentUvChannel);
    m_importOptions.m_compressTextures = ReadInt(*this, kCompressTextures);
    m_importOptions.m_retainVertexData = ReadInt(*this, kRetainVertexData);
    m_importOptions.m_fixUpRotationKeys = ReadInt(*this, kFixUpRotationKeys);
    m_importOptions.m_sceneScale = ReadScale(*this);
    m_importOptions.m_triangulate = ReadInt(*this, kTriangulate);
    m_importOptions.m_retainVertexData = 1;

    Core::Ref<BaseSceneResource> resource = CreateResource();
    out = resource;
    const std::string filename = GetFilename();
    if (filename.empty() || !resource)
        return resource != nullptr;
    const bool loaded = resource->LoadScene(filename, m_importOptions);
    if (HalvenmarkResource::BaseObjectLoaderHandler* loader = resource->GetLoader())
        CollectLoaderReports(*loader, m_loadErrors, m_missingFiles);
    if (loaded)
    {
        m_lastResource = resource.Get();
        return true;
    }
    HM_REPORT(Core::Assert, "0") << "unable to load lightwave scene: " << filename;
    out.Reset();
    return false;
}

} // namespace Halvenmark::FXBase
