/*
 * Stores uber-shader variants, loads them back, and compiles new ones ahead of use. The two binary
 * formats share the little-endian helpers below, whose reads check what the stream still holds
 * before touching it. ShaderVariantSet::Load makes effects from stored blobs and adds them to a
 * Shader. ShaderPrecompile preprocesses a variant on the calling thread, tries ShaderCache, and
 * otherwise hands the source to a ShaderCompileThread. A worker must be joined before its Finish
 * runs; only then does its result reach the cache and the Shader.
 */
#include "Fwd/Render/ShaderCompile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ShaderCache.h"
#include "Fwd/Render/ShaderInclude.h"

namespace Halvenmark::Fwd {

namespace {

const char* const kShaderName = "UnknownShader";

// Puts the low byte first whatever the machine's own order, so 0x13371337 goes out as 37 13 37 13.
bool WriteU32(Core::Stream& stream, uint32_t v)
{
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return stream.Write(bytes, 4) == 4;
}

// What is left to read of the stream.
uint64_t Remaining(const Core::Stream& stream)
{
    const uint64_t size = stream.GetSize();
    const uint64_t position = stream.GetPosition();
    // A position at or past the end counts as nothing left; a bare subtraction would wrap to a
    // huge number and let the bound checks pass.
    return position < size ? size - position : 0;
}

// Reads the low byte first, as WriteU32 wrote it. On failure v keeps the value the caller gave it.
bool ReadU32(Core::Stream& stream, uint32_t& v)
{
    uint8_t bytes[4];
    if (Remaining(stream) < 4 || stream.Read(bytes, 4) != 4)
        return false;
    v = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

bool ReadBytes(Core::Stream& stream, uint64_t count, std::vector<uint8_t>& out)
{
    // The bound is checked before the resize, so a damaged size word claiming gigabytes fails here
    // instead of allocating them.
    if (Remaining(stream) < count)
        return false;
    out.resize(static_cast<size_t>(count));
    return count == 0 || stream.Read(out.data(), count) == count;
}

bool SkipBytes(Core::Stream& stream, uint64_t count)
{
    if (Remaining(stream) < count)
        return false;
    // The seek's own result is not looked at; the position afterwards tells whether the whole step
    // was made.
    const uint64_t target = stream.GetPosition() + count;
    stream.Seek(static_cast<int64_t>(count), Core::Stream::kSeekCurrent);
    return stream.GetPosition() == target;
}

// The code text up to its zero byte, carriage returns dropped; false when
// the stream ends first or the text is longer than the limit.
bool ReadZeroText(Core::Stream& stream, std::string& text)
{
    text.clear();
    const uint64_t available = Remaining(stream);
    // The limit counts raw bytes, dropped carriage returns included. The extra pass that <= allows
    // leaves room for the zero byte after a text of exactly kMaxCodeLength bytes.
    for (uint64_t i = 0; i < available && i <= ShaderVariantSet::kMaxCodeLength; ++i)
    {
        char c = 0;
        if (stream.Read(&c, 1) != 1)
            return false;
        if (c == '\0')
            return true;
        if (c != '\r')
            text.push_back(c);
    }
    return false;
}

} // namespace

bool ShaderVariantSet::Write(Core::Stream& stream, const std::vector<StoredShaderVariant>& variants)
{
    // The && chain stops at the first failed write, and the loop below then ends before the next
    // variant.
    bool ok = WriteU32(stream, kMagic) && WriteU32(stream, kVersion) &&
              WriteU32(stream, static_cast<uint32_t>(variants.size())) && WriteU32(stream, 0);
    for (const StoredShaderVariant& variant : variants)
    {
        if (!ok)
            break;
        std::string text;
        text.reserve(variant.m_key.m_proceduralCode.size() + 1);
        for (char c : variant.m_key.m_proceduralCode)
        {
            // The text "a\nb" leaves as a, CR, LF, b, zero. ReadZeroText drops the CR again, so
            // the key read back equals the one written.
            if (c == '\n')
                text.push_back('\r');
            text.push_back(c);
        }
        text.push_back('\0');
        ok = WriteU32(stream, variant.m_key.m_featureMask) && WriteU32(stream, variant.m_key.m_value) &&
             WriteU32(stream, variant.m_key.m_extra) && stream.Write(text.data(), text.size()) == text.size() &&
             WriteU32(stream, static_cast<uint32_t>(variant.m_blob.size())) &&
             stream.Write(variant.m_blob.data(), variant.m_blob.size()) == variant.m_blob.size();
    }
    return ok;
}

// Appends to out without clearing it. The bytes have no index, so each entry must be consumed to
// its last byte before the next can be found.
bool ShaderVariantSet::Read(Core::Stream& stream, const std::function<bool(const ShaderVariantKeyWords&)>& skip,
                            std::vector<StoredShaderVariant>& out)
{
    uint32_t magic = 0;
    uint32_t version = 0;
    uint32_t count = 0;
    uint32_t reserved = 0;
    if (!ReadU32(stream, magic) || magic != kMagic)
        return false;
    // The magic already matched, so a short header still counts as a variant set, one without
    // entries, and the answer stays true.
    if (!ReadU32(stream, version) || !ReadU32(stream, count) || !ReadU32(stream, reserved))
    {
        HM_WARNING() << "Shader variant set cut short in its header";
        return true;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        StoredShaderVariant variant;
        uint32_t size = 0;
        // The order of these reads is the file's layout. Before version 2 there is no extra word
        // on the stream, so m_extra keeps its default and the code text follows the value
        // directly.
        const bool entry = ReadU32(stream, variant.m_key.m_featureMask) && ReadU32(stream, variant.m_key.m_value) &&
                           (version < 2 || ReadU32(stream, variant.m_key.m_extra)) &&
                           ReadZeroText(stream, variant.m_key.m_proceduralCode) && ReadU32(stream, size);
        if (!entry)
        {
            HM_WARNING() << "Shader variant set cut short: " << i << " of " << count << " variants read";
            break;
        }
        // The key is complete before the blob is touched, so an unwanted blob is never loaded into
        // memory.
        if (skip && skip(variant.m_key))
        {
            if (!SkipBytes(stream, size))
            {
                HM_WARNING() << "Shader variant set cut short: " << i << " of " << count << " variants read";
                break;
            }
            continue;
        }
        if (!ReadBytes(stream, size, variant.m_blob))
        {
            HM_WARNING() << "Shader variant set cut short: " << i << " of " << count << " variants read";
            break;
        }
        out.push_back(std::move(variant));
    }
    return true;
}

// Example: with code texts of 3, 15 and 16 characters the count written is 2, the third variant is
// reported, and the result is false although the other two are on the stream.
bool StoredVariantStream::Write(Core::Stream& stream, const std::vector<StoredShaderVariant>& variants)
{
    // The count stands ahead of the entries, so the variants that fit are counted in a pass of
    // their own. Both loops must use the same test, or a reader would look for the wrong number of
    // headers.
    uint32_t fitting = 0;
    for (const StoredShaderVariant& variant : variants)
        fitting += variant.m_key.m_proceduralCode.size() < kTextField ? 1 : 0;
    bool ok = WriteU32(stream, fitting);
    bool refused = false;
    for (const StoredShaderVariant& variant : variants)
    {
        const std::string& code = variant.m_key.m_proceduralCode;
        if (code.size() >= kTextField)
        {
            HM_WARNING() << "Stored variant with a code text of " << code.size()
                         << " characters not written: the field holds 15";
            refused = true;
            continue;
        }
        // Zero-filled first, so the bytes after the text are zero. A text of at most 15 characters
        // thus has its terminator inside the field, which Read checks for.
        uint8_t field[kTextField] = {};
        std::memcpy(field, code.data(), code.size());
        ok = ok && WriteU32(stream, variant.m_key.m_featureMask) && WriteU32(stream, variant.m_key.m_value) &&
             WriteU32(stream, variant.m_key.m_extra) && stream.Write(field, kTextField) == kTextField &&
             WriteU32(stream, static_cast<uint32_t>(code.size())) && WriteU32(stream, kTextCapacity) &&
             WriteU32(stream, static_cast<uint32_t>(variant.m_blob.size())) &&
             stream.Write(variant.m_blob.data(), variant.m_blob.size()) == variant.m_blob.size();
    }
    return ok && !refused;
}

// Appends to out. A stream too short for the count leaves out as it was, without a report; a later
// cut keeps the entries already read.
void StoredVariantStream::Read(Core::Stream& stream, std::vector<StoredShaderVariant>& out)
{
    uint32_t count = 0;
    if (!ReadU32(stream, count))
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        std::vector<uint8_t> header;
        if (!ReadBytes(stream, kHeaderSize, header))
        {
            HM_WARNING() << "Stored variants cut short: " << i << " of " << count << " read";
            return;
        }
        // Header offsets: 0, 4 and 8 the key words, 12 to 27 the text field, 28 its length, 32 its
        // capacity, 36 the blob size, 40 bytes together.
        auto word = [&](size_t offset) {
            const uint8_t* p = header.data() + offset;
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        };
        const uint32_t length = word(28);
        const uint32_t capacity = word(32);
        const uint32_t size = word(36);
        // A text that did not fit the field is not in the stream at all.
        const bool textHeld = capacity <= kTextCapacity && length < kTextField && header[12 + length] == 0;
        if (!textHeld || size == 0)
        {
            // The blob is on the stream even when the text is not, so it is stepped over to reach
            // the next header. An entry with its text but an empty blob is dropped without a
            // report.
            if (!SkipBytes(stream, size))
            {
                HM_WARNING() << "Stored variants cut short: " << i << " of " << count << " read";
                return;
            }
            if (!textHeld)
                HM_WARNING() << "Stored variant without its code text skipped";
            continue;
        }
        StoredShaderVariant variant;
        variant.m_key.m_featureMask = word(0);
        variant.m_key.m_value = word(4);
        variant.m_key.m_extra = word(8);
        variant.m_key.m_proceduralCode.assign(reinterpret_cast<const char*>(header.data() + 12), length);
        if (!ReadBytes(stream, size, variant.m_blob))
        {
            HM_WARNING() << "Stored variants cut short: " << i << " of " << count << " read";
            return;
        }
        out.push_back(std::move(variant));
    }
}

// Only the mask and the value are listed; the extra word and the code text of a key are lost. Keys
// 0x1f/0xa0 and 0/3 give "version_001 1f_a0 0_3 ".
std::string PrecompiledShaderList::Format(const std::vector<ShaderVariantKeyWords>& keys)
{
    std::string text = "version_001 ";
    // The longest token, "ffffffff_ffffffff " with its terminator, takes 19 bytes.
    char token[32];
    for (const ShaderVariantKeyWords& key : keys)
    {
        std::snprintf(token, sizeof(token), "%x_%x ", key.m_featureMask, key.m_value);
        text += token;
    }
    return text;
}

// For "version_001 1f_a0 " the first token is passed over and the second gives mask 0x1f and value
// 0xa0. Doubled spaces make empty tokens, which have no underscore and fall out.
std::vector<ShaderVariantKeyWords> PrecompiledShaderList::Parse(const std::string& text)
{
    std::vector<ShaderVariantKeyWords> keys;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string token = text.substr(start, end - start);
        start = end + 1;
        const size_t underscore = token.find('_');
        if (underscore == std::string::npos)
            continue;
        static const char kVersion[] = "version";
        // Without this test "version_001" would parse as a key: no hex digit at the start gives
        // mask 0, and "001" gives value 1.
        bool versionToken = token.size() >= 7;
        for (size_t i = 0; versionToken && i < 7; ++i)
            versionToken = std::tolower(static_cast<unsigned char>(token[i])) == kVersion[i];
        if (versionToken)
            continue;
        ShaderVariantKeyWords key;
        key.m_featureMask = static_cast<uint32_t>(std::strtoul(token.substr(0, underscore).c_str(), nullptr, 16));
        // Conversion stops at the first character that is not hexadecimal, so "3_4_5", split at
        // its first underscore, gives mask 3 and value 4.
        key.m_value = static_cast<uint32_t>(std::strtoul(token.substr(underscore + 1).c_str(), nullptr, 16));
        keys.push_back(std::move(key));
    }
    return keys;
}

