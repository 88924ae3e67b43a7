/*
 * Keeps the last effect that compiled or loaded, next to a process-wide table of embedded blobs.
 * Compile and Load build into a new CompiledEffect and hand it to Adopt, which stores it only on
 * success, so a half-filled result does not replace a good one. LoadEmbedded finds a blob in the
 * table and goes through Load. The table is guarded by a mutex; the holder has no lock of its own.
 */
#include "Platform/Effects/EffectHolder.h"

#include "Platform/Effects/EffectBlob.h"

#include "Base/LogMessage.h"

#include <map>
#include <mutex>

namespace Halvenmark::Platform::Effects {

namespace {

struct EmbeddedBlob
{
    const uint8_t* data;
    size_t size;
};

std::map<std::string, EmbeddedBlob>& Registry()
{
    // Built on first use, so Register can run from static initialisers of other source files in
    // whatever order they come.
    static std::map<std::string, EmbeddedBlob> registry;
    return registry;
}

std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool EffectHolder::Adopt(std::unique_ptr<CompiledEffect> effect, bool ok, const std::string& errors)
{
    if (!ok)
    {
        m_lastError = errors.empty() ? std::string("unable to create effect") : errors;
        HM_WARNING() << "Effect: " << m_lastError << (m_effect ? " (keeping the last good effect)" : "");
        return false;
    }
    m_lastError.clear();
    // The previous effect is destroyed here, so a pointer from an earlier Get() must not be used
    // afterwards.
    m_effect = std::move(effect);
    return true;
}

bool EffectHolder::Compile(const std::string& name, const std::string& text, const EffectCompileOptions& options)
{
    auto effect = std::make_unique<CompiledEffect>();
    std::string errors;
    const bool ok = EffectCompiler::Compile(name, text, options, *effect, errors);
    return Adopt(std::move(effect), ok, errors);
}

bool EffectHolder::Load(const uint8_t* data, size_t size)
{
    auto effect = std::make_unique<CompiledEffect>();
    std::string errors;
    const bool ok = EffectBlob::Read(data, size, *effect, errors);
    return Adopt(std::move(effect), ok, errors);
}

bool EffectHolder::LoadEmbedded(const std::string& name)
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!EmbeddedEffects::Find(name, data, size))
        return Adopt(nullptr, false, "no embedded effect named '" + name + "'");
    return Load(data, size);
}

bool EmbeddedEffects::Register(const char* name, const uint8_t* data, size_t size)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // Stores the pointer, not the bytes, which must therefore outlive the entry. A second call
    // with the same name replaces the first.
    Registry()[name] = EmbeddedBlob{data, size};
    return true;
}

bool EmbeddedEffects::Find(const std::string& name, const uint8_t*& data, size_t& size)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto found = Registry().find(name);
    if (found == Registry().end())
        return false;
    data = found->second.data;
    size = found->second.size;
    return true;
}

} // namespace Halvenmark::Platform::Effects
