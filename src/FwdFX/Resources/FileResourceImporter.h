#pragma once

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

// The importer of a resource read from one file: its one "Filename", the
// file it lists, and the import that makes the resource and has it read
// the file (Made::Load). An empty name imports an empty resource; a file
// that does not load ends the import by the type's policy, reported under
// the importer's source name.
template <typename Made>
class FileResourceImporter : public FXBase::ResourceImporter
{
public:
    void GetFiles(std::vector<std::string>& files) const override
    {
        ImportSteps::ListFiles(ImportSteps::FileListForm::kFilename, *this, {}, files);
    }

    // The resource of the last import that loaded its file, or null; the
    // resource owns this importer, not the reverse.
    Made* GetResource() const { return m_resource; }

protected:
    // The failure text goes before the file's name.
    FileResourceImporter(const char* source, const char* failure,
                         ImportSteps::FailurePolicy policy = ImportSteps::FailurePolicy::kDrop)
        : m_source(source), m_failure(failure), m_policy(policy)
    {
        AddStringProperty("", kFilenamePropertyName, "", nullptr);
    }

    bool OnImport(Core::Ref<FXBase::Resource>& out) override
    {
        ImportSteps::CheckDocument(m_source);
        auto resource = Core::MakeRefAdopted(new Made(this));
        out = resource;
        const std::string filename = GetFilename();
        if (filename.empty())
            return true;
        if (LoadResource(*resource, filename))
        {
            m_resource = resource.Get();
            return true;
        }
        // A kept resource stays in the document and is the importer's; a
        // dropped one is released, so none is remembered.
        if (m_policy == ImportSteps::FailurePolicy::kKeep)
            m_resource = resource.Get();
        return ImportSteps::EndFailedLoad(m_policy, m_source, m_failure, filename, out);
    }

    // Declares "Resource Offline", on by default: a project that stores no
    // value keeps the file outside its archive.
    void AddOfflineProperty() { AddIntProperty("", kOfflinePropertyName, "1", nullptr); }

private:
    // Types whose reading depends on where the file lies are told whether
    // the resource is offline.
    bool LoadResource(Made& resource, const std::string& filename) const
    {
        if constexpr (requires { resource.Load(filename, true); })
            return resource.Load(filename, IsOffline());
        else
            return resource.Load(filename);
    }

    const char* m_source;
    const char* m_failure;
    ImportSteps::FailurePolicy m_policy;
    Made* m_resource = nullptr;
};

// What the editor's open dialog shows for a type of file, and the extensions
// its importer takes (compared without regard to case).
struct FileTypeDialog
{
    const char* title;
    // The type's own filter; "All Files" follows it.
    FXBase::FileDialogRequest::Filter filter;
    std::vector<std::string> extensions;
};

// A one-file importer whose dialog and extensions are those of a
// FileTypeDialog.
template <typename Made>
class DialogFileResourceImporter : public FileResourceImporter<Made>
{
public:
    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/) override
    {
        return this->BrowseForFilename(dialog, resource, m_type.title,
                                       {m_type.filter, {"All Files (*.*)", "*.*"}});
    }

    bool AcceptsExtension(const std::string& extension) const override
    {
        for (const std::string& known : m_type.extensions)
            if (Core::CompareNoCase(extension, known) == 0)
                return true;
        return false;
    }

protected:
    DialogFileResourceImporter(const char* source, const char* failure, FileTypeDialog type,
                               ImportSteps::FailurePolicy policy = ImportSteps::FailurePolicy::kDrop)
        : FileResourceImporter<Made>(source, failure, policy), m_type(std::move(type))
    {
    }

private:
    FileTypeDialog m_type;
};

} // namespace Halvenmark::FwdFX
