/*
 * Splits preprocessed effect text in two: an EffectDescription, and HLSL in which the effect-only
 * parts are overwritten with spaces. LexText cuts the text into lexemes, and Parser walks them by
 * recursive descent with one shared position. Lexeme offsets index both the source and the blanked
 * copy, so that copy must keep its length. Structs, constants, shader variables and state objects
 * are looked up as they are met and must be declared before use. The first error sets m_failed and
 * ends the parse; buffer layout and initial bytes wait for Finish.
 */
#include "Platform/Effects/EffectParser.h"

#include "Platform/Effects/TextCase.h"
#include "Platform/Effects/TypeLayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace Halvenmark::Platform::Effects {

namespace {

// Limits the flattened size of an array, so [256][256] passes with 65536 elements and [256][257]
// does not.
constexpr size_t kMaxArrayElements = 1u << 16;
// Bounds the recursion on nested structs, expressions and initialisers, so deeply nested input
// ends in an error message and not in an exhausted stack.
constexpr size_t kMaxNesting = 64;

bool EqualNoCase(const std::string& a, const char* b)
{
    // Both sides are lowered, so the tables can keep their mixed-case spelling.
    return Lower(a) == Lower(b);
}

enum class Lex : uint8_t
{
    Identifier,
    Number,
    String,
    Punctuator,
    Directive,
    End,
};

// One piece of the text with its place in it. The text is a verbatim copy, so a string lexeme
// still has its quotes, and offset and length point back at the characters that Blank overwrites.
struct Lexeme
{
    Lex kind = Lex::End;
    std::string text;
    size_t offset = 0;
    size_t length = 0;
    uint32_t line = 1; // output line, 1-based
};

// Cuts the text into lexemes without judging them; bad numbers and misplaced punctuation are
// reported later by the parser. The list ends with one End lexeme even for empty text, and the
// parser's position handling depends on that last entry.
std::vector<Lexeme> LexText(const std::string& text)
{
    std::vector<Lexeme> out;
    size_t i = 0;
    uint32_t line = 1;
    bool lineStart = true;
    const size_t n = text.size();
    while (i < n)
    {
        const char c = text[i];
        if (c == '\n')
        {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        // Blanks leave lineStart as it is, so an indented '#' still begins a directive.
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            ++i;
            continue;
        }
        Lexeme lexeme;
        lexeme.offset = i;
        lexeme.line = line;
        if (c == '#' && lineStart)
        {
            // The rest of the line becomes one lexeme. The line break itself is left for the
            // branch above, which counts it.
            while (i < n && text[i] != '\n')
                ++i;
            lexeme.kind = Lex::Directive;
        }
        else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
        {
            while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                ++i;
            lexeme.kind = Lex::Identifier;
        }
        else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
        {
            // Greedy on purpose: 0x1F, 1.5f and 10u each stay in one piece, and ParseNumber sorts
            // out suffixes and rejects leftovers. A sign joins only after an e, so 1.5e-3 is one
            // lexeme while 1-3 is three.
            while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.' ||
                             ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E') &&
                              !(text[i - 1] == 'e' && i >= 2 && text[i - 2] == '0' && false))))
                ++i;
            lexeme.kind = Lex::Number;
        }
        else if (c == '"')
        {
            ++i;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. A string that is not closed stops at the line break.
            while (i < n && text[i] != '"' && text[i] != '\n')
                i += (text[i] == '\\' && i + 1 < n) ? 2 : 1;
            if (i < n && text[i] == '"')
                ++i;
            lexeme.kind = Lex::String;
        }
        else
        {
            // Pairs are kept whole so that their first character is not taken for a lexeme with
            // its own meaning: "::" is not the ':' that introduces a semantic, and "<=" is not the
            // '<' that opens annotations.
            static const char* const kTwo[] = {"::", "<=", ">=", "==", "!=", "&&", "||", "++", "--", "+=", "-=",
                                               "*=", "/=", "<<", ">>"};
            // A character that belongs to no other group becomes a punctuator of length 1, so the
            // loop moves forward on whatever byte it meets.
            size_t length = 1;
            if (i + 1 < n && std::strchr(":<>=!&|+-*/", c))
                for (const char* op : kTwo)
                    if (op[0] == c && op[1] == text[i + 1])
                    {
                        length = 2;
                        break;
                    }
            i += length;
            lexeme.kind = Lex::Punctuator;
        }
        lineStart = false;
        lexeme.length = i - lexeme.offset;
        lexeme.text = text.substr(lexeme.offset, lexeme.length);
        out.push_back(std::move(lexeme));
    }
    Lexeme end;
    // Placed at the end of the text with the last line number, so an "end of file" error has a
    // line to point at.
    end.offset = n;
    end.line = line;
    out.push_back(end);
    return out;
}

struct ObjectName
{
    const char* name;
    ObjectKind kind;
};

// Read in both directions: FindObject maps a name to a kind, case-sensitively, and KindName takes
// the first name of a kind for messages. Where a kind has two names, the one to be shown has to
// stand first, as SamplerState does before sampler.
const ObjectName kObjects[] = {
    {"Texture1D", ObjectKind::Texture1D},
    {"Texture1DArray", ObjectKind::Texture1DArray},
    {"Texture2D", ObjectKind::Texture2D},
    {"Texture2DArray", ObjectKind::Texture2DArray},
    {"Texture2DMS", ObjectKind::Texture2DMS},
    {"Texture2DMSArray", ObjectKind::Texture2DMSArray},
    {"Texture3D", ObjectKind::Texture3D},
    {"TextureCube", ObjectKind::TextureCube},
    {"TextureCubeArray", ObjectKind::TextureCubeArray},
    {"Buffer", ObjectKind::Buffer},
    {"StructuredBuffer", ObjectKind::StructuredBuffer},
    {"ByteAddressBuffer", ObjectKind::ByteAddressBuffer},
    {"RWTexture1D", ObjectKind::RWTexture1D},
    {"RWTexture1DArray", ObjectKind::RWTexture1DArray},
    {"RWTexture2D", ObjectKind::RWTexture2D},
    {"RWTexture2DArray", ObjectKind::RWTexture2DArray},
    {"RWTexture3D", ObjectKind::RWTexture3D},
    {"RWBuffer", ObjectKind::RWBuffer},
    {"RWStructuredBuffer", ObjectKind::RWStructuredBuffer},
    {"AppendStructuredBuffer", ObjectKind::AppendStructuredBuffer},
    {"ConsumeStructuredBuffer", ObjectKind::ConsumeStructuredBuffer},
    {"RWByteAddressBuffer", ObjectKind::RWByteAddressBuffer},
    {"SamplerState", ObjectKind::SamplerState},
    {"sampler", ObjectKind::SamplerState},
    {"SamplerComparisonState", ObjectKind::SamplerComparisonState},
    {"BlendState", ObjectKind::BlendState},
    {"DepthStencilState", ObjectKind::DepthStencilState},
    {"RasterizerState", ObjectKind::RasterizerState},
    {"VertexShader", ObjectKind::VertexShader},
    {"HullShader", ObjectKind::HullShader},
    {"DomainShader", ObjectKind::DomainShader},
    {"GeometryShader", ObjectKind::GeometryShader},
    {"PixelShader", ObjectKind::PixelShader},
    {"ComputeShader", ObjectKind::ComputeShader},
    {"RenderTargetView", ObjectKind::RenderTargetView},
    {"DepthStencilView", ObjectKind::DepthStencilView},
};

ObjectKind FindObject(const std::string& name)
{
    for (const ObjectName& o : kObjects)
        if (name == o.name)
            return o.kind;
    return ObjectKind::None;
}

bool IsStateObject(ObjectKind kind)
{
    return kind == ObjectKind::BlendState || kind == ObjectKind::DepthStencilState || kind == ObjectKind::RasterizerState;
}

bool IsShaderObject(ObjectKind kind)
{
    // Depends on the shader kinds standing together in ObjectKind, from VertexShader to
    // ComputeShader.
    return kind >= ObjectKind::VertexShader && kind <= ObjectKind::ComputeShader;
}

bool IsSampler(ObjectKind kind)
{
    return kind == ObjectKind::SamplerState || kind == ObjectKind::SamplerComparisonState;
}

// Scalars, vectors and matrices by name: float, float3, float4x4, uint2 ...
bool ParseNumericTypeName(const std::string& name, TypeDesc& type)
{
    // Matched as prefixes. No name here is the beginning of another, so the order of the entries
    // does not matter. The reduced-precision types are given the same base types as their
    // full-width counterparts.
    static const std::pair<const char*, BaseType> kScalars[] = {
        {"min16float", BaseType::Float}, {"min10float", BaseType::Float}, {"min16int", BaseType::Int},
        {"min12int", BaseType::Int},     {"min16uint", BaseType::Uint},   {"double", BaseType::Double},
        {"float", BaseType::Float},      {"half", BaseType::Half},        {"bool", BaseType::Bool},
        {"uint", BaseType::Uint},        {"dword", BaseType::Uint},       {"int", BaseType::Int},
    };
    for (const auto& scalar : kScalars)
    {
        const size_t l = std::strlen(scalar.first);
        if (name.compare(0, l, scalar.first) != 0)
            continue;
        // What follows the scalar name gives the shape: "float3" leaves "3" for 3 columns,
        // "float4x3" leaves "4x3" for 4 rows and 3 columns, and "int5" is refused.
        const std::string rest = name.substr(l);
        // Overwritten before the suffix is checked, so the type means nothing after a false
        // result.
        type = TypeDesc();
        type.base = scalar.second;
        if (rest.empty())
            return true;
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4')
        {
            type.columns = static_cast<uint32_t>(rest[0] - '0');
            return true;
        }
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4')
        {
            type.isMatrix = true;
            type.rows = static_cast<uint32_t>(rest[0] - '0');
            type.columns = static_cast<uint32_t>(rest[2] - '0');
            return true;
        }
        // Also reached by ordinary names that begin with a scalar's name, such as a struct called
        // interiorLight. ParseType goes on to look such a name up among the structs.
        return false;
    }
    // The bare names stand for a 4x4 float matrix and a float4, as in HLSL. The forms with
    // template arguments are handled in ParseType.
    if (name == "matrix")
    {
        type = TypeDesc();
        type.isMatrix = true;
        type.rows = type.columns = 4;
        return true;
    }
    if (name == "vector")
    {
        type = TypeDesc();
        type.columns = 4;
        return true;
    }
    return false;
}

