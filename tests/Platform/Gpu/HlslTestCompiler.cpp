/*
 * Compiles HLSL test shaders to SPIR-V with glslang and rewrites their resource bindings to the
 * numbers of the slot table. The compiled module is walked once to collect types, variables and
 * decorations by id. A second pass over the variables then classifies each bound resource, patches
 * its new binding into the SPIR-V words and records it in the module. The same pass lists a vertex
 * shader's inputs by semantic and location, the form in which input layouts are resolved.
 */
#include "Platform/Gpu/HlslTestCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cctype>
#include <map>
#include <mutex>
#include <set>

namespace Halvenmark::Platform::Gpu::Test {

namespace {


// The few SPIR-V numbers the walk below needs.
enum : uint32_t
{
    // These values are fixed by the SPIR-V specification and its extensions and are compared
    // directly with words of the module, so they must not be renumbered.
    OpEntryPoint = 15,
    OpTypeImage = 25,
    OpTypeSampler = 26,
    OpTypeSampledImage = 27,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpVariable = 59,
    OpDecorate = 71,
    OpMemberDecorate = 72,
    OpDecorateId = 332,
    OpDecorateString = 5632,

    DecorationBlock = 2,
    DecorationBufferBlock = 3,
    DecorationBuiltIn = 11,
    DecorationNonWritable = 24,
    DecorationLocation = 30,
    DecorationBinding = 33,
    DecorationCounterBuffer = 5634,
    DecorationUserSemantic = 5635,

    StorageUniformConstant = 0,
    StorageInput = 1,
    StorageUniform = 2,
    StorageBuffer = 12,

