#include "FwdFX/Resources/FwdMDDResource.h"

#include <string>

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FXBase/Resource/FileDialog.h"
#include "FwdFX/Resources/ImportSteps.h"
#include "Resource/MDDChunkAnimation.h"
#include "Resource/MDDFile.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr const char* kChunkedExtension = ".mddchk";

bool IsChunkedPath(const std::string& path)
{
    return Core::CompareNoCase(Core::GetExtensionFromPath(path), kChunkedExtension) == 0;
}

} // namespace

FwdMDDResource::FwdMDDResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer)
{
}

FwdMDDResource::~FwdMDDResource()
{
    // The handles go back before the loader reference that owns their entries.
    ReleaseCaches();
}

void FwdMDDResource::ReleaseCaches()
{
    if (!m_loaderHandler)
        return;
    if (m_mdd)
        m_loaderHandler->ReleaseMDD(m_mdd);
    if (m_chunkAnimation)
        m_loaderHandler->ReleaseMDDChunkAnimation(m_chunkAnimation);
    m_mdd = nullptr;
    m_chunkAnimation = nullptr;
}

std::string FwdMDDResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

bool FwdMDDResource::Load(const std::string& path)
{
    m_filename = path;
    ReleaseCaches();
    if (!m_loaderHandler)
        m_loaderHandler.Reset(Fwd::ObjectLoaderHandler::AcquireInstance(), Core::AdoptRef);
    // The point cache's own reader picks the compact form by its extension.
    if (IsChunkedPath(path))
        m_chunkAnimation = m_loaderHandler->LoadMDDChunkAnimation(path);
    else
        m_mdd = m_loaderHandler->LoadMDD(path);
    return m_mdd != nullptr || m_chunkAnimation != nullptr;
}

void FwdMDDResource::AssignToNode(FXBase::Node* node)
{
    if (!ImportSteps::IsAssignableNode(node, nullptr))
        return;
    ImportSteps::SetNodeAttribute(node, kNodeProperty, std::to_string(GetId()));
}

void FwdMDDResource::GetActions(std::vector<FXBase::NodeAction>& actions) const
{
    actions.emplace_back(kOptimiseAction);
}

void FwdMDDResource::RunAction(const std::string& action, void* argument)
{
    if (action != kOptimiseAction || !GetMDD())
        return;
    FXBase::CancellingFileDialog cancelling;
    FXBase::FileDialog* dialog = argument ? static_cast<FXBase::FileDialog*>(argument) : &cancelling;
    FXBase::FileDialogRequest request;
    request.title = "Optimised MDD Files";
    request.filters = {{"Optimised MDD Files (*.mddopt)", "*.mddopt"}, {"All Files (*.*)", "*.*"}};
    request.mustExist = false;
    request.defaultExtension = "mddopt";
    request.overwritePrompt = true;
    std::string path;
    if (dialog->ChooseFileToSave(request, path))
        OptimiseTo(path);
}

bool FwdMDDResource::OptimiseTo(const std::string& path)
{
    HalvenmarkResource::MDDFile* cache = GetMDD();
    if (!cache)
        return false;
    // Every node playing the shared cache reads the new frame table at once;
    // the GPU copy must follow it before the next frame.
    if (cache->Optimise(kOptimiseTolerance))
        cache->CreateGPUResources();
    if (!cache->SaveOptimised(path))
    {
        HM_WARNING() << "unable to write optimised MDD file: " << path;
        return false;
    }
    return true;
}

bool FwdMDDResource::Apply(FXBase::Node* /*node*/)
{
    return false;
}

bool FwdMDDResource::Apply(FXBase::Resource* target)
{
    const HalvenmarkResource::MDDFile* cache = GetMDD();
    const auto* objectResource = FXBase::ResourceCast<FXBase::BaseObjectResource>(target);
    const HalvenmarkResource::Object* object = objectResource ? objectResource->GetObject() : nullptr;
    if (!cache || !object)
        return false;
    // "name.mdd" gets its companion "name.mddchk".
    const std::string path = m_filename + "chk";
    bool saved = false;
    for (int32_t i = 0; i < object->GetNumLayers(); ++i)
        saved = SaveChunkAnimation(*cache, *object, i, path) || saved;
    return saved;
}

bool FwdMDDResource::SaveChunkAnimation(const HalvenmarkResource::MDDFile& cache,
                                        const HalvenmarkResource::Object& object, int32_t layerIndex,
                                        const std::string& path) const
{
    const HalvenmarkResource::ObjectLayer* layer = object.GetLayer(layerIndex);
    // A layer imported without its vertex data has no points and never
    // matches a cache.
    if (!layer || layer->GetNumRetainedVertices() == 0 || layer->GetNumRetainedVertices() != cache.m_numPoints)
        return false;
    auto animation = Core::MakeRefAdopted(new HalvenmarkResource::MDDChunkAnimation());
    cache.BuildChunkAnimation(*animation, *layer);
    return animation->Save(path);
}

LoadFwdMDD::LoadFwdMDD() : FileResourceImporter("LoadFwdMDD", "unable to load MDD file: ")
{
}

LoadFwdMDD::~LoadFwdMDD() = default;

bool LoadFwdMDD::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load MDD Object",
                             {{"MDD Files (*.mdd; *.mddchk; *.mddopt)", "*.mdd;*.mddchk;*.mddopt"},
                              {"All Files (*.*)", "*.*"}});
}

bool LoadFwdMDD::AcceptsExtension(const std::string& extension) const
{
    return Core::CompareNoCase(extension, ".mdd") == 0;
}

} // namespace Halvenmark::FwdFX