// Words that ParseType steps over without recording them. static, groupshared, row_major and
// column_major are missing here because ParseType gives them a meaning.
const char* const kModifiers[] = {"uniform", "extern", "shared", "const", "volatile", "precise", "nointerpolation",
                                  "linear", "centroid", "noperspective", "sample", "snorm", "unorm", "globallycoherent",
                                  "inline", "in", "out", "inout"};

bool IsModifier(const std::string& word)
{
    for (const char* m : kModifiers)
        if (word == m)
            return true;
    return false;
}

// ---- state values ---------------------------------------------------------

enum class ValueGroup : uint8_t
{
    Bool,
    Number,
    Blend,
    BlendOp,
    Comparison,
    DepthWriteMask,
    StencilOp,
    Fill,
    Cull,
    Address,
    Filter,
    Colour,
};

// One assignable state: the kind of block it belongs to, the group its value names are taken from,
// and how many indices it accepts.
struct StateName
{
    ObjectKind block;
    const char* name;
    ValueGroup group;
    uint32_t maxIndex; // array states: BlendEnable[8]
};

// A state missing from this table is refused by StateBody as unknown. Sampler states are listed
// under SamplerState alone; FindState sends comparison samplers there too.
const StateName kStates[] = {
    {ObjectKind::BlendState, "AlphaToCoverageEnable", ValueGroup::Bool, 1},
    {ObjectKind::BlendState, "IndependentBlendEnable", ValueGroup::Bool, 1},
    {ObjectKind::BlendState, "BlendEnable", ValueGroup::Bool, 8},
    {ObjectKind::BlendState, "SrcBlend", ValueGroup::Blend, 8},
    {ObjectKind::BlendState, "DestBlend", ValueGroup::Blend, 8},
    {ObjectKind::BlendState, "BlendOp", ValueGroup::BlendOp, 8},
    {ObjectKind::BlendState, "SrcBlendAlpha", ValueGroup::Blend, 8},
    {ObjectKind::BlendState, "DestBlendAlpha", ValueGroup::Blend, 8},
    {ObjectKind::BlendState, "BlendOpAlpha", ValueGroup::BlendOp, 8},
    {ObjectKind::BlendState, "RenderTargetWriteMask", ValueGroup::Number, 8},
    {ObjectKind::DepthStencilState, "DepthEnable", ValueGroup::Bool, 1},
    {ObjectKind::DepthStencilState, "DepthWriteMask", ValueGroup::DepthWriteMask, 1},
    {ObjectKind::DepthStencilState, "DepthFunc", ValueGroup::Comparison, 1},
    {ObjectKind::DepthStencilState, "StencilEnable", ValueGroup::Bool, 1},
    {ObjectKind::DepthStencilState, "StencilReadMask", ValueGroup::Number, 1},
    {ObjectKind::DepthStencilState, "StencilWriteMask", ValueGroup::Number, 1},
    {ObjectKind::DepthStencilState, "FrontFaceStencilFail", ValueGroup::StencilOp, 1},
    {ObjectKind::DepthStencilState, "FrontFaceStencilDepthFail", ValueGroup::StencilOp, 1},
    {ObjectKind::DepthStencilState, "FrontFaceStencilPass", ValueGroup::StencilOp, 1},
    {ObjectKind::DepthStencilState, "FrontFaceStencilFunc", ValueGroup::Comparison, 1},
    {ObjectKind::DepthStencilState, "BackFaceStencilFail", ValueGroup::StencilOp, 1},
    {ObjectKind::DepthStencilState, "BackFaceStencilDepthFail", ValueGroup::StencilOp, 1},
    {ObjectKind::DepthStencilState, "BackFaceStencilPass", ValueGroup::StencilOp, 1},
    {ObjectKind::DepthStencilState, "BackFaceStencilFunc", ValueGroup::Comparison, 1},
    {ObjectKind::RasterizerState, "FillMode", ValueGroup::Fill, 1},
    {ObjectKind::RasterizerState, "CullMode", ValueGroup::Cull, 1},
    {ObjectKind::RasterizerState, "FrontCounterClockwise", ValueGroup::Bool, 1},
    {ObjectKind::RasterizerState, "DepthBias", ValueGroup::Number, 1},
    {ObjectKind::RasterizerState, "DepthBiasClamp", ValueGroup::Number, 1},
    {ObjectKind::RasterizerState, "SlopeScaledDepthBias", ValueGroup::Number, 1},
    {ObjectKind::RasterizerState, "DepthClipEnable", ValueGroup::Bool, 1},
    {ObjectKind::RasterizerState, "ScissorEnable", ValueGroup::Bool, 1},
    {ObjectKind::RasterizerState, "MultisampleEnable", ValueGroup::Bool, 1},
    {ObjectKind::RasterizerState, "AntialiasedLineEnable", ValueGroup::Bool, 1},
    {ObjectKind::SamplerState, "Filter", ValueGroup::Filter, 1},
    {ObjectKind::SamplerState, "AddressU", ValueGroup::Address, 1},
    {ObjectKind::SamplerState, "AddressV", ValueGroup::Address, 1},
    {ObjectKind::SamplerState, "AddressW", ValueGroup::Address, 1},
    {ObjectKind::SamplerState, "MipLODBias", ValueGroup::Number, 1},
    {ObjectKind::SamplerState, "MaxAnisotropy", ValueGroup::Number, 1},
    {ObjectKind::SamplerState, "ComparisonFunc", ValueGroup::Comparison, 1},
    {ObjectKind::SamplerState, "BorderColor", ValueGroup::Colour, 1},
    {ObjectKind::SamplerState, "MinLOD", ValueGroup::Number, 1},
    {ObjectKind::SamplerState, "MaxLOD", ValueGroup::Number, 1},
};

const StateName* FindState(ObjectKind block, const std::string& name)
{
    // Both sampler kinds have the same states, so the comparison kind is looked up under the plain
    // one.
    if (block == ObjectKind::SamplerComparisonState)
        block = ObjectKind::SamplerState;
    for (const StateName& s : kStates)
        if (s.block == block && EqualNoCase(name, s.name))
            return &s;
    return nullptr;
}

struct ValueName
{
    ValueGroup group;
    const char* name;
    uint32_t value;
};