    DimBuffer = 5,
};

EShLanguage Language(ShaderStage stage)
{
    switch (stage)
    {
    case ShaderStage::Vertex: return EShLangVertex;
    case ShaderStage::Hull: return EShLangTessControl;
    case ShaderStage::Domain: return EShLangTessEvaluation;
    case ShaderStage::Geometry: return EShLangGeometry;
    case ShaderStage::Pixel: return EShLangFragment;
    default: return EShLangCompute;
    }
}

// SPIR-V image formats of the UAVs tests declare, as DXGI numbers.
uint32_t DxgiFromImageFormat(uint32_t format)
{
    switch (format)
    {
    case 1: return 2;   // Rgba32f: R32G32B32A32_FLOAT
    case 2: return 10;  // Rgba16f: R16G16B16A16_FLOAT
    case 3: return 41;  // R32f: R32_FLOAT
    case 4: return 28;  // Rgba8: R8G8B8A8_UNORM
    case 6: return 16;  // Rg32f: R32G32_FLOAT
    case 21: return 4;  // Rgba32i: R32G32B32A32_SINT
    case 24: return 43; // R32i: R32_SINT
    case 30: return 3;  // Rgba32ui: R32G32B32A32_UINT
    case 33: return 42; // R32ui: R32_UINT
    case 35: return 17; // Rg32ui: R32G32_UINT
    // Zero is DXGI's unknown format. Images declared without a format end up here too.
    default: return 0;
    }
}

// SPIR-V packs a string four bytes to a word, lowest byte first, and ends it with a zero byte:
// "POS" is the single word 0x00534F50. The count caps the read if no zero turns up, and words
// after the zero are ignored, which matters for an entry point, whose name is followed by
// interface ids.
std::string DecodeString(const uint32_t* words, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b)
        {
            const char c = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
            if (c == 0)
                return text;
            text += c;
        }
    return text;
}

// Facts are gathered by id first and judged later, because SPIR-V places decorations ahead of the
// types and variables they refer to.
struct Walk
{
    struct Pointer { uint32_t storage; uint32_t pointee; };
    struct Image { uint32_t dim; uint32_t sampled; uint32_t format; };
    std::map<uint32_t, Pointer> pointers;
    std::map<uint32_t, Image> images;
    std::map<uint32_t, uint32_t> sampledImages; // id -> image type
    std::map<uint32_t, uint32_t> arrays;        // id -> element type
    std::set<uint32_t> structs, blocks, bufferBlocks;
    // Compared per struct: when every member is marked non-writable the block is a read-only
    // buffer, otherwise a UAV.
    std::map<uint32_t, size_t> memberCount, nonWritableMembers;
    // A vector rather than a map, because storage blocks are numbered in the order met here.
    std::vector<std::pair<uint32_t, uint32_t>> variables; // id, pointer type (in order)
    // Holds the position of the value, not the value, so that AssignBindings can overwrite it in
    // place.
    std::map<uint32_t, size_t> bindingWord;             // variable -> index of its Binding value
    std::map<uint32_t, uint32_t> location;
    std::set<uint32_t> builtIns;
    std::map<uint32_t, std::string> semantic;
    std::map<uint32_t, uint32_t> counterOf; // counter variable -> the buffer it counts
    std::string entryPoint;
};

bool WalkModule(const std::vector<uint32_t>& spirv, Walk& w)
{
    // The module's header takes the first five words. Each instruction then begins with a word
    // holding its length in the upper half and its opcode in the lower: 0x00040047 is four words
    // of opcode 71, OpDecorate.
    size_t i = 5;
    while (i < spirv.size())
    {
        const uint32_t count = spirv[i] >> 16, op = spirv[i] & 0xFFFF;
        // A length of zero would keep the loop on the same word for ever, and one past the end
        // would read outside the vector.
        if (count == 0 || i + count > spirv.size())
            return false;
        const uint32_t* a = &spirv[i + 1];
        switch (op)
        {
        // The name follows the opcode word, the execution model and the function id, which leaves
        // count - 3 words for it and whatever comes after.
        case OpEntryPoint: w.entryPoint = DecodeString(a + 2, count - 3); break;
        case OpTypeImage: w.images[a[0]] = {a[2], a[6], a[7]}; break;
        case OpTypeSampledImage: w.sampledImages[a[0]] = a[1]; break;
        case OpTypeArray:
        case OpTypeRuntimeArray: w.arrays[a[0]] = a[1]; break;
        // The opcode word and the result id are not members, so a struct of length 5 has 3.
        case OpTypeStruct: w.structs.insert(a[0]); w.memberCount[a[0]] = count - 2; break;
        case OpTypePointer: w.pointers[a[0]] = {a[1], a[2]}; break;
        // Unlike the type instructions, a variable names its type first and its own id second,
        // hence the swapped operands.
        case OpVariable: w.variables.emplace_back(a[1], a[0]); break;
        case OpDecorate:
            // For a binding, the opcode word is followed by the target, the decoration and then
            // the value, which puts the value at i + 3.
            if (a[1] == DecorationBlock) w.blocks.insert(a[0]);
            else if (a[1] == DecorationBufferBlock) w.bufferBlocks.insert(a[0]);
            else if (a[1] == DecorationBinding) w.bindingWord[a[0]] = i + 3;
            else if (a[1] == DecorationLocation) w.location[a[0]] = a[2];
            else if (a[1] == DecorationBuiltIn) w.builtIns.insert(a[0]);
            break;
        case OpMemberDecorate:
            if (a[2] == DecorationNonWritable) ++w.nonWritableMembers[a[0]];
            break;
        case OpDecorateId:
            // The decoration sits on the buffer and names its counter. The map is turned round so
            // that the counter variable leads to its buffer.
            if (a[1] == DecorationCounterBuffer) w.counterOf[a[2]] = a[0];
            break;
        case OpDecorateString:
            if (a[1] == DecorationUserSemantic) w.semantic[a[0]] = DecodeString(a + 2, count - 3);
            break;
        default: break;
        }
        i += count;
    }
    return true;
}

// Splits a semantic at its trailing digits: "TEXCOORD12" gives TEXCOORD and 12, while "POSITION"
// has no digits and gets index 0.
void AddInput(ShaderModule& module, const std::string& text, uint32_t location)
{
    size_t digits = text.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1])))
        --digits;
    Platform::Gpu::ShaderInput input;
    input.semanticName = text.substr(0, digits);
    input.semanticIndex = digits < text.size() ? static_cast<uint32_t>(std::stoul(text.substr(digits))) : 0;
    input.location = location;
    module.inputs.push_back(input);
}

