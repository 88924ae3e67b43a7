/*
 * Imports Cinema 4D, FBX and Alembic scenes through one importer and one resource class, with a
 * constant format record supplying the differences. OnImport copies the importer's properties into
 * the option record, creates the resource and calls its Load, which reads the file, builds the
 * scene through the object loader and then makes the sub-resources. Browse leads to
 * ShowImportOptions, which writes the edited options back to the properties that the next import
 * reads. The importer keeps a plain pointer to the last loaded resource, and the resource's
 * destructor withdraws it.
 */
#include "FwdFX/Resources/ImportedSceneResources.h"

#include <algorithm>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringTokenizer.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ImporterOptions.h"
#include "FXBase/Resource/PackagedResourceFile.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/Resources/ImportOptionsProvider.h"
#include "FwdFX/Resources/ImportSteps.h"
#include "FwdFX/Resources/SubResourceBuilder.h"
#include "Resource/Object.h"

namespace Halvenmark::FwdFX {

namespace {

// These names serve for declaring the properties and again for reading or writing them, so both
// sides must use the same constant.
constexpr const char* kResolveFilenameList = "ResolveFilenameList";
constexpr const char* kFlipUVs = "Flip UVs";
constexpr const char* kFlipZAxis = "Flip Z Axis";
// The scale a format proposes until its options dialog accepts one.
constexpr float kFirstProposedSceneScale = 0.01f;

} // namespace

const ImportedSceneFormat& Cinema4DSceneFormat()
{
    // Values are matched to the struct's fields by position, so a new field must be added at the
    // same place in all three formats. The record is static because importers and resources keep a
    // reference to it. The two flags at the end of the third line are hasResolveList and
    // flipUVsFirst.
    static constexpr ImportedSceneFormat kFormat{
        FwdC4DResource::kClassId, "Cinema 4D Scene", "Cinema 4D", "0.01", "unable to load c4d file: ",
        "LoadFwdC4DResource", ImportedSceneFormat::FrameRate::kNotWritten, true, false, "Load Cinema 4D Scene",
        "Cinema 4D Files (*.c4d)", "*.c4d", ".c4d"};
    return kFormat;
}

const ImportedSceneFormat& FBXSceneFormat()
{
    // The property's default scale is 1 here, whereas the options dialog first proposes 0.01; the
    // two values are separate.
    static constexpr ImportedSceneFormat kFormat{
        FwdFBXResource::kClassId, "FBX Scene", "FBX", "1", "unable to load FBX file: ", "LoadFwdFBXResource",
        ImportedSceneFormat::FrameRate::kFromFile, true, true, "Load FBX Scene", "FBX Files (*.fbx)", "*.fbx",
        ".fbx"};
    return kFormat;
}

const ImportedSceneFormat& AlembicSceneFormat()
{
    // With hasResolveList false, the importer declares the offline property and OnImport skips the
    // list of located files.
    static constexpr ImportedSceneFormat kFormat{
        FwdABCResource::kClassId, "ABC Scene", "Alembic", "1", "unable to load ABC file: ", "LoadFwdABCResource",
        ImportedSceneFormat::FrameRate::kThirty, false, true, "Load Alembic Scene", "Alembic Files (*.abc)", "*.abc",
        ".ABC"};
    return kFormat;
}

// ---- File record ------------------------------------------------------------------------------

void ImportedSceneFile::GetTextureFilenames(std::vector<std::string>& files) const
{
    HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle entry = GetObjectEntry();
    // Both levels are tested, because an entry may be there while the object it refers to is null.
    if (entry && *entry)
        (*entry)->GetTextureFilenames(files, "");
}

// ---- Resource ---------------------------------------------------------------------------------

ImportedSceneResource::ImportedSceneResource(FXBase::ResourceImporter* importer, const ImportedSceneFormat& format)
    : Resource(importer), m_format(format)
{
}

ImportedSceneResource::~ImportedSceneResource()
{
    // The sub-resources hold the loader too; they go first, the record with
    // the members.
    ClearSubResources();
    // The importer's pointer does not own the resource, so it has to be cleared here or GetFiles
    // would later follow it to a destroyed object. For a resource that is not the last one the
    // call changes nothing.
    if (auto* importer = dynamic_cast<ImportedSceneImporter*>(GetImporter()))
        importer->ForgetResource(this);
}

std::string ImportedSceneResource::GetName() const
{
    return Core::GetFilenameFromPath(m_filename);
}

bool ImportedSceneResource::Load(const std::string& path, HalvenmarkResource::ObjectImportProperties* options)
{
    // Stored before the file is opened, so GetName has an answer even when the load fails.
    m_filename = path;
    // The new record stays local until reading has succeeded, so a failed load leaves an earlier
    // record and its sub-resources in place. The inner block closes the stream before the scene is
    // built.
    std::unique_ptr<ImportedSceneFile> record;
    {
        Core::FileStream stream;
        if (!stream.Open(path))
            return false;
        record = CreateSceneFile();
        // A null record means the format has no reader and counts as a failed load. Without
        // options the reader is asked to triangulate.
        if (!record || !record->Load(path, stream, options ? options->m_triangulate != 0 : true))
            return false;
    }
    // A previous record is destroyed by this move while the loader reference is still held, which
    // the record needs to give its cache entry back.
    m_sceneFile = std::move(record);
    if (!m_loaderHandler)
        m_loaderHandler = Core::MakeRefAdopted<HalvenmarkResource::BaseObjectLoaderHandler>(
            Fwd::ObjectLoaderHandler::AcquireInstance());
    // The options are lent for the build only.
    m_loaderHandler->ClearLoadMessages();
    // The loader keeps only the pointer to the caller's record, so it is set back to null after
    // the build; left in place, it could outlive the options.
    m_loaderHandler->SetImportProperties(options);
    m_sceneFile->BuildScene(*m_loaderHandler);
    m_loaderHandler->SetImportProperties(nullptr);
    m_loaderHandler->GenerateMipMaps();
    // Comes last because it reads the object entry and texture names that the build has produced.
    RebuildSubResources();
    return true;
}

void ImportedSceneResource::RebuildSubResources()
{
    // Before a first successful load there is nothing to build from, and the existing
    // sub-resources stay as they are.
    if (!m_sceneFile || !m_loaderHandler)
        return;
    HalvenmarkResource::BaseObjectLoaderHandler& loader = *m_loaderHandler;
    SubResourceBuilder builder(*this, loader);
    if (HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle entry = m_sceneFile->GetObjectEntry())
    {
        // The object resource holds an entry reference of its own.
        auto* shared = dynamic_cast<Fwd::ObjectLoaderHandler*>(&loader);
        // If the loader is of another class, or no reference is given, the object is left out but
        // the textures are still added.
        if (HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle own = shared ? shared->AddObjectReference(entry) : nullptr)
            builder.AddObject(m_filename, own);
    }
    std::vector<std::string> textures;
    m_sceneFile->GetTextureFilenames(textures);
    builder.AddTextures(textures);
    builder.Commit();
}

void ImportedSceneResource::AssignToNode(FXBase::Node* node)
{
    if (!ImportSteps::IsAssignableNode(node, kNodeClassId))
        return;
    // The node refers to the scene by the resource's id, written as decimal text.
    ImportSteps::SetNodeAttribute(node, "3D Scene", Core::FormatString("%d", GetId()));
    const double endTime = m_sceneFile ? m_sceneFile->GetEndTime() : 0.0;
    // The lower limit keeps the loop from having zero length: an end time of 0 is written as
    // "0.100000", one of 4.5 as "4.500000".
    ImportSteps::SetNodeAttribute(node, "Loop End", Core::FormatString("%f", std::max(endTime, 0.1)));
    switch (m_format.frameRate)
    {
    case ImportedSceneFormat::FrameRate::kNotWritten:
        break;
    case ImportedSceneFormat::FrameRate::kFromFile: {
        const double rate = m_sceneFile ? m_sceneFile->GetFrameRate() : 25.0;
        // Adding a half before the cast rounds a positive rate to the nearest whole number: 29.97
        // becomes 30.47 and is written as "30", and 23.976 gives "24".
        ImportSteps::SetNodeAttribute(node, "Locked Frame Rate",
                                      Core::FormatString("%d", static_cast<int32_t>(rate + 0.5)));
        break;
    }
    case ImportedSceneFormat::FrameRate::kThirty:
        ImportSteps::SetNodeAttribute(node, "Locked Frame Rate", "30");
        break;
    }
}

// ---- Importer ---------------------------------------------------------------------------------

ImportedSceneImporter::ImportedSceneImporter(const ImportedSceneFormat& format) : m_format(format)
{
    namespace Options = FXBase::ImporterOptions;
    // The set and the order of the properties depend on the format. Each format gets either the
    // list of located files or the offline switch, and "Flip UVs" is declared once, before or
    // after the triangulate option. Triangulating is the one integer option that starts at 1.
    AddStringProperty("", kFilenamePropertyName, "", nullptr);
    if (format.hasResolveList)
        AddStringProperty("", kResolveFilenameList, "", nullptr);
    else
        AddIntProperty("", kOfflinePropertyName, "0", nullptr);
    AddIntProperty("", Options::kTangentUvChannel, "0", nullptr);
    AddIntProperty("", Options::kCompressTextures, "0", nullptr);
    AddIntProperty("", Options::kFixUpRotationKeys, "0", nullptr);
    AddIntProperty("", Options::kRetainVertexData, "0", nullptr);
    if (format.flipUVsFirst)
        AddIntProperty("", kFlipUVs, "0", nullptr);
    AddIntProperty("", Options::kTriangulate, "1", nullptr);
    if (!format.flipUVsFirst)
        AddIntProperty("", kFlipUVs, "0", nullptr);
    AddFloatProperty("", Options::kSceneScale, format.defaultSceneScale, nullptr);
    AddIntProperty("", kFlipZAxis, "0", nullptr);
}

ImportedSceneImporter::~ImportedSceneImporter() = default;

void ImportedSceneImporter::ForgetResource(const FXBase::Resource* resource)
{
    // Only the addresses are compared, so the call is fine from a resource whose destructor is
    // already running.
    if (m_resource == resource)
        m_resource = nullptr;
}

float ImportedSceneImporter::GetRememberedSceneScale() const
{
    // Kept by the document beside the importer's last folder, under a key
    // of the format's own.
    const FXBase::Document* document = FXBase::Document::GetCurrent();
    // The type name keeps the formats apart, so for FBX the key is "FBX Scene Scene Scale". No
    // document or no stored text gives the first proposal of 0.01.
    const std::string text = document ? document->GetLastFolder(std::string(m_format.typeName) + " Scene Scale") : "";
    return text.empty() ? kFirstProposedSceneScale : static_cast<float>(FXBase::ProjectText::ParseFloat(text));
}

void ImportedSceneImporter::RememberSceneScale(float scale) const
{
    if (FXBase::Document* document = FXBase::Document::GetCurrent())
        document->SetLastFolder(std::string(m_format.typeName) + " Scene Scale",
                                Core::FormatString("%.9g", static_cast<double>(scale)));
}

bool ImportedSceneImporter::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    // When no file is chosen the options are neither shown nor changed.
    if (!BrowseForFilename(dialog, resource, m_format.dialogTitle, {{m_format.dialogFilter, m_format.dialogPattern}}))
        return false;
    return ShowImportOptions(ProviderOfDialog(dialog));
}