// The numbers are Direct3D 11's enumerator values, and a name has a meaning only within its group:
// ZERO is 1 as a blend factor, 0 as a depth write mask and 2 as a stencil operation. That is why a
// lookup compares the group as well as the name.
const ValueName kValues[] = {
    {ValueGroup::Blend, "ZERO", 1},          {ValueGroup::Blend, "ONE", 2},
    {ValueGroup::Blend, "SRC_COLOR", 3},     {ValueGroup::Blend, "INV_SRC_COLOR", 4},
    {ValueGroup::Blend, "SRC_ALPHA", 5},     {ValueGroup::Blend, "INV_SRC_ALPHA", 6},
    {ValueGroup::Blend, "DEST_ALPHA", 7},    {ValueGroup::Blend, "INV_DEST_ALPHA", 8},
    {ValueGroup::Blend, "DEST_COLOR", 9},    {ValueGroup::Blend, "INV_DEST_COLOR", 10},
    {ValueGroup::Blend, "SRC_ALPHA_SAT", 11}, {ValueGroup::Blend, "BLEND_FACTOR", 14},
    {ValueGroup::Blend, "INV_BLEND_FACTOR", 15}, {ValueGroup::Blend, "SRC1_COLOR", 16},
    {ValueGroup::Blend, "INV_SRC1_COLOR", 17}, {ValueGroup::Blend, "SRC1_ALPHA", 18},
    {ValueGroup::Blend, "INV_SRC1_ALPHA", 19},
    {ValueGroup::BlendOp, "ADD", 1},         {ValueGroup::BlendOp, "SUBTRACT", 2},
    {ValueGroup::BlendOp, "REV_SUBTRACT", 3}, {ValueGroup::BlendOp, "MIN", 4},
    {ValueGroup::BlendOp, "MAX", 5},
    {ValueGroup::Comparison, "NEVER", 1},    {ValueGroup::Comparison, "LESS", 2},
    {ValueGroup::Comparison, "EQUAL", 3},    {ValueGroup::Comparison, "LESS_EQUAL", 4},
    {ValueGroup::Comparison, "GREATER", 5},  {ValueGroup::Comparison, "NOT_EQUAL", 6},
    {ValueGroup::Comparison, "GREATER_EQUAL", 7}, {ValueGroup::Comparison, "ALWAYS", 8},
    {ValueGroup::DepthWriteMask, "ZERO", 0}, {ValueGroup::DepthWriteMask, "ALL", 1},
    {ValueGroup::StencilOp, "KEEP", 1},      {ValueGroup::StencilOp, "ZERO", 2},
    {ValueGroup::StencilOp, "REPLACE", 3},   {ValueGroup::StencilOp, "INCR_SAT", 4},
    {ValueGroup::StencilOp, "DECR_SAT", 5},  {ValueGroup::StencilOp, "INVERT", 6},
    {ValueGroup::StencilOp, "INCR", 7},      {ValueGroup::StencilOp, "DECR", 8},
    {ValueGroup::Fill, "WIREFRAME", 2},      {ValueGroup::Fill, "SOLID", 3},
    {ValueGroup::Cull, "NONE", 1},           {ValueGroup::Cull, "FRONT", 2},
    {ValueGroup::Cull, "BACK", 3},
    {ValueGroup::Address, "WRAP", 1},        {ValueGroup::Address, "MIRROR", 2},
    {ValueGroup::Address, "CLAMP", 3},       {ValueGroup::Address, "BORDER", 4},
    {ValueGroup::Address, "MIRROR_ONCE", 5},
    {ValueGroup::Filter, "MIN_MAG_MIP_POINT", 0x00}, {ValueGroup::Filter, "MIN_MAG_POINT_MIP_LINEAR", 0x01},
    {ValueGroup::Filter, "MIN_POINT_MAG_LINEAR_MIP_POINT", 0x04}, {ValueGroup::Filter, "MIN_POINT_MAG_MIP_LINEAR", 0x05},
    {ValueGroup::Filter, "MIN_LINEAR_MAG_MIP_POINT", 0x10}, {ValueGroup::Filter, "MIN_LINEAR_MAG_POINT_MIP_LINEAR", 0x11},
    {ValueGroup::Filter, "MIN_MAG_LINEAR_MIP_POINT", 0x14}, {ValueGroup::Filter, "MIN_MAG_MIP_LINEAR", 0x15},
    {ValueGroup::Filter, "ANISOTROPIC", 0x55},
};

// Expects the name in upper case. A COMPARISON_ prefix is cut off and becomes the bit 0x80:
// COMPARISON_MIN_MAG_MIP_LINEAR is found as 0x15 and gives 0x95. Comparison filters therefore need
// no table entries of their own.
bool ResolveFilter(const std::string& value, double& number)
{
    std::string name = value;
    uint32_t comparison = 0;
    if (name.rfind("COMPARISON_", 0) == 0)
    {
        comparison = 0x80;
        name = name.substr(11);
    }
    for (const ValueName& v : kValues)
        if (v.group == ValueGroup::Filter && name == v.name)
        {
            number = v.value | comparison;
            return true;
        }
    return false;
}

} // namespace

// Turns a value written as a name into its number. The state picks the group, and the group limits
// which names count, without regard to case: SrcBlend with "src_alpha" gives 5, while CullMode
// with the same word gives false. Number and Colour states have no names in the table; their
// values come through ParseValues. The caller reports the failure.
bool ResolveStateValue(ObjectKind block, const std::string& state, const std::string& value, double& number)
{
    const StateName* s = FindState(block, state);
    if (!s)
        return false;
    const std::string upper = [&] {
        std::string u = value;
        for (char& c : u)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }();
    // The two booleans are accepted for every group but Filter, so DepthWriteMask = TRUE gives 1,
    // the same number as ALL. For a filter the result is false although number has been written.
    if (upper == "TRUE" || upper == "FALSE")
    {
        number = upper == "TRUE" ? 1 : 0;
        return s->group != ValueGroup::Filter;
    }
    if (s->group == ValueGroup::Filter)
        return ResolveFilter(upper, number);
    for (const ValueName& v : kValues)
        if (v.group == s->group && upper == v.name)
        {
            number = v.value;
            return true;
        }
    return false;
}

namespace {

// ---- the parser -------------------------------------------------------------

class Parser
{
public:
    // Keeps references to the source and the output, so both must outlive the parser. The HLSL
    // starts as a full copy of the source, and parsing then blanks the parts the compiler must not
    // see.
    Parser(const PreprocessedSource& source, ParsedEffect& out)
        : m_source(source), m_out(out), m_desc(out.description), m_lexemes(LexText(source.text))
    {
        m_out.hlsl = source.text;
    }

    bool Run(std::string& errors)
    {
        // TopLevel moves forward by at least one lexeme or records an error, so the loop ends.
        // Finish has to wait for the whole file, since a global declared on the last line still
        // belongs in $Globals.
        while (!AtEnd() && !m_failed)
            TopLevel();
        if (!m_failed)
            Finish();
        errors = m_errors.str();
        return !m_failed;
    }

private:
    // ---- lexeme access ----

    const Lexeme& Peek(size_t ahead = 0) const
    {
        // Looking past the end gives the End lexeme. The list does not change after construction,
        // so a returned reference stays valid after later calls of Next; many methods hold one to
        // report an error at the place where a construct began.
        const size_t i = std::min(m_pos + ahead, m_lexemes.size() - 1);
        return m_lexemes[i];
    }
    bool AtEnd() const { return Peek().kind == Lex::End; }
    const Lexeme& Next()
    {
        const Lexeme& l = Peek();
        // The position stops on the End lexeme, so AtEnd stays true once it has become true.
        if (m_pos < m_lexemes.size() - 1)
            ++m_pos;
        return l;
    }
    bool Is(const char* text, size_t ahead = 0) const
    {
        const Lexeme& l = Peek(ahead);
        // A string is ruled out by kind, so quoted text is not compared with keywords or
        // punctuation.
        return l.kind != Lex::End && l.kind != Lex::String && l.text == text;
    }
    bool Accept(const char* text)
    {
        if (!Is(text))
            return false;
        Next();
        return true;
    }
    // Consumes the lexeme on success. On a mismatch the position stays and the error is recorded,
    // so callers just return.
    bool Expect(const char* text)
    {
        if (Accept(text))
            return true;
        Error(Peek(), std::string("expected '") + text + "' but found '" + Describe(Peek()) + "'");
        return false;
    }
    static std::string Describe(const Lexeme& l)
    {
        return l.kind == Lex::End ? std::string("end of file") : l.text;
    }
    bool ExpectIdentifier(std::string& name)
    {
        // Keywords are not reserved here; a word such as pass is accepted as a name.
        if (Peek().kind != Lex::Identifier)
        {
            Error(Peek(), "expected a name but found '" + Describe(Peek()) + "'");
            return false;
        }
        name = Next().text;
        return true;
    }

    // Maps a line of the preprocessed text back to the file and line it came from.
    SourceLocation Where(const Lexeme& l) const { return m_source.Locate(l.line); }

    void Error(const Lexeme& at, const std::string& message)
    {
        // The first error is the one that is kept. Those that follow while the callers return
        // would be consequences of it.
        if (m_failed)
            return;
        const SourceLocation where = Where(at);
        m_errors << where.file << "(" << where.line << "): error: " << message << "\n";
        m_failed = true;
    }

    // Blanks the text of lexemes [from, to) for the compiler, keeping line breaks.
    void Blank(size_t from, size_t to)
    {
        if (from >= to || from >= m_lexemes.size())
            return;
        const size_t begin = m_lexemes[from].offset;
        // The range ends with the last character of lexeme to - 1, so the gaps between its lexemes
        // are covered too. For lexemes 3 to 7, numbers 3, 4, 5 and 6 disappear and 7 stays.
        const size_t end = m_lexemes[std::min(to, m_lexemes.size()) - 1].offset + m_lexemes[std::min(to, m_lexemes.size()) - 1].length;
        // One space for one character: offsets of later lexemes stay right, and the compiler's
        // messages keep their line numbers.
        for (size_t i = begin; i < end && i < m_out.hlsl.size(); ++i)
            if (m_out.hlsl[i] != '\n')
                m_out.hlsl[i] = ' ';
    }

    // Skips a balanced group starting at the opening lexeme.
    bool SkipBalanced(const char* open, const char* close)
    {
        // Kept so that an unclosed group is reported where it opens and not at the end of the
        // file.
        const Lexeme& start = Peek();
        if (!Expect(open))
            return false;
        // The opening lexeme is already consumed and counts as depth 1. Brackets inside strings do
        // not count, because Is ignores string lexemes.
        size_t depth = 1;
        while (depth > 0)
        {
            if (AtEnd())
            {
                Error(start, std::string("'") + open + "' is never closed");
                return false;
            }
            if (Is(open))
                ++depth;
            else if (Is(close))
                --depth;
            Next();
        }
        return true;
    }

    // ---- top level ----

