#pragma once

#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FwdFX {

// The importer of a resource read from one file: its one "Filename", the
// file it lists, and the import that makes the resource and has it read
// the file (Made::Load), reporting a file it could not read. An empty name
// imports an empty resource.
template <typename Made>
class FileResourceImporter : public FXBase::ResourceImporter
{
public:
    void GetFiles(std::vector<std::string>& files) const override
    {
        const std::string filename = GetFilename();
        if (!filename.empty())
            files.push_back(filename);
    }

protected:
    // The failure text goes before the file's name.
    explicit FileResourceImporter(const char* failure) : m_failure(failure)
    {
        AddStringProperty("", kFilenamePropertyName, "", nullptr);
    }

    bool OnImport(Core::Ref<FXBase::Resource>& out) override
    {
        auto resource = Core::MakeRefAdopted(new Made(this));
        out = resource;
        const std::string filename = GetFilename();
        if (filename.empty())
            return true;
        if (resource->Load(filename))
            return true;
        SetErrorText(m_failure + filename);
        HM_WARNING() << m_failure << filename;
        return false;
    }

private:
    std::string m_failure;
};

} // namespace Halvenmark::FwdFX
