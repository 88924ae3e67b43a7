#pragma once

#include <cstdint>
#include <string>

#include "Core/Math/Matrix.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

class MeshingBaseNode;

// Small text pieces every kind's code is written with.
namespace ProceduralCode {
// The format with its one printf field filled.
std::string Format(const char* format, const char* value);
std::string Format(const char* format, const std::string& value);
std::string Format(const char* format, int32_t value);
// One declaration line: "<type> <name> : <prefix><semantic>;\n".
void Declare(std::string& out, const char* type, const std::string& name, const std::string& prefix,
             const char* semanticWord);
// The displacement opening: "\t{\n" for an entry generated always enabled,
// else the test that the point lies within the band around the surface
// ("\tif(abs(sdfValue) < <band>) {\n", the band printed as "%f").
std::string OpenNearSurface(const ProceduralParamEntry& entry, float band);
// The inverse of a transform.
Core::Matrix Inverse(const Core::Matrix& m);
// The block opening with the enabled test ("\tif(<enabled>) {\n"), or
// "\t{\n" for an entry generated without it.
std::string OpenBlock(const ProceduralParamEntry& entry);
} // namespace ProceduralCode

// Binds one entry's values into the shader of an evaluation: slots by the
// names the generator stored, looked up once per table and shader.
class ProceduralBinding
{
public:
    ProceduralBinding(GeneratedProceduralShader& owner, BaseShader& shader, int32_t entry, RenderContext& ctx);

    // The slot's parameter; null when the slot holds no name or the shader
    // lacks it.
    D3D11::ShaderParam* Param(int32_t slot);
    template <typename... Values>
    void Set(int32_t slot, const Values&... values)
    {
        if (D3D11::ShaderParam* param = Param(slot))
            param->Set(values...);
    }

    // The slots most shapes bind alike: 0 the world-to-node transform and 1
    // its scale (uniform, or per axis with the uniform one in w); 10 the
    // node's "CSG Blend Weight"; 11 its material colour.
    enum class Scale
    {
        kUniform,
        kPerAxis,
    };
    void SetWorldPlacement(const Scenegraph::BaseNode& node, Scale scale);
    void SetBlendWeight(const MeshingBaseNode& node);
    void SetColour(const MeshingBaseNode& node);

    const ProceduralParamEntry& Entry() const;
    BaseShader& Shader() const { return m_shader; }
    RenderContext& Context() const { return m_ctx; }
    // Whether the node's time window holds the evaluation's frame time.
    bool InRange(const Scenegraph::BaseNode& node) const;

private:
    GeneratedProceduralShader& m_owner;
    BaseShader& m_shader;
    int32_t m_entry;
    RenderContext& m_ctx;
};

// What the generator, the layout test and the binding know of one kind that
// is not an operator. The generator makes the entry (kind, node, slot 17,
// always-enabled flag, CSG mode), then calls, in this order: `store` for the
// kind's option words and colour flag, `declare` for the slot names and the
// declaration lines, and `emit` for the code block. The layout test compares
// kind, node and CSG mode itself and asks `matches` for the rest.
struct ProceduralShapeCode
{
    void (*store)(const MeshingBaseNode& node, ProceduralParamEntry& entry) = nullptr;
    // Whether the entry still holds what the node would generate now.
    bool (*matches)(const MeshingBaseNode& node, const ProceduralParamEntry& entry) = nullptr;
    // Names the entry's slots from the prefix (P, such as "Primitive0") and
    // the family counter, and appends the kind's declaration lines.
    void (*declare)(const MeshingBaseNode& node, ProceduralParamEntry& entry, const std::string& prefix,
                    int32_t counter, std::string& declarations) = nullptr;
    // Appends the node's code block.
    void (*emit)(const MeshingBaseNode& node, const ProceduralParamEntry& entry, std::string& code) = nullptr;
    // Binds the entry's values for one evaluation.
    void (*bind)(ProceduralBinding& binding, MeshingBaseNode& node) = nullptr;
    // The CSG mode the kind combines with when it does not replace; null
    // for the node's m_csgMode.
    int32_t (*csgMode)(const MeshingBaseNode& node) = nullptr;
    // Whether the node has what its code reads; the generator and the
    // layout test pass over a node that has not. Null for always.
    bool (*present)(const MeshingBaseNode& node) = nullptr;
    // Appends the node's code block for kinds whose text reads the
    // generator's own settings (the near-surface band, whether positions
    // come in as world positions); used instead of `emit` when set.
    void (*emitWithGenerator)(const GeneratedProceduralShader& generator, const MeshingBaseNode& node,
                              const ProceduralParamEntry& entry, std::string& code) = nullptr;
};