    void TopLevel()
    {
        const Lexeme& l = Peek();
        // Directives stay in the HLSL for the compiler. A new packing default is picked up by
        // ParseType from here on and does not reach types already read.
        if (l.kind == Lex::Directive || Is(";"))
        {
            // The matrix packing pragma changes how later matrices are laid out.
            if (l.kind == Lex::Directive && l.text.find("pack_matrix") != std::string::npos)
                m_defaultRowMajor = l.text.find("row_major") != std::string::npos;
            Next();
            return;
        }
        if (Is("["))
        {
            // An attribute in front of a function, such as [numthreads(8, 8, 1)], means nothing to
            // the effect and is left in the text for the compiler.
            SkipBalanced("[", "]");
            return;
        }
        if (l.kind != Lex::Identifier)
        {
            Error(l, "unexpected '" + l.text + "' at file scope");
            return;
        }
        const std::string& word = l.text;
        if (word == "technique" || word == "technique10" || word == "technique11")
            return Technique();
        if (word == "fxgroup")
            return Error(l, "effect groups (fxgroup) are not supported");
        if (word == "cbuffer" || word == "tbuffer")
            return ConstantBufferBlock();
        if (word == "struct")
            return Struct();
        // Refused by name, because Declaration would otherwise take the keyword for an unknown
        // type and give a misleading message.
        if (word == "typedef" || word == "namespace" || word == "interface" || word == "class")
            return Error(l, "'" + word + "' is not supported in effect files");
        // What remains starts with a type: functions, resources, samplers, state objects, shader
        // variables and globals.
        Declaration();
    }

    // struct Name { members }; at file scope. Declarators after the body
    // ("struct S { ... } s;") are not supported there.
    void Struct()
    {
        // The type read here is dropped. Later declarations use the copy that StructBody stores in
        // m_structs, and the text itself stays for the compiler.
        TypeDesc type;
        if (Is("struct", 1) || !Is("{", 2))
        {
            // A forward declaration: struct Name;
            if (Peek(1).kind == Lex::Identifier && Is(";", 2))
            {
                Next();
                Next();
                Next();
                return;
            }
        }
        if (!InlineStruct(type))
            return;
        if (!Expect(";"))
            return;
    }

    // struct [Name] { members }: named ones are remembered for later use.
    bool InlineStruct(TypeDesc& type)
    {
        // Counted in a member because the recursion runs through ParseType, which has no depth
        // argument. The count goes back down after success and failure alike, so structs that
        // follow one another do not add up.
        if (++m_structDepth > kMaxNesting)
        {
            Error(Peek(), "structures nested too deeply");
            return false;
        }
        const bool ok = StructBody(type);
        --m_structDepth;
        return ok;
    }

    bool StructBody(TypeDesc& type)
    {
        Next();
        std::string name;
        if (Peek().kind == Lex::Identifier)
            name = Next().text;
        type = TypeDesc();
        type.base = BaseType::Struct;
        type.name = name;
        if (!Expect("{"))
            return false;
        while (!Is("}") && !m_failed)
        {
            if (AtEnd())
                return Error(Peek(), "struct '" + name + "' is never closed"), false;
            TypeDesc memberType;
            bool isStatic = false;
            if (!ParseType(memberType, isStatic))
                return false;
            do
            {
                std::string field;
                if (!ExpectIdentifier(field))
                    return false;
                // Each declarator starts from the type as written, so in "float a, b[2];" the
                // array size of b does not reach a.
                TypeDesc member = memberType;
                member.field = field;
                if (!ParseArraySuffix(member))
                    return false;
                // Interpolation semantics and modifiers of members.
                if (Accept(":"))
                {
                    // Read and dropped; member semantics matter to the compiler, which still has
                    // the text.
                    std::string semantic;
                    if (!ExpectIdentifier(semantic))
                        return false;
                    if (Is("("))
                        SkipBalanced("(", ")");
                }
                type.members.push_back(std::move(member));
            } while (Accept(","));
            if (!Expect(";"))
                return false;
        }
        Next();
        // Stored after the closing brace, so the name is not yet known inside its own body and a
        // struct cannot contain itself. A later struct with the same name replaces the entry.
        if (!name.empty())
            m_structs[name] = type;
        return !m_failed;
    }

    // Reads modifiers and a type name with template arguments.
    bool ParseType(TypeDesc& type, bool& isStatic, bool* isGroupShared = nullptr)
    {
        // Starts from the pack_matrix default. An explicit row_major or column_major overrides it
        // for this declaration, and the last one written wins.
        bool rowMajor = m_defaultRowMajor;
        isStatic = false;
        while (Peek().kind == Lex::Identifier)
        {
            const std::string& w = Peek().text;
            if (w == "static")
                isStatic = true;
            else if (w == "groupshared")
            {
                // The pointer is passed by Declaration alone; elsewhere the word is accepted and
                // has no effect.
                if (isGroupShared)
                    *isGroupShared = true;
            }
            else if (w == "row_major")
                rowMajor = true;
            else if (w == "column_major")
                rowMajor = false;
            else if (!IsModifier(w))
                break;
            Next();
        }
        if (Is("struct"))
            return InlineStruct(type);
        const Lexeme& nameLexeme = Peek();
        std::string name;
        if (!ExpectIdentifier(name))
            return false;
        type = TypeDesc();
        // Object names are tried first, then string and void, numeric types and at last structs. A
        // struct that shares its name with an object type cannot be reached.
        const ObjectKind object = FindObject(name);
        if (object != ObjectKind::None)
        {
            type.base = BaseType::Object;
            type.object = object;
            type.name = name;
            if (Is("<"))
            {
                // The element type: Texture2D<float4>, StructuredBuffer<Rec>,
                // Texture2DMS<float4, 4>.
                const size_t start = m_pos;
                Next();
                TypeDesc element;
                bool ignored = false;
                if (!ParseType(element, ignored))
                    return false;
                // Whatever follows the element type, such as a sample count, is skipped unread.
                // The limit of 16 lexemes counted from '<' makes a missing '>' show up near its
                // cause.
                while (!Is(">") && !AtEnd() && m_pos - start < 16)
                    Next();
                if (!Expect(">"))
                    return false;
                // The element type of a resource is kept as its one member; its presence tells a
                // templated object from a plain one.
                type.members.push_back(std::move(element));
            }
            return true;
        }
        if (name == "string")
        {
            type.base = BaseType::String;
            return true;
        }
        if (name == "void")
        {
            type.base = BaseType::Void;
            return true;
        }
        if ((name == "vector" || name == "matrix") && Is("<"))
        {
            Next();
            std::string scalar;
            if (!ExpectIdentifier(scalar))
                return false;
            // The element type must have a single column, so vector<float, 3> is accepted and
            // vector<float3, 2> is an error.
            if (!ParseNumericTypeName(scalar, type) || type.columns != 1)
            {
                Error(nameLexeme, "bad element type '" + scalar + "'");
                return false;
            }
            // A dimension left out counts as 4: vector<float> is a float4, and matrix<float, 3>
            // has 3 rows and 4 columns.
            uint32_t a = 4;
            uint32_t b = 4;
            if (Accept(","))
                if (!ParseCount(a, 4))
                    return false;
            if (name == "matrix" && Accept(","))
                if (!ParseCount(b, 4))
                    return false;
            if (!Expect(">"))
                return false;
            if (name == "matrix")
            {
                type.isMatrix = true;
                type.rows = a;
                type.columns = b;
            }
            else
                type.columns = a;
            type.rowMajor = rowMajor;
            return true;
        }
        if (ParseNumericTypeName(name, type))
        {
            type.rowMajor = type.isMatrix && rowMajor;
            return true;
        }
        auto found = m_structs.find(name);
        if (found != m_structs.end())
        {
            // The copy brings its matrix members with the packing that was in force where the
            // struct was declared; a modifier in front of this use does not change them.
            type = found->second;
            return true;
        }
        Error(nameLexeme, "unknown type '" + name + "'");
        return false;
    }

    // Reads a constant expression that must be a whole number from 1 to max. With a static const N
    // = 8, N * 2 gives 16, while 0, 2.5 and -1 are refused. So an element count of 0 can keep
    // meaning "not an array".
    bool ParseCount(uint32_t& count, uint32_t max)
    {
        const Lexeme& l = Peek();
        double value = 0;
        if (!ConstantExpression(value, 0))
            return false;
        if (value < 1 || value > max || value != std::floor(value))
        {
            Error(l, "count out of range");
            return false;
        }
        count = static_cast<uint32_t>(value);
        return true;
    }

    // Reads zero or more [n] suffixes into one flat count: [2][3] gives 6 elements. Without a
    // suffix the count is left alone, and empty brackets fail because ParseCount needs a value.
    bool ParseArraySuffix(TypeDesc& type)
    {
        while (Is("["))
        {
            const Lexeme& at = Next();
            uint32_t count = 0;
            if (!ParseCount(count, kMaxArrayElements))
                return false;
            if (!Expect("]"))
                return false;
            if (type.elements != 0)
            {
                // Arrays of arrays are laid out as one flat array.
                if (static_cast<uint64_t>(type.elements) * count > kMaxArrayElements)
                {
                    Error(at, "array too large");
                    return false;
                }
                type.elements *= count;
            }
            else
                type.elements = count;
        }
        return true;
    }

