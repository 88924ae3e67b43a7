/*
 * Rewrites a compiled SPIR-V module at word level so that its bindings, block layouts, storage
 * image formats and atomic operand types fit the effect it belongs to, and reports the bindings
 * and vertex inputs it found. Module splits the words into instructions and indexes them; PostPass
 * then runs its steps over that index in a fixed order, each skipped once an earlier one has
 * failed. Existing words are patched in place, while removals and insertions wait in side tables
 * until Write puts the new module together. The sampler queries at the end only read a module, and
 * the format functions share one table with the image step.
 */
#include "Platform/Effects/SpirvPostPass.h"

#include "Platform/Effects/TextCase.h"
#include "Platform/Effects/TypeLayout.h"

#define SPV_ENABLE_UTILITY_CODE
#include <glslang/SPIRV/spirv.hpp>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>

namespace Halvenmark::Platform::Effects {

namespace {

// The SPIR-V header is magic number, version, generator, id bound and schema. Instructions start
// right behind it, and NewId draws on the id bound in word 3.
constexpr uint32_t kHeaderWords = 5;

// A parsed module: instruction positions and the facts the pass needs.
struct Module
{
    // A copy of the input, patched in place. Its length stays as parsed, because every
    // Instruction::at is an offset into it; anything that needs more words goes through added,
    // insertedAfter or insertedBefore.
    std::vector<uint32_t> words;
    struct Instruction
    {
        // Offset in words of the instruction's first word, which holds the count in its upper half
        // and the opcode in its lower half.
        size_t at;
        uint32_t op;
        // Counts the head word too, so operands are numbered from 1 and the last one is count - 1.
        uint32_t count;
    };
    // Positions in this list are the keys of the maps below and of the removal and insertion
    // tables, so entries must not be added, erased or reordered after Parse.
    std::vector<Instruction> instructions;
    std::map<uint32_t, std::string> names;
    std::map<uint32_t, size_t> definitions; // result id -> instruction index
    std::map<uint32_t, std::vector<size_t>> decorations; // target -> OpDecorate / OpDecorateString indices
    // Keyed by struct id and member number.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<size_t>> memberDecorations;
    std::map<uint32_t, uint32_t> counters; // buffer variable -> counter variable
    // Result ids of every OpVariable in module order, function locals included, so users must
    // filter by storage class.
    std::vector<uint32_t> variables;
    std::string entryName;
    std::vector<uint32_t> interface;
    std::set<size_t> removed; // instruction indices to drop when writing out

    // Reads one operand; number 0 is the head word. A missing operand reads as 0, which is no
    // valid id, so a lookup based on it finds nothing. Only the operand is checked against the
    // count; the instruction index must be a real one.
    uint32_t Word(size_t instruction, uint32_t operand) const
    {
        const Instruction& i = instructions[instruction];
        return operand < i.count ? words[i.at + operand] : 0;
    }

    // Decodes a SPIR-V literal string: four characters to a word, lowest byte first, ended by a
    // zero byte. `used` returns the words taken, the one with the terminator included, so the
    // caller knows where the next operand starts. "main" fills one word and needs a second for its
    // zero, giving 2. Without a terminator the text ends at `available`.
    static std::string String(const uint32_t* words, size_t available, size_t& used)
    {
        std::string out;
        for (used = 0; used < available; ++used)
        {
            const uint32_t w = words[used];
            for (int b = 0; b < 4; ++b)
            {
                const char c = static_cast<char>((w >> (8 * b)) & 0xFF);
                if (c == '\0')
                {
                    // The early return skips the loop's own increment, so the word holding the
                    // terminator is counted here.
                    ++used;
                    return out;
                }
                out += c;
            }
        }
        return out;
    }

    // The length passed on ends with the instruction, so an unterminated string cannot run into
    // the next one.
    std::string StringAt(size_t instruction, uint32_t operand) const
    {
        const Instruction& i = instructions[instruction];
        if (operand >= i.count)
            return {};
        size_t used = 0;
        return String(&words[i.at + operand], i.count - operand, used);
    }

    // Splits the input into instructions and indexes each. A module in the other byte order fails
    // the magic number test. The tables are appended to and not cleared, so a Module is good for
    // one Parse.
    bool Parse(const std::vector<uint32_t>& input)
    {
        words = input;
        if (words.size() < kHeaderWords || words[0] != spv::MagicNumber)
            return false;
        size_t at = kHeaderWords;
        while (at < words.size())
        {
            const uint32_t op = words[at] & 0xFFFF;
            const uint32_t count = words[at] >> 16;
            // A count of 0 would keep the loop on the same word forever, and a count past the end
            // would make later operand reads leave the buffer.
            if (count == 0 || at + count > words.size())
                return false;
            const size_t index = instructions.size();
            instructions.push_back({at, op, count});
            // The instruction must already be in the list, since Index reads its operands through
            // Word and StringAt, which look it up there.
            Index(index);
            at += count;
        }
        return true;
    }

    // Files one instruction under the ids it concerns. The count tests make sure that the operands
    // read exist; an instruction that is too short is kept in the list but not indexed.
    void Index(size_t index)
    {
        const Instruction& i = instructions[index];
        bool hasResult = false;
        bool hasType = false;
        spv::HasResultAndType(static_cast<spv::Op>(i.op), &hasResult, &hasType);
        if (hasResult)
        {
            // The result id follows the type id where there is one: OpVariable has its type in
            // word 1 and its result in word 2, while OpTypeInt has its result in word 1.
            const uint32_t resultOperand = hasType ? 2 : 1;
            if (resultOperand < i.count)
                definitions[words[i.at + resultOperand]] = index;
        }
        switch (i.op)
        {
        case spv::OpName:
            if (i.count >= 3)
                names[Word(index, 1)] = StringAt(index, 2);
            break;
        case spv::OpDecorate:
        case spv::OpDecorateString:
            if (i.count >= 3)
                decorations[Word(index, 1)].push_back(index);
            break;
        case spv::OpMemberDecorate:
        case spv::OpMemberDecorateString:
            if (i.count >= 4)
                memberDecorations[{Word(index, 1), Word(index, 2)}].push_back(index);
            break;
        case spv::OpDecorateId:
            if (i.count >= 4 && Word(index, 2) == spv::DecorationHlslCounterBufferGOOGLE)
                counters[Word(index, 1)] = Word(index, 3);
            break;
        case spv::OpVariable:
            if (i.count >= 4)
                variables.push_back(Word(index, 2));
            break;
        case spv::OpEntryPoint:
            if (i.count >= 4)
            {
                // After the execution model and the function id comes the name, and the interface
                // ids follow directly behind it. For "main" the name takes words 3 and 4, so the
                // ids start at word 5.
                size_t used = 0;
                entryName = String(&words[i.at + 3], i.count - 3, used);
                for (size_t k = 3 + used; k < i.count; ++k)
                    interface.push_back(words[i.at + k]);
            }
            break;
        default:
            break;
        }
    }

    const Instruction* Definition(uint32_t id) const
    {
        auto found = definitions.find(id);
        return found == definitions.end() ? nullptr : &instructions[found->second];
    }
    size_t DefinitionIndex(uint32_t id) const
    {
        auto found = definitions.find(id);
        return found == definitions.end() ? SIZE_MAX : found->second;
    }
    // An unknown id gives 0, the opcode of OpNop, which equals no type opcode. Loops that peel
    // arrays with this therefore stop on a dangling id.
    uint32_t Op(uint32_t id) const
    {
        const Instruction* i = Definition(id);
        return i ? i->op : 0;
    }

