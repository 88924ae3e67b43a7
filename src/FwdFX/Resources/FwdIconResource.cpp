#include "FwdFX/Resources/FwdIconResource.h"

#include "Core/System/StringUtils.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

FwdIconResource::FwdIconResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdIconResource::~FwdIconResource() = default;

std::string FwdIconResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

bool FwdIconResource::Load(const std::string& path)
{
    m_filename = path;
    return true;
}

LoadIcon::LoadIcon()
{
    AddStringProperty("", kFilenamePropertyName, "", nullptr);
}

LoadIcon::~LoadIcon() = default;

bool LoadIcon::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load Icon", {{"Icons (*.ico)", "*.ico"}, {"All Files (*.*)", "*.*"}});
}

void LoadIcon::GetFiles(std::vector<std::string>& files) const
{
    ImportSteps::ListFiles(ImportSteps::FileListForm::kFilename, *this, {}, files);
}

void LoadIcon::GetFilesForCopy(std::vector<std::string>& files, int32_t /*flags*/) const
{
    GetFiles(files);
}

void LoadIcon::GetDependencies(std::vector<std::string>& files) const
{
    GetFiles(files);
}

bool LoadIcon::AcceptsExtension(const std::string& extension) const
{
    return Core::CompareNoCase(extension, ".ico") == 0;
}

bool LoadIcon::OnImport(Core::Ref<FXBase::Resource>& out)
{
    ImportSteps::CheckDocument(kSourceName);
    auto icon = Core::MakeRefAdopted(new FwdIconResource(this));
    out = icon;
    const std::string filename = GetFilename();
    if (filename.empty())
        return true;
    if (!icon->Load(filename))
        return ImportSteps::EndFailedLoad(ImportSteps::FailurePolicy::kDrop, kSourceName, "unable to load icon: ",
                                          filename, out);
    m_resource = icon.Get();
    return true;
}

} // namespace Halvenmark::FwdFX
