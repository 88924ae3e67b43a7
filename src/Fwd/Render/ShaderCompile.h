#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Thread.h"
#include "Fwd/Shader.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::Fwd {

class BaseShader;

// The words and text that name an uber-shader variant.
using ShaderVariantKeyWords = ShaderVariantKey;

// One variant as a stored list holds it: its key and its compiled effect.
struct StoredShaderVariant
{
    ShaderVariantKeyWords m_key;
    std::vector<uint8_t> m_blob;
};

// The shader variant set file: magic, version, count and a reserved word,
// then per variant its key words (the extra word from version 2 on), its
// code text with CR LF line ends and a zero byte, the blob size and the
// blob. Every read is bounded by what the stream holds.
class ShaderVariantSet
{
public:
    static constexpr uint32_t kMagic = 0x13371337;
    static constexpr uint32_t kVersion = 2;
    // Longer code texts are neither written nor read.
    static constexpr size_t kMaxCodeLength = 16u << 20;

    // Writes the header with the variants' count, then the variants.
    static bool Write(Core::Stream& stream, const std::vector<StoredShaderVariant>& variants);
    // Reads the variants. `skip`, when given, is asked for each key; for a
    // true answer the entry's blob is stepped over and the entry left out.
    // False, having read only the header, when the magic differs. A stream
    // cut short or claiming more than it holds gives the entries it has in
    // full, with a report.
    static bool Read(Core::Stream& stream, const std::function<bool(const ShaderVariantKeyWords&)>& skip,
                     std::vector<StoredShaderVariant>& out);

    // Writes the shader's variants whose effect holds its compiled blob.
    static bool Save(const Shader& shader, Core::Stream& stream);
    // Reads a set into the shader: keys it has are skipped, each other entry
    // becomes a variant when its effect can be made ("shader error" and the
    // entry dropped when not). False, the shader unchanged, for another
    // magic.
    static bool Load(Shader& shader, Core::Stream& stream);
};

// The stored-variant stream that an uber-shader resource keeps beside its
// source: a count, then per variant a 40-byte header (key words, the code
// text in a 16-byte field, its length, capacity 15, the blob size) and the
// blob. A text of 16 characters or more does not fit the field: such a
// variant is refused when writing and skipped when reading.
class StoredVariantStream
{
public:
    static constexpr size_t kHeaderSize = 40;
    static constexpr size_t kTextField = 16;
    static constexpr uint32_t kTextCapacity = 15;

    // Writes the variants whose text fits; reports each refused one. False
    // when any was refused or a write failed.
    static bool Write(Core::Stream& stream, const std::vector<StoredShaderVariant>& variants);
    // Reads the variants that carry their text and a blob; others are
    // skipped. Bounded by the stream as the variant set is.
    static void Read(Core::Stream& stream, std::vector<StoredShaderVariant>& out);
};

// The textual list of the main material shader's variants, precompiled at
// start-up: "version_001 " then "<mask>_<value> " per variant, in hex.
class PrecompiledShaderList
{
public:
    static std::string Format(const std::vector<ShaderVariantKeyWords>& keys);
    // The keys of the tokens with "_" that do not begin with "version" (any
    // letter case); a part that does not parse reads as 0.
    static std::vector<ShaderVariantKeyWords> Parse(const std::string& text);
};

// The variants of one uber-shader that failed to compile. A failed variant
// is not compiled again on every request (every frame, on a slow compiler)
// but remembered, with one report, until the shader's variants are cleared.
class ShaderVariantFailures
{
public:
    // Remembers the key; reports "shader error" with the key's words the
    // first time. True when the key was new.
    bool Remember(const ShaderVariantKeyWords& key);
    bool Contains(const ShaderVariantKeyWords& key) const;
    void Clear() { m_keys.clear(); }
    size_t GetCount() const { return m_keys.size(); }

private:
    std::vector<ShaderVariantKeyWords> m_keys;
};

// Compiles one preprocessed variant on a worker thread. The worker reads
// only its own shader's preprocessed source and writes only its own blob
// and its flag; joining the thread is the only
// synchronisation. Finish then runs on the main thread.
class ShaderCompileThread : public Core::Thread
{
public:
    ShaderCompileThread(Core::Ref<BaseShader> shader, ShaderVariantKeyWords key);
    ~ShaderCompileThread() override;

    // On the main thread, after the join: creates the effect from the blob;
    // when the compile or the creation failed drops blob and shader, so that
    // GetShader answers null.
    void Finish();

    BaseShader* GetShader() const { return m_shader.Get(); }
    const std::vector<uint8_t>* GetBlob() const { return m_hasBlob ? &m_blob : nullptr; }
    const ShaderVariantKeyWords& GetKey() const { return m_key; }

protected:
    void Run() override;

private:
    Core::Ref<BaseShader> m_shader;
    std::vector<uint8_t> m_blob;
    bool m_hasBlob = false;
    ShaderVariantKeyWords m_key;
};

// Compiles variants of an uber-shader ahead of use: each is preprocessed at
// once, then made from the blob cache when the shader uses it, or compiled
// on a worker thread. At most one worker per processor runs at a time; the
// rest wait their turn. FinishPrecompile joins the workers in start order
// and turns each result into a variant; until then the variants being
// compiled are not in the shader. Main thread only.
class ShaderPrecompile
{
public:
    explicit ShaderPrecompile(Shader& shader);
    // Finishes whatever is still compiling.
    ~ShaderPrecompile();
    ShaderPrecompile(const ShaderPrecompile&) = delete;
    ShaderPrecompile& operator=(const ShaderPrecompile&) = delete;

    // Nothing when the shader has the variant or it is being compiled.
    void PrecompileVariant(const ShaderVariantKey& key);
    void FinishPrecompile();
    size_t GetNumCompiling() const { return m_compileThreads.size(); }

private:
    bool IsKnown(const ShaderVariantKey& key) const;

    Shader& m_shader;
    class ShaderCache* m_cache = nullptr;
    std::vector<std::unique_ptr<ShaderCompileThread>> m_compileThreads;
    // Threads before this index have been waited for.
    size_t m_joined = 0;
};

} // namespace Halvenmark::Fwd