    // The decoration instruction of a target, or SIZE_MAX.
    size_t FindDecoration(uint32_t target, spv::Decoration decoration) const
    {
        auto found = decorations.find(target);
        if (found == decorations.end())
            return SIZE_MAX;
        // The decoration number is word 2 here, but word 3 in the member variant, where the member
        // number comes first.
        for (size_t index : found->second)
            if (Word(index, 2) == static_cast<uint32_t>(decoration))
                return index;
        return SIZE_MAX;
    }
    size_t FindMemberDecoration(uint32_t structId, uint32_t member, spv::Decoration decoration) const
    {
        auto found = memberDecorations.find({structId, member});
        if (found == memberDecorations.end())
            return SIZE_MAX;
        for (size_t index : found->second)
            if (Word(index, 3) == static_cast<uint32_t>(decoration))
                return index;
        return SIZE_MAX;
    }
    bool Has(uint32_t target, spv::Decoration decoration) const
    {
        return FindDecoration(target, decoration) != SIZE_MAX;
    }

    // Yields the low word of an OpConstant. Specialisation constants and unknown ids give 0, which
    // is why array lengths taken from here are raised to at least 1 by the callers.
    uint32_t ConstantValue(uint32_t id) const
    {
        const size_t index = DefinitionIndex(id);
        if (index == SIZE_MAX || instructions[index].op != spv::OpConstant)
            return 0;
        return Word(index, 3);
    }

    // New decorations, written after the last annotation when serialising.
    std::vector<uint32_t> added;
    // Overwrites the value when the module already carries the decoration, and otherwise queues a
    // new instruction. Overwriting matters because a target must not end up with two values for
    // one decoration.
    void SetDecoration(uint32_t target, spv::Decoration decoration, uint32_t value)
    {
        const size_t index = FindDecoration(target, decoration);
        if (index != SIZE_MAX && instructions[index].count >= 4)
        {
            words[instructions[index].at + 3] = value;
            return;
        }
        // The head word packs the word count above the opcode: four words are head, target,
        // decoration and value.
        added.insert(added.end(), {(4u << 16) | spv::OpDecorate, target, static_cast<uint32_t>(decoration), value});
    }
    // Same method as SetDecoration, with every operand after the struct id one word later because
    // of the member number.
    void SetMemberDecoration(uint32_t structId, uint32_t member, spv::Decoration decoration, uint32_t value)
    {
        const size_t index = FindMemberDecoration(structId, member, decoration);
        if (index != SIZE_MAX && instructions[index].count >= 5)
        {
            words[instructions[index].at + 4] = value;
            return;
        }
        added.insert(added.end(),
                     {(5u << 16) | spv::OpMemberDecorate, structId, member, static_cast<uint32_t>(decoration), value});
    }

    // Instructions appended right after another one (new types), or written
    // just before one (conversions of its operands).
    std::map<size_t, std::vector<uint32_t>> insertedAfter;
    // Both maps are keyed by instruction index and hold complete encoded instructions, head words
    // included, that Write copies out unchanged. Several insertions at one place follow each other
    // in the order they were made.
    std::map<size_t, std::vector<uint32_t>> insertedBefore;

    // The type of a value, 0 when the id has none.
    uint32_t TypeOf(uint32_t id) const
    {
        const size_t index = DefinitionIndex(id);
        if (index == SIZE_MAX)
            return 0;
        bool hasResult = false;
        bool hasType = false;
        spv::HasResultAndType(static_cast<spv::Op>(instructions[index].op), &hasResult, &hasType);
        return hasType ? Word(index, 1) : 0;
    }

    // Builds the new module without changing this one. For each instruction the order is:
    // insertions before it, the instruction unless removed, the queued decorations if it is the
    // last annotation, then insertions after it. The header comes first and already holds the
    // raised id bound.
    std::vector<uint32_t> Write() const
    {
        std::vector<uint32_t> out(words.begin(), words.begin() + kHeaderWords);
        // SPIR-V wants all annotations in one section ahead of the types, so new decorations may
        // only go where that section ends.
        size_t lastAnnotation = SIZE_MAX;
        for (size_t k = 0; k < instructions.size(); ++k)
        {
            const uint32_t op = instructions[k].op;
            if (op == spv::OpDecorate || op == spv::OpMemberDecorate || op == spv::OpDecorateId ||
                op == spv::OpDecorateString || op == spv::OpMemberDecorateString || op == spv::OpDecorationGroup ||
                op == spv::OpGroupDecorate || op == spv::OpGroupMemberDecorate)
                lastAnnotation = k;
        }
        for (size_t k = 0; k < instructions.size(); ++k)
        {
            const Instruction& i = instructions[k];
            auto before = insertedBefore.find(k);
            if (before != insertedBefore.end())
                out.insert(out.end(), before->second.begin(), before->second.end());
            // A removed instruction still marks its place. The last annotation may itself be one
            // that is dropped, such as a semantic string, and the queued decorations must come out
            // there all the same.
            if (!removed.count(k))
                out.insert(out.end(), words.begin() + static_cast<long>(i.at), words.begin() + static_cast<long>(i.at + i.count));
            if (k == lastAnnotation)
                out.insert(out.end(), added.begin(), added.end());
            auto extra = insertedAfter.find(k);
            if (extra != insertedAfter.end())
                out.insert(out.end(), extra->second.begin(), extra->second.end());
        }
        return out;
    }

