#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the effect front end reads out of an effect file: the parts of the
// language the HLSL compiler never sees (techniques, passes, state blocks,
// annotations, initial values, resource semantics) and the variables with
// their constant-buffer layout. The compiled effect adds SPIR-V per pass
// stage; the blob stores both.
namespace Halvenmark::Platform::Effects {

// Where a line of the preprocessed text came from.
struct SourceLocation
{
    std::string file;
    uint32_t line = 0;
};

enum class BaseType : uint8_t
{
    Void,
    Bool,
    Int,
    Uint,
    Float,
    Half,
    Double,
    String,
    Struct,
    Object, // textures, buffers, samplers, state objects, shaders
};

// Object variables: resources, samplers, state objects and shader variables.
enum class ObjectKind : uint8_t
{
    None,
    Texture1D,
    Texture1DArray,
    Texture2D,
    Texture2DArray,
    Texture2DMS,
    Texture2DMSArray,
    Texture3D,
    TextureCube,
    TextureCubeArray,
    Buffer,
    StructuredBuffer,
    ByteAddressBuffer,
    RWTexture1D,
    RWTexture1DArray,
    RWTexture2D,
    RWTexture2DArray,
    RWTexture3D,
    RWBuffer,
    RWStructuredBuffer,
    AppendStructuredBuffer,
    ConsumeStructuredBuffer,
    RWByteAddressBuffer,
    SamplerState,
    SamplerComparisonState,
    BlendState,
    DepthStencilState,
    RasterizerState,
    VertexShader,
    HullShader,
    DomainShader,
    GeometryShader,
    PixelShader,
    ComputeShader,
    RenderTargetView,
    DepthStencilView,
};

// A type as both the HLSL source and the SPIR-V describe it, enough to lay
// it out. Vectors have rows = 1; matrices rows x columns as written in HLSL.
struct TypeDesc
{
    BaseType base = BaseType::Float;
    ObjectKind object = ObjectKind::None;
    uint32_t rows = 1;
    uint32_t columns = 1;
    uint32_t elements = 0; // 0: not an array
    bool rowMajor = false; // HLSL's default is column_major
    bool isMatrix = false;
    std::string name;           // struct name, or the element type text of a templated object
    std::string field;          // the member name, for members of a struct
    std::vector<TypeDesc> members; // struct members, or the element record of a structured buffer
};

struct Annotation
{
    std::string name;
    TypeDesc type;
    std::string text;          // strings; the value text for everything else
    std::vector<double> values; // numbers, in component order
};

// One assignment of a state block: `SrcBlend[1] = SRC_ALPHA;`. Names keep
// the case they were written with; values are Direct3D's numbers (enumerated
// names resolved, booleans 0/1, floats kept as floats).
struct StateAssignment
{
    std::string name;
    uint32_t index = 0;
    std::vector<double> values;
    std::string text; // the value as written, for reports and for names of referenced objects
};

struct Variable
{
    std::string name;
    std::string semantic; // empty when none
    TypeDesc type;
    std::vector<Annotation> annotations;
    std::vector<uint8_t> initialValue; // laid out as in its constant buffer; empty when none
    int32_t constantBuffer = -1;       // index into EffectDescription::constantBuffers, -1 for objects
    uint32_t offset = 0;               // inside its constant buffer
    uint32_t size = 0;                 // bytes it covers in its constant buffer
    int32_t explicitRegister = -1;     // register(x#) when given
    std::vector<StateAssignment> state; // state blocks and samplers: their body
    bool hasStateBlock = false;
    int32_t shaderIndex = -1;          // shader variables: index into EffectDescription::shaders
    int32_t slot = -1;                 // resources and samplers: first t#, u# or s# register
    SourceLocation location;
};

struct ConstantBuffer
{
    std::string name;
    uint32_t size = 0; // rounded up to 16 bytes
    int32_t explicitRegister = -1;
    int32_t slot = -1; // b# register
    std::vector<uint32_t> variables; // indices into EffectDescription::variables
    std::vector<Annotation> annotations;
};

enum class StageKind : uint8_t
{
    Vertex,
    Hull,
    Domain,
    Geometry,
    Pixel,
    Compute,
    Count
};

// One `CompileShader(profile, Entry())` of the effect.
struct ShaderEntry
{
    StageKind stage = StageKind::Vertex;
    std::string profile;
    std::string entryPoint;
    SourceLocation location;
};

// A pass's reference to a state object: a state variable by name (element
// index for arrays), or none for NULL.
struct StateReference
{
    std::string variable; // empty: NULL / not set
    uint32_t index = 0;
    bool set = false;     // the pass assigns this state at all
};

struct Pass
{
    std::string name;
    std::vector<Annotation> annotations;
    // Per stage: index into EffectDescription::shaders, -1 for none/NULL.
    int32_t shaders[static_cast<int>(StageKind::Count)] = {-1, -1, -1, -1, -1, -1};
    bool stageSet[static_cast<int>(StageKind::Count)] = {};
    StateReference blend;
    float blendFactor[4] = {0, 0, 0, 0};
    uint32_t sampleMask = 0xFFFFFFFFu;
    StateReference depthStencil;
    uint32_t stencilRef = 0;
    StateReference rasterizer;
    SourceLocation location;
};

struct Technique
{
    std::string name;
    std::vector<Annotation> annotations;
    std::vector<Pass> passes;
};

struct EffectDescription
{
    std::vector<Variable> variables;        // declaration order
    std::vector<ConstantBuffer> constantBuffers; // "$Globals" first when it has members
    std::vector<Technique> techniques;
    std::vector<ShaderEntry> shaders;       // distinct entry points in first-use order
};

const char* StageName(StageKind stage);

} // namespace Halvenmark::Platform::Effects
