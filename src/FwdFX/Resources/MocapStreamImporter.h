#pragma once

#include <string>
#include <vector>

#include "FwdFX/Resources/FileResourceImporter.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

// The "Mocap Stream" node plays both kinds of recorded motion: the node
// type made for such a resource, and the attribute its id goes into.
constexpr const char* kMocapStreamNodeClassId = "2D940946-51E3-4E8F-83D2-6BEBC756A917";
constexpr const char* kMocapStreamAttribute = "Mocap Stream";
// The warning of a motion file that does not load; the empty resource stays.
constexpr const char* kMocapStreamLoadFailure = "unable to mocap stream: ";

// Binds a motion resource to a node (not a layer instance) of any class
// through its "Mocap Stream" attribute.
inline void AssignMocapStream(const FXBase::Resource& resource, FXBase::Node* node)
{
    if (ImportSteps::IsAssignableNode(node, nullptr))
        ImportSteps::SetNodeAttribute(node, kMocapStreamAttribute, std::to_string(resource.GetId()));
}

// The importer of a recorded-motion file: one "Filename", the keep policy
// (a file that does not load leaves an unloaded resource in the document,
// so the stream nodes that name it keep their reference) and, as its files,
// the path its last resource holds, loaded or not.
template <typename Made>
class MocapStreamImporter : public DialogFileResourceImporter<Made>
{
public:
    void GetFiles(std::vector<std::string>& files) const override
    {
        std::vector<std::string> held;
        if (m_last)
            held.push_back(m_last->m_filename);
        ImportSteps::ListFiles(ImportSteps::FileListForm::kResourceFiles, *this, held, files);
    }

    // The resource of the last import, loaded or not; the resource owns
    // this importer, not the reverse.
    Made* GetLastResource() const { return m_last; }

protected:
    MocapStreamImporter(const char* source, FileTypeDialog type)
        : DialogFileResourceImporter<Made>(source, kMocapStreamLoadFailure, std::move(type),
                                           ImportSteps::FailurePolicy::kKeep)
    {
    }

    bool OnImport(Core::Ref<FXBase::Resource>& out) override
    {
        const bool imported = DialogFileResourceImporter<Made>::OnImport(out);
        m_last = static_cast<Made*>(out.Get());
        return imported;
    }

private:
    Made* m_last = nullptr;
};

} // namespace Halvenmark::FwdFX
