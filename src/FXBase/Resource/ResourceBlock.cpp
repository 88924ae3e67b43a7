// The resource block of the project file: the ResourceManager element with a
// Resource element per resource (its importer's class and options, the files
// of its sub-resources) and the folder tree.

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceCallback.h"
#include "FXBase/Resource/ResourceFolder.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

// Folders nest no deeper than the project reader's folder stack.
constexpr int32_t kMaxFolderDepth = 1024;

const std::string* Attribute(const Core::XmlNode* element, const char* name)
{
    const Core::XmlAttribute* attribute = element->FindAttribute(name);
    return attribute ? &attribute->GetValue() : nullptr;
}

// The file name a sub-resource is rebuilt from: its importer's "Filename",
// or a placeholder's own; "" when it has neither.
std::string SubResourceFilename(const Resource& subResource)
{
    if (const ResourceImporter* importer = subResource.GetImporter())
        return importer->GetFilename();
    if (const auto* dummy = ResourceCast<DummyResource>(&subResource))
        return dummy->GetFilename();
    return {};
}

} // namespace

// ---- Writing ---------------------------------------------------------------------------

bool ResourceManager::Save(SaveContext* saveContext)
{
    std::vector<Resource*> all;
    all.reserve(m_resources.size());
    for (const Core::Ref<Resource>& resource : m_resources)
        all.push_back(resource.Get());
    return SaveResources(saveContext, all, true);
}

bool ResourceManager::SaveResources(SaveContext* saveContext, const std::vector<Resource*>& resources,
                                    bool withFolders)
{
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;

    // The loading screen's resources come first so that a reader can show
    // them while the rest loads.
    int32_t first = 0;
    int32_t second = 0;
    if (m_document)
    {
        first = m_document->GetLoadingScreenResource();
        second = m_document->GetLoadingScreenResource2();
    }
    const auto isLoadingScreen = [&](const Resource* r) {
        return r->GetId() != 0 && (r->GetId() == first || r->GetId() == second);
    };
    std::vector<Resource*> ordered;
    ordered.reserve(resources.size());
    for (const bool loadingScreen : {true, false})
    {
        for (Resource* resource : resources)
        {
            if (!resource || isLoadingScreen(resource) != loadingScreen)
                continue;
            if (!resource->GetImporter())
            {
                // Without an importer there is no stored form to write.
                HM_WARNING() << "resource " << resource->GetId() << " has no importer and is not saved";
                continue;
            }
            ordered.push_back(resource);
        }
    }

    if (!ProjectText::Write(stream, "\t<ResourceManager numResources=\"%d\">\n",
                            {static_cast<int32_t>(ordered.size())}))
        return false;
    for (Resource* resource : ordered)
        if (!SaveResource(saveContext, resource))
            return false;
    if (withFolders)
        for (const Core::Ref<ResourceFolder>& folder : m_folders)
            if (!folder->Save(saveContext))
                return false;
    return ProjectText::Write(stream, "\t</ResourceManager>\n");
}

bool ResourceManager::SaveResource(SaveContext* saveContext, Resource* resource)
{
    Core::Stream* stream = saveContext->GetStream();
    resource->Refresh();
    ResourceImporter* importer = resource->GetImporter();
    // The class written is the importer's: a placeholder writes the class it
    // stands for.
    const std::string& classId = importer->GetClassInfo().classId;
    const bool opened =
        resource->GetExDesc().empty()
            ? ProjectText::Write(stream, "\t\t<Resource id=\"%d\" classId=\"%s\">\n", {resource->GetId(), classId})
            : ProjectText::Write(stream, "\t\t<Resource id=\"%d\" classId=\"%s\" exdesc=\"%s\">\n",
                                 {resource->GetId(), classId, resource->GetExDesc()});
    if (!opened)
        return false;
    importer->UpdateEnvelopes(0.0f, 0.0f);
    if (!importer->PropertyManager::Save(saveContext))
        return false;
    for (int32_t s = 0; s < resource->GetNumSubResources(); ++s)
    {
        const Resource* subResource = resource->GetSubResource(s);
        const std::string filename = SubResourceFilename(*subResource);
        if (filename.empty())
            continue;
        if (!ProjectText::Write(stream, "\t\t<SubResource id=\"%d\" filename=\"%s\" />\n",
                                {subResource->GetId(), filename}))
            return false;
    }
    return ProjectText::Write(stream, "\t\t</Resource>\n");
}

