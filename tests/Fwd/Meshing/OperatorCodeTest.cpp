/*
 * Pins down, character by character, the shader text, declarations and parameter table that
 * GeneratedProceduralShader writes for operator nodes. A test builds a small graph, passes the
 * root's active children to the generator and compares the node code cut out of the distance
 * function with text assembled from shared fragments. The later tests keep the generated table,
 * edit the graph and ask ConfirmLayout whether the two still agree. Table entries point at the
 * nodes themselves, so the graph has to stay alive and in place while a generator's table is in
 * use.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingDomainOperatorNodes.h"
#include "Fwd/Meshing/MeshingDummyNode.h"
#include "Fwd/Meshing/MeshingFluidNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ProceduralTestNodes.h"
#include "Scenegraph/Graph/Node.h"

// The text, table and layout rows of the operators of the distance graph:
// the group, repeat, mirror, spherical inversion, cloner and fluid.

namespace Halvenmark::Fwd {
namespace OperatorCodeTesting {

using Test::MakePrimitive;

// These fragments frame an operator's block. The value and position from before the operator are
// saved first, so that code inside the block can overwrite both.
const std::string kSaveLines = "\t\tfloat oldSdfValue = sdfValue;\n\t\tfloat3 oldPos = pos;\n";
// The order matters: the result inside the block must move to dist before sdfValue gets its old
// value back, or it would be lost. Afterwards dist is the operator's result and sdfValue the value
// to combine it with.
const std::string kRestoreLines = "\t\tfloat dist = sdfValue;\n\t\tsdfValue = oldSdfValue;\n\t\tpos = oldPos;\n";
// The combine line of a node that replaces. It is what a lone operator gets, because the first
// node at the top has nothing before it to combine with.
const std::string kReplaceLine = "\t\tsdfValue = dist;\n";

// Stands in for a caller that owns a graph. It lists the direct children of the root only; deeper
// nodes are reached by the generator itself, which is how a cloner's sphere still gets table
// entries.
std::string GenerateFor(GeneratedProceduralShader& generator, Scenegraph::BaseNode& root)
{
    // Inactive children are left out here, before the generator sees them, so they can neither
    // take a table entry nor the first place in the list.
    GeneratedProceduralShader::NodeList nodes;
    for (int32_t i = 0; i < root.GetNumChildren(); ++i)
        if (root.GetChild(i)->HasActiveFlag())
            nodes.Add(root.GetChild(i));
    std::string text;
    generator.GenerateShaderCode(text, nodes, false, true);
    return text;
}

// The nodes' code inside the distance function, without its fixed lines.
std::string NodeCode(GeneratedProceduralShader& generator, Scenegraph::BaseNode& root)
{
    (void)GenerateFor(generator, root);
    // Reads the function text the generator keeps, not the returned string, so declarations and
    // other shader code around the function cannot disturb the comparison.
    const std::string& text = generator.m_functionText;
    const std::string head = "\tfloat closestObjectDistance = 10000.0f;\n";
    const size_t begin = text.find(head);
    // Searched from the back, so the closing return of the function is found even if a node's code
    // held the same lines earlier.
    const size_t end = text.rfind("\treturn sdfValue;\n}\n");
    EXPECT_NE(begin, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    // A gtest ASSERT cannot be used in a function that returns a value, so the failed EXPECT is
    // followed by this exit. Without it, npos would enter the unsigned arithmetic below.
    if (begin == std::string::npos || end == std::string::npos)
        return {};
    // The head is 41 characters long. If it begins at 100 and the return at 300, the nodes' code
    // is the 159 characters from 141 on.
    return text.substr(begin + head.size(), end - begin - head.size());
}

// Builds the expected block of a lone repeat node. The repetition sits between the transform into
// the node's space and the inverse transform back, so it works along the node's own axes. An empty
// string leaves the two transforms next to each other.
std::string RepeatBlock(const std::string& repetition)
{
    return "\t{\n" + kSaveLines + "\t\tpos = mul(float4(pos,1.0f), Dummy0Transform);\n" + repetition +
           "\t\tpos = mul(float4(pos,1.0f), Dummy0InverseTransform);\n" + kRestoreLines + kReplaceLine + "\t}\n";
}

// Checks the swizzle, the limit lines and the direction test for a selection of settings, then the
// options recorded in the table.
TEST(OperatorCodeTest, RepeatWritesTheLinesOfItsAxesLimitAndDirection)
{
    // One setting of the repeat node and the lines it must add between the two transforms.
    struct Case
    {
        int32_t mode, limit, positiveOnly;
        std::string repetition;
    };
    // For a limited axis take size 2, count 1 and pos.x 4.5. The cell is floor(5.5 / 2) = 2 and
    // the folded position 1.5 - 1 = 0.5. Cell 2 lies past the count, so 2 * (2 - 1) is added,
    // giving 2.5: the distance from the last copy at 2, not from a copy at 4. With positive
    // direction only, the lower bound becomes 0 instead of -repeatCount, and without a limit the
    // fold is applied just to components above 0.
    const Case cases[] = {
        {MeshingRepeatNode::kXZ, 0, 1,
         "\t\tfloat2 size = Dummy0RepeatSize.xz; float2 halfSize = size * 0.5f;\n"
         "\t\tpos.xz = pos.xz > 0 ? (GLSLMod(pos.xz + halfSize, size) - halfSize) : pos.xz;\n"},
        {MeshingRepeatNode::kX, 0, 0,
         "\t\tfloat size = Dummy0RepeatSize.x; float halfSize = size * 0.5f;\n"
         "\t\tpos.x = GLSLMod(pos.x + halfSize, size) - halfSize;\n"},
        {MeshingRepeatNode::kXY, 0, 0,
         "\t\tfloat2 size = Dummy0RepeatSize.xy; float2 halfSize = size * 0.5f;\n"
         "\t\tpos.xy = GLSLMod(pos.xy + halfSize, size) - halfSize;\n"},
        {MeshingRepeatNode::kX, 1, 0,
         "\t\tfloat size = Dummy0RepeatSize.x; float halfSize = size * 0.5f;\n"
         "\t\tfloat repeatCount = Dummy0RepeatCount.x;\n"
         "\t\tfloat cnt = floor((pos.x + halfSize)/size);\n"
         "\t\tpos.x = GLSLMod(pos.x + halfSize, size) - halfSize;\n"
         "\t\tpos.x = (cnt > repeatCount) ? (pos.x + size*(cnt - repeatCount)) : "
         "( cnt < -repeatCount ? pos.x + size*(cnt+repeatCount) : pos.x);\n"},
        {MeshingRepeatNode::kY, 1, 1,
         "\t\tfloat size = Dummy0RepeatSize.y; float halfSize = size * 0.5f;\n"
         "\t\tfloat repeatCount = Dummy0RepeatCount.y;\n"
         "\t\tfloat cnt = floor((pos.y + halfSize)/size);\n"
         "\t\tpos.y = GLSLMod(pos.y + halfSize, size) - halfSize;\n"
         "\t\tpos.y = (cnt > repeatCount) ? (pos.y + size*(cnt - repeatCount)) : "
         "( cnt < 0 ? pos.y + size*(cnt) : pos.y);\n"},
        {MeshingRepeatNode::kXYZ, 1, 0,
         "\t\tfloat3 size = Dummy0RepeatSize.xyz; float3 halfSize = size * 0.5f;\n"
         "\t\tfloat3 repeatCount = Dummy0RepeatCount.xyz;\n"
         "\t\tfloat3 cnt = floor((pos.xyz + halfSize)/size);\n"
         "\t\tpos.xyz = GLSLMod(pos.xyz + halfSize, size) - halfSize;\n"
         "\t\tpos.xyz = (cnt > repeatCount) ? (pos.xyz + size*(cnt - repeatCount)) : "
         "( cnt < -repeatCount ? pos.xyz + size*(cnt+repeatCount) : pos.xyz);\n"},
        {MeshingRepeatNode::kYZ, 0, 1,
         "\t\tfloat2 size = Dummy0RepeatSize.yz; float2 halfSize = size * 0.5f;\n"
         "\t\tpos.yz = pos.yz > 0 ? (GLSLMod(pos.yz + halfSize, size) - halfSize) : pos.yz;\n"},
        // Out of range: no repetition, the block and its save and restore
        // lines stay.
        {7, 1, 1, ""},
        {-1, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        // Packs the setting into one number for the failure message: mode 7 with limit and
        // positive direction reads 711.
        SCOPED_TRACE(c.mode * 100 + c.limit * 10 + c.positiveOnly);
        Scenegraph::Node root;
        MeshingRepeatNode repeat;
        repeat.m_repeatMode = c.mode;
        repeat.m_limitRepeatCount = c.limit;
        repeat.m_positiveDirectionOnly = c.positiveOnly;
        root.AddChild(&repeat);
        GeneratedProceduralShader generator;
        EXPECT_EQ(NodeCode(generator, root), RepeatBlock(c.repetition));
        // Stops here on a wrong count, since the next line reads entry 0.
        ASSERT_EQ(generator.m_params.GetCount(), 1);
        const ProceduralParamEntry& entry = generator.m_params[0];
        // The three options are stored as set on the node, the out-of-range modes 7 and -1
        // included, although those write no repetition lines. The layout comparison can then
        // notice a change of any of them.
        EXPECT_EQ(entry.m_optionA, c.limit);
        EXPECT_EQ(entry.m_optionB, c.positiveOnly);
        EXPECT_EQ(entry.m_optionC, c.mode);
    }
}

// Runs through the mirror modes 0 to 9 and one value past them. The lines around the fold are the
// same as those of a repeat.
TEST(OperatorCodeTest, MirrorWritesItsFoldThenTheInverseTransform)
{
    const std::string o = "Dummy0MirrorOffset";
    // The index is the mirror mode, so the order of the rows matters. The fold gives both sides
    // the same position: with offset 2, x = 5 and x = -5 both become 3. The last three folds add a
    // diagonal by swapping two components so that the larger comes first, turning (1, 3) into (3,
    // 1).
    const std::string folds[] = {
        "\t\tpos.x = abs(pos.x) - " + o + ".x;\n",
        "\t\tpos.y = abs(pos.y) - " + o + ".y;\n",
        "\t\tpos.z = abs(pos.z) - " + o + ".z;\n",
        "\t\tpos.xy = abs(pos.xy) - " + o + ".xy;\n",
        "\t\tpos.yz = abs(pos.yz) - " + o + ".yz;\n",
        "\t\tpos.xz = abs(pos.xz) - " + o + ".xz;\n",
        "\t\tpos.xyz = abs(pos.xyz) - " + o + ".xyz;\n",
        "\t\tpos.xy = abs(pos.xy) - " + o + ".xy;\n\t\tif(pos.y > pos.x) pos.xy = pos.yx;\n",
        "\t\tpos.yz = abs(pos.yz) - " + o + ".yz;\n\t\tif(pos.z > pos.y) pos.yz = pos.zy;\n",
        "\t\tpos.xz = abs(pos.xz) - " + o + ".xz;\n\t\tif(pos.z > pos.x) pos.xz = pos.zx;\n",
        // Out of range: no fold.
        "",
    };
    // Runs to 10 inclusive to reach the empty last row. A fold added to the table has to move this
    // bound too.
    for (int32_t mode = 0; mode <= 10; ++mode)
    {
        SCOPED_TRACE(mode);
        Scenegraph::Node root;
        MeshingMirrorNode mirror;
        mirror.m_mirrorMode = mode;
        root.AddChild(&mirror);
        GeneratedProceduralShader generator;
        EXPECT_EQ(NodeCode(generator, root),
                  "\t{\n" + kSaveLines + "\t\tpos = mul(float4(pos,1.0f), Dummy0Transform);\n" + folds[mode] +
                      "\t\tpos = mul(float4(pos,1.0f), Dummy0InverseTransform);\n" + kRestoreLines + kReplaceLine +
                      "\t}\n");
        ASSERT_EQ(generator.m_params.GetCount(), 1);
        // The mode is recorded even when it is out of range and has written no fold.
        EXPECT_EQ(generator.m_params[0].m_optionC, mode);
    }
}

// One operator alone at the top of a graph: its block, its declarations and
// the names in its slots.
struct OperatorCase
{
    // Shown in the trace of a failing case.
    const char* name;
    // Returns a node that belongs to the test, not a new one. The caller must not delete it and
    // has to unlink it from its root.
    std::function<Scenegraph::BaseNode*()> make;
    std::string code;
    // Compared as a whole, so the order of the declarations counts as well as their text.
    std::string declarations;
    // Slot number and the name it must hold; every other slot but 17 empty.
    std::vector<std::pair<int32_t, std::string>> slots;
};

// Runs operators alone through a fresh generator, so their names carry the number 0. The cloner
// and the fluid come twice, with and without the always-enabled flag, to show which of them drops
// its enabled test.
TEST(OperatorCodeTest, EachOperatorWritesItsBlockDeclarationsAndNames)
{
    MeshingDummyNode group;
    // A mode other than replace, so that the check for mode 0 further down shows the first place
    // overriding the node's own setting.
    group.m_csgMode = MeshingBaseNode::kSubtract;
    MeshingSphericalInversionNode inversion;
    MeshingClonerNode cloner, alwaysCloner;
    alwaysCloner.m_alwaysEnabled = 1;
    MeshingFluidNode fluid, alwaysFluid;
    alwaysFluid.m_alwaysEnabled = 1;

    // Used for the spherical inversion, which declares the same names as a mirror. The offset is
    // among them and fills slot 2, though the inversion's block does not read it.
    const std::string mirrorDeclarations = "float Dummy0CSGBlendWeight : Dummy0BLENDWEIGHT;\n"
                                           "float4x4 Dummy0Transform : Dummy0TRANSFORM;\n"
                                           "float4x4 Dummy0InverseTransform : Dummy0INVERSETRANSFORM;\n"
                                           "float3 Dummy0MirrorOffset : Dummy0MIRROROFFSET;\n"
                                           "float4 RepeatColour0 : Dummy0COLOUR;\n";
    // Starts after the opening line, which is the one part that differs between the gated and the
    // always enabled cloner. The transform is applied once before the loop and the loop counts
    // from 1, so a count of 4 applies it 1 + 3 times, each on top of the last. With a count of 1
    // the loop does not run.
    const std::string clonerBody =
        kSaveLines + "\t\t\tpos = mul(float4(pos,1.0f), Cloner0IterTransform);\n" +
        "\t\tfor(int i = 1; i < ClonerCount0; ++i)\n\t\t{\n" +
        "\t\t\tpos = mul(float4(pos,1.0f), Cloner0IterTransform);\n\t\t}\n" + kRestoreLines + kReplaceLine + "\t}\n";
    // Shared by both cloners: the enabled flag is declared and named in slot 15 even when the
    // block no longer tests it.
    const std::string clonerDeclarations = "float Cloner0CSGBlendWeight : Cloner0BLENDWEIGHT;\n"
                                           "float4x4 Cloner0IterTransform : Cloner0ITERTRANSFORM;\n"
                                           "float4 ClonerColour0 : Cloner0COLOUR;\n"
                                           "int ClonerCount0 : Cloner0CLONERCOUNT;\n"
                                           "uint ClonerEnabled0 : Cloner0ENABLED;\n";
    const std::vector<std::pair<int32_t, std::string>> clonerSlots = {
        {2, "Cloner0IterTransform"}, {10, "Cloner0CSGBlendWeight"}, {11, "ClonerColour0"},
        {12, "ClonerCount0"},        {15, "ClonerEnabled0"}};
    // The fluid tests its enabled flag whatever its always-enabled flag says.
    const std::string fluidCode = "\t{ \n" + kSaveLines + "\t  if(FluidEnabled0) {\n" +
                                  "\t\tfloat3 gridPos = mul(float4(pos,1.0f), Fluid0InvTransform);\n"
                                  "\t\tfloat3 basePos = gridPos * 0.5f + 0.5f;\n"
                                  "\t\tfloat3 fracPos = frac(basePos);\n"
                                  "\t\tfloat3 sampledGridPos = fracPos;\n"
                                  "\t\tsampledGridPos = Fluid0PositionTexture.SampleLevel(LinearFilterSampler, "
                                  "fracPos, 0);\n"
                                  "\t\tsampledGridPos = ((basePos - fracPos) + sampledGridPos) * 2.0f - 1.0f;\n"
                                  "\t\tpos = mul(float4(sampledGridPos,1.0f), Fluid0Transform);\n"
                                  "\t  } \n" +
                                  kRestoreLines + kReplaceLine + "\t} \n";
    // The position texture feeds the lookup in the block above. A grid position of 2.5 becomes
    // 1.75, its fraction 0.75 is looked up, and a sample of 0.8 gives (1 + 0.8) * 2 - 1 = 2.6. The
    // whole part is kept, so the texture tiles without moving a point to another tile. There is no
    // blend weight here, hence no slot 10 below.
    const std::string fluidDeclarations = "float4x4 Fluid0Transform : Fluid0TRANSFORM;\n"
                                          "float4x4 Fluid0InvTransform : Fluid0INVTRANSFORM;\n"
                                          "float4 FluidColour0 : Fluid0COLOUR;\n"
                                          "Texture3D <float4> Fluid0PositionTexture : Fluid0POSITIONTEXTURE;\n"
                                          "uint FluidEnabled0 : Fluid0ENABLED;\n";
    const std::vector<std::pair<int32_t, std::string>> fluidSlots = {
        {0, "Fluid0Transform"}, {2, "Fluid0InvTransform"}, {3, "Fluid0PositionTexture"},
        {11, "FluidColour0"},   {15, "FluidEnabled0"}};

    // The lambdas capture the nodes above by reference, so the table cannot outlive them. For the
    // inversion, a point at distance 5 gets scale 10 / 25 = 0.4 and moves to distance 2. The
    // distance found there is divided by the same scale to bring it back to the outer space, then
    // shortened by 0.75.
    const OperatorCase cases[] = {
        {"group", [&] { return &group; },
         "\t{\n" + kSaveLines + "\t\tpos = mul(float4(pos, 1.0f), Dummy0Transform);\n" + kRestoreLines +
             kReplaceLine + "\t}\n",
         "float4x4 Dummy0Transform : Dummy0TRANSFORM;\n"
         "float Dummy0CSGBlendWeight : Dummy0BLENDWEIGHT;\n"
         "float4 DummyColour0 : Dummy0COLOUR;\n",
         {{0, "Dummy0Transform"}, {10, "Dummy0CSGBlendWeight"}, {11, "DummyColour0"}}},
        // The two inversion lines carry no line feed.
        {"spherical inversion", [&] { return &inversion; },
         "\t{\n" + kSaveLines + "\t\tpos = mul(float4(pos,1.0f), Dummy0Transform);\n" +
             "\t\tfloat scale = 10.0f / dot(pos, pos);\t\tpos *= scale;"
             "\t\tpos = mul(float4(pos,1.0f), Dummy0InverseTransform);\n"
             "\t\tfloat dist = sdfValue / scale * 0.75f;\n\t\tsdfValue = oldSdfValue;\n\t\tpos = oldPos;\n" +
             kReplaceLine + "\t}\n",
         mirrorDeclarations,
         {{0, "Dummy0Transform"}, {1, "Dummy0InverseTransform"}, {2, "Dummy0MirrorOffset"},
          {10, "Dummy0CSGBlendWeight"}, {11, "RepeatColour0"}}},
        {"cloner", [&] { return &cloner; }, "\tif(ClonerEnabled0) {\n" + clonerBody, clonerDeclarations,
         clonerSlots},
        {"always enabled cloner", [&] { return &alwaysCloner; }, "\t{\n" + clonerBody, clonerDeclarations,
         clonerSlots},
        {"fluid", [&] { return &fluid; }, fluidCode, fluidDeclarations, fluidSlots},
        {"always enabled fluid", [&] { return &alwaysFluid; }, fluidCode, fluidDeclarations, fluidSlots},
    };
    for (const OperatorCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scenegraph::Node root;
        Scenegraph::BaseNode* node = c.make();
        root.AddChild(node);
        GeneratedProceduralShader generator;
        EXPECT_EQ(NodeCode(generator, root), c.code);
        EXPECT_EQ(generator.m_declarations, c.declarations);
        ASSERT_EQ(generator.m_params.GetCount(), 1);
        const ProceduralParamEntry& entry = generator.m_params[0];
        EXPECT_EQ(entry.m_node, node);
        // First at the top, it replaces whatever its own mode.
        EXPECT_EQ(entry.m_csgMode, 0);
        // Walks the whole slot range and not just the expected names, so a name written to a wrong
        // slot fails too.
        for (int32_t slot = 0; slot < ProceduralParamEntry::kNameSlots; ++slot)
        {
            // The custom code slot is left out of this comparison; its content is not a parameter
            // name.
            if (slot == ProceduralParamEntry::kCustomCodeSlot)
                continue;
            // Stays empty unless the case lists this slot, which turns an unlisted slot into a
            // check for emptiness.
            std::string expected;
            for (const auto& [number, name] : c.slots)
                if (number == slot)
                    expected = name;
            EXPECT_EQ(entry.m_names[slot], expected) << slot;
        }
        EXPECT_EQ(generator.m_nodeCount, 1);
        // The operators live longer than this root, so the link is taken away before the root is
        // destroyed at the end of the pass.
        root.RemoveChild(node);
    }
}

// Numbers are given per name family, not per node type or per table entry. Primitives count on
// their own, while the group and the repeat share the Dummy numbers.
TEST(OperatorCodeTest, FamilyNumbersRunAcrossShapesGroupsAndRepeats)
{
    Scenegraph::Node root;
    MeshingPrimitiveNode first, second;
    MakePrimitive(first, MeshingPrimitiveNode::kSphere);
    MakePrimitive(second, MeshingPrimitiveNode::kBox);
    MeshingDummyNode group;
    MeshingRepeatNode repeat;
    // The element type is spelled out because the addresses have different pointer types, from
    // which a plain braced list could not deduce one.
    for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{&first, &second, &group, &repeat})
        root.AddChild(node);
    GeneratedProceduralShader generator;
    (void)GenerateFor(generator, root);
    const Core::Array<ProceduralParamEntry>& table = generator.m_params;
    ASSERT_EQ(table.GetCount(), 4);
    // In table order, which is the order of the children. The third and fourth entries restart at
    // Dummy0 because the two shapes used numbers of the Primitive family.
    const char* const transforms[] = {"Primitive0Transform", "Primitive1Transform", "Dummy0Transform",
                                      "Dummy1Transform"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(table[i].m_names[0], transforms[i]) << i;
    EXPECT_EQ(table[2].m_kind, kProceduralDummy);
    EXPECT_EQ(table[3].m_kind, kProceduralRepeat);
    // The colour name takes the shared family number as well. This is the first repeat, yet it
    // gets 1, since the group before it used 0.
    EXPECT_EQ(table[3].m_names[ProceduralParamEntry::kColourSlot], "RepeatColour1");
    // What slot 2 holds depends on the kind of entry: the size for a repeat, the offset for an
    // inversion, the step transform for a cloner.
    EXPECT_EQ(table[3].m_names[2], "Dummy1RepeatSize");
    // The group carries no custom code and is never generated without its
    // enabled test.
    EXPECT_EQ(table[2].m_alwaysEnabled, 0);
    EXPECT_TRUE(table[2].m_names[ProceduralParamEntry::kCustomCodeSlot].empty());
}

// A cloner over one sphere: the sphere's code is written twice, each copy
// with an entry and numbers of its own, after the cloner's entry.
struct ClonerGraph
{
    // Links nodes by address, so the struct must not be copied or moved once built. The sphere's
    // mode is union to make it differ from the replace mode of the first copy.
    ClonerGraph()
    {
        MakePrimitive(sphere, MeshingPrimitiveNode::kSphere, MeshingBaseNode::kUnion);
        cloner.AddChild(&sphere);
        root.AddChild(&cloner);
    }
    // Declared first and so destroyed last, after the nodes linked below it.
    Scenegraph::Node root;
    MeshingClonerNode cloner;
    MeshingPrimitiveNode sphere;
};

// The cloner writes its children once before its loop and once inside it. Table entries follow the
// text, so one sphere node owns two of them, and the layout walk has to visit it twice to stay in
// step.
TEST(OperatorCodeTest, AClonersChildrenAreWrittenTwiceAndWalkedTwice)
{
    ClonerGraph graph;
    GeneratedProceduralShader generator;
    const std::string code = NodeCode(generator, graph.root);
    const Core::Array<ProceduralParamEntry>& table = generator.m_params;
    ASSERT_EQ(table.GetCount(), 3);
    EXPECT_EQ(table[0].m_kind, kProceduralCloner);
    EXPECT_EQ(table[0].m_node, &graph.cloner);
    struct Copy
    {
        const char* transform;
        int32_t csgMode;
    };
    // The first copy replaces the value the cloner saved; the loop's copy
    // combines with it by the sphere's own mode.
    const Copy copies[] = {{"Primitive0Transform", 0}, {"Primitive1Transform", MeshingBaseNode::kUnion}};
    // Carries the position of the last match, so the copies must appear in the text in table
    // order.
    size_t previous = 0;
    for (int32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const ProceduralParamEntry& entry = table[i + 1];
        EXPECT_EQ(entry.m_node, &graph.sphere);
        EXPECT_EQ(entry.m_names[0], copies[i].transform);
        EXPECT_EQ(entry.m_csgMode, copies[i].csgMode);
        const size_t at = code.find(std::string("\t\tfloat3 localPos = mul(float4(pos, 1.0f), ") +
                                    copies[i].transform + ");\n");
        // Has to stop the test: npos is the largest size_t and would pass the greater-than check
        // below.
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, previous);
        previous = at;
    }
    // The loop head divides the two copies: the first belongs before it, the second in its body.
    const size_t loop = code.find("\t\tfor(int i = 1; i < ClonerCount0; ++i)\n\t\t{\n");
    ASSERT_NE(loop, std::string::npos);
    EXPECT_LT(code.find("Primitive0Transform"), loop);
    EXPECT_GT(code.find("Primitive1Transform"), loop);

    EXPECT_TRUE(generator.ConfirmLayout(&graph.root));
    // The second walk sees the first copy's mode on the loop's copy.
    graph.sphere.m_csgMode = MeshingBaseNode::kIntersection;
    // The table still reads replace, union for the two copies. The walk now expects replace,
    // intersection, so the first copy matches and the second does not.
    EXPECT_FALSE(generator.ConfirmLayout(&graph.root));
    graph.sphere.m_csgMode = MeshingBaseNode::kUnion;
    // Putting the mode back is enough, with no new generation, because confirming compares with
    // the table and leaves it as it was.
    EXPECT_TRUE(generator.ConfirmLayout(&graph.root));
    // Removing the child is seen on the first walk: it matches the cloner's
    // entry only and leaves both copies' entries over.
    graph.cloner.RemoveChild(&graph.sphere);
    // The walk moves the cursor on by one for each entry it matches. It ends at 1 of 3 here, and
    // it is the entries left over that make ConfirmLayout fail below.
    int32_t cursor = 0;
    (void)generator.HasLayoutChangedForInput(&graph.root, cursor, true);
    EXPECT_EQ(cursor, 1);
    EXPECT_FALSE(generator.ConfirmLayout(&graph.root));
}

// Shapes inside every operator, after a first sphere so that the operators'
// own modes count.
struct OperatorGraph
{
    // Puts a leading sphere first, then the six operators with one sphere inside each. The leading
    // sphere takes the replacing first place; without it the group's own mode would not reach the
    // table.
    OperatorGraph()
    {
        MakePrimitive(lead, MeshingPrimitiveNode::kSphere);
        root.AddChild(&lead);
        // The order fixes which shape belongs to which operator: inner[1] is the repeat's,
        // inner[4] the cloner's and inner[5] the fluid's. The changes tested below rely on these
        // numbers.
        Scenegraph::BaseNode* operators[] = {&group, &repeat, &mirror, &inversion, &cloner, &fluid};
        for (int32_t i = 0; i < 6; ++i)
        {
            MakePrimitive(inner[i], MeshingPrimitiveNode::kSphere);
            operators[i]->AddChild(&inner[i]);
            root.AddChild(operators[i]);
        }
        group.m_csgMode = MeshingBaseNode::kUnion;
        for (MeshingBaseNode* node : std::initializer_list<MeshingBaseNode*>{&repeat, &mirror, &inversion, &cloner})
            node->m_csgMode = MeshingBaseNode::kUnion;
    }
    Scenegraph::Node root;
    MeshingPrimitiveNode lead;
    MeshingDummyNode group;
    MeshingRepeatNode repeat;
    MeshingMirrorNode mirror;
    MeshingSphericalInversionNode inversion;
    MeshingClonerNode cloner;
    MeshingFluidNode fluid;
    MeshingPrimitiveNode inner[6];
};

// Updates the envelope right after setting it, so that a current value refreshed on update has
// changed too before the layout is checked.
void SetEnvelopeValue(Core::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.Update(0.0f);
}

// Generates once and then compares the same table with an edited graph. Differences in shader text
// must be reported, while values read through shader parameters must not, or animating them would
// mean regenerating the shader.
TEST(OperatorCodeTest, OperatorLayoutRowsFindEveryStructuralChange)
{
    OperatorGraph graph;
    GeneratedProceduralShader generator;
    (void)GenerateFor(generator, graph.root);
    // The lead, six operators and the shape of each, the cloner's twice.
    ASSERT_EQ(generator.m_params.GetCount(), 14);
    EXPECT_TRUE(generator.ConfirmLayout(&graph.root));

    // Values that travel as parameters change nothing.
    SetEnvelopeValue(graph.repeat.m_repeatSpacing[0], 3.0f);
    SetEnvelopeValue(graph.repeat.m_repeatCount[1], 4.0f);
    SetEnvelopeValue(graph.mirror.m_mirrorOffset[2], 2.0f);
    // The clone count is a loop bound read from a parameter, so seven clones use the same text and
    // the same two copies of the child.
    SetEnvelopeValue(graph.cloner.m_cloneCount, 7.0f);
    SetEnvelopeValue(graph.group.m_csgBlendWeight, 0.5f);
    SetEnvelopeValue(graph.inversion.m_csgBlendWeight, 0.25f);
    graph.group.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    graph.cloner.m_localTransform.SetTranslation(1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(generator.ConfirmLayout(&graph.root));

    using G = OperatorGraph;
    // An edit of the graph and the step that takes it back.
    struct Change
    {
        const char* name;
        std::function<void(G&)> apply, undo;
    };
    // The undo steps write fixed values, which must equal the state OperatorGraph is built with:
    // mode 1 is the union set there. A changed default has to be followed here. The fluid's child
    // can be removed and added again because it is an only child and so returns to the same place.
    const Change changes[] = {
        {"group mode", [](G& g) { g.group.m_csgMode = 3; }, [](G& g) { g.group.m_csgMode = 1; }},
        {"group off", [](G& g) { g.group.m_enabled = 0; }, [](G& g) { g.group.m_enabled = 1; }},
        {"repeat mode", [](G& g) { g.repeat.m_repeatMode = 4; }, [](G& g) { g.repeat.m_repeatMode = 0; }},
        {"repeat limit", [](G& g) { g.repeat.m_limitRepeatCount = 1; },
         [](G& g) { g.repeat.m_limitRepeatCount = 0; }},
        {"repeat direction", [](G& g) { g.repeat.m_positiveDirectionOnly = 1; },
         [](G& g) { g.repeat.m_positiveDirectionOnly = 0; }},
        {"repeat always enabled", [](G& g) { g.repeat.m_alwaysEnabled = 1; },
         [](G& g) { g.repeat.m_alwaysEnabled = 0; }},
        {"repeat custom code", [](G& g) { g.repeat.m_customCsgCode = "x"; },
         [](G& g) { g.repeat.m_customCsgCode.clear(); }},
        {"repeat child off", [](G& g) { g.inner[1].m_enabled = 0; }, [](G& g) { g.inner[1].m_enabled = 1; }},
        {"mirror mode", [](G& g) { g.mirror.m_mirrorMode = 8; }, [](G& g) { g.mirror.m_mirrorMode = 0; }},
        {"mirror csg mode", [](G& g) { g.mirror.m_csgMode = 2; }, [](G& g) { g.mirror.m_csgMode = 1; }},
        {"inversion custom code", [](G& g) { g.inversion.m_customCsgCode = "y"; },
         [](G& g) { g.inversion.m_customCsgCode.clear(); }},
        {"inversion always enabled", [](G& g) { g.inversion.m_alwaysEnabled = 1; },
         [](G& g) { g.inversion.m_alwaysEnabled = 0; }},
        {"cloner always enabled", [](G& g) { g.cloner.m_alwaysEnabled = 1; },
         [](G& g) { g.cloner.m_alwaysEnabled = 0; }},
        {"cloner child mode", [](G& g) { g.inner[4].m_csgMode = 2; }, [](G& g) { g.inner[4].m_csgMode = 1; }},
        {"fluid always enabled", [](G& g) { g.fluid.m_alwaysEnabled = 1; },
         [](G& g) { g.fluid.m_alwaysEnabled = 0; }},
        {"fluid custom code", [](G& g) { g.fluid.m_customCsgCode = "z"; },
         [](G& g) { g.fluid.m_customCsgCode.clear(); }},
        {"fluid child lost", [](G& g) { g.fluid.RemoveChild(&g.inner[5]); },
         [](G& g) { g.fluid.AddChild(&g.inner[5]); }},
    };
    // The changes share one graph. Checking after the undo proves that this edit alone caused the
    // mismatch, and that the next one starts from a matching graph.
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        change.apply(graph);
        EXPECT_FALSE(generator.ConfirmLayout(&graph.root));
        change.undo(graph);
        EXPECT_TRUE(generator.ConfirmLayout(&graph.root));
    }
}

// The group uses up the first place itself, so the box after it keeps subtracting. The table order
// is group, inner sphere, box, which puts the box at index 2.
TEST(OperatorCodeTest, AGroupFirstInItsListLeavesTheNextNodesOwnMode)
{
    Scenegraph::Node root;
    MeshingDummyNode group;
    MeshingPrimitiveNode inside, after;
    MakePrimitive(inside, MeshingPrimitiveNode::kSphere);
    // Subtract, so that a box wrongly treated as first would show up as replace.
    MakePrimitive(after, MeshingPrimitiveNode::kBox, MeshingBaseNode::kSubtract);
    group.AddChild(&inside);
    root.AddChild(&group);
    root.AddChild(&after);
    GeneratedProceduralShader generator;
    (void)GenerateFor(generator, root);
    ASSERT_EQ(generator.m_params.GetCount(), 3);
    EXPECT_EQ(generator.m_params[2].m_node, &after);
    EXPECT_EQ(generator.m_params[2].m_csgMode, MeshingBaseNode::kSubtract);
    // Frame after frame the walk agrees with the table.
    for (int32_t frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(generator.ConfirmLayout(&root)) << frame;
}

// A displacement node and the shape below it are passed over by both the generator and the layout
// walk.
TEST(OperatorCodeTest, ADisplacementNodeChangesNeitherCodeNorTable)
{
    // The same sphere and box are linked below both roots, which lets the tables be compared by
    // node address.
    Scenegraph::Node plain, displaced;
    MeshingPrimitiveNode sphere, box;
    MakePrimitive(sphere, MeshingPrimitiveNode::kSphere);
    MakePrimitive(box, MeshingPrimitiveNode::kBox, MeshingBaseNode::kSubtract);
    MeshingDisplacementNode displacement;
    MeshingPrimitiveNode below;
    MakePrimitive(below, MeshingPrimitiveNode::kSphere);
    // Gives the displacement a child that would add code and an entry if the walk went below the
    // node.
    displacement.AddChild(&below);
    plain.AddChild(&sphere);
    plain.AddChild(&box);
    // First in the list, it takes no place: the sphere still replaces.
    displaced.AddChild(&displacement);
    displaced.AddChild(&sphere);
    displaced.AddChild(&box);

    GeneratedProceduralShader reference, generator;
    const std::string expected = GenerateFor(reference, plain);
    // Compares the whole shader text, so an extra declaration would fail as well as an extra
    // block. Three children on one side must give the same result as two on the other.
    EXPECT_EQ(GenerateFor(generator, displaced), expected);
    // The loop indexes both tables by one counter, so their lengths have to agree first.
    ASSERT_EQ(generator.m_params.GetCount(), reference.m_params.GetCount());
    for (int32_t i = 0; i < generator.m_params.GetCount(); ++i)
    {
        EXPECT_EQ(generator.m_params[i].m_node, reference.m_params[i].m_node) << i;
        EXPECT_EQ(generator.m_params[i].m_csgMode, reference.m_params[i].m_csgMode) << i;
    }
    // Without the same skipping in the layout walk, an unchanged graph would be reported as
    // changed each time it was checked.
    EXPECT_TRUE(generator.ConfirmLayout(&displaced));
}

} // namespace OperatorCodeTesting
} // namespace Halvenmark::Fwd
