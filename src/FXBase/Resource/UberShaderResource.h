#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Resource/BaseSourceCodeResource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::Fwd {
class Shader;
}

namespace Halvenmark::FXBase {

// The text of one uber-shader file and the engine shader built from it.
// Beside each shader file a variant cache of the same name with the
// extension ".shc" may hold the variants a project used; the shader is then
// built with them.
class UberShaderResource : public BaseSourceCodeResource
{
public:
    static constexpr char kClassId[] = "E7D95F1F-F293-4266-B369-EC3C5865317C";

    explicit UberShaderResource(ResourceImporter* importer);
    ~UberShaderResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Fwd Shader"; }
    int32_t GetCategory() const override { return kCategoryShader; }

    std::string GetSourceCode() const override { return m_sourceCode; }
    std::string GetSourceStatusText() const override { return m_statusText; }
    // Replaces the text; the shader is not rebuilt.
    void SetSourceCode(const std::string& text) override { m_sourceCode = text; }
    // Writes the text to the project folder + the file name without drive,
    // as a whole file. False for an empty text (nothing is written), outside
    // the project folder or when the file cannot be written.
    bool SaveSourceCode() override;
    bool ClearSourceStatus() override;

    // A new shader built from the source and the variants of the cache, or
    // null; one reference for the caller.
    virtual Fwd::Shader* CreateShaderWithVariants(const char* source, uint64_t length, Core::Stream& cache) = 0;
    virtual Fwd::Shader* CreateShader(const char* source, uint64_t length) = 0;

    // Reads the shader file and builds the shader, with the variant cache
    // beside it when there is one. True when a shader was built.
    bool Load(const std::string& path);

    const std::string& GetFilename() const { return m_fileName; }
    Fwd::Shader* GetShader() const { return m_shader.Get(); }
    void SetStatusText(const std::string& text) { m_statusText = text; }

private:
    std::string m_fileName;
    Core::Ref<Fwd::Shader> m_shader;
    std::string m_sourceCode;
    std::string m_statusText;
};

// Imports an uber-shader file named in "Filename".
class LoadUberShader : public ResourceImporter
{
public:
    static constexpr char kClassId[] = "F339B566-4411-4b70-A704-08895CA8A877";

    LoadUberShader();
    ~LoadUberShader() override;

    bool Browse(FileDialog* dialog, Resource* resource, int32_t flags) override;
    void GetFiles(std::vector<std::string>& files) const override;
    // The shader file and, after an import, its variant cache written below
    // the document's export folder (beside the shader's place in the project
    // folder while the document has none).
    void GetDependencies(std::vector<std::string>& files) const override;

    virtual Core::Ref<UberShaderResource> CreateResource() = 0;

    UberShaderResource* GetLastResource() const { return m_lastResource; }
    void ForgetResource(const Resource* resource);

protected:
    bool OnImport(Core::Ref<Resource>& out) override;

private:
    UberShaderResource* m_lastResource = nullptr;
};

} // namespace Halvenmark::FXBase