bool ImportedSceneImporter::ShowImportOptions(void* owner)
{
    // Only the scale, the UV flip and the format name are proposed afresh; the other fields still
    // hold what the last import or edit left in them.
    m_importOptions.m_sceneScale = GetRememberedSceneScale();
    m_importOptions.m_flipUVs = 1;
    m_importOptions.m_sourceFormat = m_format.formatName;
    // The cast from void does no adjustment, so owner must have been converted from an
    // ImportOptionsProvider pointer, as Browse does. Passing the dialog's own pointer would give a
    // wrong address.
    const bool accepted = AskForImportOptions(static_cast<ImportOptionsProvider*>(owner), *this, m_importOptions);
    RememberSceneScale(m_importOptions.m_sceneScale);
    StoreImportOptions();
    return accepted;
}

// The reverse of the reads in OnImport: an option added to one must be added to the other, or an
// edit is lost at the next import. The scale keeps six decimals, so 0.01 is written as "0.010000".
void ImportedSceneImporter::StoreImportOptions()
{
    namespace Options = FXBase::ImporterOptions;
    const HalvenmarkResource::ObjectImportProperties& o = m_importOptions;
    const auto number = [](int32_t value) { return Core::FormatString("%d", value); };
    Options::WriteOption(*this, Options::kTangentUvChannel, number(o.m_tangentUvChannel));
    Options::WriteOption(*this, Options::kCompressTextures, number(o.m_compressTextures));
    Options::WriteOption(*this, Options::kFixUpRotationKeys, number(o.m_fixUpRotationKeys));
    Options::WriteOption(*this, Options::kRetainVertexData, number(o.m_retainVertexData));
    Options::WriteOption(*this, Options::kSceneScale, Core::FormatString("%f", static_cast<double>(o.m_sceneScale)));
    Options::WriteOption(*this, kFlipUVs, number(o.m_flipUVs));
    Options::WriteOption(*this, Options::kTriangulate, number(o.m_triangulate));
    Options::WriteOption(*this, kFlipZAxis, number(o.m_flipZAxis));
}

