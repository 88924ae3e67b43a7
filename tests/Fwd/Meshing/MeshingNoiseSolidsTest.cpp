/*
 * These tests check the two noise solids at three depths. On the bare nodes they check type codes,
 * inputs, envelopes, the animation clock and the octave clamp. For the generated code, a shared
 * graph of one fractal and one cellular solid is run through the generator, and the text, the
 * parameter table and the slot names are compared with literals. The last test generates first and
 * then edits the graph, because the layout check compares the live nodes with what the latest
 * generation recorded. Nothing is compiled or drawn here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingCellsNode.h"
#include "Fwd/Meshing/MeshingFractalNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/Node.h"

// The fractal and cellular noise solids: their engine nodes, the code the
// generator writes for them and what the layout test compares.
namespace Halvenmark::Fwd {
namespace {

std::vector<std::string> NoiseSolidInputNames(Scenegraph::BaseNode& node)
{
    // The array length and the limit passed to the call have to stay equal, since the node fills
    // the array through a bare pointer.
    Core::NodeInput* inputs[32] = {};
    const int32_t count = node.GetInputs(inputs, 32);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(inputs[i]->GetName());
    return names;
}

// Like the input helper, this copies names in the order the node reports them, so comparing the
// vectors checks order as well as content.
std::vector<std::string> NoiseSolidEnvelopeNames(Scenegraph::BaseNode& node)
{
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(envelopes[i]->m_name);
    return names;
}

TEST(MeshingNoiseSolidsTest, TypeCodesInputsAndEnvelopesComeInTheirOrder)
{
    MeshingFractalNode fractal;
    MeshingCellsNode cells;
    Scenegraph::Node plain;
    EXPECT_EQ(fractal.GetNodeTypeId(), 601869u);
    EXPECT_EQ(cells.GetNodeTypeId(), 3011979u);
    EXPECT_TRUE(fractal.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    EXPECT_TRUE(cells.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    EXPECT_FALSE(cells.IsAKindOf(MeshingFractalNode::m_nodeTypeId));

    // A plain node supplies the inherited names, so the expectations below follow the base class
    // when its inputs or envelopes change.
    const std::vector<std::string> plainInputs = NoiseSolidInputNames(plain);
    const std::vector<std::string> plainEnvelopes = NoiseSolidEnvelopeNames(plain);
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&fractal),
                                       static_cast<Scenegraph::BaseNode*>(&cells)})
    {
        const std::vector<std::string> inputs = NoiseSolidInputNames(*node);
        // This has to be fatal: the lines below read element 0 and step one past the beginning,
        // which an empty list does not allow.
        ASSERT_GE(inputs.size(), 1u);
        EXPECT_EQ(inputs[0], "Transform Controller");
        // The controller input comes first and pushes the inherited inputs back by one place, so
        // the comparison skips one element.
        EXPECT_EQ(std::vector<std::string>(inputs.begin() + 1, inputs.begin() + 1 + int(plainInputs.size())),
                  plainInputs);
    }
    // For envelopes the order is the other way round from the inputs: the inherited ones lead and
    // the solid's own follow. The whole lists are compared, so an extra, lost or swapped envelope
    // fails.
    std::vector<std::string> fractalEnvelopes = plainEnvelopes;
    for (const char* name : {"CSG Blend Weight", "Distance Offset", "Lacunarity", "Gain", "Animation Rate"})
        fractalEnvelopes.push_back(name);
    EXPECT_EQ(NoiseSolidEnvelopeNames(fractal), fractalEnvelopes);
    std::vector<std::string> cellsEnvelopes = plainEnvelopes;
    for (const char* name : {"CSG Blend Weight", "Distance Offset", "Cell Size", "Jitter"})
        cellsEnvelopes.push_back(name);
    EXPECT_EQ(NoiseSolidEnvelopeNames(cells), cellsEnvelopes);

    // An engine node made alone has 0 for every value of its own, and the
    // controller input takes transformable nodes only.
    for (float value : {fractal.m_distanceOffset.GetCurrentValue(), fractal.m_lacunarity.GetCurrentValue(),
                        fractal.m_gain.GetCurrentValue(), fractal.m_animationRate.GetCurrentValue(),
                        cells.m_distanceOffset.GetCurrentValue(), cells.m_cellSize.GetCurrentValue(),
                        cells.m_jitter.GetCurrentValue(), fractal.m_animationTime})
        EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(fractal.m_numIterations, 3);
    EXPECT_EQ(fractal.m_fractalMode, MeshingFractalNode::kFastNoise3D);
    EXPECT_EQ(fractal.m_transformControllerInput.m_connectionLimit, 1000);
    EXPECT_TRUE(fractal.m_transformControllerInput.AllowsNodeType(plain.GetNodeTypeId()));
    EXPECT_FALSE(fractal.m_transformControllerInput.AllowsNodeType(5u));
    EXPECT_TRUE(cells.m_transformControllerInput.AllowsNodeType(plain.GetNodeTypeId()));
}

TEST(MeshingNoiseSolidsTest, AnimationTimeGrowsByRateTimesStepTimesATenthAtEveryTraversal)
{
    MeshingFractalNode fractal;
    fractal.m_animationRate.SetValue(2.0f);
    RenderContext ctx;
    ctx.m_timeStep = 0.5f;
    // The rate is evaluated before the traversal that uses it. One step then adds 2.0 * 0.5 * 0.1
    // = 0.1.
    fractal.Evaluate(nullptr, ctx);
    fractal.UpdateHierarchy(nullptr, ctx, nullptr);
    EXPECT_NEAR(fractal.m_animationTime, 0.1f, 1e-7f);
    // Whatever the mode, and outside the time window too.
    fractal.m_fractalMode = MeshingFractalNode::kNoise3D;
    fractal.m_startTime = 500;
    fractal.m_endTime = 600;
    // No second evaluation happens here, yet the time grows by another 0.1 to 0.2: the traversal
    // does the adding and uses the rate already evaluated.
    fractal.UpdateHierarchy(nullptr, ctx, nullptr);
    EXPECT_NEAR(fractal.m_animationTime, 0.2f, 1e-7f);
    fractal.ResetAnimationTime();
    EXPECT_EQ(fractal.m_animationTime, 0.0f);
    // A rate of 0 keeps the time where it is.
    fractal.m_animationRate.SetValue(0.0f);
    // The new rate needs its own evaluation; otherwise the traversal could still work with the
    // earlier 2.0.
    fractal.Evaluate(nullptr, ctx);
    fractal.UpdateHierarchy(nullptr, ctx, nullptr);
    EXPECT_EQ(fractal.m_animationTime, 0.0f);
}

TEST(MeshingNoiseSolidsTest, TheOctaveCountIsClampedToOneToSixteen)
{
    MeshingFractalNode fractal;
    // The values sit on and just past both limits: 0 rises to 1 while 1 stays, and 16 stays while
    // 17 falls to 16. Negative counts end at 1 too.
    const struct
    {
        int32_t stored, octaves;
    } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {7, 7}, {16, 16}, {17, 16}, {40, 16}};
    for (const auto& c : cases)
    {
        fractal.m_numIterations = c.stored;
        EXPECT_EQ(fractal.OctaveCount(), c.octaves) << c.stored;
    }
}

// A root with a fractal and a cellular solid below it, in that order.
struct NoiseGraph
{
    // The child order matches the order in which Generate lists the nodes. The layout check walks
    // the children, so the two orders have to agree for it to pass on an unchanged graph.
    NoiseGraph()
    {
        root.AddChild(&fractal);
        root.AddChild(&cells);
        // Subtraction gives the second solid a combine line of its own kind, which the cells test
        // looks for as a max with the negated distance.
        cells.m_csgMode = MeshingBaseNode::kSubtract;
    }
    // Members die in reverse order of declaration, so both solids go before the root. Detaching
    // them here means the root has no destroyed children when its own turn comes.
    ~NoiseGraph()
    {
        root.RemoveChild(&fractal);
        root.RemoveChild(&cells);
    }
    std::string Generate()
    {
        // The position in this list becomes the number in the generated names: the fractal is 0
        // and the cells are 1. Besides the returned text, the generator keeps its parameter table
        // and declarations, which the tests read afterwards.
        GeneratedProceduralShader::NodeList nodes;
        nodes.Add(&fractal);
        nodes.Add(&cells);
        std::string text;
        generator.GenerateShaderCode(text, nodes, false, true);
        return text;
    }
    Scenegraph::Node root;
    MeshingFractalNode fractal;
    MeshingCellsNode cells;
    GeneratedProceduralShader generator;
};

// This is compared as one exact string, so the order of the lines counts. Colour and enabled carry
// the index at the end of the variable name, while their semantics keep it after the solid's
// prefix like the rest.
const char* const kFractalDeclarations = "float4x4 Fractal0Transform : Fractal0TRANSFORM;\n"
                                         "float4 Fractal0TransformScale : Fractal0TRANSFORMSCALE;\n"
                                         "float4x4 Fractal0IterTransform : Fractal0ITERTRANSFORM;\n"
                                         "float Fractal0DistanceOffset : Fractal0DISTANCEOFFSET;\n"
                                         "float Fractal0CSGBlendWeight : Fractal0BLENDWEIGHT;\n"
                                         "float4 FractalColour0 : Fractal0COLOUR;\n"
                                         "float Fractal0Gain : Fractal0GAIN;\n"
                                         "float Fractal0Lacunarity : Fractal0LACUNARITY;\n"
                                         "float Fractal0AnimTime : Fractal0ANIMTIME;\n"
                                         "uint FractalEnabled0 : Fractal0ENABLED;\n";
// The cells share the fractal family's counter, colour and enabled names.
const char* const kCellsDeclarations = "float4x4 Cells1Transform : Cells1TRANSFORM;\n"
                                       "float4 Cells1TransformScale : Cells1TRANSFORMSCALE;\n"
                                       "float4x4 Cells1IterTransform : Cells1ITERTRANSFORM;\n"
                                       "float Cells1DistanceOffset : Cells1DISTANCEOFFSET;\n"
                                       "float Cells1CSGBlendWeight : Cells1BLENDWEIGHT;\n"
                                       "float4 FractalColour1 : Cells1COLOUR;\n"
                                       "float Cells1Jitter : Cells1JITTER;\n"
                                       "float Cells1Size : Cells1SIZE;\n"
                                       "uint FractalEnabled1 : Cells1ENABLED;\n";

TEST(MeshingNoiseSolidsTest, EachModeWritesItsNoiseLineWithTheClampedOctaveCount)
{
    // Modes 0 to 2 each have a noise call of their own. Modes 1 and 2 halve the position, and mode
    // 2 adds the animation time as a fourth coordinate. Modes 3 and -1 lie outside that range and
    // contribute no noise line.
    const struct
    {
        int32_t mode, iterations;
        const char* noise;
    } cases[] = {
        {0, 0, "\t\tfloat d = FbmTexture(localPos, 1, Fractal0Lacunarity, Fractal0Gain);\n"},
        {0, 40, "\t\tfloat d = FbmTexture(localPos, 16, Fractal0Lacunarity, Fractal0Gain);\n"},
        {1, 3, "\t\tfloat d = FbmSnoise3(localPos * 0.5f, 3, Fractal0Lacunarity, Fractal0Gain);\n"},
        {2, 5,
         "\t\tfloat d = FbmSnoise4(float4(localPos * 0.5f, Fractal0AnimTime), 5, Fractal0Lacunarity, "
         "Fractal0Gain);\n"},
        {3, 3, ""},
        {-1, 3, ""},
    };
    for (const auto& c : cases)
    {
        // Mode and count are folded into one number for the failure message: mode 2 with 5
        // iterations shows as 205, and mode -1 with 3 as -97.
        SCOPED_TRACE(c.mode * 100 + c.iterations);
        // A new graph for each case keeps one case's settings and generator state out of the next.
        NoiseGraph graph;
        graph.fractal.m_fractalMode = c.mode;
        graph.fractal.m_numIterations = c.iterations;
        graph.fractal.m_affectColour = 1;
        const std::string text = graph.Generate();
        const Core::Array<ProceduralParamEntry>& table = graph.generator.m_params;
        ASSERT_EQ(table.GetCount(), 2);
        const ProceduralParamEntry& entry = table[0];
        EXPECT_EQ(entry.m_kind, kProceduralFractal);
        // The mode is recorded as stored, even when it is -1, whereas the octave count is recorded
        // after clamping.
        EXPECT_EQ(entry.m_optionB, c.mode);
        EXPECT_EQ(entry.m_optionC, graph.fractal.OctaveCount());
        EXPECT_EQ(entry.m_affectsColour, 1);
        // Clamping happens on the way into the table. A node set to 40 still holds 40 after
        // generation, although the entry says 16.
        EXPECT_EQ(graph.fractal.m_numIterations, c.iterations);
        // The declarations do not depend on the mode: the animation time is declared even where
        // the noise line does not use it.
        EXPECT_EQ(graph.generator.m_declarations, std::string(kFractalDeclarations) + kCellsDeclarations);
        // No enabled test, whatever "Always Enabled" says.
        const std::string block = std::string("\t{\n") +
                                  "\t\tfloat3 localPos = mul(float4(pos, 1.0f), Fractal0Transform) * 0.5f + 0.5f;\n" +
                                  c.noise + "\t\td = d * 0.33f + Fractal0DistanceOffset;\n" +
                                  "\t\tfloat dist = d * 2.0f;\n" +
                                  GeneratedProceduralShader::EmitCombine(entry, nullptr, true) + "\t}\n";
        // The search text begins with the starting distance and ends with the next opening brace,
        // so the fractal's block must come first and be followed directly by another block. The
        // combine lines come from EmitCombine itself; this test fixes the text around them.
        EXPECT_NE(text.find("\tfloat closestObjectDistance = 10000.0f;\n" + block + "\t{\n"), std::string::npos)
            << text;
        EXPECT_NE(block.find("closestObjectColour = FractalColour0;"), std::string::npos);
    }
}

TEST(MeshingNoiseSolidsTest, CellsWriteTheWorleyDistanceLessTheOffsetInCellSizes)
{
    NoiseGraph graph;
    // Setting the flag shows that it reaches the table entry while the block expected below
    // remains free of an enabled test.
    graph.cells.m_alwaysEnabled = 1;
    const std::string text = graph.Generate();
    const ProceduralParamEntry& entry = graph.generator.m_params[1];
    EXPECT_EQ(entry.m_kind, kProceduralCells);
    EXPECT_EQ(entry.m_csgMode, MeshingBaseNode::kSubtract);
    EXPECT_EQ(entry.m_alwaysEnabled, 1);
    EXPECT_EQ(entry.m_affectsColour, 0);
    // One counter serves both kinds of solid, so a single fractal and a single cellular solid make
    // 2.
    EXPECT_EQ(graph.generator.m_fractalCount, 2);
    // The position is mapped from -1..1 to 0..1 and multiplied by the size, and the offset is
    // multiplied by the same size: with size 4 and offset 0.1 the distance drops by 0.4. The
    // closing return in the expected text proves that the cells are the last solid written.
    const std::string block = "\t{\n"
                              "\t\tfloat3 localPos = mul(float4(pos, 1.0f), Cells1Transform) * 0.5f + 0.5f;\n"
                              "\t\tfloat d = Worley3D(localPos * Cells1Size, Cells1Jitter, false);\n"
                              "\t\td = d - Cells1DistanceOffset * Cells1Size;\n"
                              "\t\tfloat dist = d * Cells1TransformScale;\n"
                              "\t\tsdfValue = max(sdfValue, -dist);\n"
                              "\t}\n"
                              "\treturn sdfValue;\n";
    EXPECT_NE(text.find(block), std::string::npos) << text;
    // The names the binding looks up, by slot.
    const struct
    {
        // Slots are fixed indices into the entry's name table, so moving a name to another slot
        // fails here even if the shader text stays the same.
        int32_t slot;
        const char* name;
    } slots[] = {{0, "Cells1Transform"}, {1, "Cells1TransformScale"}, {2, "Cells1IterTransform"},
                 {8, "Cells1DistanceOffset"}, {9, "Cells1Jitter"}, {10, "Cells1CSGBlendWeight"},
                 {11, "FractalColour1"}, {14, "Cells1Size"}, {15, "FractalEnabled1"}};
    for (const auto& s : slots)
        EXPECT_EQ(entry.m_names[s.slot], s.name) << s.slot;
    // The meaning of some slots depends on the kind of solid: 9 holds the gain here but the jitter
    // for cells, and 14 holds the lacunarity here but the cell size there.
    const ProceduralParamEntry& fractal = graph.generator.m_params[0];
    EXPECT_EQ(fractal.m_names[7], "Fractal0AnimTime");
    EXPECT_EQ(fractal.m_names[9], "Fractal0Gain");
    EXPECT_EQ(fractal.m_names[14], "Fractal0Lacunarity");
    EXPECT_EQ(fractal.m_names[2], "Fractal0IterTransform");
}

TEST(MeshingNoiseSolidsTest, TheLayoutTestComparesTheNoiseSolidsStructure)
{
    NoiseGraph graph;
    (void)graph.Generate();
    // The unchanged graph has to match first, or the refusals further down would prove nothing.
    EXPECT_TRUE(graph.generator.ConfirmLayout(&graph.root));

    // Values that travel as parameters, and octave counts that clamp to
    // the same number, change nothing.
    graph.fractal.m_distanceOffset.SetValue(0.3f);
    graph.fractal.m_animationTime = 4.0f;
    graph.cells.m_jitter.SetValue(0.9f);
    // Connecting a controller is not a structural change either. The root serves as a convenient
    // transformable node and is disconnected again below.
    graph.fractal.m_transformControllerInput.AddNode(&graph.root);
    EXPECT_TRUE(graph.generator.ConfirmLayout(&graph.root));
    graph.fractal.m_transformControllerInput.ClearNodes();
    // Generated at 40, the code contains 16 octaves, so a node that now says 16 still fits it.
    graph.fractal.m_numIterations = 40;
    (void)graph.Generate();
    graph.fractal.m_numIterations = 16;
    EXPECT_TRUE(graph.generator.ConfirmLayout(&graph.root));
    // Going back to 3 does change the octave count, so the code is generated again. This is the
    // baseline to which the undo steps below return.
    graph.fractal.m_numIterations = 3;
    (void)graph.Generate();

    struct Change
    {
        const char* name;
        // The steps are plain function pointers, which works because the lambdas capture nothing
        // and receive the graph as an argument.
        void (*apply)(NoiseGraph&);
        void (*undo)(NoiseGraph&);
    };
    // Each undo must restore the exact baseline value, since the code is not generated again
    // between rows. In the last row, moving the fractal to the end gives cells, fractal; moving
    // the cells to the end then gives fractal, cells again.
    const Change changes[] = {
        {"octaves", [](NoiseGraph& g) { g.fractal.m_numIterations = 4; },
         [](NoiseGraph& g) { g.fractal.m_numIterations = 3; }},
        {"mode", [](NoiseGraph& g) { g.fractal.m_fractalMode = 2; },
         [](NoiseGraph& g) { g.fractal.m_fractalMode = 0; }},
        {"fractal colour", [](NoiseGraph& g) { g.fractal.m_affectColour = 1; },
         [](NoiseGraph& g) { g.fractal.m_affectColour = 0; }},
        {"fractal always enabled", [](NoiseGraph& g) { g.fractal.m_alwaysEnabled = 1; },
         [](NoiseGraph& g) { g.fractal.m_alwaysEnabled = 0; }},
        {"fractal custom code", [](NoiseGraph& g) { g.fractal.m_customCsgCode = "sdfValue = dist;"; },
         [](NoiseGraph& g) { g.fractal.m_customCsgCode.clear(); }},
        {"cells mode", [](NoiseGraph& g) { g.cells.m_csgMode = 1; },
         [](NoiseGraph& g) { g.cells.m_csgMode = MeshingBaseNode::kSubtract; }},
        {"cells colour", [](NoiseGraph& g) { g.cells.m_affectColour = 1; },
         [](NoiseGraph& g) { g.cells.m_affectColour = 0; }},
        {"cells always enabled", [](NoiseGraph& g) { g.cells.m_alwaysEnabled = 1; },
         [](NoiseGraph& g) { g.cells.m_alwaysEnabled = 0; }},
        {"cells custom code", [](NoiseGraph& g) { g.cells.m_customCsgCode = "sdfValue = dist;"; },
         [](NoiseGraph& g) { g.cells.m_customCsgCode.clear(); }},
        {"order", [](NoiseGraph& g) { g.root.RemoveChild(&g.fractal); g.root.AddChild(&g.fractal); },
         [](NoiseGraph& g) { g.root.RemoveChild(&g.cells); g.root.AddChild(&g.cells); }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        change.apply(graph);
        EXPECT_FALSE(graph.generator.ConfirmLayout(&graph.root));
        change.undo(graph);
        // A match after the undo shows that the refusal came from this one change and that a
        // failed check leaves the recorded layout usable for the next row.
        EXPECT_TRUE(graph.generator.ConfirmLayout(&graph.root));
    }
}

} // namespace
} // namespace Halvenmark::Fwd
