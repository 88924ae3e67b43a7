/*
 * Turns a set of option properties into a resource and answers questions about the files behind
 * them. LoadXml fills the options, Import hands them to the derived class through OnImport, and
 * the folder queries start from whatever the derived GetFiles reports. The offline switch and the
 * filename are looked up among the properties at each call, so nothing here caches them.
 * BrowseForFilename only changes the option; a resource sees the new file after another Import.
 */
#include "FXBase/Resource/ResourceImporter.h"

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileUtils.h"
#include "Core/System/StringUtils.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/Resource.h"

namespace Halvenmark::FXBase {

ResourceImporter::ResourceImporter() = default;

ResourceImporter::~ResourceImporter() = default;

Core::Ref<ResourceImporter> ResourceImporter::Create(const std::string& classId)
{
    // The process-wide factory manager stands for the document's own until
    // documents own one.
    FactoryManager* factories = FactoryManager::GetInstance();
    if (!factories || classId.empty())
        return {};
    // Adopts the reference the factory's result already carries; counting another would keep the
    // importer alive forever.
    return Core::Ref<ResourceImporter>(factories->CreateResourceImporter(classId), Core::AdoptRef);
}

void ResourceImporter::SetClassInfo(const ClassInfo& info)
{
    // The argument may be the very reference GetClassInfo returned, and then there is nothing to
    // copy.
    if (&info != &m_classInfo)
        m_classInfo = info;
}

bool ResourceImporter::Import(Core::Ref<Resource>& out)
{
    // Emptied first, so OnImport never sees a resource left in the variable by an earlier call.
    out.Reset();
    bool made = false;
    if (IsOffline())
    {
        // Disk access lasts as long as this object, so it ends with the block and does not reach
        // the caller's later file reads.
        Core::DiskAccessScope disk;
        made = OnImport(out);
    }
    else
        made = OnImport(out);
    if (!made)
        out.Reset();
    return made;
}

std::string ResourceImporter::GetSourceFolder() const
{
    std::vector<std::string> files;
    GetFiles(files);
    if (files.empty())
        return {};
    std::string drive, directory, name, extension;
    // Only the first file counts: drive "C:" and directory "\art\" join to "C:\art\", wherever the
    // other files lie.
    Core::SplitPath(files.front(), drive, directory, name, extension);
    return drive + directory;
}

std::string ResourceImporter::GetExistingFolder() const
{
    const std::string folder = GetSourceFolder();
    return !folder.empty() && Core::FileUtils::FileExists(folder) ? folder : std::string();
}

bool ResourceImporter::LoadXml(LoadContext* loadContext)
{
    Core::XmlNode* element = LoadContext::ElementOf(loadContext);
    if (!element)
        return false;
    return loadContext->ReadList(element, {"PropertyManager", "PMAN"}, [&](Core::XmlNode* child) {
        PrepareOptions(*loadContext, child);
        if (Load(loadContext))
            return true;
        HM_ERROR() << "unable to load propertyManager";
        return false;
    });
}

Property* ResourceImporter::GetOfflineProperty() const
{
    return FindProperty("", kOfflinePropertyName);
}

bool ResourceImporter::IsOffline() const
{
    const Property* property = GetOfflineProperty();
    // The value is compared as a number: "1" and "0.5" mean offline, "0" and "-1" do not, nor does
    // a missing property.
    return property && ProjectText::ParseFloat(property->GetValueString()) > 0.0;
}

std::string ResourceImporter::GetFilename() const
{
    const Property* property = FindProperty("", kFilenamePropertyName);
    return property ? property->GetValueString() : std::string();
}

bool ResourceImporter::BrowseForFilename(FileDialog* dialog, Resource* resource, const std::string& title,
                                         std::vector<FileDialogRequest::Filter> filters, bool startInLastFolder)
{
    CancellingFileDialog cancelling;
    if (!dialog)
        dialog = &cancelling;
    FileDialogRequest request;
    request.title = title;
    request.filters = std::move(filters);
    if (resource && resource->GetImporter() && !startInLastFolder)
        request.startFolder = resource->GetImporter()->GetExistingFolder();
    // Still empty when startInLastFolder skipped the step above, when there is no importer to ask,
    // or when its folder no longer exists.
    if (request.startFolder.empty())
        if (const Document* document = Document::GetCurrent())
            request.startFolder = document->GetLastFolder(GetClassId());
    std::string path;
    if (!dialog->ChooseFileToOpen(request, path))
        return false;
    Property* filename = FindProperty("", kFilenamePropertyName);
    // Without the option the chosen path is dropped, and the last folder stays as it was.
    if (!filename)
        return false;
    filename->SetValueString(path);
    // The next dialog of this class starts where this choice was made.
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    if (Document* document = Document::GetCurrent(); document && !(drive + directory).empty())
        document->SetLastFolder(GetClassId(), drive + directory);
    return true;
}

} // namespace Halvenmark::FXBase
