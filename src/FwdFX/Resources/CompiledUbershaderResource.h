#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::Fwd {
class DefaultShaderInstance;
}

namespace Halvenmark::FwdFX {

// Precompiled variants of the shared material uber-shader: loading the file
// adds them to that shader (variants it already has are skipped), so a
// stand-alone project need not compile them at run time. The resource keeps
// the shader alive while it exists; the loaded variants stay with the
// shader.
class FwdCompiledUbershaderResource : public FXBase::Resource
{
public:
    static constexpr char kClassId[] = "8F53A0B2-B3D6-4CC6-AEF5-3D50A45A08AB";

    explicit FwdCompiledUbershaderResource(FXBase::ResourceImporter* importer);
    ~FwdCompiledUbershaderResource() override;

    const char* GetClassId() const override { return kClassId; }
    // The path without drive.
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Compiled Ubershader"; }
    int32_t GetCategory() const override { return kCategoryShader; }

    // Keeps the path; reads the file's variants into the shared shader.
    // False for a missing file or one of another format.
    bool Load(const std::string& path);

    std::string m_filename;

private:
    std::unique_ptr<Fwd::DefaultShaderInstance> m_shader;
};

// Imports a ".ubc" file named in "Filename".
class LoadCompiledUbershaderResource : public FXBase::ResourceImporter
{
public:
    static constexpr char kImporterClassId[] = "6FCE1523-8F75-42E8-A22F-4AFE0F030EE0";

    LoadCompiledUbershaderResource();

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    void GetFiles(std::vector<std::string>& files) const override;

protected:
    // A file that cannot be read leaves no resource and a report.
    bool OnImport(Core::Ref<FXBase::Resource>& out) override;

private:
    std::string m_filenameValue;
};

} // namespace Halvenmark::FwdFX
