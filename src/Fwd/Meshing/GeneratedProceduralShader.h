#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::D3D11 {
class ShaderParam;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class MeshingBaseNode;
class ProceduralBinding;

// The node kinds of a distance graph, as stored in the parameter table.
enum ProceduralKind : int32_t
{
    kProceduralObject = 0,
    kProceduralPrimitive = 1,
    kProceduralFractal = 2,
    kProceduralHeightMap = 3,
    kProceduralParticle = 4,
    kProceduralDummy = 5,
    kProceduralRepeat = 6,
    kProceduralCloner = 7,
    kProceduralVoronoi = 8,
    kProceduralParticleSphere = 9,
    kProceduralFluid = 10,
    kProceduralFbm = 11,
    kProceduralEditable = 12,
    kProceduralTextureMap = 13,
    kProceduralPyroclastic = 14,
    kProceduralMirror = 15,
    kProceduralSphericalInversion = 16,
    kProceduralField = 17,
    kProceduralReactionDiffusion = 18,
    kProceduralMelt = 19,
    kProceduralCells = 20,
    kProceduralOnion = 21,
};

// One node that the generated code reads: what shaped its code (the layout
// test compares these) and the names of its generated shader variables.
// The node is not owned; a table is bound only while the layout test holds.
struct ProceduralParamEntry
{
    static constexpr int32_t kNameSlots = 19;
    // Slots with a fixed use in every kind.
    static constexpr int32_t kBlendWeightSlot = 10;
    static constexpr int32_t kColourSlot = 11;
    static constexpr int32_t kEnabledSlot = 15;
    static constexpr int32_t kCustomCodeSlot = 17;
    static constexpr int32_t kEditableCodeSlot = 18;

    int32_t m_kind = 0;
    Scenegraph::BaseNode* m_node = nullptr;
    int32_t m_csgMode = 0;
    int32_t m_optionA = 0;
    int32_t m_optionB = 0;
    int32_t m_optionC = 0;
    int32_t m_affectsColour = 0;
    int32_t m_alwaysEnabled = 0;
    std::string m_names[kNameSlots];
};

// Turns a graph of signed-distance nodes into one compiled effect: the
// generated distance function in front of a template effect's text, and
// the nodes' current values bound every frame. Code is regenerated only
// when the layout test finds the graph's structure changed; animated values
// travel as parameters.
class GeneratedProceduralShader
{
    friend class ProceduralBinding;

public:
    using NodeList = Core::Array<Scenegraph::BaseNode*>;

    // The name every generated effect is compiled under.
    static constexpr const char* kEffectName = "GeneratedMarchingCubesShader";
    // Far outside every shape: the value of an empty graph.
    static constexpr float kFarDistance = 1000000.0f;

    GeneratedProceduralShader();
    ~GeneratedProceduralShader();
    GeneratedProceduralShader(const GeneratedProceduralShader&) = delete;
    GeneratedProceduralShader& operator=(const GeneratedProceduralShader&) = delete;

    // A template effect as the holders keep one per class: the text is kept
    // (and checked by the preprocessor), nothing is compiled; its own
    // functions call the generated EvaluateDistanceFieldLinear. Null when
    // the text does not preprocess.
    static Core::Ref<BaseShader> CreateTemplate(const char* name, const char* text);
    // The template of a holder class, made once from its text and shared by
    // every instance under `key`; empty without render services.
    static D3D11::SharedRef<BaseShader> SharedTemplate(std::string_view key, const char* name, const char* text);

    // Regenerates the code and the table for the nodes and makes the
    // composed text the current shader, compiling only when the text
    // differs (letter case ignored) from the current shader's. Nothing
    // without a template.
    void Compile(BaseShader* templateShader, const NodeList& nodes, bool octree, bool worldSpaceInput);
    // The same for the non-null, active children of the graph root.
    void CompileForInput(BaseShader* templateShader, Scenegraph::BaseNode* graphRoot, bool octree,
                         bool worldSpaceInput);
    // Adopts a shader stored with a project: its compiled bytes and the text
    // it was made from. The current shader stays when its text is the same.
    // False when the bytes make no effect (no shader is kept then).
    bool LoadCompiled(const char* sourceText, const void* bytes, uint32_t byteCount);

