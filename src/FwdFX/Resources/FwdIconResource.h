#pragma once

#include <string>
#include <vector>

#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FwdFX {

// The ".ico" file an exported application shows as its icon. Only the
// path is kept: the file is read when the application is written, so a
// missing file does not stop the document from loading.
class FwdIconResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "5C141E60-87AA-4374-B923-0F7E91183D00";

    explicit FwdIconResource(FXBase::ResourceImporter* importer);
    ~FwdIconResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Icon"; }
    int32_t GetCategory() const override { return kCategoryImage; }

    // Records the path; always true.
    bool Load(const std::string& path);

    std::string m_filename;
};

// The "Icon" importer: one "Filename".
class LoadIcon : public FXBase::ResourceImporter
{
public:
    static constexpr const char* kSourceName = "LoadIcon";

    LoadIcon();
    ~LoadIcon() override;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    // The "Filename" when it is not empty, for every kind of list.
    void GetFiles(std::vector<std::string>& files) const override;
    void GetFilesForCopy(std::vector<std::string>& files, int32_t flags) const override;
    void GetDependencies(std::vector<std::string>& files) const override;
    bool AcceptsExtension(const std::string& extension) const override;

    FwdIconResource* GetResource() const { return m_resource; }

protected:
    bool OnImport(Core::Ref<FXBase::Resource>& out) override;

private:
    FwdIconResource* m_resource = nullptr;
};

} // namespace Halvenmark::FwdFX