// Gives every resource its binding from the slot table and records it.
bool AssignBindings(ShaderModule& module, std::string* log)
{
    Walk w;
    if (!WalkModule(module.spirv, w))
    {
        if (log) *log += "malformed SPIR-V\n";
        return false;
    }
    module.entryPoint = w.entryPoint;
    uint32_t nextStorage = 0;
    std::map<uint32_t, uint32_t> registerOf;
    // All registers are read before any is replaced. The main loop overwrites the binding words,
    // and a counter that looked up its buffer there could find the new binding instead of the
    // register.
    for (const auto& [id, pointerType] : w.variables)
        if (auto b = w.bindingWord.find(id); b != w.bindingWord.end())
            registerOf[id] = module.spirv[b->second];

    for (const auto& [id, pointerType] : w.variables)
    {
        const auto pointer = w.pointers.find(pointerType);
        if (pointer == w.pointers.end())
            continue;
        // Only vertex inputs are matched with an input layout. Built-ins such as the vertex id
        // come from no buffer and are left out.
        if (pointer->second.storage == StorageInput && module.stage == ShaderStage::Vertex)
        {
            if (!w.builtIns.count(id) && w.semantic.count(id) && w.location.count(id))
                AddInput(module, w.semantic[id], w.location[id]);
            continue;
        }
        auto bindingWord = w.bindingWord.find(id);
        if (bindingWord == w.bindingWord.end())
            continue;
        uint32_t type = pointer->second.pointee;
        // An array of resources is judged by its innermost element type and recorded as one
        // binding.
        while (w.arrays.count(type))
            type = w.arrays[type];

        ShaderBinding binding;
        binding.slot = registerOf[id];
        if (w.structs.count(type))
        {
            // Storage buffers come in two forms: a block in the uniform class decorated
            // BufferBlock, as in SPIR-V 1.0, or the later storage class of their own.
            const bool storage = w.bufferBlocks.count(type) || pointer->second.storage == StorageBuffer;
            if (!storage)
                binding.kind = BindingKind::ConstantBuffer;
            else if (auto counted = w.counterOf.find(id); counted != w.counterOf.end())
            {
                binding.kind = BindingKind::UavCounter;
                // A counter takes the register of the buffer it counts, so that both can be found
                // under the same UAV slot.
                binding.slot = registerOf[counted->second];
            }
            else
                binding.kind = w.nonWritableMembers[type] == w.memberCount[type] ? BindingKind::Buffer
                                                                                : BindingKind::BufferUav;
        }
        else if (auto sampled = w.sampledImages.find(type); sampled != w.sampledImages.end())
        {
            binding.kind = BindingKind::Texture;
            // Typed buffers are only loaded.
            const auto image = w.images.find(sampled->second);
            const bool texelBuffer = image != w.images.end() && image->second.dim == DimBuffer;
            // The combined sampler uses the same slot number as its texture, so a shader reading
            // t2 expects its sampler in s2. A texel buffer needs none.
            binding.samplerSlot = texelBuffer ? kNoSlot : binding.slot;
        }
        else if (auto image = w.images.find(type); image != w.images.end())
        {
            // The value 2 marks an image used without a sampler, for direct reads and writes.
            if (image->second.sampled == 2)
            {
                binding.kind = BindingKind::ImageUav;
                binding.imageFormat = DxgiFromImageFormat(image->second.format);
            }
            else
                binding.kind = BindingKind::Texture;
        }
        else
            continue; // separate samplers vanish with the texture upgrade

        // The three storage kinds draw on one running index instead of their registers: buffers at
        // t3 and t7, met in that order, get 0 and 1. The slot still holds the register. Other
        // kinds use the register as index.
        const bool storageBlock = binding.kind == BindingKind::Buffer || binding.kind == BindingKind::BufferUav ||
                                  binding.kind == BindingKind::UavCounter;
        const uint32_t index = storageBlock ? nextStorage++ : binding.slot;
        // An index past the kind's capacity would run out of its range in the slot table, so the
        // compile fails instead.
        if (index >= SlotTable::Capacity(binding.kind))
        {
            if (log) *log += "register out of the slot table's range\n";
            return false;
        }
        binding.binding = SlotTable::Base(module.stage, binding.kind) + index;
        // Replacing one word leaves the instruction lengths alone, so the other stored positions
        // stay valid.
        module.spirv[bindingWord->second] = binding.binding;
        module.bindings.push_back(binding);
    }
    return true;
}

} // namespace

bool CompileHlslForTest(const std::string& source, const char* entryPoint, ShaderStage stage,
    ShaderModule& module, std::string* log)
{
    static std::once_flag once;
    // glslang must be initialized once per process before it parses, and call_once holds even if
    // several threads compile at the same time.
    std::call_once(once, [] { glslang::InitializeProcess(); });

    const EShLanguage language = Language(stage);
    glslang::TShader shader(language);
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Makes glslang write the semantic names and counter links that WalkModule reads. Without them
    // no vertex input would be listed and counters would pass for ordinary buffers.
    shader.setEnvTargetHlslFunctionality1();
    shader.setEntryPoint(entryPoint);
    // AssignBindings passes over variables without a binding, and over inputs without a location,
    // so both kinds of automatic mapping are needed for shaders that leave them out.
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    shader.setHlslIoMapping(true);
    // Merges textures with their samplers into the combined form GL uses and drops the separate
    // samplers, which is why the walk finds sampled images.
    shader.setTextureSamplerTransformMode(EShTexSampTransUpgradeTextureRemoveSampler);
    const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgReadHlsl);
    if (!shader.parse(GetDefaultResources(), 100, false, messages))
    {
        if (log) *log = shader.getInfoLog();
        return false;
    }
    // Declared after the shader and so destroyed before it, as glslang requires of a program that
    // links it.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO())
    {
        if (log) *log = program.getInfoLog();
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = false; // legalizes HLSL: without it resources stay in locals
    // The caller's module is untouched when parsing or linking fails. From here on it is replaced,
    // and a failure in AssignBindings can leave it partly filled.
    module = ShaderModule();
    module.stage = stage;
    module.entryPoint = entryPoint;
    glslang::GlslangToSpv(*program.getIntermediate(language), module.spirv, &options);
    return AssignBindings(module, log);
}

} // namespace Halvenmark::Platform::Gpu::Test