bool ImportedSceneImporter::OnImport(Core::Ref<FXBase::Resource>& out)
{
    namespace Options = FXBase::ImporterOptions;
    ImportSteps::CheckDocument(m_format.reportSource);
    HalvenmarkResource::ObjectImportProperties& o = m_importOptions;
    // The properties decide: what the record held before is overwritten, so values set on the
    // importer without the dialog count as well.
    o.m_tangentUvChannel = Options::ReadInt(*this, Options::kTangentUvChannel);
    o.m_compressTextures = Options::ReadInt(*this, Options::kCompressTextures);
    o.m_fixUpRotationKeys = Options::ReadInt(*this, Options::kFixUpRotationKeys);
    o.m_flipUVs = Options::ReadInt(*this, kFlipUVs);
    o.m_triangulate = Options::ReadInt(*this, Options::kTriangulate);
    o.m_flipZAxis = Options::ReadInt(*this, kFlipZAxis);
    o.m_sceneScale = Options::ReadScale(*this);
    // The scene's nodes play point data off the layers: they keep it
    // whatever the stored option says.
    o.m_retainVertexData = 1;

    Core::Ref<ImportedSceneResource> resource = CreateResource();
    // Handed out before the filename is tested, so an importer with no file succeeds with an empty
    // resource. The pointer to the last loaded resource is not moved in that case.
    out = resource;
    const std::string path = GetFilename();
    if (path.empty())
        return true;
    if (m_format.hasResolveList)
    {
        // The record lives as long as the importer, so entries from an earlier import must go
        // first. A text of "a.png;b.png" then gives two entries.
        o.m_resolvedFiles.clear();
        const FXBase::Property* list = FindProperty("", kResolveFilenameList);
        const std::string text = list ? list->GetValueString() : std::string();
        Core::StringTokenizer tokens(text, ";");
        for (std::string piece; tokens.NextToken(piece);)
            o.m_resolvedFiles.push_back(piece);
    }
    const bool loaded = resource->Load(path, &o);
    // The resource is new, so its loader is null when reading failed, and there are no reports to
    // collect. Load clears the loader's messages before building, which keeps those of earlier
    // builds out of these lists.
    if (const HalvenmarkResource::BaseObjectLoaderHandler* loader = resource->GetLoaderHandler())
        Options::CollectLoaderReports(*loader, m_loadErrors, m_unresolvedFiles);
    // This empties out; the local reference goes at the return. The last-resource pointer was not
    // yet set to this resource, so it still names the earlier one, if there is any.
    if (!loaded)
        return ImportSteps::EndFailedLoad(ImportSteps::FailurePolicy::kDrop, m_format.reportSource,
                                          m_format.failureText, path, out);
    // Set only after a successful load, because GetFiles takes the texture names from this
    // resource.
    m_resource = resource.Get();
    return true;
}

