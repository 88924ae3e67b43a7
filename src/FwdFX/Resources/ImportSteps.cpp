/*
 * Holds the shared steps around loading a resource and assigning it to a node. CheckDocument only
 * reports, so its caller carries on, while the answer of EndFailedLoad is meant to be the import's
 * own result. ListFiles adds to the caller's list without clearing it. IsAssignableNode should
 * come before SetNodeAttribute, which needs a node that is not null.
 */
#include "FwdFX/Resources/ImportSteps.h"

#include "Base/LogMessage.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FwdFX::ImportSteps {

void CheckDocument(const char* source)
{
    if (!FXBase::Document::GetCurrent())
        Core::LogMessage(Core::Assert, source, 0, "doc != 0").Stream() << "invalid doc";
}

bool EndFailedLoad(FailurePolicy policy, const char* source, const std::string& text, const std::string& path,
                   Core::Ref<FXBase::Resource>& out)
{
    if (policy == FailurePolicy::kKeep)
    {
        // The out reference is left untouched here, so the caller must have put the empty resource
        // into it before the load.
        Core::LogMessage(Core::Warning, source, 0, "").Stream() << text << path;
        return true;
    }
    Core::LogMessage(Core::Assert, source, 0, "false").Stream() << text << path;
    out.Reset();
    return false;
}

void ListFiles(FileListForm form, const FXBase::ResourceImporter& importer,
               const std::vector<std::string>& resourceFiles, std::vector<std::string>& files)
{
    const bool unlessOffline =
        form == FileListForm::kFilenameUnlessOffline || form == FileListForm::kResourceFilesUnlessOffline;
    // An offline importer adds nothing, whichever of the two lists the form would have used.
    if (unlessOffline && importer.IsOffline())
        return;
    if (form == FileListForm::kFilename || form == FileListForm::kFilenameUnlessOffline)
    {
        const std::string filename = importer.GetFilename();
        if (!filename.empty())
            files.push_back(filename);
        return;
    }
    for (const std::string& file : resourceFiles)
        if (!file.empty())
            files.push_back(file);
}

bool IsAssignableNode(FXBase::Node* node, const char* classId)
{
    if (!node || node->GetNodeKind() != FXBase::Node::kKindEffect)
        return false;
    if (!classId)
        return true;
    const auto* effect = dynamic_cast<const FXBase::Effect*>(node);
    return effect && effect->GetClassInfo().classId == classId;
}

void SetNodeAttribute(FXBase::Node* node, const char* name, const std::string& value)
{
    FXBase::Property* property = node->FindNodeProperty("Attributes", name);
    // A node without the property is neither changed nor notified, so callers may offer attributes
    // that only some nodes have.
    if (!property)
        return;
    property->SetValueString(value);
    // Notified after the write, so the node finds the new value.
    node->OnPropertyChanged(property);
}

} // namespace Halvenmark::FwdFX::ImportSteps