    // Every id in a module must be below the header's bound. Handing out the old bound and raising
    // it by one gives an unused id and keeps that rule: with a bound of 50 the new id is 50 and
    // the bound becomes 51.
    uint32_t NewId()
    {
        return words[3]++;
    }
};

// One storage format under its three identities: the name an effect may write, the DXGI number
// kept in the binding table, and the SPIR-V value patched into the image type.
struct FormatEntry
{
    const char* name;
    uint32_t dxgi;
    spv::ImageFormat format;
};

// Searched by number in SpirvFormat and by name in UavFormatByName. Each number that
// DefaultUavFormat returns needs a row here, or images without a Format annotation would be
// rejected.
const FormatEntry kFormats[] = {
    {"R32G32B32A32_FLOAT", 2, spv::ImageFormatRgba32f},   {"R32G32B32A32_UINT", 3, spv::ImageFormatRgba32ui},
    {"R32G32B32A32_SINT", 4, spv::ImageFormatRgba32i},    {"R16G16B16A16_FLOAT", 10, spv::ImageFormatRgba16f},
    {"R16G16B16A16_UNORM", 11, spv::ImageFormatRgba16},   {"R16G16B16A16_UINT", 12, spv::ImageFormatRgba16ui},
    {"R16G16B16A16_SNORM", 13, spv::ImageFormatRgba16Snorm}, {"R16G16B16A16_SINT", 14, spv::ImageFormatRgba16i},
    {"R32G32_FLOAT", 16, spv::ImageFormatRg32f},          {"R32G32_UINT", 17, spv::ImageFormatRg32ui},
    {"R32G32_SINT", 18, spv::ImageFormatRg32i},           {"R10G10B10A2_UNORM", 24, spv::ImageFormatRgb10A2},
    {"R10G10B10A2_UINT", 25, spv::ImageFormatRgb10a2ui},  {"R11G11B10_FLOAT", 26, spv::ImageFormatR11fG11fB10f},
    {"R8G8B8A8_UNORM", 28, spv::ImageFormatRgba8},        {"R8G8B8A8_UINT", 30, spv::ImageFormatRgba8ui},
    {"R8G8B8A8_SNORM", 31, spv::ImageFormatRgba8Snorm},   {"R8G8B8A8_SINT", 32, spv::ImageFormatRgba8i},
    {"R16G16_FLOAT", 34, spv::ImageFormatRg16f},          {"R16G16_UNORM", 35, spv::ImageFormatRg16},
    {"R16G16_UINT", 36, spv::ImageFormatRg16ui},          {"R16G16_SINT", 38, spv::ImageFormatRg16i},
    {"R32_FLOAT", 41, spv::ImageFormatR32f},              {"R32_UINT", 42, spv::ImageFormatR32ui},
    {"R32_SINT", 43, spv::ImageFormatR32i},               {"R8G8_UNORM", 49, spv::ImageFormatRg8},
    {"R8G8_UINT", 50, spv::ImageFormatRg8ui},             {"R16_FLOAT", 54, spv::ImageFormatR16f},
    {"R16_UNORM", 56, spv::ImageFormatR16},               {"R16_UINT", 57, spv::ImageFormatR16ui},
    {"R16_SINT", 59, spv::ImageFormatR16i},               {"R8_UNORM", 61, spv::ImageFormatR8},
    {"R8_UINT", 62, spv::ImageFormatR8ui},                {"R8_SINT", 64, spv::ImageFormatR8i},
};

// Both 0 and a number without a row come back as Unknown, which PatchImageFormats turns into an
// error.
spv::ImageFormat SpirvFormat(uint32_t dxgi)
{
    for (const FormatEntry& f : kFormats)
        if (f.dxgi == dxgi)
            return f.format;
    return spv::ImageFormatUnknown;
}

// The storage formats every implementation of the Shader capability takes.
bool IsExtendedStorageFormat(spv::ImageFormat f)
{
    // The cases listed are the ones that need no extra capability; whatever falls to the default
    // makes PatchImageFormats declare StorageImageExtendedFormats. A format added to kFormats is
    // covered by the default unless it belongs to the core set.
    switch (f)
    {
    case spv::ImageFormatRgba32f:
    case spv::ImageFormatRgba16f:
    case spv::ImageFormatR32f:
    case spv::ImageFormatRgba8:
    case spv::ImageFormatRgba8Snorm:
    case spv::ImageFormatRgba32i:
    case spv::ImageFormatRgba16i:
    case spv::ImageFormatRgba8i:
    case spv::ImageFormatR32i:
    case spv::ImageFormatRgba32ui:
    case spv::ImageFormatRgba16ui:
    case spv::ImageFormatRgba8ui:
    case spv::ImageFormatR32ui:
    case spv::ImageFormatUnknown: return false;
    default: return true;
    }
}

// Relies on the order of the SPIR-V enumeration, where the signed formats start at Rgba32i and the
// unsigned ones follow directly, up to R8ui. Float and normalised formats lie below that range.
bool IsIntegerFormat(spv::ImageFormat f)
{
    return f >= spv::ImageFormatRgba32i && f <= spv::ImageFormatR8ui;
}

// Matches the name exactly, case included. The result points into the effect's own list and is
// good only while that list stays unchanged.
const Variable* FindVariable(const EffectDescription& effect, const std::string& name)
{
    for (const Variable& v : effect.variables)
        if (v.name == name)
            return &v;
    return nullptr;
}

// One module variable that gets a binding, with what the later steps need to know about it. An
// array of resources is a single entry that takes `elements` bindings in a row.
struct Resource
{
    uint32_t variable = 0;
    uint32_t pointee = 0; // the type inside arrays
    // The product of all array dimensions: a [2][3] array counts 6, a plain variable 1.
    uint32_t elements = 1;
    std::string name;
    Gpu::BindingKind kind = Gpu::BindingKind::ConstantBuffer;
    const Variable* effectVariable = nullptr;
    // The register in the effect's numbering, of the first element for an array; kNoSlot for a
    // constant buffer that the effect does not list.
    uint32_t slot = 0;
};

// One pass over one module for one shader entry. It keeps references to the caller's arguments, so
// it must not outlive them, and neither the parsed module nor the failure flag is reset, so each
// object serves a single Run.
class PostPass
{
public:
    PostPass(const EffectDescription& effect, const ShaderEntry& entry, const std::vector<SamplerPair>& pairs)
        : m_effect(effect), m_entry(entry), m_pairs(pairs)
    {
    }

    // The order of the steps matters. Resources must be known before anything is assigned;
    // AssignBindings has to fill the binding table before PatchImageFormats can write formats into
    // it; and Write comes last because it gathers the edits of every step.
    bool Run(const std::vector<uint32_t>& spirv, PostPassResult& out, std::string& errors)
    {
        // The comma expression first records the error, then returns what Done yields, which is
        // false once Fail has run.
        if (!m_module.Parse(spirv))
            return Fail("the compiler produced malformed SPIR-V"), Done(errors);
        CollectResources();
        if (!m_failed)
            AssignBindings(out);
        if (!m_failed)
            PatchLayouts();
        if (!m_failed)
            PatchImageFormats(out);
        if (!m_failed)
            MatchAtomicOperandTypes();
        if (!m_failed && m_entry.stage == StageKind::Vertex)
            ReadInputs(out.module);
        if (!m_failed)
        {
            StripHlslDecorations();
            // The cast carries the number over unchanged, so StageKind and Gpu::ShaderStage must
            // list the stages with equal values.
            out.module.stage = static_cast<Gpu::ShaderStage>(m_entry.stage);
            // The name in the module wins, since that is the one a driver will look for in this
            // SPIR-V; the effect's name only fills in when the module gives none.
            out.module.entryPoint = m_module.entryName.empty() ? m_entry.entryPoint : m_module.entryName;
            out.module.spirv = m_module.Write();
        }
        return Done(errors);
    }

private:
    bool Done(std::string& errors)
    {
        errors = m_errors.str();
        return !m_failed;
    }
    // Adds one line in the "file(line): error:" form, placed at the shader entry, and sets the
    // flag that stops the later steps. The flag is not cleared again.
    void Fail(const std::string& message)
    {
        m_errors << m_entry.location.file << "(" << m_entry.location.line << "): error: " << StageName(m_entry.stage)
                 << " shader '" << m_entry.entryPoint << "': " << message << "\n";
        m_failed = true;
    }

    // ---- resources ----

    void CollectResources()
    {
        for (uint32_t id : m_module.variables)
        {
            const size_t index = m_module.DefinitionIndex(id);
            const uint32_t storage = m_module.Word(index, 3);
            // Inputs, outputs, shared memory and private or local variables live in other storage
            // classes and take no binding.
            if (storage != spv::StorageClassUniformConstant && storage != spv::StorageClassUniform &&
                storage != spv::StorageClassStorageBuffer)
                continue;
            Resource r;
            r.variable = id;
            const size_t pointer = m_module.DefinitionIndex(m_module.Word(index, 1));
            if (pointer == SIZE_MAX)
                continue;
            uint32_t type = m_module.Word(pointer, 3);
            // Peels nested arrays down to the resource type while multiplying their lengths, so a
            // [2][3] array of textures ends with 6 elements and the texture type as pointee.
            while (m_module.Op(type) == spv::OpTypeArray)
            {
                const size_t arrayIndex = m_module.DefinitionIndex(type);
                r.elements *= std::max(1u, m_module.ConstantValue(m_module.Word(arrayIndex, 3)));
                type = m_module.Word(arrayIndex, 2);
            }
            r.pointee = type;
            auto named = m_module.names.find(id);
            r.name = named != m_module.names.end() ? named->second : std::string();
            // A block may have no instance name; the name of its struct type then identifies it in
            // the effect.
            if (r.name.empty())
            {
                auto typeName = m_module.names.find(type);
                r.name = typeName != m_module.names.end() ? typeName->second : std::string();
            }
            // A refusal means either that the variable needs no binding, as with samplers, or that
            // Classify has reported an error; Run tells the two apart by m_failed.
            if (!Classify(r, storage))
                continue;
            m_resources.push_back(std::move(r));
        }
    }

