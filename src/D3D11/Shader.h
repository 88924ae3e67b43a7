#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/InputLayout.h"
#include "D3D11/ShaderParam.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Effects/Preprocessor.h"

namespace Halvenmark::Core {

class Stream;

// The reference-counted base of every shader.
class BaseShader : public Core::RefCounter
{
public:
    ~BaseShader() override = default;
};

// The base of the engine's uber-shader, which is not an effect of its own
// but a family of compiled variants.
class BaseUberShader : public Core::RefCounter
{
public:
    ~BaseUberShader() override = default;
    // Gathers the variants to save; called before SaveVariantList.
    virtual void PrepareVariantList() = 0;
    // Writes the list of compiled variants.
    virtual void SaveVariantList(Stream& stream) = 0;
};

} // namespace Halvenmark::Core

namespace Halvenmark::D3D11 {

// A macro handed to the preprocessor; lists end with a null name.
struct ShaderMacro
{
    const char* name = nullptr;
    const char* definition = nullptr;
};

// One effect made live on the render device: its parameters (every global
// variable, then every constant buffer), its techniques, the selected one,
// and the input layouts made for its passes. Created from HLSL text (a file
// or memory) or from a compiled effect blob. Render thread only, except
// CompileToBlob.
class Shader : public Core::RenderDeviceListener, public Core::BaseShader
{
public:
    // Effect flags given to Create when the caller passes 0.
    static constexpr uint32_t kDefaultEffectFlags = 0xC000;
    static constexpr uint32_t kMaxMacros = 256;
    static constexpr uint32_t kMaxLayoutElements = 64;
    // Effect files larger than this are not read, as for shader resources.
    static constexpr uint64_t kMaxFileSize = 64ull << 20;

    Shader();
    ~Shader() override;

    // Effect text from outside the program (a file, which comes from the
    // project; text a caller marked with SetSourceFromOutside) is compiled
    // in a child process, so that a compiler fault on hostile input is a
    // failed compile with a report and not the end of the program. The
    // program's own effect texts compile in this process.
    bool CreateFromFile(const std::string& path, Platform::Effects::IncludeSource* includes,
                        const ShaderMacro* defines, uint32_t flags);
    bool CreateFromMemory(const std::string& name, const char* text, size_t length,
                          Platform::Effects::IncludeSource* includes, const ShaderMacro* defines, uint32_t flags);
    bool Preprocess(const std::string& name, const char* text, size_t length,
                    Platform::Effects::IncludeSource* includes, const ShaderMacro* defines);
    bool Compile(const std::string& name, const char* text, size_t length, uint32_t flags);
    // Compiles only; the caller owns the blob. Safe on worker threads: reads
    // only its arguments and writes only the last error. Its callers compile
    // the variants of a project's shaders, so it always compiles in a child
    // process.
    std::optional<std::vector<uint8_t>> CompileToBlob(const std::string& name, const char* text, size_t length);
    // Marks the text this shader is given as outside input (a project's or a
    // user's), to be compiled in a child process. CreateFromFile sets it.
    void SetSourceFromOutside(bool outside) { m_sourceFromOutside = outside; }
    bool IsSourceFromOutside() const { return m_sourceFromOutside; }
    bool Create(const void* data, size_t length, uint32_t flags);

    ShaderParam* GetParam(uint32_t index);
    ShaderParam* GetParamByName(const std::string& name);
    ShaderParam* GetParamBySemantic(const char* semantic);
    ShaderTechnique* GetTechnique(uint32_t index);
    ShaderTechnique* GetTechniqueByName(const char* name);

    bool SetTechnique(ShaderTechnique* technique);
    uint32_t Begin();
    bool BeginPass(uint32_t pass);
    void EndPass();
    void End();

    InputLayout* GetInputLayout(const VertexElement* elements, uint32_t count, const PassSignature* signature,
                                uint32_t signatureSize);
    InputLayout* GetInputLayoutFromElements(const Platform::Gpu::InputElementDesc* elements, uint32_t count,
                                            const PassSignature* signature, uint32_t signatureSize);
    // The cache key: the declaration's hash above, the signature's identity below.
    static uint32_t HashSemanticName(const char* name);
    static uint32_t HashElements(const Platform::Gpu::InputElementDesc* elements, uint32_t count);
    static uint64_t LayoutKey(const Platform::Gpu::InputElementDesc* elements, uint32_t count,
                              const PassSignature* signature);

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    void OnEndFrame() override;
    uint64_t GetMemoryUsage() override { return 0; }

    const std::vector<uint8_t>* GetCompiledEffect() const { return m_compiled ? &*m_compiled : nullptr; }
    const std::string& GetPreprocessedSource() const { return m_preprocessed; }
    const std::string& GetSourceText() const { return m_source; }
    // Records the text a shader created from compiled bytes was made from.
    void SetSourceText(std::string text) { m_source = std::move(text); }
    const std::string& GetLastError() const { return m_lastError; }
    const std::string& GetFileName() const { return m_fileName; }
    const std::vector<std::unique_ptr<ShaderParam>>& GetParams() const { return m_params; }
    const std::vector<std::unique_ptr<ShaderTechnique>>& GetTechniques() const { return m_techniques; }
    ShaderTechnique* GetSelectedTechnique() const { return m_selectedTechnique; }
    uint32_t GetEffectFlags() const { return m_effectFlags; }
    size_t GetInputLayoutCount() const;

    // The live effect, null until Create succeeds.
    Platform::Effects::EffectRuntime* GetEffect() const { return m_effect.get(); }
    // A constant buffer given to a constant-buffer parameter in place of the
    // effect's own; null restores the effect's.
    void SetConstantBufferOverride(int constantBuffer, Platform::Gpu::Buffer* buffer);

    // The macros the preprocessor sees: the caller's (up to a null name),
    // then the device's.
    static std::vector<Platform::Effects::Macro> BuildMacros(const ShaderMacro* defines, bool computeShaders50,
                                                             uint32_t multisampleCount);
    // Drops line directives ("#line " at a line's start, any case).
    static std::string DropLineDirectives(const std::string& text);

protected:
    // Called after the effect is made and before it is adopted.
    virtual bool OnCreateEffect() { return true; }
    // Called when parameters and techniques exist; its answer is Create's.
    virtual bool OnEffectCreated() { return true; }

private:
    // `origin`, when given, maps lines of `text` back to the files they came
    // from, so compile errors name the original file and line.
    std::optional<std::vector<uint8_t>> CompileBlob(const std::string& name, const char* text, size_t length,
                                                    const Platform::Effects::PreprocessedSource* origin,
                                                    bool inChildProcess);

    std::unique_ptr<Platform::Effects::EffectRuntime> m_effect;
    std::optional<std::vector<uint8_t>> m_compiled;
    std::vector<std::unique_ptr<ShaderParam>> m_params;
    std::vector<std::unique_ptr<ShaderTechnique>> m_techniques;
    std::string m_fileName;
    std::string m_source;
    std::string m_preprocessed;
    Platform::Effects::PreprocessedSource m_origin; // where each preprocessed line came from
    std::string m_lastError;
    uint32_t m_effectFlags = 0;
    bool m_sourceFromOutside = false;
    // Layouts by key; several share a key only when their declarations or
    // signatures differ, and a hit compares both.
    std::multimap<uint64_t, Core::Ref<InputLayout>> m_inputLayouts;
    std::vector<Core::Ref<Platform::Gpu::Buffer>> m_constantBufferOverrides;
    ShaderTechnique* m_selectedTechnique = nullptr;
};

} // namespace Halvenmark::D3D11