    // A constant integer or float expression: numbers, static consts,
    // + - * / % ( ) and unary minus.
    bool ConstantExpression(double& value, size_t depth)
    {
        // Expression, term and factor each add 1 to the depth, so a pair of parentheses costs 3.
        // Started at depth 0, twenty nested pairs pass; at the twenty-first the factor inside has
        // depth 65 and is refused.
        if (depth > kMaxNesting)
        {
            Error(Peek(), "expression too deep");
            return false;
        }
        if (!ConstantTerm(value, depth + 1))
            return false;
        // Folding into value as the loop runs makes the operators group from the left: 8 - 3 - 2
        // gives 3. Products are finished inside ConstantTerm, which gives them the higher
        // precedence.
        while (Is("+") || Is("-"))
        {
            const bool plus = Next().text == "+";
            double right = 0;
            if (!ConstantTerm(right, depth + 1))
                return false;
            value = plus ? value + right : value - right;
        }
        return true;
    }
    bool ConstantTerm(double& value, size_t depth)
    {
        if (!ConstantFactor(value, depth + 1))
            return false;
        while (Is("*") || Is("/") || Is("%"))
        {
            const std::string op = Next().text;
            double right = 0;
            if (!ConstantFactor(right, depth + 1))
                return false;
            // Multiplication is tested first, so a zero on the right is an error for '/' and '%'
            // alone.
            if (op == "*")
                value *= right;
            else if (right == 0)
            {
                Error(Peek(), "division by zero");
                return false;
            }
            else if (op == "/")
                value /= right;
            else
                value = std::fmod(value, right);
        }
        return true;
    }
    bool ConstantFactor(double& value, size_t depth)
    {
        if (depth > kMaxNesting)
        {
            Error(Peek(), "expression too deep");
            return false;
        }
        // The sign belongs to the factor, so -2 * 3 is read as (-2) * 3. The recursion passes the
        // depth on, which bounds a long row of signs as well.
        if (Accept("-"))
        {
            if (!ConstantFactor(value, depth + 1))
                return false;
            value = -value;
            return true;
        }
        if (Accept("+"))
            return ConstantFactor(value, depth + 1);
        if (Accept("("))
            return ConstantExpression(value, depth + 1) && Expect(")");
        const Lexeme& l = Peek();
        if (l.kind == Lex::Number)
        {
            Next();
            return ParseNumber(l, value);
        }
        if (l.kind == Lex::Identifier)
        {
            // Filled by Declaration from static and const globals with a single value. The
            // constant has to stand earlier in the file than its use.
            auto found = m_constants.find(l.text);
            if (found != m_constants.end())
            {
                Next();
                value = found->second;
                return true;
            }
            if (l.text == "true" || l.text == "TRUE" || l.text == "false" || l.text == "FALSE")
            {
                Next();
                value = EqualNoCase(l.text, "true") ? 1 : 0;
                return true;
            }
        }
        Error(l, "expected a constant but found '" + Describe(l) + "'");
        return false;
    }

    // Converts one number lexeme. Type suffixes are cut from the end first, but not where the
    // character is a digit of a hexadecimal number: 1.5f becomes 1.5, 0x10u becomes 0x10 and gives
    // 16, and 0x1F keeps its F and gives 31.
    bool ParseNumber(const Lexeme& l, double& value)
    {
        std::string digits = l.text;
        while (!digits.empty() && std::strchr("uUlLhHfF", digits.back()) &&
               !(digits.size() > 2 && (digits[1] == 'x' || digits[1] == 'X') && std::isxdigit(static_cast<unsigned char>(digits.back()))))
            digits.pop_back();
        char* end = nullptr;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            value = static_cast<double>(std::strtoull(digits.c_str(), &end, 16));
        else
            value = std::strtod(digits.c_str(), &end);
        // The conversion must use up the whole text, which catches what the greedy lexer let
        // through, such as 1.2.3 or 12abc.
        if (digits.empty() || !end || *end != '\0')
        {
            Error(l, "bad number '" + l.text + "'");
            return false;
        }
        return true;
    }

    // ---- values: initialisers and annotation values ----

    // Flattens `1`, `float4(1, 2, 3, 4)`, `{1, {2, 3}}`, `true` into numbers.
    bool ParseValues(std::vector<double>& values, size_t depth)
    {
        if (depth > kMaxNesting)
        {
            Error(Peek(), "initialiser nested too deeply");
            return false;
        }
        if (Accept("{"))
        {
            // The closing brace is tested before each value, so an empty list and a comma before
            // the brace are both accepted.
            while (!Is("}"))
            {
                if (!ParseValues(values, depth + 1))
                    return false;
                if (!Accept(","))
                    break;
            }
            return Expect("}");
        }
        TypeDesc constructor;
        // The parsed type merely shows that this is a constructor call. Its arguments go into the
        // same flat list, so nested braces and constructors leave no trace in the result.
        if (Peek().kind == Lex::Identifier && Is("(", 1) && ParseNumericTypeName(Peek().text, constructor))
        {
            Next();
            Next();
            while (!Is(")"))
            {
                if (!ParseValues(values, depth + 1))
                    return false;
                if (!Accept(","))
                    break;
            }
            return Expect(")");
        }
        double value = 0;
        if (!ConstantExpression(value, depth + 1))
            return false;
        // The cap is 65536 * 16 = 1048576 numbers, enough for the largest permitted array of 4x4
        // matrices.
        if (values.size() >= kMaxArrayElements * 16)
        {
            Error(Peek(), "initialiser too large");
            return false;
        }
        values.push_back(value);
        return true;
    }

    bool ParseAnnotations(std::vector<Annotation>& annotations)
    {
        const size_t start = m_pos;
        // A missing list is not an error and leaves the annotations empty, so callers can ask
        // after each declarator.
        if (!Accept("<"))
            return true;
        while (!Is(">"))
        {
            if (AtEnd())
            {
                Error(m_lexemes[start], "annotation list is never closed");
                return false;
            }
            Annotation annotation;
            bool isStatic = false;
            if (!ParseType(annotation.type, isStatic) || !ExpectIdentifier(annotation.name) ||
                !ParseArraySuffix(annotation.type) || !Expect("="))
                return false;
            if (Peek().kind == Lex::String)
            {
                const std::string quoted = Next().text;
                // The quotes go, while escape sequences stay as they were written.
                annotation.text = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string();
            }
            else
            {
                const size_t valueStart = m_pos;
                if (!ParseValues(annotation.values, 0))
                    return false;
                annotation.text = TextOf(valueStart, m_pos);
            }
            if (!Expect(";"))
                return false;
            annotations.push_back(std::move(annotation));
        }
        Next();
        // The compiler does not know annotations, so the list is blanked from '<' to '>'. The
        // position is already past '>', which makes it the right exclusive end.
        Blank(start, m_pos);
        return true;
    }

    // Joins lexemes with single spaces, so the result is not the exact source: float2(1,2) comes
    // back as "float2 ( 1 , 2 )".
    std::string TextOf(size_t from, size_t to) const
    {
        std::string text;
        for (size_t i = from; i < to && i < m_lexemes.size(); ++i)
        {
            if (!text.empty())
                text += ' ';
            text += m_lexemes[i].text;
        }
        return text;
    }

    // ---- declarations ----

    // `: SEMANTIC`, `: register(t0)`, `: packoffset(...)` after a name.
    bool ParseDeclaratorTail(Variable& variable)
    {
        // A loop, because a semantic and a register may both follow a name. Of several semantics
        // the last one is kept.
        while (Accept(":"))
        {
            const Lexeme& l = Peek();
            std::string word;
            if (!ExpectIdentifier(word))
                return false;
            if (word == "register")
            {
                if (!Expect("("))
                    return false;
                std::string reg;
                if (!ExpectIdentifier(reg))
                    return false;
                // register(ps, s0) names a profile first.
                if (Accept(","))
                    if (!ExpectIdentifier(reg))
                        return false;
                if (reg.size() < 2 || !std::isdigit(static_cast<unsigned char>(reg[1])))
                    return Error(l, "bad register '" + reg + "'"), false;
                // The number after the letter is taken, so t3 gives 3. The letter itself is not
                // compared with the type; AssignRegisters decides the class from the variable's
                // type.
                variable.explicitRegister = std::atoi(reg.c_str() + 1);
                // 127 is the highest number a texture can have. The lower limits of the other
                // classes are checked in AssignRegisters.
                if (variable.explicitRegister < 0 || variable.explicitRegister > 127)
                    return Error(l, "register out of range"), false;
                // A register space, as in register(t0, space0), is accepted here and not recorded.
                if (Accept(","))
                    if (Peek().kind == Lex::Identifier)
                        Next();
                if (!Expect(")"))
                    return false;
            }
            else if (word == "packoffset")
            {
                Error(l, "packoffset is not supported: constant-buffer members are laid out in declaration order");
                return false;
            }
            else
                variable.semantic = word;
        }
        return true;
    }

