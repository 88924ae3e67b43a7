#include "D3D11/EmbeddedShaderSource.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/Shader.h"

namespace Halvenmark::D3D11 {

namespace {

struct CompiledEffects
{
    std::mutex lock;
    std::map<std::string, std::vector<uint8_t>> blobs; // by effect name
};

CompiledEffects& Compiled()
{
    static CompiledEffects compiled;
    return compiled;
}

EmbeddedEffectStore& Store()
{
    static EmbeddedEffectStore store;
    return store;
}

// The effect from the store when it holds the preprocessed text, else
// compiled and handed to it.
bool CreateThroughStore(Shader& shader, const char* name, const char* text, Platform::Effects::IncludeSource* includes,
                        const ShaderMacro* defines)
{
    const EmbeddedEffectStore& store = Store();
    if (!shader.Preprocess(name, text, std::strlen(text) + 1, includes, defines))
        return false;
    const std::string& preprocessed = shader.GetPreprocessedSource();
    std::vector<uint8_t> blob;
    if (store.load(preprocessed, blob) && shader.Create(blob.data(), blob.size(), 0))
        return true;
    if (!shader.Compile(name, preprocessed.data(), preprocessed.size(), 0))
        return false;
    if (const std::vector<uint8_t>* compiled = shader.GetCompiledEffect())
        store.store(preprocessed, *compiled);
    return true;
}

} // namespace

void SetEmbeddedEffectStore(EmbeddedEffectStore store)
{
    Store() = std::move(store);
}

bool CreateEmbeddedEffect(Shader& shader, const char* name, const char* text,
                          Platform::Effects::IncludeSource* includes, const ShaderMacro* defines)
{
    CompiledEffects& compiled = Compiled();
    std::vector<uint8_t> blob;
    {
        std::lock_guard<std::mutex> guard(compiled.lock);
        auto found = compiled.blobs.find(name);
        if (found != compiled.blobs.end())
            blob = found->second;
    }
    if (!blob.empty())
    {
        // The text goes with the kept blob: effects that serve as templates
        // for generated code are composed from it on every new device.
        shader.SetSourceText(text ? std::string(text) : std::string());
        return shader.Create(blob.data(), blob.size(), 0);
    }
    // The length counts the terminating zero, as for any text in memory.
    const bool created = Store().load && Store().store
                             ? CreateThroughStore(shader, name, text, includes, defines)
                             : shader.CreateFromMemory(name, text, std::strlen(text) + 1, includes, defines, 0);
    if (created && shader.GetCompiledEffect())
    {
        std::lock_guard<std::mutex> guard(compiled.lock);
        compiled.blobs.emplace(name, *shader.GetCompiledEffect());
    }
    return created;
}

bool CreateBuiltInEffect(Shader& shader, const uint8_t* blob, size_t size)
{
    return shader.Create(blob, size, 0);
}

} // namespace Halvenmark::D3D11