// The scene file comes first and its textures follow. Before a successful import, or once the last
// resource is gone, only the filename is listed.
void ImportedSceneImporter::GetFiles(std::vector<std::string>& files) const
{
    const std::string path = GetFilename();
    if (!path.empty())
        files.push_back(path);
    if (m_resource && m_resource->GetSceneFile())
        m_resource->GetSceneFile()->GetTextureFilenames(files);
}

void ImportedSceneImporter::GetFilesForCopy(std::vector<std::string>& files, int32_t /*flags*/) const
{
    GetFiles(files);
}

void ImportedSceneImporter::GetDependencies(std::vector<std::string>& files) const
{
    GetFiles(files);
}

bool ImportedSceneImporter::AcceptsExtension(const std::string& extension) const
{
    // The given extension must include its dot; case does not matter, so ".abc" matches the
    // Alembic record's ".ABC".
    return Core::CompareNoCase(extension, m_format.extension) == 0;
}

int32_t ImportedSceneImporter::GetLoadErrors(std::vector<std::string>& errors) const
{
    return FXBase::ImporterOptions::AppendList(m_loadErrors, errors);
}

int32_t ImportedSceneImporter::GetUnresolvedFiles(std::vector<std::string>& files) const
{
    return FXBase::ImporterOptions::AppendList(m_unresolvedFiles, files);
}

Core::Ref<ImportedSceneResource> LoadFwdC4DResource::CreateResource()
{
    // The new object's first reference is adopted, not added to. Passing this importer lets the
    // resource's destructor find it again.
    return Core::MakeRefAdopted<ImportedSceneResource>(new FwdC4DResource(this));
}

Core::Ref<ImportedSceneResource> LoadFwdFBXResource::CreateResource()
{
    return Core::MakeRefAdopted<ImportedSceneResource>(new FwdFBXResource(this));
}

Core::Ref<ImportedSceneResource> LoadFwdABCResource::CreateResource()
{
    return Core::MakeRefAdopted<ImportedSceneResource>(new FwdABCResource(this));
}

} // namespace Halvenmark::FwdFX