    // Handles what starts with a type at file scope. A name followed by '(' is a function and
    // stays in the text unread; state objects and shader variables go to their own methods; the
    // rest is read as a comma-separated list in which each declarator has its own array size,
    // register, annotations and initialiser.
    void Declaration()
    {
        const size_t start = m_pos;
        const Lexeme& first = Peek();
        TypeDesc type;
        bool isStatic = false;
        bool isGroupShared = false;
        if (!ParseType(type, isStatic, &isGroupShared))
            return;
        // The compiler folds a const global into a constant and leaves it out
        // of the globals' buffer; so does the front end, or the two layouts
        // would disagree.
        for (size_t i = start; i < m_pos && !isStatic; ++i)
            isStatic = m_lexemes[i].kind == Lex::Identifier && m_lexemes[i].text == "const";
        // A function: skip its body and keep it for the compiler.
        if (Peek().kind == Lex::Identifier && Is("(", 1))
        {
            Next();
            if (!SkipBalanced("(", ")"))
                return;
            // Skips the semantic of the return value, as in ": SV_Target".
            while (Accept(":"))
                if (Peek().kind == Lex::Identifier)
                    Next();
            // A prototype ends here and has no body to skip.
            if (Accept(";"))
                return;
            SkipBalanced("{", "}");
            return;
        }
        if (type.base == BaseType::Object && IsStateObject(type.object))
            return StateObjectDeclaration(start, type);
        if (type.base == BaseType::Object && IsShaderObject(type.object))
            return ShaderVariableDeclaration(start, type);
        if (type.base == BaseType::Void)
            return Error(first, "a variable cannot be void");
        do
        {
            Variable variable;
            variable.location = Where(Peek());
            if (!ExpectIdentifier(variable.name))
                return;
            variable.type = type;
            if (!ParseArraySuffix(variable.type) || !ParseDeclaratorTail(variable) ||
                !ParseAnnotations(variable.annotations))
                return;
            if (type.base == BaseType::Object && IsSampler(type.object) && Is("{"))
            {
                const size_t bodyStart = m_pos;
                if (!StateBody(variable))
                    return;
                // The body alone is blanked. The declaration of the sampler must stay, since the
                // shader code refers to it.
                Blank(bodyStart, m_pos);
            }
            std::vector<double> initial;
            bool hasInitial = false;
            if (Is("="))
            {
                const size_t initStart = m_pos;
                Next();
                if (type.base == BaseType::String && Peek().kind == Lex::String)
                {
                    // The text of a string variable is kept as an annotation of this reserved
                    // name, and in contrast to ordinary annotations it still has its quotes.
                    variable.annotations.push_back(Annotation{"$value", type, Next().text, {}});
                }
                else if (!ParseValues(initial, 0))
                    return;
                hasInitial = true;
                // The initialiser of an effect variable lives on as bytes in the description, so
                // it is taken out of the text. A static one has to stay, because the compiler
                // evaluates it.
                if (!isStatic)
                    Blank(initStart, m_pos);
            }
            if (isStatic || isGroupShared)
            {
                // Static constants size arrays; neither kind is an effect variable.
                if (isStatic && hasInitial && initial.size() == 1 && type.base != BaseType::Object)
                    m_constants[variable.name] = initial[0];
                // In a do-while loop this goes to the condition, so the next declarator after a
                // comma is still read.
                continue;
            }
            // Strings do not exist in HLSL. The extra lexeme is the comma or semicolon at the
            // current position.
            if (type.base == BaseType::String)
                Blank(start, m_pos + 1);
            // The key is the index the variable is about to get, so this must come before
            // AddVariable. The numbers wait in the map until Finish knows the layout.
            if (hasInitial)
                m_initialValues[m_desc.variables.size()] = std::move(initial);
            AddVariable(std::move(variable), m_globalBuffer);
        } while (Accept(","));
        if (m_failed)
            return;
        if (!Expect(";"))
            return;
        if (type.base == BaseType::String)
            Blank(start, m_pos);
    }

    void AddVariable(Variable variable, int32_t buffer)
    {
        // Objects and strings keep -1 and take no part in the layout. For the others buffer is a
        // cbuffer index or the marker for globals.
        if (variable.type.base != BaseType::Object && variable.type.base != BaseType::String)
            variable.constantBuffer = buffer;
        m_desc.variables.push_back(std::move(variable));
    }

    // BlendState Name[N] { ... }; or BlendState Name; (set at run time)
    void StateObjectDeclaration(size_t start, const TypeDesc& type)
    {
        Variable variable;
        variable.location = Where(Peek());
        variable.type = type;
        if (!ExpectIdentifier(variable.name) || !ParseArraySuffix(variable.type) || !ParseDeclaratorTail(variable) ||
            !ParseAnnotations(variable.annotations))
            return;
        // The block may be missing; the variable is then recorded without one.
        if (Is("{") && !StateBody(variable))
            return;
        if (!Expect(";"))
            return;
        // The whole declaration is blanked, semicolon included, as state objects belong to the
        // effect and not to the shader code.
        Blank(start, m_pos);
        AddVariable(std::move(variable), -1);
    }

    bool StateBody(Variable& variable)
    {
        // Set even for an empty block, which tells "BlendState b {};" from "BlendState b;".
        variable.hasStateBlock = true;
        const ObjectKind block = variable.type.object;
        if (!Expect("{"))
            return false;
        while (!Accept("}"))
        {
            if (AtEnd())
            {
                Error(Peek(), "state block '" + variable.name + "' is never closed");
                return false;
            }
            const Lexeme& at = Peek();
            StateAssignment assignment;
            if (!ExpectIdentifier(assignment.name))
                return false;
            if (Accept("["))
            {
                uint32_t index = 0;
                double value = 0;
                if (!ConstantExpression(value, 0) || !Expect("]"))
                    return false;
                // A negative index becomes the largest one, so the limit check further down
                // refuses it with the ordinary message.
                index = value < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
                assignment.index = index;
            }
            if (!Expect("="))
                return false;
            // Old samplers name their texture: Texture = <tex>; it is ignored.
            if (IsSampler(block) && EqualNoCase(assignment.name, "Texture"))
            {
                while (!Is(";") && !AtEnd())
                    Next();
                if (!Expect(";"))
                    return false;
                continue;
            }
            const StateName* state = FindState(block, assignment.name);
            if (!state)
            {
                Error(at, "unknown state '" + assignment.name + "' in '" + variable.name + "'");
                return false;
            }
            // For BlendEnable the limit is 8: index 7 passes and 8 is an error. States that are
            // not arrays have a limit of 1, so an explicit [0] is accepted for them.
            if (assignment.index >= state->maxIndex)
            {
                Error(at, "index of state '" + assignment.name + "' out of range");
                return false;
            }
            const size_t valueStart = m_pos;
            // A lone word is taken as a value name, such as SRC_ALPHA, unless a constant with that
            // name exists. Calls like float4(...), numbers and expressions go to ParseValues.
            if (Peek().kind == Lex::Identifier && !Is("(", 1) && !m_constants.count(Peek().text))
            {
                double number = 0;
                const Lexeme& valueLexeme = Next();
                if (!ResolveStateValue(block, assignment.name, valueLexeme.text, number))
                {
                    Error(valueLexeme, "'" + valueLexeme.text + "' is not a value of state '" + assignment.name + "'");
                    return false;
                }
                assignment.values.push_back(number);
            }
            else if (!ParseValues(assignment.values, 0))
                return false;
            assignment.text = TextOf(valueStart, m_pos);
            if (!Expect(";"))
                return false;
            // Assignments are kept in source order, and a state written twice appears twice.
            variable.state.push_back(std::move(assignment));
        }
        return true;
    }

    // VertexShader vs = CompileShader(vs_5_0, Main());
    void ShaderVariableDeclaration(size_t start, const TypeDesc& type)
    {
        Variable variable;
        variable.location = Where(Peek());
        variable.type = type;
        if (!ExpectIdentifier(variable.name) || !ParseArraySuffix(variable.type))
            return;
        if (variable.type.elements)
            return Error(Peek(), "arrays of shader variables are not supported");
        if (Accept("="))
        {
            int32_t shader = -1;
            // The declared type fixes the stage, so a PixelShader variable given a vs_ profile is
            // refused. Without an initialiser the index stays -1.
            if (!ShaderExpression(ShaderStageOf(type.object), shader))
                return;
            variable.shaderIndex = shader;
        }
        if (!Expect(";"))
            return;
        Blank(start, m_pos);
        AddVariable(std::move(variable), -1);
    }

    static StageKind ShaderStageOf(ObjectKind kind)
    {
        switch (kind)
        {
        case ObjectKind::HullShader: return StageKind::Hull;
        case ObjectKind::DomainShader: return StageKind::Domain;
        case ObjectKind::GeometryShader: return StageKind::Geometry;
        case ObjectKind::PixelShader: return StageKind::Pixel;
        case ObjectKind::ComputeShader: return StageKind::Compute;
        // Reached by VertexShader alone, since callers pass nothing but shader kinds.
        default: return StageKind::Vertex;
        }
    }

    // Takes the stage from the first three characters of the profile; the version behind them is
    // left unchecked here.
    static bool StageOfProfile(const std::string& profile, StageKind& stage)
    {
        static const std::pair<const char*, StageKind> kProfiles[] = {
            {"vs_", StageKind::Vertex}, {"hs_", StageKind::Hull},  {"ds_", StageKind::Domain},
            {"gs_", StageKind::Geometry}, {"ps_", StageKind::Pixel}, {"cs_", StageKind::Compute}};
        for (const auto& p : kProfiles)
            if (profile.rfind(p.first, 0) == 0)
            {
                stage = p.second;
                return true;
            }
        return false;
    }