bool ShaderVariantFailures::Remember(const ShaderVariantKeyWords& key)
{
    if (Contains(key))
        return false;
    m_keys.push_back(key);
    HM_WARNING() << "shader error: variant " << std::hex << key.m_featureMask << "_" << key.m_value << "_"
                 << key.m_extra << std::dec << " failed to compile; not tried again until the variants are cleared";
    return true;
}

// A linear search over whole keys, run on each Remember as well; variants that differ only in the
// extra word or the code text are separate failures if key equality tells them apart.
bool ShaderVariantFailures::Contains(const ShaderVariantKeyWords& key) const
{
    for (const ShaderVariantKeyWords& failed : m_keys)
    {
        if (failed == key)
            return true;
    }
    return false;
}

ShaderCompileThread::ShaderCompileThread(Core::Ref<BaseShader> shader, ShaderVariantKeyWords key)
    : m_shader(std::move(shader)), m_key(std::move(key))
{
}

ShaderCompileThread::~ShaderCompileThread() = default;

// Runs on the worker. The source reference stays valid because m_shader keeps the shader alive,
// and the effect itself is left for Finish to create.
void ShaderCompileThread::Run()
{
    if (!m_shader)
        return;
    const std::string& source = m_shader->GetPreprocessedSource();
    std::optional<std::vector<uint8_t>> blob = m_shader->CompileToBlob(kShaderName, source.data(), source.size());
    if (blob)
    {
        m_blob = std::move(*blob);
        m_hasBlob = true;
    }
    else
    {
        // The shader is dropped by Finish, on the thread that made it.
        HM_WARNING() << "shader error";
    }
}