    // Whether the nodes no longer match the table from entry `cursor` on;
    // the cursor advances over the matched entries.
    bool HasLayoutChanged(const NodeList& nodes, int32_t& cursor, bool first);
    bool HasLayoutChangedForInput(Scenegraph::BaseNode* node, int32_t& cursor, bool first);
    // Whether Compile is due: no shader, another template than the last
    // composition's, or a graph that no longer matches the table. An answer
    // of false confirms the table for binding.
    bool NeedsRebuild(BaseShader* templateShader, Scenegraph::BaseNode* graphRoot);
    // Runs the layout test over the graph root's active children; true (and
    // the table confirmed for binding) when the table still matches them all.
    bool ConfirmLayout(Scenegraph::BaseNode* graphRoot);
    // The same two for a list of nodes compiled with Compile, such as the
    // nodes linked to an input.
    bool NeedsRebuildForList(BaseShader* templateShader, const NodeList& nodes);
    bool ConfirmListLayout(const NodeList& nodes);

    // Binds the globals and every entry's values into the shader given, or
    // the current one. Entries are bound only for a table that the last
    // layout test (or Compile) confirmed.
    void BindParams(RenderContext& ctx, BaseShader* shader, bool sealBoundaries);

    // The generator: appends the whole source for the nodes to `text`.
    void GenerateShaderCode(std::string& text, const NodeList& nodes, bool octree, bool worldSpaceInput);
    void EmitNodeList(const NodeList& nodes, std::string& code, bool firstChild, bool octree);
    void EmitChildren(Scenegraph::BaseNode* node, std::string& code, bool firstChild, bool octree);
    // The closest-object test (with the colour flag) and the combine
    // statement of the entry's CSG mode. The factor may be null.
    static std::string EmitCombine(const ProceduralParamEntry& entry, const char* colourFactor, bool colour);

    // Shared measures of the binding rows. The uniform scale is the length
    // of the image of a unit diagonal step; the axis scale holds the lengths
    // of the three transformed axes and, in w, the uniform scale.
    static float UniformScale(const Core::Matrix& m);
    static Core::Vector4 AxisScale(const Core::Matrix& m);
    // Whether the node's time window holds the frame time made local to it.
    static bool InRange(const Scenegraph::BaseNode& node, float frameTime);

    BaseShader* GetCompiledShader() const { return m_shader.Get(); }
    BaseShader* GetTemplateShader() const { return m_templateShader; }
    // The text of the current shader; empty without one.
    const std::string& GetSourceText() const;
    // The compiled bytes of the current shader, null without them.
    const std::vector<uint8_t>* GetCompiledBytes() const;
    const Core::Array<ProceduralParamEntry>& GetParams() const { return m_params; }
    // How many effects Compile has compiled (the text differed).
    int32_t GetCompileCount() const { return m_compileCount; }

    // Generator state.
    Core::Array<ProceduralParamEntry> m_params;
    std::string m_declarations;
    std::string m_functionText;
    int32_t m_sdfCount = 0;
    int32_t m_primitiveCount = 0;
    int32_t m_fractalCount = 0;
    int32_t m_heightmapCount = 0;
    int32_t m_nodeCount = 0;
    int32_t m_particleCount = 0;
    int32_t m_voronoiCount = 0;
    int32_t m_worldSpaceInput = 0;
    float m_surfaceBand = 1.0f;

private:
    // The kind of a node by the generator's order of tests; -1 for none.
    static int32_t GeneratorKind(Scenegraph::BaseNode* node);
    void GatherActiveChildren(Scenegraph::BaseNode* node, NodeList& out) const;
    NodeList& ScratchList(int32_t depth);
    bool LayoutWalk(const NodeList& nodes, int32_t& cursor, bool first, int32_t depth);
    bool LayoutWalkChildren(Scenegraph::BaseNode* node, int32_t& cursor, bool first, int32_t depth);
    // The entry's parameter of the slot in the shader: from the lookup
    // cache for the current shader, else looked up by name.
    D3D11::ShaderParam* SlotParam(BaseShader& shader, int32_t entry, int32_t slot);

    Core::Ref<BaseShader> m_shader;
    BaseShader* m_templateShader = nullptr;
    // The name lookups of every entry in the current shader, made once per
    // table and shader; any new table or shader drops them.
    std::vector<std::array<D3D11::ShaderParam*, ProceduralParamEntry::kNameSlots>> m_slotParams;
    bool m_slotParamsValid = false;
    std::string m_composed;
    // One reused node list per depth of the layout walk, so a steady graph
    // walks without allocating.
    std::vector<NodeList*> m_scratch;
    int32_t m_compileCount = 0;
    bool m_tableConfirmed = false;
};

} // namespace Halvenmark::Fwd