    // NULL | name | CompileShader(profile, Entry()) | compile profile Entry()
    bool ShaderExpression(StageKind stage, int32_t& shader)
    {
        const Lexeme& at = Peek();
        // Stays -1 for NULL, which is a valid result and not a failure; the return value tells the
        // two apart.
        shader = -1;
        if (Accept("NULL") || Accept("null"))
            return true;
        if (Is("ConstructGSWithSO") || Is("CompileShaderWithSO"))
        {
            Error(at, "geometry shaders with stream output are not supported");
            return false;
        }
        if (Is("(") )
        {
            Next();
            return ShaderExpression(stage, shader) && Expect(")");
        }
        const bool call = Is("CompileShader");
        const bool keyword = Is("compile");
        if (!call && !keyword)
        {
            std::string name;
            if (!ExpectIdentifier(name))
                return false;
            // A shader variable hands on its own index, so a pass that names it shares the entry.
            // One without a shader has no stage to compare and passes on -1.
            for (const Variable& v : m_desc.variables)
                if (v.name == name && v.type.base == BaseType::Object && IsShaderObject(v.type.object))
                {
                    if (v.shaderIndex >= 0 && m_desc.shaders[static_cast<size_t>(v.shaderIndex)].stage != stage)
                        return Error(at, "shader '" + name + "' is of another stage"), false;
                    shader = v.shaderIndex;
                    return true;
                }
            Error(at, "unknown shader '" + name + "'");
            return false;
        }
        // From here both spellings run together: CompileShader(vs_5_0, Main()) needs the outer
        // parentheses and the comma, while "compile vs_5_0 Main()" has neither.
        Next();
        if (call && !Expect("("))
            return false;
        ShaderEntry entry;
        entry.location = Where(at);
        if (!ExpectIdentifier(entry.profile))
            return false;
        if (!StageOfProfile(entry.profile, entry.stage))
            return Error(at, "unknown shader profile '" + entry.profile + "'"), false;
        if (entry.stage != stage)
            return Error(at, "profile '" + entry.profile + "' does not fit this shader stage"), false;
        if (call && !Expect(","))
            return false;
        if (!ExpectIdentifier(entry.entryPoint) || !Expect("("))
            return false;
        if (!Is(")"))
        {
            Error(at, "entry point '" + entry.entryPoint +
                          "' is given arguments; uniform entry-point arguments are not supported");
            return false;
        }
        Next();
        if (call && !Expect(")"))
            return false;
        shader = AddShader(entry);
        return true;
    }

    // Returns the index of an entry with the same stage and entry point, or appends a new one. An
    // entry used by ten passes is thus compiled once. The profile is not part of the comparison,
    // so the first one seen is kept. Entries are appended and not moved, so indices given out
    // earlier stay valid.
    int32_t AddShader(const ShaderEntry& entry)
    {
        for (size_t i = 0; i < m_desc.shaders.size(); ++i)
            if (m_desc.shaders[i].stage == entry.stage && m_desc.shaders[i].entryPoint == entry.entryPoint)
                return static_cast<int32_t>(i);
        m_desc.shaders.push_back(entry);
        return static_cast<int32_t>(m_desc.shaders.size() - 1);
    }

    // ---- constant buffers ----

    void ConstantBufferBlock()
    {
        const Lexeme& keyword = Next();
        ConstantBuffer buffer;
        if (!ExpectIdentifier(buffer.name))
            return;
        // A throwaway variable, used to read the register with the same method that ordinary
        // declarations use.
        Variable info;
        if (!ParseDeclaratorTail(info))
            return;
        buffer.explicitRegister = info.explicitRegister;
        if (!ParseAnnotations(buffer.annotations))
            return;
        if (keyword.text == "tbuffer")
            return Error(keyword, "tbuffer is not supported");
        // The buffer's number while parsing. Finish adds 1 to it if $Globals has to go in front.
        const int32_t index = static_cast<int32_t>(m_desc.constantBuffers.size());
        m_desc.constantBuffers.push_back(buffer);
        if (!Expect("{"))
            return;
        while (!Accept("}"))
        {
            if (AtEnd())
                return Error(keyword, "cbuffer '" + buffer.name + "' is never closed");
            const size_t start = m_pos;
            TypeDesc type;
            bool isStatic = false;
            if (!ParseType(type, isStatic))
                return;
            // Objects and strings have no bytes in a constant buffer, so they cannot be laid out
            // here.
            if (type.base == BaseType::Object || type.base == BaseType::String || type.base == BaseType::Void)
                return Error(m_lexemes[start], "only numeric members may live in a cbuffer");
            do
            {
                Variable variable;
                variable.location = Where(Peek());
                variable.type = type;
                if (!ExpectIdentifier(variable.name) || !ParseArraySuffix(variable.type) ||
                    !ParseDeclaratorTail(variable) || !ParseAnnotations(variable.annotations))
                    return;
                if (Is("="))
                {
                    const size_t initStart = m_pos;
                    Next();
                    std::vector<double> initial;
                    if (!ParseValues(initial, 0))
                        return;
                    // The initialiser alone is blanked; the member itself stays for the compiler,
                    // which needs the same list of members to arrive at the same layout.
                    Blank(initStart, m_pos);
                    m_initialValues[m_desc.variables.size()] = std::move(initial);
                }
                AddVariable(std::move(variable), index);
            } while (Accept(","));
            if (!Expect(";"))
                return;
        }
        // The semicolon after the closing brace is optional.
        Accept(";");
    }

    // ---- techniques ----

    void Technique()
    {
        const size_t start = m_pos;
        Next();
        // Qualified because inside this class the plain name means the method.
        Effects::Technique technique;
        if (Peek().kind == Lex::Identifier)
            technique.name = Next().text;
        const size_t annotationsStart = m_pos;
        if (!ParseAnnotations(technique.annotations))
            return;
        (void)annotationsStart;
        if (!Expect("{"))
            return;
        while (!Accept("}"))
        {
            if (AtEnd())
                return Error(m_lexemes[start], "technique '" + technique.name + "' is never closed");
            if (!Is("pass"))
                return Error(Peek(), "expected 'pass' but found '" + Describe(Peek()) + "'");
            Pass pass;
            pass.location = Where(Next());
            if (Peek().kind == Lex::Identifier)
                pass.name = Next().text;
            if (!ParseAnnotations(pass.annotations) || !Expect("{"))
                return;
            while (!Accept("}"))
            {
                if (AtEnd() || m_failed)
                    return Error(Peek(), "pass '" + pass.name + "' is never closed");
                if (!PassStatement(pass))
                    return;
            }
            technique.passes.push_back(std::move(pass));
        }
        Accept(";");
        // Unnamed techniques are left out of the comparison, so there may be several of them.
        for (const Effects::Technique& t : m_desc.techniques)
            if (!technique.name.empty() && t.name == technique.name)
                return Error(m_lexemes[start], "technique '" + technique.name + "' is defined twice");
        // From the keyword to the closing brace nothing is left for the compiler. Entry points
        // named in the passes are already in the list of shaders.
        Blank(start, m_pos);
        m_desc.techniques.push_back(std::move(technique));
    }

    bool StateReferenceArgument(ObjectKind kind, StateReference& reference)
    {
        // Set before the argument is read, so a pass that assigns NULL differs from one that does
        // not mention the state.
        reference.set = true;
        const Lexeme& at = Peek();
        if (Accept("NULL") || Accept("null") || Accept("0"))
            return true;
        if (!ExpectIdentifier(reference.variable))
            return false;
        if (Accept("["))
        {
            double index = 0;
            if (!ConstantExpression(index, 0) || !Expect("]"))
                return false;
            reference.index = static_cast<uint32_t>(std::max(0.0, index));
        }
        for (const Variable& v : m_desc.variables)
            if (v.name == reference.variable)
            {
                if (v.type.object != kind)
                    return Error(at, "'" + reference.variable + "' is not a " + KindName(kind)), false;
                // A variable that is not an array counts as one element, so index 0 is valid for
                // it and 1 is not.
                if (reference.index >= std::max<uint32_t>(1, v.type.elements))
                    return Error(at, "index into '" + reference.variable + "' out of range"), false;
                return true;
            }
        Error(at, "unknown state object '" + reference.variable + "'");
        return false;
    }

    static const char* KindName(ObjectKind kind)
    {
        for (const Effects::ObjectName& o : kObjects)
            if (o.kind == kind)
                return o.name;
        return "object";
    }