// The code of a kind; null for the operator kinds.
const ProceduralShapeCode* FindShapeCode(int32_t kind);
// Whether a kind's code can be written in this build; the generator and the
// layout test both pass over the nodes of a kind that cannot.
inline bool IsGenerated(const ProceduralShapeCode* code)
{
    return code && code->declare && (code->emit || code->emitWithGenerator);
}

// One per kind, each in the file of its family.
extern const ProceduralShapeCode kObjectShapeCode;
extern const ProceduralShapeCode kPrimitiveShapeCode;
extern const ProceduralShapeCode kFractalShapeCode;
extern const ProceduralShapeCode kCellsShapeCode;
extern const ProceduralShapeCode kHeightMapShapeCode;
extern const ProceduralShapeCode kTextureMapShapeCode;
extern const ProceduralShapeCode kEditableShapeCode;
extern const ProceduralShapeCode kFieldShapeCode;
extern const ProceduralShapeCode kReactionDiffusionShapeCode;
extern const ProceduralShapeCode kMeltShapeCode;
extern const ProceduralShapeCode kFbmShapeCode;
extern const ProceduralShapeCode kOnionShapeCode;

// What the generator, the layout test and the binding know of one kind that
// wraps other nodes: a group or a change of the space its children are
// evaluated in. The node need not be of the meshing family (the group is
// not). The generator makes the entry (kind, node, CSG mode, and for a
// meshing node its always-enabled flag and slot 17), appends it before the
// code, then calls `store`, `declare` and `emit`; `emit` writes the
// children through the generator. The layout test compares kind, node and
// CSG mode itself, asks `matches` for the rest and then walks the children
// as often as the code emits them.
struct ProceduralOperatorCode
{
    // The node's own CSG mode, used when it does not replace.
    int32_t (*csgMode)(const Scenegraph::BaseNode& node) = nullptr;
    void (*store)(const Scenegraph::BaseNode& node, ProceduralParamEntry& entry) = nullptr;
    // Whether the entry still holds what the node would generate now.
    bool (*matches)(const Scenegraph::BaseNode& node, const ProceduralParamEntry& entry) = nullptr;
    void (*declare)(ProceduralParamEntry& entry, const std::string& prefix, int32_t counter,
                    std::string& declarations) = nullptr;
    // Appends the node's block, its children's code included.
    void (*emit)(GeneratedProceduralShader& generator, Scenegraph::BaseNode& node,
                 const ProceduralParamEntry& entry, std::string& code, bool octree) = nullptr;
    void (*bind)(ProceduralBinding& binding, Scenegraph::BaseNode& node) = nullptr;
    // How many times the code holds the children: the first time as the
    // first of their list, every further time combining by their own modes.
    int32_t childPasses = 1;
};

// The code of an operator kind; null for the other kinds.
const ProceduralOperatorCode* FindOperatorCode(int32_t kind);

extern const ProceduralOperatorCode kDummyOperatorCode;
extern const ProceduralOperatorCode kRepeatOperatorCode;
extern const ProceduralOperatorCode kMirrorOperatorCode;
extern const ProceduralOperatorCode kSphericalInversionOperatorCode;
extern const ProceduralOperatorCode kClonerOperatorCode;
extern const ProceduralOperatorCode kFluidOperatorCode;
extern const ProceduralShapeCode kParticleShapeCode;
extern const ProceduralShapeCode kVoronoiShapeCode;
extern const ProceduralShapeCode kPyroclasticShapeCode;
extern const ProceduralShapeCode kParticleSphereShapeCode;

} // namespace Halvenmark::Fwd
