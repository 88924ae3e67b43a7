#pragma once

#include <memory>
#include <string>

#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/MocapMotionResource.h"
#include "FwdFX/Resources/MocapStreamImporter.h"
#include "Resource/BvhFileReader.h"

namespace Halvenmark::FwdFX {

// A ".bvh" skeleton and its motion, played by the "Mocap Stream" node.
// Holds the reader while its file loaded, none otherwise.
class FwdBVHResource : public FXBase::Resource, public MocapMotionResource
{
public:
    static constexpr const char* kClassId = MocapMotionResource::kBVHClassId;

    explicit FwdBVHResource(FXBase::ResourceImporter* importer);
    ~FwdBVHResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "BVH Animation"; }
    // "<frames> Frames, <seconds> Seconds" with one decimal; empty without
    // a reader.
    std::string GetInfoText() const override;
    std::string GetDefaultNodeClassId() const override { return kMocapStreamNodeClassId; }
    void AssignToNode(FXBase::Node* node) override { AssignMocapStream(*this, node); }
    int32_t GetCategory() const override { return kCategoryOther; }
    bool IsLoaded() const override { return m_bvh != nullptr; }

    // Reads the file; false, holding no reader, when it does not open.
    bool Load(const std::string& path);
    const HalvenmarkResource::BvhFileReader* GetReader() const { return m_bvh.get(); }
    const Core::BvhMotion* GetBvhMotion() const override { return m_bvh ? &m_bvh->GetMotion() : nullptr; }

    std::string m_filename;
    std::unique_ptr<HalvenmarkResource::BvhFileReader> m_bvh;
};

// The "BVH Animation" importer: one "Filename".
class LoadBVHResource : public MocapStreamImporter<FwdBVHResource>
{
public:
    LoadBVHResource();
    ~LoadBVHResource() override;
};

} // namespace Halvenmark::FwdFX