    // Chooses the binding kind from the SPIR-V type and storage class, and finds the matching
    // effect variable and slot by name. Returns false when the variable is to be left out of the
    // resource list.
    bool Classify(Resource& r, uint32_t storage)
    {
        const uint32_t op = m_module.Op(r.pointee);
        if (op == spv::OpTypeSampler)
            return false; // samplers pair with textures; they get no binding of their own
        if (op == spv::OpTypeImage || op == spv::OpTypeSampledImage)
        {
            uint32_t image = r.pointee;
            // A combined type only refers to its image type, and the operand read next sits on the
            // image itself.
            if (op == spv::OpTypeSampledImage)
                image = m_module.Word(m_module.DefinitionIndex(r.pointee), 2);
            // Word 7 of OpTypeImage is the Sampled operand: 1 for images read through a sampler, 2
            // for storage images.
            const uint32_t sampled = m_module.Word(m_module.DefinitionIndex(image), 7);
            r.kind = sampled == 2 ? Gpu::BindingKind::ImageUav : Gpu::BindingKind::Texture;
            r.effectVariable = FindVariable(m_effect, r.name);
            return ResolveSlot(r);
        }
        if (op != spv::OpTypeStruct)
            return false;
        // The Block decoration is what separates a constant buffer here: storage buffers may share
        // the Uniform class but carry BufferBlock instead, and those go on to the tests below.
        if (storage == spv::StorageClassUniform && m_module.Has(r.pointee, spv::DecorationBlock))
        {
            r.kind = Gpu::BindingKind::ConstantBuffer;
            // The module's block for loose globals is called "$Global" and the effect's list has
            // it as "$Globals", so the name is translated before the search.
            const std::string name = r.name == "$Global" ? std::string("$Globals") : r.name;
            for (const ConstantBuffer& buffer : m_effect.constantBuffers)
                if (buffer.name == name)
                {
                    r.slot = static_cast<uint32_t>(std::max(0, buffer.slot));
                    return true;
                }
            // A cbuffer the front end does not know (declared inside a
            // construct it skipped) still gets a binding.
            r.slot = Gpu::kNoSlot;
            return true;
        }
        // A counter is named after its buffer: "particles@count" leads to the effect variable
        // "particles" and takes over that buffer's slot. This test must come before the plain
        // lookup, which would find no variable by the full name.
        const size_t at = r.name.find("@count");
        if (at != std::string::npos)
        {
            r.kind = Gpu::BindingKind::UavCounter;
            r.effectVariable = FindVariable(m_effect, r.name.substr(0, at));
            if (!r.effectVariable)
                Fail("counter '" + r.name + "' belongs to no buffer of the effect");
            r.slot = r.effectVariable ? static_cast<uint32_t>(std::max(0, r.effectVariable->slot)) : 0;
            return !m_failed;
        }
        r.effectVariable = FindVariable(m_effect, r.name);
        // A variable that the effect does not have gives None and so BufferUav, but the choice has
        // no effect, as ResolveSlot rejects it straight away.
        const ObjectKind kind = r.effectVariable ? r.effectVariable->type.object : ObjectKind::None;
        r.kind = (kind == ObjectKind::StructuredBuffer || kind == ObjectKind::ByteAddressBuffer)
                     ? Gpu::BindingKind::Buffer
                     : Gpu::BindingKind::BufferUav;
        return ResolveSlot(r);
    }

    // Takes the slot from the effect variable. Unlike an unlisted constant buffer, a texture,
    // image or storage buffer without a variable or with a negative slot is an error.
    bool ResolveSlot(Resource& r)
    {
        if (!r.effectVariable || r.effectVariable->slot < 0)
        {
            Fail("resource '" + r.name + "' is not a global variable of the effect");
            return false;
        }
        r.slot = static_cast<uint32_t>(r.effectVariable->slot);
        return true;
    }

    // Numbers the resources of each group one after another from the group's base for this stage,
    // writes the numbers into the module, and adds one row per array element to the output table.
    void AssignBindings(PostPassResult& out)
    {
        const Gpu::ShaderStage stage = static_cast<Gpu::ShaderStage>(m_entry.stage);
        // Storage blocks (t and u buffers, counters) share one range.
        auto group = [](Gpu::BindingKind kind) {
            if (kind == Gpu::BindingKind::Buffer || kind == Gpu::BindingKind::BufferUav || kind == Gpu::BindingKind::UavCounter)
                return Gpu::BindingKind::Buffer;
            return kind;
        };
        // The next free position in each group. Because group() maps buffers, writable buffers and
        // counters to one key, their numbers cannot collide.
        std::map<Gpu::BindingKind, uint32_t> used;
        // Buffers before their counters, each kind in slot order, so that
        // the table reads like the register list.
        std::stable_sort(m_resources.begin(), m_resources.end(), [](const Resource& a, const Resource& b) {
            const bool ac = a.kind == Gpu::BindingKind::UavCounter;
            const bool bc = b.kind == Gpu::BindingKind::UavCounter;
            // When just one of the two is a counter, `a` goes first exactly if `b` is that
            // counter, which moves the counters to the end whatever their kind value is.
            if (ac != bc)
                return bc;
            if (a.kind != b.kind)
                return a.kind < b.kind;
            return a.slot < b.slot;
        });
        for (const Resource& r : m_resources)
        {
            if (r.kind == Gpu::BindingKind::ImageUav && stage != Gpu::ShaderStage::Pixel && stage != Gpu::ShaderStage::Compute)
            {
                Fail("unordered-access view '" + r.name + "' is only available to pixel and compute shaders");
                return;
            }
            const Gpu::BindingKind space = group(r.kind);
            uint32_t& next = used[space];
            // Tested before anything is written for this resource, and for the whole array at
            // once. If a group could hold 8 with 6 taken, an array of 3 would reach 9 and be
            // refused, although its first two elements would fit.
            if (next + r.elements > Gpu::SlotTable::Capacity(space))
            {
                Fail("too many resources of the kind of '" + r.name + "' for one stage");
                return;
            }
            const uint32_t binding = Gpu::SlotTable::Base(stage, space) + next;
            m_module.SetDecoration(r.variable, spv::DecorationBinding, binding);
            // The binding number alone states the place, so the descriptor set decoration is
            // dropped when the module is written.
            const size_t set = m_module.FindDecoration(r.variable, spv::DecorationDescriptorSet);
            if (set != SIZE_MAX)
                m_module.removed.insert(set);
            for (uint32_t e = 0; e < r.elements; ++e)
            {
                Gpu::ShaderBinding b;
                b.kind = r.kind;
                b.binding = binding + e;
                // Elements of an array take consecutive slots: an array of 3 at slot 4 covers 4, 5
                // and 6. kNoSlot is a marker and must not be added to, or it would turn into some
                // other number.
                b.slot = r.slot == Gpu::kNoSlot ? Gpu::kNoSlot : r.slot + e;
                if (r.kind == Gpu::BindingKind::Texture)
                    b.samplerSlot = SamplerSlotOf(r.name);
                out.module.bindings.push_back(b);
                // bindingNames runs parallel to bindings, one name for each row. PatchImageFormats
                // finds its rows through these names and depends on the "name[0]" form for arrays.
                out.bindingNames.push_back(r.elements > 1 ? r.name + "[" + std::to_string(e) + "]" : r.name);
            }
            next += r.elements;
        }
    }

    // Takes the first pair of this texture whose sampler is a variable with a slot. A texture that
    // is only loaded has no pair and gets kNoSlot.
    uint32_t SamplerSlotOf(const std::string& texture) const
    {
        for (const SamplerPair& pair : m_pairs)
            if (pair.texture == texture)
            {
                const Variable* sampler = FindVariable(m_effect, pair.sampler);
                if (sampler && sampler->slot >= 0)
                    return static_cast<uint32_t>(sampler->slot);
            }
        return Gpu::kNoSlot;
    }

    // ---- layouts ----