// Call once the worker has been waited for, since it reads m_hasBlob and m_blob without a lock.
void ShaderCompileThread::Finish()
{
    if (!m_hasBlob)
        m_shader = nullptr;
    if (!m_shader)
        return;
    if (!m_shader->Create(m_blob.data(), m_blob.size(), 0))
    {
        m_blob.clear();
        m_hasBlob = false;
        m_shader = nullptr;
    }
}

// ---- Over an uber-shader ---------------------------------------------------------------

bool ShaderVariantSet::Save(const Shader& shader, Core::Stream& stream)
{
    std::vector<StoredShaderVariant> variants;
    for (const ShaderVariant* variant : shader.GetVariants())
    {
        // Variants without a shader, a kept blob or a live effect are passed over, so the count in
        // the file can be lower than the shader's number of variants.
        const std::vector<uint8_t>* blob = variant->m_shader ? variant->m_shader->GetCompiledEffect() : nullptr;
        if (!blob || !variant->m_shader->GetEffect())
            continue;
        variants.push_back({variant->m_key, *blob});
    }
    return Write(stream, variants);
}

bool ShaderVariantSet::Load(Shader& shader, Core::Stream& stream)
{
    std::vector<StoredShaderVariant> entries;
    // Looks at the shader's variants afresh on each call. During Read nothing has been added yet,
    // so a key the set names twice passes both times; the second check in the loop below catches
    // it.
    auto present = [&shader](const ShaderVariantKeyWords& key) {
        for (const ShaderVariant* variant : shader.GetVariants())
        {
            if (variant->m_key == key)
                return true;
        }
        return false;
    };
    if (!Read(stream, present, entries))
        return false;
    for (StoredShaderVariant& entry : entries)
    {
        // A set may name one key twice; the first made wins.
        if (present(entry.m_key))
            continue;
        auto effect = Core::MakeRefAdopted(new BaseShader());
        if (!effect->Create(entry.m_blob.data(), entry.m_blob.size(), 0))
        {
            HM_WARNING() << "shader error";
            continue;
        }
        auto* variant = new ShaderVariant(std::move(effect), std::move(entry.m_key));
        Shader::ResolveTechniques(*variant);
        variant->m_standsForItsDraws = true;
        shader.AddVariant(variant);
    }
    return true;
}

