#pragma once

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FwdFX/Resources/FileResourceImporter.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"

namespace Halvenmark::HalvenmarkResource {
class MDDChunkAnimation;
class MDDFile;
class Object;
} // namespace Halvenmark::HalvenmarkResource

namespace Halvenmark::FwdFX {

// A point-cache file of the document: a ".mdd", ".hdm" or ".mddopt" cache,
// or the chunked ".mddchk" form, loaded through the render side's object
// loader, whose cache shares it with every other holder of the same file.
// The resource holds a handle on the loaded entry (the MDD Deformer's engine
// node holds the same handle) and a reference on the loader.
class FwdMDDResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "31D98DFC-A85D-4742-A3C5-E3D32E81C5F9";
    // The "MDD Deformer" node type.
    static constexpr const char* kNodeClassId = "CBC8A39B-EE2D-4a60-91E9-F2B28A751DD9";
    // The node attribute AssignToNode writes.
    static constexpr const char* kNodeProperty = "MDD File";
    static constexpr const char* kOptimiseAction = "Optimise MDD";
    // The largest error, in scene units, a dropped frame may leave.
    static constexpr float kOptimiseTolerance = 0.02f;

    using MDDHandle = Fwd::ObjectLoaderHandler::MDDHandle;
    using ChunkAnimationHandle = Fwd::ObjectLoaderHandler::ChunkAnimationHandle;

    explicit FwdMDDResource(FXBase::ResourceImporter* importer);
    ~FwdMDDResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Fwd MDD File"; }
    std::string GetDefaultNodeClassId() const override { return kNodeClassId; }
    int32_t GetCategory() const override { return kCategoryOther; }
    // Any node, not a layer instance: its "Attributes" "MDD File" names this
    // resource.
    void AssignToNode(FXBase::Node* node) override;
    void GetActions(std::vector<FXBase::NodeAction>& actions) const override;
    // "Optimise MDD", with the host's FileDialog as the argument (null: the
    // player's, which cancels).
    void RunAction(const std::string& action, void* argument) override;
    // A document node is never an object resource: nothing to build.
    bool Apply(FXBase::Node* node) override;
    // Builds the chunked form of the cache for every layer of the object
    // resource with as many points as the cache, and writes it beside the
    // cache (the cache's name followed by "chk"). True when a file was
    // written; false without a cache, for any other resource, or without an
    // object.
    bool Apply(FXBase::Resource* target);

    // Loads the file: the chunked form for ".mddchk" (in any case), else a
    // point cache. True when the loader answered a handle.
    bool Load(const std::string& path);
    // Drops frames that interpolation restores within the tolerance, renews
    // the GPU copy when frames went, and writes the compact form to the
    // path. False without a cache or when the file cannot be written.
    bool OptimiseTo(const std::string& path);

    const std::string& GetFilename() const { return m_filename; }
    MDDHandle GetMDDHandle() const { return m_mdd; }
    ChunkAnimationHandle GetChunkAnimationHandle() const { return m_chunkAnimation; }
    HalvenmarkResource::MDDFile* GetMDD() const { return m_mdd ? *m_mdd : nullptr; }
    HalvenmarkResource::MDDChunkAnimation* GetChunkAnimation() const
    {
        return m_chunkAnimation ? *m_chunkAnimation : nullptr;
    }

private:
    // Gives the loader back both handles; the loader reference stays.
    void ReleaseCaches();
    // Builds and writes the chunked form for one layer's points.
    bool SaveChunkAnimation(const HalvenmarkResource::MDDFile& cache, const HalvenmarkResource::Object& object,
                            int32_t layerIndex, const std::string& path) const;

    std::string m_filename;
    Core::Ref<Fwd::ObjectLoaderHandler> m_loaderHandler;
    MDDHandle m_mdd = nullptr;
    ChunkAnimationHandle m_chunkAnimation = nullptr;
};

// The "MDD File" importer: one "Filename"; a file that does not load leaves
// no resource.
class LoadFwdMDD : public FileResourceImporter<FwdMDDResource>
{
public:
    LoadFwdMDD();
    ~LoadFwdMDD() override;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    // ".mdd" only, in any case: the other forms are made by the system and
    // chosen through the dialog.
    bool AcceptsExtension(const std::string& extension) const override;
};

} // namespace Halvenmark::FwdFX