    // The type tree of a SPIR-V type, as the layout rules read it. Matrix
    // orientation comes from the member that holds it.
    TypeDesc Describe(uint32_t type, bool rowMajor, uint32_t depth)
    {
        TypeDesc desc;
        const size_t index = m_module.DefinitionIndex(type);
        // An unknown id or a type nested deeper than 32 levels yields a default description, which
        // also bounds the recursion.
        if (index == SIZE_MAX || depth > 32)
            return desc;
        const uint32_t op = m_module.instructions[index].op;
        switch (op)
        {
        case spv::OpTypeFloat:
            desc.base = m_module.Word(index, 2) == 64 ? BaseType::Double : BaseType::Float;
            break;
        case spv::OpTypeInt:
            // Word 3 of OpTypeInt is the signedness, 1 for signed; word 2 is the width.
            desc.base = m_module.Word(index, 3) ? BaseType::Int : BaseType::Uint;
            break;
        case spv::OpTypeBool:
            desc.base = BaseType::Bool;
            break;
        case spv::OpTypeVector:
            // Starts from the component type and only sets the width, so three floats become base
            // Float with 3 columns.
            desc = Describe(m_module.Word(index, 2), rowMajor, depth + 1);
            desc.columns = m_module.Word(index, 3);
            break;
        case spv::OpTypeMatrix:
        {
            // A matrix type refers to its column vector type, and the scalar type is found one
            // step further, in that vector.
            const size_t column = m_module.DefinitionIndex(m_module.Word(index, 2));
            desc = Describe(m_module.Word(column, 2), rowMajor, depth + 1);
            desc.isMatrix = true;
            desc.rowMajor = rowMajor;
            // SPIR-V's columns and their components. Column major, memory
            // holds the columns; row major, it holds the rows, which have one
            // element per column. Either way the layout rules read rows as
            // the component count and columns as the column count.
            desc.columns = m_module.Word(index, 3);
            // Four columns of a three-component vector therefore give 4 columns and 3 rows.
            desc.rows = m_module.Word(column, 3);
            break;
        }
        case spv::OpTypeArray:
            desc = Describe(m_module.Word(index, 2), rowMajor, depth + 1);
            // Nested arrays collapse into one flat count: 2 elements of an array of 3 become 6.
            // Apply takes the nesting apart again when it writes the strides.
            desc.elements = std::max(1u, m_module.ConstantValue(m_module.Word(index, 3))) * std::max(1u, desc.elements);
            break;
        case spv::OpTypeStruct:
            desc.base = BaseType::Struct;
            // Member types start at word 2, after the head and the result id, so a struct of two
            // members has a count of 4 and the loop runs for 0 and 1.
            for (uint32_t m = 0; m + 2 < m_module.instructions[index].count; ++m)
            {
                // SPIR-V puts the orientation on the struct member and not on the matrix type, so
                // it is read here and handed down through any arrays to the matrix.
                const bool memberRowMajor =
                    m_module.FindMemberDecoration(type, m, spv::DecorationRowMajor) != SIZE_MAX;
                TypeDesc member = Describe(m_module.Word(index, 2 + m), memberRowMajor, depth + 1);
                desc.members.push_back(std::move(member));
            }
            break;
        default:
            break;
        }
        return desc;
    }

    // Writes a computed layout back as Offset, ArrayStride and MatrixStride.
    void Apply(uint32_t type, const TypeLayout& layout, LayoutRule rule, uint32_t depth)
    {
        // Walks the SPIR-V type and the computed layout side by side. Scalars, vectors and bare
        // matrices need nothing of their own: offsets and matrix strides belong to the struct
        // member that holds them.
        const size_t index = m_module.DefinitionIndex(type);
        if (index == SIZE_MAX || depth > 32)
            return;
        const uint32_t op = m_module.instructions[index].op;
        if (op == spv::OpTypeArray)
        {
            if (!Claim(type, rule))
                return;
            m_module.SetDecoration(type, spv::DecorationArrayStride, layout.arrayStride);
            uint32_t element = m_module.Word(index, 2);
            while (m_module.Op(element) == spv::OpTypeArray)
            {
                // Arrays of arrays: the inner array is laid out as the flat
                // array's run of elements.
                const size_t inner = m_module.DefinitionIndex(element);
                const uint32_t count = std::max(1u, m_module.ConstantValue(m_module.Word(inner, 3)));
                // For a [2][3] array whose flat stride is 16, the inner array gets 16 and the
                // outer one 16 * 3 = 48, the distance between two runs of three.
                m_module.SetDecoration(type, spv::DecorationArrayStride, layout.arrayStride * count);
                m_module.SetDecoration(element, spv::DecorationArrayStride, layout.arrayStride);
                element = m_module.Word(inner, 2);
            }
            // The flat array's layout also describes one element, including the members of a
            // struct element. The stride is cleared since it belongs to the array alone.
            TypeLayout elementLayout = layout;
            elementLayout.arrayStride = 0;
            Apply(element, elementLayout, rule, depth + 1);
            return;
        }
        if (op != spv::OpTypeStruct || !Claim(type, rule))
            return;
        for (uint32_t m = 0; m + 2 < m_module.instructions[index].count && m < layout.members.size(); ++m)
        {
            const TypeLayout& member = layout.members[m];
            m_module.SetMemberDecoration(type, m, spv::DecorationOffset, member.offset);
            uint32_t memberType = m_module.Word(index, 2 + m);
            // MatrixStride is a member decoration even when the member is an array of matrices, so
            // the arrays are peeled off to see what lies inside.
            uint32_t inner = memberType;
            while (m_module.Op(inner) == spv::OpTypeArray)
                inner = m_module.Word(m_module.DefinitionIndex(inner), 2);
            if (m_module.Op(inner) == spv::OpTypeMatrix)
                m_module.SetMemberDecoration(type, m, spv::DecorationMatrixStride, member.matrixStride);
            // The member type may be a struct or an array that needs offsets and strides of its
            // own.
            Apply(memberType, member, rule, depth + 1);
        }
    }

    // A type laid out under both rules cannot be patched for both.
    bool Claim(uint32_t type, LayoutRule rule)
    {
        // Decorations hang on the type id, so blocks that share a type share its offsets. The
        // first rule to reach a type is recorded; the same rule may come again, as it writes its
        // layout for the same type, while another rule would overwrite the first one's values.
        auto found = m_claims.find(type);
        if (found == m_claims.end())
        {
            m_claims[type] = rule;
            return true;
        }
        if (found->second != rule)
        {
            auto named = m_module.names.find(type);
            Fail("type '" + (named != m_module.names.end() ? named->second : std::to_string(type)) +
                 "' is used both in a constant buffer and in a structured buffer");
            return false;
        }
        return true;
    }

    // Recomputes the layout of constant buffers and storage buffers with the rules of
    // LayoutMembers and LayoutType and writes it over the compiler's. Textures, images and
    // counters are passed over.
    void PatchLayouts()
    {
        for (const Resource& r : m_resources)
        {
            if (m_failed)
                return;
            if (r.kind == Gpu::BindingKind::ConstantBuffer)
            {
                // The orientation given here is only a start value: the block is a struct, and
                // each of its members brings its own.
                const TypeDesc desc = Describe(r.pointee, false, 0);
                const TypeLayout layout = LayoutMembers(desc.members, LayoutRule::ConstantBuffer);
                Apply(r.pointee, layout, LayoutRule::ConstantBuffer, 0);
                continue;
            }
            if (r.kind != Gpu::BindingKind::Buffer && r.kind != Gpu::BindingKind::BufferUav)
                continue;
            // { Element @data[]; }: the runtime array gets the element's
            // tight size as its stride.
            const size_t block = m_module.DefinitionIndex(r.pointee);
            // A struct without members has only its head and result id, so there is no array to
            // patch.
            if (m_module.instructions[block].count < 3)
                continue;
            const uint32_t runtime = m_module.Word(block, 2);
            if (m_module.Op(runtime) != spv::OpTypeRuntimeArray)
                continue;
            const uint32_t element = m_module.Word(m_module.DefinitionIndex(runtime), 2);
            // When the element is itself a matrix, its orientation is recorded on the block's
            // member 0, the runtime array.
            const bool rowMajor = m_module.FindMemberDecoration(r.pointee, 0, spv::DecorationRowMajor) != SIZE_MAX;
            const TypeDesc desc = Describe(element, rowMajor, 0);
            TypeLayout layout = LayoutType(desc, LayoutRule::Structured);
            // Rounds the size up to a multiple of 4 bytes: 6 becomes (6 + 3) / 4 * 4 = 8, and 12
            // stays 12.
            const uint32_t stride = (layout.size + 3) / 4 * 4;
            if (!Claim(runtime, LayoutRule::Structured))
                return;
            m_module.SetDecoration(runtime, spv::DecorationArrayStride, stride);
            // For a buffer of bare matrices there is no element struct to carry the stride, so it
            // goes on the block's member 0; Apply writes nothing for a matrix type.
            if (desc.isMatrix)
                m_module.SetMemberDecoration(r.pointee, 0, spv::DecorationMatrixStride, layout.matrixStride);
            Apply(element, layout, LayoutRule::Structured, 0);
        }
    }

