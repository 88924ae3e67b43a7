#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "Resource/BakedLightmapAnimation.h"
#include "Resource/BakedParticleAnimation.h"
#include "Resource/BakedSurfaceNet.h"

namespace Halvenmark::FXBase {

// The data of one baked animation file (particles, meshing or lightmaps),
// read by its data class and kept until the resource goes. Nodes that play
// it back reach it through their resource properties.
template <typename Data>
class BakedAnimationResource : public Resource
{
public:
    using DataType = Data;

    using Resource::Resource;

    // The file name without drive: it stays after a failed read, so the
    // name shows the file that failed.
    std::string GetName() const override { return Core::GetPathWithoutDrive(m_fileName); }

    // Reads the file into a new data object; false, keeping no data, when
    // the file cannot be opened or read.
    virtual bool Load(const std::string& path)
    {
        m_fileName = path;
        Core::FileStream stream;
        if (!stream.Open(path))
            return false;
        std::unique_ptr<Data> data = CreateData();
        const bool read = data && data->Load(stream);
        stream.Close();
        if (!read)
            return false;
        m_data = std::move(data);
        return true;
    }

    const std::string& GetFilename() const { return m_fileName; }
    // Null until a load succeeds.
    Data* GetData() const { return m_data.get(); }

protected:
    // The data object a load fills.
    virtual std::unique_ptr<Data> CreateData() { return std::make_unique<Data>(); }

private:
    std::string m_fileName;
    std::unique_ptr<Data> m_data;
};

class BakedParticleAnimation : public BakedAnimationResource<HalvenmarkResource::BakedParticleAnimation>
{
public:
    static constexpr char kClassId[] = "A01BF4A7-0A35-4F2B-8484-B6D412A381CC";
    using BakedAnimationResource::BakedAnimationResource;
    const char* GetClassId() const override { return kClassId; }
    std::string GetTypeName() const override { return "Baked Particle Animation"; }
    int32_t GetCategory() const override { return kCategoryParticles; }
};

class BakedMeshingAnimation : public BakedAnimationResource<HalvenmarkResource::BakedSurfaceNet>
{
public:
    static constexpr char kClassId[] = "C7F48E4B-72A0-4EB3-B073-0DB1AF6E28AD";
    using BakedAnimationResource::BakedAnimationResource;
    const char* GetClassId() const override { return kClassId; }
    std::string GetTypeName() const override { return "Baked Meshing Animation"; }
};

class BakedLightmapAnimation : public BakedAnimationResource<HalvenmarkResource::BakedLightmapAnimation>
{
public:
    static constexpr char kClassId[] = "8FDF082E-029A-4EA9-9906-7E04CC03D0B0";
    using BakedAnimationResource::BakedAnimationResource;
    const char* GetClassId() const override { return kClassId; }
    std::string GetTypeName() const override { return "Baked Lightmap Animation"; }
};

// What tells the three importers apart.
struct BakedAnimationImporterInfo
{
    const char* extension;
    const char* title;
    const char* filterDescription;
    const char* filterPattern;
};

// Imports one baked animation file named in "Filename". Unlike the other
// importers, an empty "Filename" is a failed import.
class BaseLoadBakedAnimation : public ResourceImporter
{
public:
    explicit BaseLoadBakedAnimation(const BakedAnimationImporterInfo& info);

    bool Browse(FileDialog* dialog, Resource* resource, int32_t flags) override;
    void GetFiles(std::vector<std::string>& files) const override;
    bool AcceptsExtension(const std::string& extension) const override;

protected:
    // A new resource of the family, loaded from the path; its answer.
    virtual bool MakeAndLoad(const std::string& path, Core::Ref<Resource>& out) = 0;
    bool OnImport(Core::Ref<Resource>& out) override;

private:
    BakedAnimationImporterInfo m_info;
};

// The importer of one family; its resource comes from CreateResource.
template <typename ResourceType>
class LoadBakedAnimation : public BaseLoadBakedAnimation
{
public:
    using BaseLoadBakedAnimation::BaseLoadBakedAnimation;

    virtual Core::Ref<ResourceType> CreateResource() = 0;

protected:
    bool MakeAndLoad(const std::string& path, Core::Ref<Resource>& out) override
    {
        Core::Ref<ResourceType> resource = CreateResource();
        out = resource;
        return resource && !path.empty() && resource->Load(path);
    }
};

class LoadBakedParticleAnimation : public LoadBakedAnimation<BakedParticleAnimation>
{
public:
    static constexpr char kClassId[] = "6599C385-A00A-4745-93E4-AC149F536545";
    LoadBakedParticleAnimation();
};

class LoadBakedMeshingAnimation : public LoadBakedAnimation<BakedMeshingAnimation>
{
public:
    static constexpr char kClassId[] = "B7FE4B64-FBE8-440B-8F36-948B32B34062";
    LoadBakedMeshingAnimation();
};

class LoadBakedLightmapAnimation : public LoadBakedAnimation<BakedLightmapAnimation>
{
public:
    static constexpr char kClassId[] = "E8995E97-AD34-4854-ACC9-BD76E2FB0314";
    LoadBakedLightmapAnimation();
};

} // namespace Halvenmark::FXBase