ShaderPrecompile::ShaderPrecompile(Shader& shader) : m_shader(shader), m_cache(ShaderCache::AddRefInstance())
{
}

ShaderPrecompile::~ShaderPrecompile()
{
    // Must come before the release, as finishing stores the new blobs in the cache.
    FinishPrecompile();
    m_cache->Release();
}

// Looks in both places because a variant being compiled joins the shader only in FinishPrecompile;
// checking the shader alone would start a second worker for the same key.
bool ShaderPrecompile::IsKnown(const ShaderVariantKey& key) const
{
    for (const ShaderVariant* variant : m_shader.GetVariants())
    {
        if (variant->m_key == key)
            return true;
    }
    for (const std::unique_ptr<ShaderCompileThread>& thread : m_compileThreads)
    {
        if (thread->GetKey() == key)
            return true;
    }
    return false;
}

void ShaderPrecompile::PrecompileVariant(const ShaderVariantKey& key)
{
    if (IsKnown(key))
        return;
    D3D11::ShaderMacro defines[kMaxShaderDefines];
    m_shader.BuildDefines(key, defines);
    HM_INFO() << "Creating shader";

    // The include object points into the key's own text, which outlives the Preprocess call below.
    // With an empty text it gets null, and the generated include then resolves to nothing but
    // still succeeds.
    auto include =
        std::make_unique<ShaderInclude>(key.m_proceduralCode.empty() ? nullptr : key.m_proceduralCode.c_str());
    auto shader = Core::MakeRefAdopted(new BaseShader());
    const std::string_view source = m_shader.GetSource();
    if (!shader->Preprocess(kShaderName, source.data(), source.size(), include.get(), defines))
    {
        HM_WARNING() << "shader error";
        return;
    }
    include.reset();

    if (m_shader.GetUseDiskCache())
    {
        // The cache is looked up by preprocessed text, so variants whose defines and code lead to
        // the same text share one entry.
        if (const ShaderCache::Entry* cached = m_cache->Load(shader->GetPreprocessedSource()))
        {
            if (shader->Create(cached->m_data.data(), cached->m_size, 0))
            {
                auto* variant = new ShaderVariant(std::move(shader), key);
                Shader::ResolveTechniques(*variant);
                m_shader.AddVariant(variant);
                return;
            }
            // An entry whose effect cannot be made is compiled instead.
        }
    }

    // Keep at most one worker per processor running.
    const size_t limit = std::max(1u, std::thread::hardware_concurrency());
    // With a limit of 4 and threads 0 to 3 started, the fifth request waits for thread 0 and
    // m_joined becomes 1. Joined threads stay in the list, results unclaimed, until
    // FinishPrecompile. The wait is for the oldest worker, even if a younger one ends sooner.
    if (m_compileThreads.size() - m_joined >= limit)
        m_compileThreads[m_joined++]->WaitForExit();

    Shader::CountCompile();
    m_compileThreads.push_back(std::make_unique<ShaderCompileThread>(std::move(shader), key));
    if (!m_compileThreads.back()->Start())
    {
        HM_WARNING() << "shader error";
        // The key is then no longer known, so a later request for this variant starts over.
        m_compileThreads.pop_back();
    }
}

void ShaderPrecompile::FinishPrecompile()
{
    for (std::unique_ptr<ShaderCompileThread>& thread : m_compileThreads)
    {
        thread->WaitForExit();
        thread->Finish();
        BaseShader* shader = thread->GetShader();
        // Null after a failed compile or creation, so only blobs that gave a working effect are
        // stored in the cache.
        if (!shader)
            continue;
        const std::vector<uint8_t>* blob = shader->GetCompiledEffect();
        if (m_shader.GetUseDiskCache() && blob)
            m_cache->Store(shader->GetPreprocessedSource(), blob->data(), static_cast<uint32_t>(blob->size()));
        // The variant takes its own reference to the shader, which therefore outlives the thread
        // object destroyed by the clear below.
        auto* variant = new ShaderVariant(Core::Ref<BaseShader>(shader), thread->GetKey());
        Shader::ResolveTechniques(*variant);
        m_shader.AddVariant(variant);
    }
    m_compileThreads.clear();
    // Must be reset together with the list: a stale index would make the unsigned size minus
    // m_joined wrap in PrecompileVariant.
    m_joined = 0;
}

} // namespace Halvenmark::Fwd