    // Reads one statement of a pass: a Set...Shader call, an assignment to a stage, or one of the
    // three state calls. The call names must match exactly, while assignments match in whatever
    // case they are written. Other statements are errors, so a misspelt one is not lost silently.
    bool PassStatement(Pass& pass)
    {
        const Lexeme& at = Peek();
        std::string name;
        if (!ExpectIdentifier(name))
            return false;
        static const std::pair<const char*, StageKind> kSetters[] = {
            {"SetVertexShader", StageKind::Vertex},   {"SetHullShader", StageKind::Hull},
            {"SetDomainShader", StageKind::Domain},   {"SetGeometryShader", StageKind::Geometry},
            {"SetPixelShader", StageKind::Pixel},     {"SetComputeShader", StageKind::Compute}};
        static const std::pair<const char*, StageKind> kAssignments[] = {
            {"VertexShader", StageKind::Vertex},   {"HullShader", StageKind::Hull},
            {"DomainShader", StageKind::Domain},   {"GeometryShader", StageKind::Geometry},
            {"PixelShader", StageKind::Pixel},     {"ComputeShader", StageKind::Compute}};
        for (const auto& setter : kSetters)
            if (name == setter.first)
            {
                const int s = static_cast<int>(setter.second);
                // Marked even when the argument is NULL. Together with an index of -1 this means
                // "set to none", as opposed to "not mentioned".
                pass.stageSet[s] = true;
                return Expect("(") && ShaderExpression(setter.second, pass.shaders[s]) && Expect(")") && Expect(";");
            }
        for (const auto& assignment : kAssignments)
            if (EqualNoCase(name, assignment.first))
            {
                const int s = static_cast<int>(assignment.second);
                pass.stageSet[s] = true;
                return Expect("=") && ShaderExpression(assignment.second, pass.shaders[s]) && Expect(";");
            }
        if (name == "SetBlendState")
        {
            std::vector<double> factor;
            double mask = 0;
            if (!Expect("(") || !StateReferenceArgument(ObjectKind::BlendState, pass.blend) || !Expect(",") ||
                !ParseValues(factor, 0) || !Expect(",") || !ConstantExpression(mask, 0) || !Expect(")") || !Expect(";"))
                return false;
            // The factor may be a constructor or a braced list; what counts is that four numbers
            // come out of it.
            if (factor.size() != 4)
                return Error(at, "the blend factor needs four components"), false;
            for (int i = 0; i < 4; ++i)
                pass.blendFactor[i] = static_cast<float>(factor[static_cast<size_t>(i)]);
            // A double holds 32-bit integers exactly, so 0xFFFFFFFF arrives unchanged.
            pass.sampleMask = static_cast<uint32_t>(static_cast<uint64_t>(mask) & 0xFFFFFFFFu);
            return true;
        }
        if (name == "SetDepthStencilState")
        {
            double reference = 0;
            if (!Expect("(") || !StateReferenceArgument(ObjectKind::DepthStencilState, pass.depthStencil) ||
                !Expect(",") || !ConstantExpression(reference, 0) || !Expect(")") || !Expect(";"))
                return false;
            pass.stencilRef = static_cast<uint32_t>(static_cast<uint64_t>(reference) & 0xFFFFFFFFu);
            return true;
        }
        if (name == "SetRasterizerState")
            return Expect("(") && StateReferenceArgument(ObjectKind::RasterizerState, pass.rasterizer) && Expect(")") &&
                   Expect(";");
        Error(at, "unsupported pass statement '" + name + "'");
        return false;
    }

    // ---- layout ----

    void Finish()
    {
        // Globals outside any cbuffer form "$Globals", which comes first.
        std::vector<uint32_t> globals;
        // Collected while the marker is still in place; the next loop replaces it by a real index.
        for (size_t i = 0; i < m_desc.variables.size(); ++i)
            if (m_desc.variables[i].constantBuffer == m_globalBuffer)
                globals.push_back(static_cast<uint32_t>(i));
        // The insertion of $Globals moves the cbuffers back by one. With one cbuffer and some
        // globals, its members change from 0 to 1 and the globals get 0. Without globals no buffer
        // is inserted and the numbers stay.
        const int32_t shift = globals.empty() ? 0 : 1;
        // The marker is negative, so it fails the first test and is not shifted. Objects and
        // strings, with -1, match neither branch.
        for (Variable& v : m_desc.variables)
            if (v.constantBuffer >= 0)
                v.constantBuffer += shift;
            else if (v.constantBuffer == m_globalBuffer)
                v.constantBuffer = 0;
        if (!globals.empty())
        {
            ConstantBuffer buffer;
            buffer.name = "$Globals";
            m_desc.constantBuffers.insert(m_desc.constantBuffers.begin(), buffer);
        }
        // Runs after the renumbering, so the index fits the final list. Going through the
        // variables in order gives the members in declaration order, which the layout below
        // depends on.
        for (size_t i = 0; i < m_desc.variables.size(); ++i)
            if (m_desc.variables[i].constantBuffer >= 0)
                m_desc.constantBuffers[static_cast<size_t>(m_desc.variables[i].constantBuffer)].variables.push_back(
                    static_cast<uint32_t>(i));
        for (ConstantBuffer& buffer : m_desc.constantBuffers)
        {
            uint32_t end = 0;
            for (uint32_t index : buffer.variables)
            {
                Variable& v = m_desc.variables[index];
                // Places the member after the end of the one before it, so the members have to be
                // visited in order.
                const TypeLayout layout = PlaceMember(v.type, end, LayoutRule::ConstantBuffer);
                v.offset = layout.offset;
                v.size = layout.size;
                end = layout.offset + layout.size;
                auto initial = m_initialValues.find(index);
                if (initial != m_initialValues.end())
                    WriteInitialValue(v, layout, initial->second);
            }
            // Rounds up to whole registers. With 16-byte registers, an end of 20 gives (20 + 15) /
            // 16 * 16 = 32, and 32 stays 32.
            buffer.size = (end + kRegisterSize - 1) / kRegisterSize * kRegisterSize;
        }
    }

    // Writes the flattened initialiser into the variable's bytes, laid out as
    // in its constant buffer (relative to the variable's offset).
    void WriteInitialValue(Variable& v, const TypeLayout& layout, const std::vector<double>& values)
    {
        // Zeroed first, so components the initialiser does not reach, and the padding, are 0.
        v.initialValue.assign(layout.size, 0);
        size_t next = 0;
        WriteValue(v.type, layout, 0, values, next, v.initialValue, true);
    }

    // Writes one component as the shader will read it: Half takes a full 32-bit float and Bool a
    // 32-bit 0 or 1. The caller must have checked the room, which is 8 bytes for Double and 4 for
    // the rest.
    static void WriteScalar(BaseType base, double value, uint8_t* at)
    {
        uint32_t bits = 0;
        if (base == BaseType::Float || base == BaseType::Half)
        {
            const float f = static_cast<float>(value);
            std::memcpy(&bits, &f, 4);
        }
        else if (base == BaseType::Bool)
            bits = value != 0 ? 1u : 0u;
        else if (base == BaseType::Int)
            bits = static_cast<uint32_t>(static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0)));
        else if (base == BaseType::Uint)
            bits = static_cast<uint32_t>(std::clamp(value, 0.0, 4294967295.0));
        else if (base == BaseType::Double)
        {
            std::memcpy(at, &value, 8);
            return;
        }
        std::memcpy(at, &bits, 4);
    }

    // Spreads the flat list of numbers over a type, going through elements, members, rows and
    // columns in that order. The position next is shared by the nested calls, so a struct's
    // members continue where the previous one stopped.
    void WriteValue(const TypeDesc& type, const TypeLayout& layout, uint32_t base, const std::vector<double>& values,
                    size_t& next, std::vector<uint8_t>& bytes, bool whole)
    {
        const uint32_t count = whole && type.elements ? type.elements : 1;
        for (uint32_t e = 0; e < count; ++e)
        {
            // With a stride of 16, float3 a[2] = {1, 2, 3, 4, 5, 6} puts the 5 at e = 1, c = 1,
            // which is byte 16 + 4 = 20; bytes 12 to 15 stay 0.
            const uint32_t at = base + e * layout.arrayStride;
            if (type.base == BaseType::Struct)
            {
                // Member offsets count from the start of the struct element, so the element's own
                // position is added.
                for (size_t m = 0; m < type.members.size() && m < layout.members.size(); ++m)
                    WriteValue(type.members[m], layout.members[m], at + layout.members[m].offset, values, next, bytes, true);
                continue;
            }
            const uint32_t scalar = type.base == BaseType::Double ? 8 : 4;
            for (uint32_t r = 0; r < type.rows; ++r)
                for (uint32_t c = 0; c < type.columns; ++c)
                {
                    // Too few numbers are not an error; the rest keeps its zeros.
                    if (next >= values.size())
                        return;
                    uint32_t offset = at + (r * type.columns + c) * scalar;
                    // Numbers come row by row, whichever way the matrix is stored. With a stride
                    // of 16, the number for row 1, column 2 goes to byte 1 * 16 + 2 * 4 = 24 when
                    // row-major and to 2 * 16 + 1 * 4 = 36 when column-major.
                    if (type.isMatrix)
                        offset = at + (type.rowMajor ? r * layout.matrixStride + c * scalar
                                                     : c * layout.matrixStride + r * scalar);
                    const double value = values[next++];
                    // A component outside the buffer is dropped, but its number is used up, so the
                    // following ones keep their places.
                    if (offset + scalar <= bytes.size())
                        WriteScalar(type.base, value, bytes.data() + offset);
                }
        }
    }

    const PreprocessedSource& m_source;
    ParsedEffect& m_out;
    // Refers to the description inside m_out, so there is one copy to fill.
    EffectDescription& m_desc;
    std::vector<Lexeme> m_lexemes;
    size_t m_pos = 0;
    bool m_failed = false;
    std::ostringstream m_errors;
    std::map<std::string, TypeDesc> m_structs;
    std::map<std::string, double> m_constants;
    // Initialiser numbers by variable index, held back until the offsets and strides are known.
    std::map<size_t, std::vector<double>> m_initialValues;
    bool m_defaultRowMajor = false;
    size_t m_structDepth = 0;
    // Globals are collected under this marker and numbered when the file ends.
    static constexpr int32_t m_globalBuffer = -2;
};

} // namespace

bool EffectParser::Parse(const PreprocessedSource& source, ParsedEffect& out, std::string& errors)
{
    // Starts from an empty result. After a failure it may hold the part that was read before the
    // error, without layout.
    out = ParsedEffect();
    Parser parser(source, out);
    return parser.Run(errors);
}

const char* StageName(StageKind stage)
{
    // Must follow the order of StageKind. The value Count is 6 and gives "unknown".
    static const char* const kNames[] = {"vertex", "hull", "domain", "geometry", "pixel", "compute"};
    const size_t i = static_cast<size_t>(stage);
    return i < 6 ? kNames[i] : "unknown";
}

} // namespace Halvenmark::Platform::Effects
