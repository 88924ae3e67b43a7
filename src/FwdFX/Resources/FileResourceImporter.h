#pragma once

#include <string>
#include <vector>

#include "Base/Ref.h"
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
        if (resource->Load(filename))
        {
            m_resource = resource.Get();
            return true;
        }
        return ImportSteps::EndFailedLoad(m_policy, m_source, m_failure, filename, out);
    }

private:
    const char* m_source;
    const char* m_failure;
    ImportSteps::FailurePolicy m_policy;
    Made* m_resource = nullptr;
};

} // namespace Halvenmark::FwdFX