// ---- Reading ---------------------------------------------------------------------------

bool ResourceManager::ReadId(const LoadContext* loadContext, const Core::XmlNode* element, int32_t& id)
{
    const std::string* text = Attribute(element, "id");
    if (!text)
        return false;
    id = ProjectText::ParseInt(*text) + loadContext->GetResourceIdOffset();
    return true;
}

Resource* ResourceManager::FindMergeTarget(const Resource* resource) const
{
    const std::string name = resource->GetName();
    if (name.empty())
        return nullptr;
    for (const Core::Ref<Resource>& existing : m_resources)
    {
        const std::string existingName = existing->GetName();
        if (!existingName.empty() && Core::CompareNoCase(existingName, name) == 0 &&
            Core::CompareNoCase(existing->GetClassId(), resource->GetClassId()) == 0)
            return existing.Get();
    }
    return nullptr;
}

bool ResourceManager::Load(LoadContext* loadContext, IdRule idRule)
{
    Core::XmlNode* element = LoadContext::ElementOf(loadContext);
    if (!element)
        return false;

    // First pass: the resources still to load, for the progress fraction.
    int32_t total = 0;
    for (int32_t i = 0; i < element->GetNumChildren(); ++i)
    {
        const Core::XmlNode* child = element->GetChild(i);
        if (!child)
        {
            HM_ERROR() << "invalid childNode";
            return false;
        }
        if (child->GetName() != "Resource")
            continue;
        int32_t id = 0;
        if (!ReadId(loadContext, child, id))
        {
            HM_ERROR() << "invalid resource";
            return false;
        }
        if (idRule == IdRule::Fresh || id < 1 || id > kMaxResourceId || !FindResource(static_cast<uint32_t>(id)))
            ++total;
    }

    int32_t attempts = 0;
    bool ok = true;
    for (int32_t i = 0; ok && i < element->GetNumChildren(); ++i)
    {
        Core::XmlNode* child = element->GetChild(i);
        if (!child)
            continue;
        if (child->GetName() == "Resource")
            ok = LoadResource(loadContext, child, idRule, attempts, total);
        else if (child->GetName() == "Folder")
            ok = LoadFolder(loadContext, child, nullptr, 0);
    }
    loadContext->SetCurrentNode(element);
    return ok;
}

Core::Ref<Resource> ResourceManager::ImportElement(LoadContext* loadContext, const std::string& classId)
{
    Core::Ref<ResourceImporter> importer = ResourceImporter::Create(classId);
    if (!importer)
    {
        // An unknown class stays as a placeholder that keeps what the file holds.
        HM_ERROR() << "unable to create resourceImporter: " << classId;
        importer = DummyResourceImporter::StandInFor(classId);
        importer->LoadXml(loadContext);
    }
    else if (!importer->LoadXml(loadContext))
    {
        HM_ERROR() << "unable to load resourceImporter";
        importer = DummyResourceImporter::StandInFor(*importer);
        importer->LoadXml(loadContext);
    }
    Core::Ref<Resource> resource;
    if (!importer->Import(resource))
    {
        HM_ERROR() << "unable to create resource";
        Core::Ref<ResourceImporter> standIn = DummyResourceImporter::StandInFor(*importer);
        standIn->Import(resource);
    }
    return resource;
}

void ResourceManager::TellLoadingScreen(LoadContext* loadContext, int32_t fileId, Resource* resource) const
{
    const Document* document = m_document ? m_document : Document::GetCurrent();
    ResourceCallback* callback = document ? document->GetResourceCallback() : nullptr;
    if (!callback || loadContext->GetQuiet())
        return;
    if (fileId == document->GetLoadingScreenResource())
        callback->SetLoadingScreenResource(resource);
    if (fileId == document->GetLoadingScreenResource2())
        callback->SetLoadingScreenResource2(resource);
}