    // ---- storage image formats ----

    void PatchImageFormats(PostPassResult& out)
    {
        // The format already written into each image type. Variables of equal declaration share
        // one type id, so a second one with another format must not overwrite it.
        std::map<uint32_t, spv::ImageFormat> formatOfType;
        bool extended = false;
        for (const Resource& r : m_resources)
        {
            if (r.kind != Gpu::BindingKind::ImageUav || m_failed)
                continue;
            uint32_t dxgi = 0;
            if (r.effectVariable)
            {
                // The annotation name is compared without case. If several match, the last one
                // decides, but each of them must name a known format.
                for (const Annotation& a : r.effectVariable->annotations)
                    if (Lower(a.name) == "format")
                    {
                        dxgi = UavFormatByName(a.text);
                        if (!dxgi)
                            return Fail("'" + a.text + "' is not a storage format, in the Format of '" + r.name + "'");
                    }
                // Without an annotation the element type picks the format. When the type lists no
                // element, a description with four columns stands in for it.
                if (!dxgi)
                {
                    const TypeDesc element = r.effectVariable->type.members.empty() ? TypeDesc{} : r.effectVariable->type.members[0];
                    TypeDesc fallback;
                    fallback.columns = 4;
                    dxgi = DefaultUavFormat(r.effectVariable->type.members.empty() ? fallback : element);
                }
            }
            const spv::ImageFormat format = SpirvFormat(dxgi);
            if (format == spv::ImageFormatUnknown)
                return Fail("the element type of '" + r.name + "' has no storage image format");
            extended = extended || IsExtendedStorageFormat(format);
            const size_t image = m_module.DefinitionIndex(r.pointee);
            const uint32_t sampledType = m_module.Word(image, 2);
            // The shader's component type and the format must agree: an integer image with a float
            // or normalised format, or the reverse, is refused.
            const bool integer = m_module.Op(sampledType) == spv::OpTypeInt;
            if (integer != IsIntegerFormat(format))
                return Fail("format of '" + r.name + "' does not suit its element type");
            // An array has one row per element, named "name[0]", "name[1]" and so on. Including
            // the bracket in the prefix keeps "tex" from also matching "tex2".
            for (size_t b = 0; b < out.module.bindings.size(); ++b)
                if (out.bindingNames[b] == r.name || out.bindingNames[b].rfind(r.name + "[", 0) == 0)
                    out.module.bindings[b].imageFormat = dxgi;
            auto seen = formatOfType.find(r.pointee);
            if (seen == formatOfType.end() || seen->second == format)
            {
                formatOfType[r.pointee] = format;
                // Word 8 of OpTypeImage is the image format. Patching it changes every variable of
                // this type, which is fine for the first user and for later ones with the same
                // format.
                m_module.words[m_module.instructions[image].at + 8] = format;
                continue;
            }
            CloneImageType(r, format);
        }
        if (extended && !m_failed)
            DeclareCapability(spv::CapabilityStorageImageExtendedFormats);
    }

    // Storage images of formats beyond the core set (R16f, Rg16f,
    // R11fG11fB10f, ...) are valid only with this capability declared; the
    // compiler leaves it out because it wrote no format at all.
    void DeclareCapability(spv::Capability capability)
    {
        size_t first = SIZE_MAX;
        for (size_t k = 0; k < m_module.instructions.size(); ++k)
        {
            if (m_module.instructions[k].op != spv::OpCapability)
                continue;
            // Already declared, so nothing needs adding.
            if (m_module.Word(k, 1) == static_cast<uint32_t>(capability))
                return;
            if (first == SIZE_MAX)
                first = k;
        }
        if (first == SIZE_MAX)
            return;
        // Capabilities must open the module, so the new one is placed right behind the first that
        // is there.
        std::vector<uint32_t>& after = m_module.insertedAfter[first];
        after.insert(after.end(), {(2u << 16) | spv::OpCapability, static_cast<uint32_t>(capability)});
    }

    // Two storage images share one image type but need different formats:
    // the second gets a copy of the type with its own format.
    void CloneImageType(const Resource& r, spv::ImageFormat format)
    {
        // Array elements are reached through access chains that have pointer types of their own,
        // while the code below only retypes the variable and its direct loads.
        if (r.elements != 1)
            return Fail("arrays of storage images of different formats are not supported ('" + r.name + "')");
        const size_t image = m_module.DefinitionIndex(r.pointee);
        const Module::Instruction& original = m_module.instructions[image];
        // The copy may already hold the format of the type's first user; its result id and format
        // are both replaced below.
        std::vector<uint32_t> copy(m_module.words.begin() + static_cast<long>(original.at),
                                   m_module.words.begin() + static_cast<long>(original.at + original.count));
        const uint32_t newImage = m_module.NewId();
        const uint32_t newPointer = m_module.NewId();
        copy[1] = newImage;
        copy[8] = format;
        // Placed right behind the original, the copy finds its component type already declared,
        // and it comes ahead of the variable that will use it. The pointer type must follow the
        // image type it names.
        std::vector<uint32_t>& extra = m_module.insertedAfter[image];
        extra.insert(extra.end(), copy.begin(), copy.end());
        extra.insert(extra.end(), {(4u << 16) | spv::OpTypePointer, newPointer, spv::StorageClassUniformConstant, newImage});
        const size_t variable = m_module.DefinitionIndex(r.variable);
        m_module.words[m_module.instructions[variable].at + 1] = newPointer;
        // The result type of a load has to equal the type its pointer points to, so loads of this
        // variable change along with it.
        for (const Module::Instruction& i : m_module.instructions)
            if (i.op == spv::OpLoad && i.count >= 4 && m_module.words[i.at + 3] == r.variable)
                m_module.words[i.at + 1] = newImage;
    }

    // ---- atomics ----

    // HLSL converts an atomic's value and comparator to the type of the
    // destination, and the operation keeps the destination's signedness. The
    // compiler forgets the conversion where the destination is a byte-address
    // buffer's uint and the value an int (a plain literal such as 1 is one),
    // and for a compare-exchange even types the result after the value; the
    // validator and drivers refuse that. Same-width integers differ only in
    // their reading, so a bitcast to the destination's type is the
    // conversion, and a bitcast of the result back keeps its users as they
    // are. The operation itself (UMin or SMin ...) already follows the
    // destination and is left alone.
    void MatchAtomicOperandTypes()
    {
        // Results already given the destination's type, by their old type:
        // their users still see the old type through the bitcast back.
        std::map<uint32_t, uint32_t> retyped;
        // The type a value has for its users. After an atomic is retyped, the definitions map
        // still leads to that atomic, whose type word is now the destination's, although its old
        // result id comes from the bitcast and keeps the old type. The retyped map corrects this
        // for later atomics that take such a result as their value.
        auto typeOf = [&](uint32_t id) {
            auto found = retyped.find(id);
            return found != retyped.end() ? found->second : m_module.TypeOf(id);
        };
        const size_t count = m_module.instructions.size();
        for (size_t k = 0; k < count; ++k)
        {
            const uint32_t op = m_module.instructions[k].op;
            std::vector<uint32_t> operands; // word positions of values to convert
            // Instructions with a result carry the type and result id in words 1 and 2 and the
            // pointer in word 3. A store has no result, so its pointer moves up to word 1.
            uint32_t pointerAt = 3;
            bool hasResult = true;
            switch (op)
            {
            case spv::OpAtomicExchange:
            case spv::OpAtomicIAdd:
            case spv::OpAtomicISub:
            case spv::OpAtomicSMin:
            case spv::OpAtomicUMin:
            case spv::OpAtomicSMax:
            case spv::OpAtomicUMax:
            case spv::OpAtomicAnd:
            case spv::OpAtomicOr:
            case spv::OpAtomicXor:
                // Scope and memory semantics fill words 4 and 5, which leaves the value in word 6.
                operands = {6};
                break;
            case spv::OpAtomicCompareExchange:
            case spv::OpAtomicCompareExchangeWeak:
                // A compare-exchange has two semantics operands, so the value is word 7 and the
                // comparator word 8.
                operands = {7, 8};
                break;
            case spv::OpAtomicStore:
                operands = {4};
                pointerAt = 1;
                hasResult = false;
                break;
            case spv::OpAtomicLoad:
            case spv::OpAtomicIIncrement:
            case spv::OpAtomicIDecrement:
                // These take no value to convert, but their result type may still differ from the
                // destination's and is handled below.
                break;
            default:
                continue;
            }
            const Module::Instruction& atomic = m_module.instructions[k];
            // The highest position read later must exist. The positions are listed in rising
            // order, so the last one is enough to test.
            if (atomic.count <= (operands.empty() ? pointerAt : operands.back()))
                continue;
            const uint32_t pointerType = m_module.TypeOf(m_module.Word(k, pointerAt));
            const size_t pointerIndex = m_module.DefinitionIndex(pointerType);
            if (pointerIndex == SIZE_MAX || m_module.instructions[pointerIndex].op != spv::OpTypePointer)
                continue;
            const uint32_t target = m_module.Word(pointerIndex, 3);
            // Atomics on destinations that are not integers are left as they are.
            if (!IsInteger(target))
                continue;
            // Adding the int constant 1 to a uint destination puts a bitcast of that constant to
            // uint before the atomic, and word 6 then names the bitcast's id instead of the
            // constant's.
            for (uint32_t at : operands)
            {
                const uint32_t value = m_module.Word(k, at);
                if (!SameWidthOtherSign(typeOf(value), target))
                    continue;
                const uint32_t converted = m_module.NewId();
                std::vector<uint32_t>& before = m_module.insertedBefore[k];
                before.insert(before.end(), {(4u << 16) | spv::OpBitcast, target, converted, value});
                m_module.words[atomic.at + at] = converted;
            }
            if (hasResult && SameWidthOtherSign(m_module.Word(k, 1), target))
            {
                // The atomic gets a fresh result id and the destination's type, and the bitcast
                // behind it takes over the old id and the old type. Instructions that use the old
                // id need no change, and the id is still defined exactly once.
                const uint32_t resultType = m_module.Word(k, 1);
                const uint32_t result = m_module.Word(k, 2);
                const uint32_t raw = m_module.NewId();
                retyped[result] = resultType;
                m_module.words[atomic.at + 1] = target;
                m_module.words[atomic.at + 2] = raw;
                std::vector<uint32_t>& after = m_module.insertedAfter[k];
                after.insert(after.end(), {(4u << 16) | spv::OpBitcast, resultType, result, raw});
            }
        }
    }

    bool IsInteger(uint32_t type) const
    {
        return m_module.Op(type) == spv::OpTypeInt;
    }

    // Two integer types of one width and different signedness.
    bool SameWidthOtherSign(uint32_t type, uint32_t target) const
    {
        if (type == target || !IsInteger(type) || !IsInteger(target))
            return false;
        // In OpTypeInt word 2 is the width and word 3 the signedness. A different width is not
        // accepted, since a bitcast must keep the number of bits.
        const size_t a = m_module.DefinitionIndex(type);
        const size_t b = m_module.DefinitionIndex(target);
        return m_module.Word(a, 2) == m_module.Word(b, 2) && m_module.Word(a, 3) != m_module.Word(b, 3);
    }

    // ---- vertex inputs ----

    void ReadInputs(Gpu::ShaderModule& module)
    {
        // Lists the vertex attributes from the entry point's interface. Built-in inputs and inputs
        // without a location are passed over, as they are not fed from vertex buffers by location.
        for (uint32_t id : m_module.interface)
        {
            const size_t index = m_module.DefinitionIndex(id);
            if (index == SIZE_MAX || m_module.instructions[index].op != spv::OpVariable ||
                m_module.Word(index, 3) != spv::StorageClassInput || m_module.Has(id, spv::DecorationBuiltIn))
                continue;
            const size_t locationAt = m_module.FindDecoration(id, spv::DecorationLocation);
            const size_t semanticAt = m_module.FindDecoration(id, spv::DecorationHlslSemanticGOOGLE);
            if (locationAt == SIZE_MAX)
                continue;
            std::string semantic = semanticAt != SIZE_MAX ? m_module.StringAt(semanticAt, 3) : std::string();
            // Without a semantic string the variable's own name is used, and "ATTRIBUTE" when it
            // has no name either.
            if (semantic.empty())
            {
                auto named = m_module.names.find(id);
                semantic = named != m_module.names.end() ? named->second : std::string("ATTRIBUTE");
            }
            // HLSL semantics do not depend on case, so they are brought to upper case for later
            // comparison.
            for (char& c : semantic)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Separates the trailing number from the name: "TEXCOORD12" gives "TEXCOORD" and 12,
            // and "POSITION", having no digits, gives index 0.
            size_t digits = semantic.size();
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])))
                --digits;
            uint32_t baseIndex = digits < semantic.size() ? static_cast<uint32_t>(std::strtoul(semantic.c_str() + digits, nullptr, 10)) : 0;
            const std::string name = semantic.substr(0, digits);
            // Arrays and matrices take one location and one semantic index each.
            uint32_t count = 1;
            const size_t pointer = m_module.DefinitionIndex(m_module.Word(index, 1));
            uint32_t type = m_module.Word(pointer, 3);
            // The lengths multiply, and a matrix adds its column count as a factor: an array of 2
            // matrices with 4 columns takes 2 * 4 = 8 locations.
            while (m_module.Op(type) == spv::OpTypeArray)
            {
                const size_t a = m_module.DefinitionIndex(type);
                count *= std::max(1u, m_module.ConstantValue(m_module.Word(a, 3)));
                type = m_module.Word(a, 2);
            }
            if (m_module.Op(type) == spv::OpTypeMatrix)
                count *= m_module.Word(m_module.DefinitionIndex(type), 3);
            // The compiler splits an array input into its elements, named
            // "i.rows[1]", and gives each the array's semantic: the element
            // number adds to the semantic index.
            auto named = m_module.names.find(id);
            // So "i.rows[1]" with the semantic TEXCOORD3 is entered as TEXCOORD 4. An input that
            // still spans several locations is skipped here, because the loop below numbers its
            // parts.
            if (count == 1 && named != m_module.names.end() && !named->second.empty() && named->second.back() == ']')
            {
                const size_t open = named->second.rfind('[');
                if (open != std::string::npos)
                    baseIndex += static_cast<uint32_t>(std::strtoul(named->second.c_str() + open + 1, nullptr, 10));
            }
            const uint32_t location = m_module.Word(locationAt, 3);
            // The cap of 32 entries per input keeps a huge array length in the module from
            // flooding the list.
            for (uint32_t k = 0; k < count && k < 32; ++k)
                module.inputs.push_back(Gpu::ShaderInput{name, baseIndex + k, location + k});
        }
        // The interface lists its ids in no particular order, so the result is ordered by
        // location.
        std::sort(module.inputs.begin(), module.inputs.end(),
                  [](const Gpu::ShaderInput& a, const Gpu::ShaderInput& b) { return a.location < b.location; });
    }

    // ---- cleanup ----

    // The semantic strings and counter links served our reflection; drivers
    // other than Mesa refuse the extensions that carry them.
    void StripHlslDecorations()
    {
        // Only marks the instructions; Write leaves them out. The two extensions have to go
        // together with the string decorations and counter links that depend on them, while
        // OpDecorateId with any other decoration stays.
        for (size_t k = 0; k < m_module.instructions.size(); ++k)
        {
            const Module::Instruction& i = m_module.instructions[k];
            if (i.op == spv::OpDecorateString || i.op == spv::OpMemberDecorateString)
                m_module.removed.insert(k);
            else if (i.op == spv::OpDecorateId && m_module.Word(k, 2) == spv::DecorationHlslCounterBufferGOOGLE)
                m_module.removed.insert(k);
            else if (i.op == spv::OpExtension)
            {
                const std::string name = m_module.StringAt(k, 1);
                if (name == "SPV_GOOGLE_hlsl_functionality1" || name == "SPV_GOOGLE_decorate_string")
                    m_module.removed.insert(k);
            }
        }
    }

    const EffectDescription& m_effect;
    const ShaderEntry& m_entry;
    const std::vector<SamplerPair>& m_pairs;
    Module m_module;
    std::vector<Resource> m_resources;
    // Type id to the layout rule that first claimed it, kept across all resources of the pass.
    std::map<uint32_t, LayoutRule> m_claims;
    std::ostringstream m_errors;
    bool m_failed = false;
};

} // namespace