bool ResourceManager::LoadResource(LoadContext* loadContext, Core::XmlNode* element, IdRule idRule,
                                   int32_t& attempts, int32_t total)
{
    int32_t fileId = 0;
    const std::string* classIdText = Attribute(element, "classId");
    if (!ReadId(loadContext, element, fileId) || !classIdText)
    {
        HM_ERROR() << "invalid resource";
        return false;
    }
    const std::string classId = loadContext->DecodeValue(*classIdText, ProjectText::ValueKind::Name);
    const std::string* exDesc = Attribute(element, "exdesc");
    // A reference keeps 16 bits of the id: a larger one could never be found.
    if (fileId < 1 || fileId > kMaxResourceId)
    {
        HM_ERROR() << "resource id out of range: " << fileId;
        return true;
    }
    if (loadContext->GetCurrentScene() && !loadContext->IsResourceIdInFilter(fileId))
        return true;
    if (idRule == IdRule::FromFile && FindResource(static_cast<uint32_t>(fileId)))
        return true;

    loadContext->SetCurrentNode(element);
    Core::Ref<Resource> resource = ImportElement(loadContext, classId);
    // An importer with no file to read answers true without a resource:
    // there is nothing to add.
    if (!resource)
        return true;
    if (exDesc)
        resource->SetExDesc(loadContext->DecodeValue(*exDesc, ProjectText::ValueKind::Name));
    for (int32_t i = 0; i < element->GetNumChildren(); ++i)
    {
        const Core::XmlNode* child = element->GetChild(i);
        if (!child || child->GetName() != "SubResource")
            continue;
        const std::string* subId = Attribute(child, "id");
        const std::string* filename = Attribute(child, "filename");
        if (!subId || !filename || resource->FindSubResource(ProjectText::ParseInt(*subId)))
            continue;
        // The resource did not rebuild this one itself: keep its file.
        Core::Ref<DummyResource> subResource(new DummyResource(nullptr), Core::AdoptRef);
        subResource->SetId(ProjectText::ParseInt(*subId));
        subResource->SetFilename(loadContext->DecodeValue(*filename, ProjectText::ValueKind::Name));
        subResource->SetDisplayName(Core::GetPathWithoutDrive(subResource->GetFilename()));
        resource->AddSubResource(subResource.Get());
    }

    Resource* mergeTarget =
        (loadContext->GetFlags() & kLoadMergeByName) != 0 ? FindMergeTarget(resource.Get()) : nullptr;
    if (mergeTarget)
        loadContext->AddResourceIdRemap(fileId, mergeTarget->GetId());
    else
    {
        const int32_t id = idRule == IdRule::Fresh ? GetFreeId() : fileId;
        if (id == 0)
            return true;
        resource->SetId(id);
        if (idRule == IdRule::Fresh)
            loadContext->AddResourceIdRemap(fileId, id);
        AddResource(resource.Get());
        TellLoadingScreen(loadContext, fileId, resource.Get());
    }

    const Document* document = m_document ? m_document : Document::GetCurrent();
    ResourceCallback* callback = document ? document->GetResourceCallback() : nullptr;
    if (!mergeTarget && !loadContext->GetQuiet() && !loadContext->GetCurrentScene() && callback)
        callback->OnLoadProgress(resource.Get(), total > 0 ? static_cast<float>(attempts) / total : 0.0f);
    ++attempts;
    return true;
}

bool ResourceManager::LoadFolder(LoadContext* loadContext, Core::XmlNode* element, ResourceFolder* parent,
                                 int32_t depth)
{
    if (depth >= kMaxFolderDepth)
    {
        HM_WARNING() << "folders nested deeper than " << kMaxFolderDepth << " are skipped";
        return true;
    }
    const std::string* name = Attribute(element, "name");
    Core::Ref<ResourceFolder> folder =
        CreateFolder(name ? loadContext->DecodeValue(*name, ProjectText::ValueKind::Name) : std::string());
    if (parent)
        parent->AddSubFolder(folder.Get());
    else
        AddFolder(folder.Get());

    bool ok = true;
    for (int32_t i = 0; ok && i < element->GetNumChildren(); ++i)
    {
        Core::XmlNode* child = element->GetChild(i);
        if (!child)
            continue;
        if (child->GetName() == "Folder")
            ok = LoadFolder(loadContext, child, folder.Get(), depth + 1);
        else if (child->GetName() == "FolderResource")
        {
            int32_t id = 0;
            if (!ReadId(loadContext, child, id))
                continue;
            if (loadContext->HasResourceIdRemap(id))
                id = loadContext->GetRemappedResourceId(id);
            Resource* resource = id >= 1 && id <= kMaxResourceId ? FindResource(static_cast<uint32_t>(id)) : nullptr;
            if (resource)
                folder->AddResource(resource);
            else
                HM_WARNING() << "Invalid resource for folder";
        }
    }
    return ok;
}

} // namespace Halvenmark::FXBase