// Clears `out` and runs a fresh pass over the module. After a false return `out` may hold part of
// a result, for instance the bindings made before the error, and must not be used.
bool SpirvPostPass::Run(const EffectDescription& effect, const ShaderEntry& entry, const std::vector<uint32_t>& spirv,
                        const std::vector<SamplerPair>& pairs, PostPassResult& out, std::string& errors)
{
    out = PostPassResult();
    PostPass pass(effect, entry, pairs);
    return pass.Run(spirv, out, errors);
}

// Tells whether the module still keeps textures and samplers apart: true for a sampler variable or
// for an image with Sampled 1, inside arrays too. Combined image samplers and storage images do
// not count. Words that do not parse also give false, so the answer says nothing about validity.
bool SpirvPostPass::HasSeparateSamplers(const std::vector<uint32_t>& spirv)
{
    Module module;
    if (!module.Parse(spirv))
        return false;
    for (uint32_t id : module.variables)
    {
        const size_t index = module.DefinitionIndex(id);
        if (module.Word(index, 3) != spv::StorageClassUniformConstant)
            continue;
        uint32_t type = module.Word(module.DefinitionIndex(module.Word(index, 1)), 3);
        while (module.Op(type) == spv::OpTypeArray)
            type = module.Word(module.DefinitionIndex(type), 2);
        if (module.Op(type) == spv::OpTypeSampler)
            return true;
        if (module.Op(type) == spv::OpTypeImage && module.Word(module.DefinitionIndex(type), 7) == 1)
            return true;
    }
    return false;
}

// Lets SPIRV-Cross work out which sampler each texture is used with and returns the pairs by name.
// It fails when the library refuses the module or when one texture meets two samplers. In the
// latter case the loop goes on, so one call reports every conflict, and `pairs` is filled although
// the result is false.
bool SpirvPostPass::FindSamplerPairs(const std::vector<uint32_t>& spirv, const ShaderEntry& entry,
                                     std::vector<SamplerPair>& pairs, std::string& errors)
{
    pairs.clear();
    std::ostringstream message;
    const std::string where = entry.location.file + "(" + std::to_string(entry.location.line) + "): error: ";
    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS)
    {
        errors = where + "the reflection library could not start\n";
        return false;
    }
    bool ok = false;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    const spvc_combined_image_sampler* combined = nullptr;
    spvc_variable_id dummy = 0; // the sampler of textures that are only loaded
    size_t count = 0;
    // The calls build on one another, and && stops at the first failure. The dummy sampler has to
    // exist before the images are combined, since textures that are only loaded get paired with
    // it.
    if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) == SPVC_SUCCESS &&
        spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) == SPVC_SUCCESS &&
        spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy) == SPVC_SUCCESS &&
        spvc_compiler_build_combined_image_samplers(compiler) == SPVC_SUCCESS &&
        spvc_compiler_get_combined_image_samplers(compiler, &combined, &count) == SPVC_SUCCESS)
    {
        ok = true;
        for (size_t i = 0; i < count; ++i)
        {
            // Being paired with the dummy means that the texture is never sampled, so it needs no
            // sampler slot and cannot cause a conflict.
            if (dummy != 0 && combined[i].sampler_id == dummy)
                continue;
            const char* texture = spvc_compiler_get_name(compiler, combined[i].image_id);
            const char* sampler = spvc_compiler_get_name(compiler, combined[i].sampler_id);
            // The names are copied into strings here, as the library's own text goes away with the
            // context. A missing name becomes an empty one.
            SamplerPair pair{texture ? texture : "", sampler ? sampler : ""};
            for (const SamplerPair& other : pairs)
                if (other.texture == pair.texture && other.sampler != pair.sampler)
                {
                    message << where << StageName(entry.stage) << " shader '" << entry.entryPoint << "': texture '"
                            << pair.texture << "' is sampled with both '" << other.sampler << "' and '" << pair.sampler
                            << "'; OpenGL gives a texture one sampler, so use one sampler per texture\n";
                    ok = false;
                }
            // The same pair can turn up more than once, and one entry is enough.
            if (std::none_of(pairs.begin(), pairs.end(), [&](const SamplerPair& p) {
                    return p.texture == pair.texture && p.sampler == pair.sampler;
                }))
                pairs.push_back(pair);
        }
    }
    else
    {
        // The text belongs to the context, so it is put into the message before the context is
        // destroyed.
        const char* error = spvc_context_get_last_error_string(context);
        message << where << "reflection of '" << entry.entryPoint << "' failed: " << (error ? error : "unknown error")
                << "\n";
    }
    // Frees the parsed module, the compiler and the result list along with the context, for
    // success and failure alike. The early return above has no context to free.
    spvc_context_destroy(context);
    errors = message.str();
    return ok;
}

// Picks a 32-bit-per-component format for an element type: one float gives 41, two give 16 and
// four give 2, the DXGI numbers in kFormats. Half is treated as float and bool as uint. Three
// components, structs and other base types have no such format and give 0, which the caller
// reports as an error.
uint32_t DefaultUavFormat(const TypeDesc& element)
{
    const uint32_t components = element.base == BaseType::Struct ? 0 : element.columns * element.rows;
    switch (element.base)
    {
    case BaseType::Float:
    case BaseType::Half:
        return components == 1 ? 41 : components == 2 ? 16 : components == 4 ? 2 : 0;
    case BaseType::Uint:
    case BaseType::Bool:
        return components == 1 ? 42 : components == 2 ? 17 : components == 4 ? 3 : 0;
    case BaseType::Int:
        return components == 1 ? 43 : components == 2 ? 18 : components == 4 ? 4 : 0;
    default:
        return 0;
    }
}

// Accepts the name in any case, with or without the prefix: "dxgi_format_r8_unorm" becomes
// "R8_UNORM" once its first 12 characters are cut, and gives 61. The result 0 means unknown, and
// no row of the table uses that number.
uint32_t UavFormatByName(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.rfind("DXGI_FORMAT_", 0) == 0)
        upper = upper.substr(12);
    for (const FormatEntry& f : kFormats)
        if (upper == f.name)
            return f.dxgi;
    return 0;
}

} // namespace Halvenmark::Platform::Effects
