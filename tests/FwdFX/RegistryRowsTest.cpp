/*
 * Checks the node-type table against the wrappers it makes, by creating nodes through
 * CreateNodeType and asking them what they are. One test expands NodeTypes.def into a list of
 * exact-class checks, so a built row that makes another wrapper's class fails even if nobody wrote
 * a case for it. A second test walks the hand-written kCases, finds each row by class id, compares
 * the row's own texts and colour, then makes the node and compares its name, type name, colour and
 * engine type. A third makes the built rows again to see how many engine nodes answer to two
 * particular primes. The unset values in a case switch checks off, and the order inside a pass
 * matters, because the later steps dereference or cast what the earlier assertions have
 * established.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Effect/GlobalMaterialNode.h"
#include "FXBase/Effect/MaterialNode.h"
#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "FwdFX/BuiltNodeTypes.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Node.h"

// Every built row of the node-type table makes its wrapper; the table below
// says, row by row, what that wrapper shows when it is made.
namespace Halvenmark::FwdFX {

// Every wrapper class the table names; the ones not built stay incomplete.
#define FWDFX_NODE_TYPE(index, classId, name, description, category, colour, wrapper) class wrapper;
#include "FwdFX/NodeTypes.def"
#undef FWDFX_NODE_TYPE

namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace RegistryRows {

// Each instantiation is a plain function with the signature of RowCase::makes, so Is<SomeWrapper>
// can stand directly in the constant table. A test that needs more than one class wraps it in a
// lambda, as the line renderers do when they ask for their own class and for FwdBaseModifier.
template <typename Wrapper>
bool Is(FXBase::Node* node)
{
    // The cast accepts derived classes, so Is<FwdBaseNode> holds for any wrapper built on that
    // base and says less than the typeid comparison in MakesItsClass. A null node casts to null
    // and gives false. The wrapper class must be complete here, so a case can name built wrappers
    // but not ones that are merely forward declared.
    return dynamic_cast<Wrapper*>(node) != nullptr;
}

// The type name the wrapper bases and the material nodes give; null on
// anything else.
const char* TypeNameOf(FXBase::Node* node)
{
    // The casts are tried in turn and the first that succeeds decides the answer, so the order
    // matters for a node that fits more than one of these classes. Each branch calls
    // GetNodeTypeName through the class it found, since the function takes a plain FXBase::Node
    // and reaches the name by casting.
    if (auto* wrapper = dynamic_cast<FwdBaseNode*>(node))
        return wrapper->GetNodeTypeName();
    // Modifier wrappers are asked separately because a case may expect either base: the utility
    // rows such as "Project Image" accept FwdBaseNode or FwdBaseModifier. Without this branch a
    // wrapper that is a modifier and not a FwdBaseNode could fall through to null and fail the
    // type name check.
    if (auto* modifier = dynamic_cast<FwdBaseModifier*>(node))
        return modifier->GetNodeTypeName();
    // The material classes come from FXBase, not from the two wrapper bases above, and are cast to
    // by their own types. The "Material" case depends on some branch here giving a name, because
    // it sets typeName.
    if (auto* material = dynamic_cast<FXBase::MaterialNode*>(node))
        return material->GetNodeTypeName();
    // The global material has its own class beside MaterialNode, so it gets its own cast. The
    // "Global Material Node" case checks the text that comes back.
    if (auto* global = dynamic_cast<FXBase::GlobalMaterialNode*>(node))
        return global->GetNodeTypeName();
    // Null means that the node offers no type name through these classes, and a null node ends
    // here too, as its casts all fail. The row test asserts on this value before comparing, so
    // setting typeName in a case also demands that the node be one of the four kinds.
    return nullptr;
}

// What one row and the wrapper it makes show. Unset columns (null, 0 or
// -1) are not checked.
struct RowCase
{
    // The key by which the case finds its row, and the one column without a default: it must be
    // set, because the lookup hands it to strcmp unchecked. The comparison is case-sensitive, so
    // ids such as "8C8CB7FE-0EAD-40bf-A62C-915854A344E0" have to keep the table's mix of upper and
    // lower case.
    const char* classId;
    // The row's own texts and colour.
    const char* name = nullptr;
    // Compared with the row, not with the made node. It can differ from the name, as in "Line
    // Renderer" with the description "Line Renderer Node", so one can't be derived from the other.
    // A null here skips the comparison.
    const char* description = nullptr;
    // The full category path as the row spells it, with "::" between levels, for example
    // "Post-FX::Image Processing". The comparison is on the whole text, so moving a row to another
    // category means changing its case as well.
    const char* category = nullptr;
    // The row's colour, kept apart from nodeColour because the two can differ: the "Voxel Geometry
    // Node" row is 0x808080 while its wrapper shows 0x969696. Since 0 means unset, a row whose
    // colour really is black can't be checked through this column.
    uint32_t colour = 0;
    // The class the row makes.
    bool (*makes)(FXBase::Node*) = nullptr;
    // The made node's default name, type name and colour.
    const char* nodeName = nullptr;
    // Read through TypeNameOf and independent of both the row's name and the node's name. The bake
    // lighting case shows the difference: row and node are called "Bake Lighting", but the type
    // name is "Render To Texture".
    const char* typeName = nullptr;
    // What GetColour gives on a newly made node. As with the row's colour, 0 leaves it unchecked;
    // the mocap sensor case uses that, giving a row colour and no node colour.
    uint32_t nodeColour = 0;
    // A prime of the engine node's type.
    uint32_t enginePrime = 0;
    // The row's place in the table.
    int32_t index = -1;
    // What only this row's wrapper shows.
    void (*more)(FXBase::Node& node) = nullptr;
};

// Category texts shared by many cases, kept as constants so that the cases agree on one spelling.
// They are matched against the table by content, so renaming a category in the table needs one
// edit here for the cases that use the constant.
constexpr const char* kAffectors = "Particles::Affectors";
// Used by the shading cases, which pair it with the row colour 0x509AFF. The two displacement
// cases, "Image Displacement" and "Displace To Shape", are filed under it as well.
constexpr const char* kShading = "Particles::Shading";
// Not every particle renderer case uses this: "Shape 2D Renderer" and "Stochastic Renderer" expect
// "Test", and the mesh renderers leave the category unchecked.
constexpr const char* kRendering = "Particles::Rendering";
// The colour particle wrappers show, whatever their row's colour.
constexpr uint32_t kParticleWrapperColour = 0x508AFF;
// Every particle affector's engine node is of this prime.
constexpr uint32_t kAffectorPrime = 421;

// A particle affector row: published under the affectors with their colour,
// its wrapper named by the row and, when given, around an engine node of
// the prime.
constexpr RowCase AffectorRow(const char* classId, const char* name, const char* description,
                              bool (*makes)(FXBase::Node*), uint32_t enginePrime = kAffectorPrime,
                              const char* typeName = nullptr)
{
    // The type name falls back to the row's name and also serves as the node's default name. "Kill
    // Box Affector" gives no type name, so all three texts are the same; "Points Affector" passes
    // "Point Affector", so the row keeps the plural while nodeName and typeName become the
    // singular. Passing 0 as the prime, as "Turbulence Affector" does, turns the engine check off,
    // and a case that wants its own type name has to pass a prime first because of the parameter
    // order. The index stays at -1, so these rows may move within the table.
    return {.classId = classId,
            .name = name,
            .description = description,
            .category = kAffectors,
            .colour = 0x535FFF,
            .makes = makes,
            .nodeName = typeName ? typeName : name,
            .typeName = typeName ? typeName : name,
            .nodeColour = kParticleWrapperColour,
            .enginePrime = enginePrime};
}

// A field affector row, published under the field affectors.
constexpr RowCase FieldAffectorRow(const char* classId, const char* name, const char* description,
                                   bool (*makes)(FXBase::Node*), const char* typeName)
{
    // The type name is a required argument here, with no fallback to the row's name, because they
    // can differ: the field "Points Affector" makes a node called "Point Affector". The prime is
    // left at 0, so these cases say nothing of the engine node, and the index is left unset too.
    // The wrapper still shows the particle colour 0x508AFF although the row is 0x7733AA.
    return {.classId = classId,
            .name = name,
            .description = description,
            .category = "Fields::Affectors",
            .colour = 0x7733AA,
            .makes = makes,
            .nodeName = typeName,
            .typeName = typeName,
            .nodeColour = kParticleWrapperColour};
}

// Cases are looked up by class id, so their order is free and doesn't follow the table: the first
// ones expect indexes 82, 83, 2 and 1. A name is not a key, since "Line Renderer" and "Field
// Affector" each stand here twice under different ids. Designated initialisers must follow the
// order of RowCase's members, and whatever is left out keeps its unset default. An index pins the
// row's position, so inserting a row earlier in the table shifts every pinned index after it.
// Built rows without a case here are still covered by the exact-class test.
const RowCase kCases[] = {
    // The gameplay drawing node.
    {.classId = "8C8CB7FE-0EAD-40bf-A62C-915854A344E0",
     .name = "Gameplay Renderer",
     .description = "Gameplay Renderer",
     .category = "Test",
     .colour = 0xF5F5F5,
     .makes = Is<FwdGameplayRendererNode>,
     .nodeName = "Gameplay Renderer",
     .typeName = "Gameplay Renderer",
     .nodeColour = 0xF5F5F5,
     .enginePrime = Gameplay::GameplayRendererNode::m_nodeTypeId,
     .index = 82},
    {.classId = "89D29074-0735-5D44-435A-CA43C6DF6C7C",
     .name = "Gameplay Light Baker",
     .description = "Gameplay Light Baker",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdGameplayLightingNode>,
     .nodeName = "Gameplay Light Baker",
     .typeName = "Gameplay Light Baker",
     .nodeColour = 0x808080,
     .enginePrime = Gameplay::GameplayLightingNode::m_nodeTypeId,
     .index = 83},
    // Geometry, materials and modifiers.
    {.classId = "CEE5226F-0FCB-4DB0-B20F-5C8D4759B7C1", .makes = Is<FwdObjectNode>, .index = 2},
    {.classId = "4AA32E3F-8379-4DD2-BF36-18861BD96A5B", .makes = Is<FwdBone>, .index = 1},
    // Motion capture: the sensor is a scene node, the chain a modifier
    // around its own engine class.
    {.classId = "38B0EA16-5E08-4DA4-A9FE-18633A8726BF",
     .name = "Mocap Sensor",
     .description = "Mocap Sensor",
     .category = "Test",
     .colour = 0xCCAA99,
     .makes = Is<FwdMocapSensorNode>,
     .nodeName = "Mocap Sensor",
     .typeName = "Mocap Sensor",
     .enginePrime = Scenegraph::Node::m_nodeTypeId,
     .index = 14},
    {.classId = "96B9C7EC-42D4-42AA-BE33-57167986E796",
     .name = "IK Chain",
     .description = "IK Chain",
     .category = "Geometry",
     .colour = 0xCCAA99,
     .makes = Is<FwdIKChainNode>,
     .nodeName = "IK Chain",
     .typeName = "IK Chain",
     .enginePrime = Scenegraph::IKChainNode::m_nodeTypeId,
     .index = 15},
    {.classId = "9CCAD0EF-6C15-40A0-8752-43B4B071E2AB",
     .makes = Is<FwdPembleGraphSourceNode>,
     .typeName = "Pemble Graph Source",
     .index = 534,
     .more =
         [](FXBase::Node& node) {
             // A cast to a reference throws when the class is wrong, but the row test runs this
             // function after its assertion on makes, which names the same class. A case that uses
             // such a cast should therefore set makes to that class too.
             auto& wrapper = dynamic_cast<FwdPembleGraphSourceNode&>(node);
             // The generic accessor and the wrapper's own one must lead to the same engine object.
             // If they gave two objects, the generic engine checks in the row test would be
             // looking at a different node from the one the wrapper works with.
             EXPECT_EQ(wrapper.GetEngineNode(), &wrapper.GetNode());
             // Compares the whole type id, which is stricter than enginePrime: IsAKindOf asks
             // whether the node is of a kind, whereas equality leaves no room for a further type
             // in the id. That is why this case leaves enginePrime unset.
             EXPECT_EQ(wrapper.GetEngineNode()->GetNodeTypeId(), Fwd::PembleGraphSourceNode::m_nodeTypeId);
             // Starts empty so that the comparison below sees just what GetActions puts in.
             std::vector<std::string> actions;
             // The actions come back through the argument, not as a return value.
             wrapper.GetActions(actions);
             // Vector equality checks count, order and spelling together, so offering a second
             // action fails here just as renaming "Record Data" would.
             EXPECT_EQ(actions, std::vector<std::string>{"Record Data"});
         }},
    {.classId = "C5D507E5-BAFD-4119-99CA-9CE1D2CE398A",
     .makes = Is<FwdGeometryExporterNode>,
     .typeName = "Geometry Exporter",
     .index = 29,
     .more =
         [](FXBase::Node& node) {
             // The exporter calls below belong to the wrapper class, so the node is cast first.
             // The earlier assertion on makes has already shown that this is the right class.
             auto& exporter = dynamic_cast<FwdGeometryExporterNode&>(node);
             // Whatever picks exporters out by this call depends on the wrapper answering true
             // from the moment it is made, with no property set first.
             EXPECT_TRUE(exporter.IsExporter());
             // A newly made exporter must not report an export for the next frame. If the default
             // were true, just adding the node could be taken as a request to export.
             EXPECT_FALSE(exporter.ExportNextFrame());
         }},
    {.classId = "02AF7B89-95E3-4f09-96A1-480D3A6F689F",
     .makes = Is<FwdGlobalMaterialNode>,
     .nodeName = "Global Material Node",
     .typeName = "Global Material Node",
     .index = 79},
    {.classId = "B89485CD-1F7D-2028-DAA1-C261092C5621",
     .makes = Is<FwdMaterialNode>,
     .nodeName = "Material",
     .typeName = "Material",
     .index = 80},
    {.classId = "AFEE935E-5161-CB68-A1A7-79E8B2B58D78",
     .name = "Multi Material",
     .category = "Materials",
     .makes = Is<FwdMultiMaterialSelectNode>,
     .enginePrime = Fwd::MultiMaterialSelectNode::m_nodeTypeId},
    {.classId = "14E4B04F-D83F-45F2-B1BD-8BE60BE0798E",
     .name = "OSC Text String",
     .category = "Modifiers",
     .colour = 0x00BBFF,
     .makes = Is<FwdOSCTextStringNode>,
     .typeName = "OSC Text String"},
    // The bounding-box nodes.
    {.classId = "62A24CBC-E95C-484a-BDA0-4360ADBB904B",
     .name = "Bounding Box",
     .category = "Geometry",
     .colour = 0x1122F0,
     .makes = Is<FwdBoundingBoxNode>,
     .nodeName = "Bounding Box",
     .typeName = "Bounding Box",
     .nodeColour = 0x1122F0},
    {.classId = "E499F722-7851-487D-B296-98A8BB211641",
     .name = "Auto Bounding Box",
     .category = "WIP",
     .colour = 0x1122F0,
     .makes = Is<FwdAutoBoundingBoxNode>,
     .nodeName = "Auto Bounding Box",
     .nodeColour = 0x1122F0},
    {.classId = "2E09C9AD-FABA-4153-8FBC-9516111B329C",
     .name = "Sky Light",
     .category = "Lighting",
     .colour = 0xAAEEEE,
     .makes = Is<FwdSkyLightNode>,
     .nodeName = "Sky Light",
     .typeName = "Sky Light",
     .nodeColour = 0xAAEEEE,
     .enginePrime = Fwd::SkyLightNode::m_nodeTypeId,
     .index = 148},
    {.classId = "986958A8-3EE7-45E9-B16F-E45AB2FAF0A1",
     .name = "Point Cache",
     .makes = Is<FwdPointCacheNode>,
     .typeName = "Point Cache",
     .nodeColour = 0xAAEEEE},
    // The lights generated from geometry, the lighting test and the bake
    // lighting group.
    {.classId = "0CEE8C71-0824-4808-B20B-779BDDFFC87E",
     .name = "Lighting Test",
     .description = "Lighting Test",
     .category = "Test",
     .colour = 0xAAEEEE,
     .makes = Is<FwdLightingTestNode>,
     .nodeName = "Lighting Test",
     .typeName = "Lighting Test",
     .nodeColour = 0xAAEEEE,
     .index = 132},
    {.classId = "685ABACD-B353-4671-A580-761920969FCD",
     .name = "Bake Lighting",
     .description = "Bake Lighting",
     .category = "Lighting",
     .colour = 0xAAEEEE,
     .makes = Is<FwdBakeLightingNode>,
     .nodeName = "Bake Lighting",
     .typeName = "Render To Texture",
     .nodeColour = 0xAAEEEE,
     .enginePrime = Fwd::BakeLightingNode::m_nodeTypeId,
     .index = 149},
    {.classId = "18DF1FF0-AE4B-4918-86B7-5A5185CF6071",
     .name = "Area Lights From Polygons",
     .description = "Area Lights From Polygons",
     .category = "Lighting",
     .colour = 0xAAEEEE,
     .makes = Is<FwdMeshAreaLight>,
     .nodeName = "Area Lights From Polygons",
     .typeName = "Area Lights From Polygons",
     .nodeColour = 0xAAFFAA,
     .enginePrime = Scenegraph::kLightPrime,
     .index = 133},
    {.classId = "8008B43F-2C40-403D-A6DE-A02933246A8A",
     .name = "Point Lights From Vertices",
     .description = "Point Lights From Vertices",
     .category = "Lighting",
     .colour = 0xAAEEEE,
     .makes = Is<FwdMeshPointLight>,
     .nodeName = "Point Lights From Vertices",
     .typeName = "Point Lights From Vertices",
     .nodeColour = 0xAAFFAA,
     .enginePrime = Scenegraph::kLightPrime,
     .index = 134},
    // The voxel test nodes and the voxel roots' curl-noise affector.
    {.classId = "35F75DFA-24BB-4573-9E34-7FF7DBEE7CAD",
     .name = "Curl Noise Affector",
     .description = "Voxel Curl Noise Affector Node",
     .category = "Procedural::Displacement",
     .colour = 0x508AFF,
     .makes = Is<FwdVoxelCurlNoiseAffectorNode>,
     .nodeName = "Voxel Curl Noise Affector",
     .typeName = "Voxel Curl Noise Affector",
     .nodeColour = 0x508AFF,
     .enginePrime = Fwd::VoxelCurlNoiseAffectorNode::m_nodeTypeId,
     .index = 203},
    {.classId = "874EF8EC-7240-48e2-A0F0-EFA58A89BB2D",
     .name = "Voxel Geometry Node",
     .description = "Voxel Geometry Node",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdVoxelGeometryNode>,
     .nodeName = "Voxel Geometry",
     .typeName = "Voxel Geometry",
     .nodeColour = 0x969696,
     .enginePrime = Scenegraph::kTransformablePrime,
     .index = 526},
    {.classId = "434AC4D5-4C73-46a7-B987-50BD7C346EBA",
     .name = "Voxel Renderer",
     .description = "Test Renderer Node",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdVoxelRendererNode>,
     .nodeName = "Voxel Renderer",
     .typeName = "Voxel Renderer",
     .nodeColour = 0x808080,
     .enginePrime = Fwd::VoxelRendererNode::m_nodeTypeId,
     .index = 527},
    {.classId = "242954E3-83F3-4d73-A01A-B148BACACD60",
     .name = "Voxel Shadow Renderer",
     .description = "Voxel Shadow Renderer Node",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdVoxelShadowRendererNode>,
     .nodeName = "Voxel Shadow Renderer",
     .typeName = "Voxel Shadow Renderer",
     .nodeColour = 0x808080,
     .enginePrime = Fwd::VoxelShadowRendererNode::m_nodeTypeId,
     .index = 528},
    // The two owners of the bidirectional path tracer.
    {.classId = "C3612F1D-56DB-00E9-9161-96CE31843228",
     .name = "Baked Lighting Generator",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdLightingBakerNode>,
     .nodeName = "Baked Lighting Generator",
     .typeName = "Baked Lighting Generator",
     .nodeColour = 0x808080,
     .enginePrime = Fwd::LightingBakeNode::m_nodeTypeId,
     .index = 345},
    {.classId = "B1D46F30-E1C3-4D5F-BDDF-D0D5E10A036E",
     .name = "Viewport Path Tracer",
     .description = "Viewport Path Tracer Node",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdViewportPathTracerNode>,
     .nodeName = "Viewport Path Tracer",
     .typeName = "Viewport Path Tracer",
     .nodeColour = 0x808080,
     .enginePrime = Fwd::ViewportPathTracerNode::m_nodeTypeId,
     .index = 346},
    // The photon visualiser.
    {.classId = "37615137-F820-4BD9-B116-A3FAB565F73F",
     .name = "Photon Visualiser",
     .description = "Photon Visualiser Node",
     .category = "Raytracer",
     .colour = 0x808080,
     .makes = Is<FwdPhotonVisualiserNode>,
     .nodeName = "Photon Visualiser",
     .typeName = "Photon Visualiser",
     .nodeColour = 0x808080,
     .enginePrime = Fwd::PhotonVisualiserNode::m_nodeTypeId,
     .index = 347},
    // The line renderer.
    {.classId = "8A5477AE-DA25-46B6-8A0C-E57319DBF74D",
     .name = "Line Renderer",
     .description = "Line Renderer Node",
     .category = "Geometry",
     .colour = 0xCCAA99,
     .makes = Is<FwdLineRenderNode>,
     .nodeName = "Line Renderer",
     .typeName = "Line Renderer",
     .nodeColour = 0xCCAA99,
     .enginePrime = Fwd::LineRenderNode::m_nodeTypeId,
     .index = 11},
    // The glossy reflection raytracer.
    {.classId = "ED007E76-154A-4F13-8454-AF603E1BE69D",
     .name = "Glossy Reflection Raytracer",
     .description = "Glossy Reflection Raytracer Node",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdGlossyReflectionRaytraceNode>,
     .nodeName = "Glossy Reflection Raytracer",
     .typeName = "Glossy Reflection Raytracer",
     .nodeColour = 0x808080,
     .index = 348},
    // The ray test visualiser: its engine node has no prime of its own.
    {.classId = "BABC02FF-B0E8-C706-A9C4-6ADD624B42DC",
     .name = "Ray Test Visualiser",
     .description = "Ray Test Visualiser",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdRayTestVisualiser>,
     .nodeName = "Ray Test Visualiser",
     .typeName = "Ray Test Visualiser",
     .nodeColour = 0x808080,
     .enginePrime = Scenegraph::Node::m_nodeTypeId,
     .index = 350},
    // The Point Based GI node.
    {.classId = "8B610764-539C-46FE-AB1F-1CF17A91EB23",
     .name = "Point Based GI",
     .description = "Point Based GI",
     .category = "Test",
     .colour = 0xAAEEEE,
     .makes = Is<FwdPointBasedGINode>,
     .nodeName = "Point Based GI",
     .typeName = "Point Based GI",
     .nodeColour = 0xAAEEEE,
     .index = 145},
    // The volumetric lighting node.
    {.classId = "46637A3E-B77B-4FFF-B219-4607E7E8E599",
     .name = "Volumetric Lighting",
     .description = "Volumetric Lighting",
     .category = "Lighting",
     .colour = 0xAAEEEE,
     .makes = Is<FwdTiledVolumetricLightingNode>,
     .nodeName = "Volumetric Lighting",
     .typeName = "Volumetric Lighting",
     .nodeColour = 0xAAEEEE,
     .index = 144},
    // The voxel global illumination node.
    {.classId = "65E0B834-5A1B-4A17-AF89-6FD2535C623E",
     .name = "Voxel Global Illumination",
     .description = "Voxel Global Illumination",
     .category = "Test",
     .colour = 0xAAEEEE,
     .makes = Is<FwdVoxelGlobalIlluminationNode>,
     .nodeName = "Voxel Global Illumination",
     .typeName = "Voxel Global Illumination",
     .nodeColour = 0xAAEEEE,
     .index = 136},
    // The voxel cone lighting node.
    {.classId = "933B7C52-C7C4-4844-A064-AECFD509642D",
     .name = "Voxel Cone Lighting",
     .description = "Voxel Cone Lighting Node",
     .category = "Lighting",
     .colour = 0x808080,
     .makes = Is<FwdVoxelConeRaytraceNode>,
     .nodeName = "Voxel Cone Raytracer",
     .typeName = "Voxel Cone Raytracer",
     .nodeColour = 0x808080,
     .index = 147},
    // The probe lighting node.
    {.classId = "75C6ABDC-1D11-4A5F-BC88-933787F00E6B",
     .name = "Probe Lighting",
     .description = "Probe Lighting",
     .category = "WIP",
     .colour = 0xAAEEEE,
     .makes = Is<FwdProbeLightingNode>,
     .nodeName = "Probe Lighting",
     .typeName = "Probe Lighting",
     .nodeColour = 0xAAEEEE,
     .enginePrime = Fwd::ProbeLightingNode::m_nodeTypeId,
     .index = 150},
    // The envelope modifiers, drawn in the modifier shape.
    {.classId = "DFA78429-A87E-4BA3-8790-C03582DB3C70",
     .name = "Envelope Modifier",
     .colour = 0x00BBFF,
     .makes = Is<FwdBaseModifier>,
     .typeName = "Envelope Modifier",
     .index = 169,
     .more = [](FXBase::Node& node) { EXPECT_EQ(node.GetNodeShape(), 5); }},
    {.classId = "F84133C8-AE0E-4036-8BBE-1948A23418E9",
     .name = "Smooth Envelope Modifier",
     .colour = 0x00BBFF,
     .makes = Is<FwdBaseModifier>,
     .typeName = "Smooth Envelope Modifier",
     .index = 179,
     .more = [](FXBase::Node& node) { EXPECT_EQ(node.GetNodeShape(), 5); }},
    {.classId = "2A4D4332-128C-495A-BB92-2F44314F7B69",
     .name = "Triggerable Envelope Modifier",
     .colour = 0x00BBFF,
     .makes = Is<FwdBaseModifier>,
     .typeName = "Triggerable Envelope Modifier",
     .index = 185,
     .more = [](FXBase::Node& node) { EXPECT_EQ(node.GetNodeShape(), 5); }},
    // The motion modifiers.
    {.classId = "2BEBD1A9-8B65-458F-BB67-571FCF95F7B4", .makes = Is<FwdBaseModifier>, .index = 32},
    {.classId = "6B5E31FC-2A9F-4E45-AD87-D0119CEFBAAE", .makes = Is<FwdBaseModifier>, .index = 33},
    {.classId = "7A53E78C-99A4-4BEB-AF90-1B1CFA131AD4", .makes = Is<FwdBaseModifier>, .index = 178},
    {.classId = "107DB63C-31AD-4853-AAA0-8951FAB21C7B", .makes = Is<FwdBaseModifier>, .index = 182},
    {.classId = "51453988-3402-4B4D-A9FF-FBE48FA6E378", .makes = Is<FwdBaseModifier>, .index = 184},
    // Screen-space ambient occlusion.
    {.classId = "96947335-F6A7-4700-958E-A29E7D15CB5F",
     .name = "Screen Space Ambient Occlusion",
     .description = "Screen Space Ambient Occlusion",
     .category = "Lighting",
     .colour = 0xAAEEEE,
     .makes = Is<FwdScreenSpaceAmbientOcclusionNode>,
     .nodeName = "Screen Space Ambient Occlusion",
     .typeName = "Screen Space Ambient Occlusion",
     .enginePrime = Fwd::BasePostProcessNode::m_nodeTypeId,
     .index = 141},
    // Fog scattering and HDAO.
    {.classId = "6377FE42-0028-49f0-8ECA-4ED04240CE9A",
     .name = "Fog Scattering",
     .description = "Fog Scattering",
     .category = "Lighting",
     .colour = 0xAAEEEE,
     .makes = Is<FwdFogScatteringPostProcess>,
     .nodeName = "Fog Scattering",
     .typeName = "Fog Scattering",
     .enginePrime = Fwd::BasePostProcessNode::m_nodeTypeId,
     .index = 142},
    {.classId = "EC688F10-9559-4671-A724-6930ABB0E793",
     .name = "HD Ambient Occlusion",
     .description = "HD Ambient Occlusion Post Process",
     .category = "Test",
     .colour = 0xAAEEEE,
     .makes = Is<FwdHDAOPostProcessNode>,
     .nodeName = "HD Ambient Occlusion",
     .typeName = "HD Ambient Occlusion",
     .enginePrime = Fwd::BasePostProcessNode::m_nodeTypeId,
     .index = 139},
    // The shading nodes, named by their type.
    {.classId = "893F06F0-09C8-AAD0-D3F1-735E2E47B091", .makes = Is<FwdBaseNode>, .typeName = "Grid", .index = 351},
    {.classId = "F61597B8-3F44-B04F-C7BE-C296AA739D28", .makes = Is<FwdBaseNode>, .typeName = "Gradient", .index = 352},
    {.classId = "CED1E279-B825-5E11-46E5-ECD753063763", .makes = Is<FwdBaseNode>, .typeName = "Noise", .index = 353},
    {.classId = "F01042A6-AD84-A233-B393-DFFB6CF80DD0", .makes = Is<FwdBaseNode>, .typeName = "Fractal Noise", .index = 354},
    {.classId = "B42BC690-0A32-956A-088F-2CA6E917FC56", .makes = Is<FwdBaseNode>, .typeName = "Procedural", .index = 355},
    {.classId = "B4FFC8D0-001F-7E41-58CF-F935D460DC1C", .makes = Is<FwdBaseNode>, .typeName = "Texture", .index = 356},
    {.classId = "C4162BE6-EF00-F0B4-089F-88A7DED05464", .makes = Is<FwdBaseNode>, .typeName = "Null", .index = 357},
    // The eye cameras.
    {.classId = "F03DE7AC-FDCA-FDC1-A68A-1E615BC58929", .name = "Stereo Camera"},
    {.classId = "E0032913-1C75-653D-93BE-ABFA892DE6FD", .name = "VR Headset Camera"},
    {.classId = "76F0C3A1-E587-B03C-660F-9C0AD0F8CCED", .name = "Hardware Tracking Camera"},
    // Utility nodes on either base, named by their row.
    {.classId = "5651484D-67C6-9754-9742-362BF3A05804",
     .name = "Transform From Vertex",
     .makes = [](FXBase::Node* n) { return Is<FwdBaseNode>(n) || Is<FwdBaseModifier>(n); },
     .nodeName = "Transform From Vertex"},
    {.classId = "77B0A00A-6B3A-3EAD-A8C5-799FF9D149C4",
     .name = "Drop Shadow Image",
     .makes = [](FXBase::Node* n) { return Is<FwdBaseNode>(n) || Is<FwdBaseModifier>(n); },
     .nodeName = "Drop Shadow Image"},
    {.classId = "7E33EB8F-AA5F-E81C-41D8-DC13E077A10A",
     .name = "Apply Baked Lightmap",
     .makes = [](FXBase::Node* n) { return Is<FwdBaseNode>(n) || Is<FwdBaseModifier>(n); },
     .nodeName = "Apply Baked Lightmap"},
    {.classId = "1742712A-68C4-CDCB-8CEC-48638CE6362B",
     .name = "Planar Reflection",
     .makes = [](FXBase::Node* n) { return Is<FwdBaseNode>(n) || Is<FwdBaseModifier>(n); },
     .nodeName = "Planar Reflection"},
    {.classId = "E405BA00-84F8-1E18-1FEB-6759B3078F21",
     .name = "Project Image",
     .makes = [](FXBase::Node* n) { return Is<FwdBaseNode>(n) || Is<FwdBaseModifier>(n); },
     .nodeName = "Project Image"},

    // Particle roots, emitters and deformers.
    {.classId = "F3197E1B-436C-4969-8582-963B220F77C7",
     .name = "Particle Root",
     .makes = Is<FwdParticleGPUNode>,
     .nodeName = "Particle Root",
     .typeName = "Particle Root"},
    {.classId = "988D2344-DE6D-416C-A6B6-FE38A86C0E5F",
     .makes = Is<FwdParticleGPUMeshEmitterNode>,
     .nodeName = "Mesh Emitter",
     .typeName = "Mesh Emitter",
     .nodeColour = FwdParticleGPUMeshEmitterNode::kNodeColour},
    {.classId = "AAC294D7-9749-4E47-BFB0-1009D6B391AF",
     .makes = Is<FwdParticleGPUImageEmitterNode>,
     .nodeName = "Image Emitter",
     .typeName = "Image Emitter",
     .nodeColour = FwdParticleGPUImageEmitterNode::kNodeColour},
    {.classId = "82F78C72-A3C6-4A22-B872-EBDD4D28C652",
     .makes = Is<FwdParticleGPUScreenEmitterNode>,
     .nodeName = "Screen Emitter",
     .typeName = "Screen Emitter",
     .nodeColour = FwdParticleGPUScreenEmitterNode::kNodeColour,
     .more = [](FXBase::Node& node) { EXPECT_TRUE(node.IsValid()); }},
    {.classId = "9B440F65-07F0-40de-9AB1-982076157CC5",
     .makes = Is<FwdParticleGPUSplineEmitterNode>,
     .nodeName = "Spline Emitter",
     .typeName = "Spline Emitter",
     .nodeColour = FwdParticleGPUSplineEmitterNode::kNodeColour},
    {.classId = "0B45525A-7807-4899-8586-F060D31D741C",
     .makes = Is<FwdParticleGPUTrailEmitterNode>,
     .nodeName = "Trail Emitter",
     .typeName = "Trail Emitter",
     .nodeColour = FwdParticleGPUTrailEmitterNode::kNodeColour},
    {.classId = "10611093-EA15-4690-974C-D09EE7F29E74",
     .category = "Particles::Emitters",
     .colour = 0x466CFF,
     .makes = Is<FwdParticleGPUSDFEmitterNode>,
     .nodeName = "SDF Emitter",
     .typeName = "SDF Emitter",
     .nodeColour = FwdParticleGPUSDFEmitterNode::kNodeColour},
    {.classId = "1C348667-72E9-43d8-8F53-FA0486861D22",
     .makes = Is<FwdParticleGPUVideoFeatureEmitterNode>,
     .nodeName = "Video Feature Emitter",
     .typeName = "Video Feature Emitter",
     .nodeColour = FwdParticleGPUVideoFeatureEmitterNode::kNodeColour},
    {.classId = "F9FDF181-E33C-442C-B90B-64F0DA4F4CC8",
     .makes = Is<FwdParticleGPUPrimitiveEmitterNode>,
     .nodeName = "Primitive Emitter",
     .typeName = "Primitive Emitter"},
    {.classId = "2D780F15-FF5C-41B2-9E89-8E76FB209E74",
     .name = "Point Cache Emitter",
     .category = "WIP",
     .colour = 0x466CFF,
     .makes = Is<FwdParticleGPUPointCacheEmitterNode>,
     .nodeName = "Point Cache Emitter",
     .typeName = "Point Cache Emitter",
     .nodeColour = FwdParticleGPUPointCacheEmitterNode::kNodeColour,
     .more = [](FXBase::Node& node) { EXPECT_TRUE(node.IsValid()); }},
    {.classId = "3789328F-65CC-4B07-A5F5-8B046D67E57D",
     .makes = Is<FwdParticleGPUParticleCacheEmitterNode>,
     .nodeName = "Particle Cache Emitter",
     .typeName = "Particle Cache Emitter",
     .more =
         [](FXBase::Node& node) {
             // The type id is tested for a factor instead of being compared whole: a remainder of
             // 0 means 1801 divides it. An id of 3 * 1801 = 5403 would pass and 5404 would leave 1
             // and fail, so further factors in the id are allowed. The node is reached through the
             // wrapper's own GetNode, while enginePrime goes through GetEngineNode.
             EXPECT_EQ(dynamic_cast<FwdParticleGPUParticleCacheEmitterNode&>(node).GetNode().GetNodeTypeId() % 1801,
                       0u);
         }},
    {.classId = "933CA495-CD02-4E07-926E-861E7DA45FA0",
     .makes = Is<FwdBaseNode>,
     .nodeName = "Procedural Emitter",
     .typeName = "Procedural Emitter",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = Fwd::ParticleGPUEmitterNode::m_nodeTypeId},
    {.classId = "C6C4189B-DCD8-48BF-AC57-0DFA9688C451",
     .makes = Is<FwdBaseNode>,
     .nodeName = "Field Emitter",
     .typeName = "Field Emitter",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = Fwd::ParticleGPUEmitterNode::m_nodeTypeId},
    {.classId = "2D3D9A0B-DA81-4594-9B4E-FE56CCF5BDAF",
     .category = "Test",
     .colour = 0x466CFF,
     .makes = Is<FwdParticleGPUModulatorNode>,
     .nodeName = "Modulator",
     .nodeColour = kParticleWrapperColour},
    {.classId = "72E6B3A3-882D-42eb-BD6E-92672B172272",
     .makes = Is<FwdRealflowParticleNode>,
     .nodeName = "Realflow Particle Animation",
     .typeName = "Realflow Particle Animation",
     .nodeColour = 0x6E9EFF,
     .more =
         [](FXBase::Node& node) {
             // The same divisibility test with the factor 233: an id of 2 * 233 = 466 leaves 0 and
             // passes, 467 leaves 1. The case sets no enginePrime, so this is its one check on the
             // engine node's type.
             EXPECT_EQ(dynamic_cast<FwdRealflowParticleNode&>(node).GetNode().GetNodeTypeId() % 233, 0u);
         }},
    {.classId = "76E1DE5F-9990-40BD-BCA5-DCBDBE247EA7",
     .name = "Particle Bone Deformer",
     .makes = Is<FwdParticleBoneDeformerNode>,
     .nodeName = "Particle Bone Deformer",
     .nodeColour = 0xA0B2C8},
    {.classId = "CBC8A39B-EE2D-4a60-91E9-F2B28A751DD9",
     .name = "MDD Deformer",
     .category = "Deformers",
     .makes = Is<FwdMDDDeformerNode>,
     .nodeName = "MDD Deformer",
     .typeName = "MDD Deformer",
     .enginePrime = 227,
     .index = 85},
    {.classId = "CD94CC6D-2A53-44E0-98D9-20CA08BDC61B",
     .name = "Particle Mesh Deformer",
     .category = "Deformers",
     .makes = Is<FwdParticleMeshDeformerNode>,
     .nodeName = "Particle Mesh Deformer",
     .typeName = "Particle Mesh Deformer",
     .nodeColour = 0xA0B2C8},

    // Particle renderers.
    {.classId = "FCBD9222-723C-4F16-9D8B-73627BD023EA",
     .name = "Point Renderer",
     .description = "Particle GPU Point Renderer",
     .category = kRendering,
     .colour = 0x367CFF,
     .makes = Is<FwdParticleGPUSortedPointRenderNode>,
     .nodeName = "Point Renderer",
     .typeName = "Point Renderer",
     .nodeColour = kParticleWrapperColour},
    {.classId = "693E0C50-44D7-4897-82EB-5D4CB32830F8",
     .name = "Dot Matrix Renderer",
     .description = "Particle GPU Dot Matrix Renderer",
     .category = kRendering,
     .colour = 0x367CFF,
     .makes = Is<FwdParticleGPUDotMatrixRenderNode>,
     .nodeName = "Dot Matrix Renderer",
     .nodeColour = kParticleWrapperColour},
    {.classId = "78272F87-BE6C-4A96-AE58-20804008EE5E",
     .colour = 0x367CFF,
     .makes = Is<FwdParticleGPUMeshWrapRenderNode>,
     .nodeName = "Geometry Connection Renderer",
     .typeName = "Geometry Connection Renderer",
     .nodeColour = kParticleWrapperColour},
    {.classId = "5C3C2764-33FA-43ae-BC05-0715D1BD7266",
     .colour = 0x367CFF,
     .makes = Is<FwdParticleGPUMeshRenderNode>,
     .nodeName = "Mesh Renderer",
     .typeName = "Mesh Renderer",
     .nodeColour = kParticleWrapperColour},

    // The line renderers, on the modifier base.
    {.classId = "A973130D-7EF9-47ED-8AD0-DA068492D724",
     .name = "Line Renderer",
     .category = kRendering,
     .colour = 0x367CFF,
     .makes = [](FXBase::Node* n) { return Is<FwdParticleGPULineRenderNode>(n) && Is<FwdBaseModifier>(n); },
     .nodeName = "Line Renderer",
     .typeName = "Line Renderer",
     .nodeColour = kParticleWrapperColour},
    {.classId = "56534798-46CC-4539-A168-100C4CDFF3B0",
     .name = "Line Connection Renderer",
     .category = kRendering,
     .colour = 0x367CFF,
     .makes = [](FXBase::Node* n) { return Is<FwdParticleGPULineConnectionRenderNode>(n) && Is<FwdBaseModifier>(n); },
     .nodeName = "Line Connection Renderer",
     .typeName = "Line Connection Renderer",
     .nodeColour = kParticleWrapperColour},
    {.classId = "A5FB0B08-6B4B-49BB-B348-834D699258FD",
     .name = "Trail Renderer",
     .category = kRendering,
     .colour = 0x367CFF,
     .makes = [](FXBase::Node* n) { return Is<FwdParticleGPUTrailRenderNode>(n) && Is<FwdBaseModifier>(n); },
     .nodeName = "Trail Renderer",
     .typeName = "Trail Renderer",
     .nodeColour = kParticleWrapperColour},
    // The screen-space renderers.
    {.classId = "93090BF7-E035-4205-921A-A3B84BD8B827",
     .name = "Shape 2D Renderer",
     .category = "Test",
     .colour = 0x367CFF,
     .nodeName = "Shape 2D Renderer",
     .nodeColour = kParticleWrapperColour},
    {.classId = "E5FB93AA-616C-4E88-937E-C8A9585B3A99",
     .name = "Gradient 2D Renderer",
     .category = kRendering,
     .colour = 0x367CFF,
     .nodeName = "Gradient 2D Renderer",
     .nodeColour = kParticleWrapperColour},
    {.classId = "2EFD0F51-C101-4EFA-A935-27D8DA90D312",
     .name = "Stochastic Renderer",
     .category = "Test",
     .colour = 0x367CFF,
     .nodeName = "Stochastic Renderer",
     .nodeColour = kParticleWrapperColour},
    {.classId = "B4646638-2ACC-4742-90E1-081C2AC67F88",
     .name = "Render Particles To Surfaces",
     .category = kRendering,
     .colour = 0x367CFF,
     .nodeName = "Render Particles To Surfaces",
     .nodeColour = kParticleWrapperColour},
    {.classId = "A7FE98A0-0606-4d49-B167-C418D6465CAD",
     .name = "Volume Renderer",
     .category = kRendering,
     .colour = 0x367CFF,
     .nodeName = "Volume Renderer",
     .nodeColour = kParticleWrapperColour},
    {.classId = "9D3ED4FC-C9F4-44D0-A37A-72A7F8C27A95",
     .name = "Blob Renderer",
     .category = kRendering,
     .colour = 0x367CFF,
     .nodeName = "Blob Renderer",
     .nodeColour = kParticleWrapperColour},

    // Particle shading.
    {.classId = "355C7902-14D3-44dc-815E-30112231339E",
     .name = "Density Shading",
     .description = "Density Shading",
     .category = kShading,
     .colour = 0x509AFF,
     .makes = Is<FwdParticleGPUDensityShadingNode>,
     .nodeName = "Density Shading",
     .nodeColour = kParticleWrapperColour},
    {.classId = "95171720-929B-4701-962D-52330D9DBB29",
     .name = "Keyed Colour",
     .description = "Keyed Colour Shading Node",
     .category = kShading,
     .colour = 0x509AFF,
     .makes = Is<FwdParticleGPUKeyedColourShadingNode>,
     .nodeName = "Keyed Colour",
     .nodeColour = kParticleWrapperColour},
    {.classId = "4D5C323B-B2F8-4181-A88B-D8C2168F0A67",
     .name = "Life Colour Shading",
     .description = "Life Colour Shading",
     .category = kShading,
     .colour = 0x509AFF,
     .makes = Is<FwdParticleGPULifeColourAffectorNode>,
     .nodeName = "Life Colour Affector",
     .nodeColour = kParticleWrapperColour},

    {.classId = "26E60AF0-8285-492B-AD8A-CFE7066755B6",
     .name = "Distance Shading",
     .description = "Distance Shading Node",
     .category = kShading,
     .colour = 0x509AFF,
     .makes = Is<FwdParticleGPUDistanceShadingNode>,
     .nodeName = "Distance Shading",
     .nodeColour = kParticleWrapperColour},
    {.classId = "BBD5BEAF-25DC-4CAA-A998-F98B04D4EE1D",
     .name = "Noise Shading",
     .description = "Noise Shading Node",
     .category = kShading,
     .colour = 0x509AFF,
     .makes = Is<FwdParticleGPUNoiseShadingNode>,
     .nodeName = "Noise Shading",
     .nodeColour = kParticleWrapperColour},
    {.classId = "4E4EF25A-4492-4532-8E7D-01691BAF3176",
     .name = "Attribute Shading",
     .description = "Attribute Shading Node",
     .category = kShading,
     .colour = 0x509AFF,
     .makes = Is<FwdParticleGPUAttributeShadingNode>,
     .nodeName = "Attribute Shading",
     .nodeColour = kParticleWrapperColour},
    {.classId = "175AF236-9A96-40A2-BA84-CC94ADE9C671",
     .name = "Image Shading",
     .description = "Image Shading Node",
     .category = kShading,
     .colour = 0x509AFF,
     .nodeName = "Image Shading",
     .nodeColour = kParticleWrapperColour},
    {.classId = "D013A0FA-0E32-4EA4-9330-964E5EF5A782",
     .name = "Lighting",
     .description = "Lighting Shading Node",
     .category = kShading,
     .colour = 0x509AFF,
     .nodeName = "Lighting",
     .nodeColour = kParticleWrapperColour},
    {.classId = "7D4FD988-FC65-452b-B175-86C802F88257",
     .name = "Volume Shadow Shading",
     .description = "Volume Shadow Shading",
     .category = kShading,
     .colour = 0x509AFF,
     .makes = Is<FwdParticleGPUVolumeShadowNode>,
     .nodeName = "Volume Shadow Shading",
     .nodeColour = kParticleWrapperColour},
    {.classId = "69B8C93D-C851-4D10-8051-740633F1F00A",
     .name = "Voxel Cone Shading",
     .description = "Voxel Cone Shading Node",
     .category = kShading,
     .colour = 0x509AFF,
     .makes = Is<FwdParticleGPUVoxelConeShadingNode>,
     .nodeName = "Voxel Cone Shading",
     .nodeColour = kParticleWrapperColour},
    {.classId = "CBE00685-51C4-40D2-8EB8-E2B72CEAF350",
     .name = "Image Displacement",
     .description = "Image Displacement Node",
     .category = kShading,
     .colour = 0x509AFF,
     .nodeName = "Image Displacement",
     .index = 286},
    {.classId = "90ED6022-EF0D-4DBE-92ED-643ABDB8D88C",
     .name = "Displace To Shape",
     .description = "Displace To Shape Node",
     .category = kShading,
     .colour = 0x509AFF,
     .nodeName = "Displace To Shape",
     .index = 287},
    {.classId = "668A2084-3117-43F3-B66A-063D5B9035DE",
     .name = "Particle Bounding Box",
     .description = "Particle Bounding Box Node",
     .category = "Particles",
     .colour = 0x466CFF,
     .nodeName = "Particle Bounding Box",
     .index = 226},

    // Particle affectors.
    {.classId = "959E701E-C589-49E9-A339-920E46F0B14C",
     .name = "Velocity Affector",
     .description = "Particle GPU Velocity Affector",
     .category = kAffectors,
     .colour = 0x535FFF,
     .makes = Is<FwdParticleGPUVelocityAffectorNode>,
     .nodeName = "Velocity Affector",
     .typeName = "Velocity Affector",
     .nodeColour = kParticleWrapperColour},
    {.classId = "90F03D36-A5AD-4e31-9804-0B22524BE12B",
     .name = "Flocking Affector",
     .description = "Particle GPU Flocking Affector",
     .category = kAffectors,
     .colour = 0x535FFF,
     .makes = Is<FwdParticleGPUFlockAffectorNode>,
     .nodeName = "Flock Affector",
     .typeName = "Flock Affector",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = kAffectorPrime},
    {.classId = "18F7CCF6-A70B-498E-BBEC-BF0BF3F5C6BE",
     .name = "Image Affector",
     .description = "Particle GPU Image Affector",
     .category = kAffectors,
     .colour = 0x535FFF,
     .makes = Is<FwdParticleGPUImageAffectorNode>,
     .nodeName = "Image Affector",
     .nodeColour = kParticleWrapperColour,
     .more =
         [](FXBase::Node& node) {
             // The wrapper's GetNode is needed for the comparison below and isn't reached through
             // FXBase::Node, hence the cast; the assertion on makes comes before it.
             auto& wrapper = dynamic_cast<FwdParticleGPUImageAffectorNode&>(node);
             // The generic engine node and the wrapper's own node must be one object. The case
             // sets neither enginePrime nor typeName, so this identity is what it says about the
             // engine side.
             EXPECT_EQ(wrapper.GetEngineNode(), &wrapper.GetNode());
         }},
    {.classId = "73A3FB74-24B5-4BC3-8F13-55CE6AC793FA",
     .name = "Cloth Affector",
     .description = "Particle GPU Cloth Affector",
     .category = kAffectors,
     .colour = 0x535FFF,
     .makes = Is<FwdBaseNode>,
     .nodeName = "Cloth Affector",
     .typeName = "Cloth Affector",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = kAffectorPrime},
    {.classId = "E2986921-416A-464E-85CA-C0D7CE31C836",
     .name = "Spring Affector",
     .description = "Particle GPU Spring Affector",
     .category = kAffectors,
     .colour = 0x535FFF,
     .makes = Is<FwdBaseNode>,
     .nodeName = "Spring Affector",
     .typeName = "Spring Affector",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = kAffectorPrime},
    // The particle and the field curl noise affectors share a wrapper.
    {.classId = "49DC3382-956E-421C-8619-B5471ED9A8FE",
     .name = "Curl Noise Fluid Affector",
     .description = "Curl Noise Affector",
     .category = kAffectors,
     .colour = 0x535FFF,
     .makes = Is<FwdCurlNoiseAffectorWrapper>,
     .nodeName = "Curl Noise Affector",
     .typeName = "Curl Noise Affector",
     .nodeColour = kParticleWrapperColour,
     .more = [](FXBase::Node& node) { EXPECT_FALSE(Is<FwdFieldCurlNoiseAffectorNode>(&node)); }},
    {.classId = "61B8D23A-BB6C-4BD7-8DBB-9CDA2CAF083F",
     .name = "Curl Noise Affector",
     .description = "Field Curl Noise Affector Node",
     .category = "Fields::Affectors",
     .colour = 0x7733AA,
     .makes = Is<FwdCurlNoiseAffectorWrapper>,
     .nodeName = "Curl Noise Affector",
     .typeName = "Curl Noise Affector",
     .nodeColour = kParticleWrapperColour,
     .more = [](FXBase::Node& node) { EXPECT_TRUE(Is<FwdFieldCurlNoiseAffectorNode>(&node)); }},
    // So do the particle and the field field affectors.
    {.classId = "1BA6AC71-70D3-4369-8AB3-45CE16CB9799",
     .name = "Field Affector",
     .description = "Particle GPU Field Affector",
     .category = kAffectors,
     .colour = 0x535FFF,
     .makes = Is<FwdFieldAffectorWrapper>,
     .nodeName = "Field Affector",
     .typeName = "Field Affector",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = kAffectorPrime,
     .more = [](FXBase::Node& node) { EXPECT_FALSE(Is<FwdFieldFieldAffectorNode>(&node)); }},
    {.classId = "EE499574-0CB5-41A2-BFB0-D23DC88CF036",
     .name = "Field Affector",
     .description = "Field Field Affector Node",
     .category = "Fields::Affectors",
     .colour = 0x7733AA,
     .makes = Is<FwdFieldAffectorWrapper>,
     .nodeName = "Field Affector",
     .typeName = "Field Affector",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = kAffectorPrime,
     .more = [](FXBase::Node& node) { EXPECT_TRUE(Is<FwdFieldFieldAffectorNode>(&node)); }},
    {.classId = "48444DAB-C67D-401C-BAD3-6C485C161FC2",
     .name = "Primitive Collision Affector",
     .description = "Particle GPU Primitive Collision Affector",
     .category = kAffectors,
     .colour = 0x535FFF,
     .makes = Is<FwdBaseNode>,
     .nodeName = "Primitive Collision Affector",
     .typeName = "Primitive Collision Affector",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = kAffectorPrime},
    // The object collision affector is published under "Test".
    {.classId = "CDD822C3-479B-4cc1-929A-003E4519044B",
     .name = "Object Collision Affector",
     .description = "Particle GPU Object Collision Affector",
     .category = "Test",
     .colour = 0x535FFF,
     .makes = Is<FwdParticleGPUObjectCollisionAffectorNode>,
     .nodeName = "Object Collision Affector",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = kAffectorPrime,
     .more = [](FXBase::Node& node) { EXPECT_TRUE(Is<FwdBaseModifier>(&node)); }},
    {.classId = "34D30C4C-B9A9-4762-8A51-22994D2F9D46",
     .name = "Particle Event",
     .description = "Particle Event Node",
     .category = "Particles",
     .colour = 0x466CFF,
     .makes = Is<FwdBaseNode>,
     .nodeName = "Particle Event",
     .typeName = "Particle Event",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = 1427},
    {.classId = "1DFA28C2-6928-46e0-BE82-D6447FAF6903",
     .name = "Collision Affector",
     .description = "Particle GPU Ray Collision Affector Node",
     .category = kAffectors,
     .colour = 0x535FFF,
     .makes = Is<FwdParticleGPURayCollisionAffectorNode>,
     .nodeName = "Ray Collision Affector",
     .typeName = "Collision Affector",
     .nodeColour = kParticleWrapperColour,
     .enginePrime = kAffectorPrime,
     .index = 259,
     .more = [](FXBase::Node& node) { EXPECT_TRUE(Is<FwdBaseModifier>(&node)); }},
    AffectorRow("DADC5CB8-5557-4F79-B8A6-BC159322F0DA", "Kill Box Affector", "Particle GPU Kill Box Affector",
                Is<FwdBaseNode>),
    AffectorRow("70DED956-BAB1-4B1A-B9EA-9332F326B7C0", "Scale Affector", "Particle GPU Scale Affector",
                Is<FwdBaseNode>),
    AffectorRow("7A842358-CCCE-4756-8C99-5BBAC3ED50C0", "Spline Attractor", "Particle GPU Spline Affector Node",
                Is<FwdBaseNode>),
    AffectorRow("ACC8B497-A1F4-4718-BD69-B91426A432D8", "Object Distance Field Affector",
                "Particle GPU Object Distance Field Affector", Is<FwdBaseModifier>),
    AffectorRow("54273C21-399D-406F-9536-06ABADBDF6C5", "Procedural Affector", "Particle GPU Procedural Affector",
                Is<FwdBaseModifier>),
    AffectorRow("665D77E6-FCC6-4E60-8E3E-F18639F880D9", "Mesh Attractor", "Particle GPU Mesh Attractor",
                Is<FwdBaseModifier>),
    AffectorRow("CD897A0F-6C79-4FAF-AC44-BDC5D01C89DA", "Explode Affector", "Particle GPU Explode Affector",
                Is<FwdBaseNode>),
    AffectorRow("504CC288-4FFB-442d-A58E-40DBDF66FD13", "SPH Affector", "Particle GPU SPH Affector Node",
                Is<FwdParticleGPUSPHAffectorNode>),
    AffectorRow("3E39E1A4-B756-4f54-B74A-E6ECA8AC5C85", "Fluid FLIP Affector", "Particle GPU FLIP Fluid Affector",
                Is<FwdParticleGPUFLIPAffectorNode>),
    AffectorRow("7B8C7189-897A-41D0-96A8-280B7CF1207A", "Turbulence Affector", "Particle GPU Turbulence Affector",
                Is<FwdParticleGPUTurbulenceAffectorNode>, 0),
    AffectorRow("443A6A3A-EE29-45a6-85F2-3F1720F1B573", "Force Affector", "Particle GPU Force Affector",
                Is<FwdParticleGPUForceAffectorNode>, 0),
    AffectorRow("4FDE6A7D-6680-4AA7-BA72-AB7DDE52F94C", "Shockwave Affector", "Particle GPU Shockwave Affector",
                Is<FwdParticleGPUShockwaveAffectorNode>, 0),
    // The vortex, point and primitive affectors, each for particles and for
    // fields.
    AffectorRow("9B3294AA-6FBF-4CD5-A33E-A92D712BE158", "Vortex Affector", "Particle GPU Vortex Affector",
                Is<FwdParticleGPUVortexAffectorNode>, 0),
    FieldAffectorRow("B3A1ACDD-720D-4A84-BD85-72B02A9A187F", "Vortex Affector", "Field Vortex Affector Node",
                     Is<FwdFieldVortexAffectorNode>, "Vortex Affector"),
    AffectorRow("2E7E6BAE-3547-4211-916C-ABBDB4177A45", "Points Affector", "Particle GPU Point Affector",
                Is<FwdParticleGPUPointAffectorNode>, 0, "Point Affector"),
    FieldAffectorRow("47FD8735-0009-4FD5-A92F-5FBC7ABA961A", "Points Affector", "Point Affector",
                     Is<FwdFieldPointAffectorNode>, "Point Affector"),
    AffectorRow("0CEE2553-F7AF-474D-B35F-9633F4217906", "Primitive Affector", "Particle GPU Primitive Affector",
                Is<FwdParticleGPUPrimitiveAffectorNode>, 0),
    FieldAffectorRow("53A20F1D-37FD-4A67-BA35-AF1B4D10B0AB", "Primitive Affector", "Field Primitive Affector Node",
                     Is<FwdFieldPrimitiveAffectorNode>, "Primitive Affector"),
    // Flat shapes and string-curtain lines.
    {.classId = "7F41FCED-9CE1-44A1-BC74-89E1EAC5C6BF",
     .name = "Shape 2D",
     .description = "Shape 2D",
     .category = "Test",
     .colour = 0xCCAA99,
     .makes = Is<FwdPrimitive2DNode>,
     .nodeName = "Shape 2D",
     .typeName = "Shape 2D",
     .nodeColour = 0xCCAA99,
     .enginePrime = Fwd::Primitive2DNode::m_nodeTypeId,
     .index = 4},
    {.classId = "62374262-A58E-4FFB-B2F2-AD95FE710D4B",
     .name = "Lumarca Geometry",
     .description = "Lumarca Geometry",
     .category = "Test",
     .colour = 0xCCAA99,
     .makes = Is<FwdLumarcaGeometryNode>,
     .nodeName = "Lumarca Geometry",
     .typeName = "Lumarca Geometry",
     .nodeColour = 0xCCAA99,
     .enginePrime = Fwd::LumarcaGeneratorNode::m_nodeTypeId,
     .index = 18},
    // The field-driven, bump-map and stretch warps.
    {.classId = "0ECA55CA-BE90-4916-BE87-01DBC6D96355", .makes = Is<FwdFieldWarpPostProcess>, .nodeName = "Field Warp", .typeName = "Field Warp", .nodeColour = 0xD5CA97, .enginePrime = 431, .index = 413},
    {.classId = "3A20BA58-16C0-41CE-97B8-B69285D3E2AE", .makes = Is<FwdFieldPositionImageWarpNode>, .nodeName = "Field Position-Based Warp", .typeName = "Field Position-Based Warp", .nodeColour = 0xD5CA97, .enginePrime = 431, .index = 418},
    {.classId = "BB15E664-E6BF-4747-BAD5-8C750B19C3CE", .makes = Is<FwdBumpMapImageWarpNode>, .nodeName = "Bump Map Warp", .typeName = "Bump Map Warp", .nodeColour = 0xD5CA97, .enginePrime = 431, .index = 421},
    {.classId = "96B4A3E6-2963-4C9A-A164-AA6281AED130", .makes = Is<FwdStretchPostProcessNode>, .nodeName = "Stretch", .typeName = "Stretch", .nodeColour = 0xD5CA97, .enginePrime = 431, .index = 422},
    // The post effect that runs a user's effect: no blend or preview
    // properties, and no parameters before a shader is chosen.
    {.classId = "8F0E7840-CA88-49FB-A83D-20A586FFBA6C",
     .name = "Custom Shader Post Effect",
     .description = "Custom Shader Post Effect",
     .category = "Post-FX::Image Processing",
     .makes = Is<FwdCustomShaderPostFXNode>,
     .nodeName = "Custom Shader Post Effect",
     .typeName = "Custom Shader Post Effect",
     .enginePrime = Fwd::BasePostProcessNode::m_nodeTypeId,
     .index = 449,
     .more =
         [](FXBase::Node& node) {
             // The full list is compared, so an extra property, a missing one or a different order
             // fails. Each entry carries its group, name and value: a new node is active, with
             // Active at 1, and has no shader chosen, with Shader at 0. A parameter that appeared
             // before a shader was chosen would show up as a third entry.
             EXPECT_EQ(Testing::DeclaredProperties(node),
                       (std::vector<std::string>{"Attributes / Active = 1", "Attributes / Shader = 0"}));
             // The Shader property is asked which resource classes it takes, and the answer must
             // equal the shared shader list. Group and name here must match the entry "Attributes
             // / Shader" above, since the question is addressed by those two texts.
             EXPECT_EQ(Testing::Ask(node, FXBase::kQueryResourceClasses, "Attributes", "Shader").m_resourceClassIds,
                       Testing::kShaderResourceClasses);
         }},
    // The digital glitches; the chroma glitch reports the block glitch's type name.
    {.classId = "0D0DC38B-C9E7-44D1-95E2-E61B2B400319", .makes = Is<FwdDataMoshPostProcess>, .nodeName = "Datamosh", .typeName = "Datamosh", .nodeColour = 0xD5CA97, .enginePrime = 431, .index = 403},
    {.classId = "897B774C-F663-4C87-B848-261C512F9E9D", .makes = Is<FwdBadDigitalPostProcess>, .nodeName = "Bad Digital", .typeName = "Bad Digital", .nodeColour = 0xD5CA97, .enginePrime = 431, .index = 405},
    {.classId = "0FC62E0C-18D3-40E6-B193-DA9E58245A55", .makes = Is<FwdDigitalColourBlocksPostProcess>, .nodeName = "Digital Block Glitch", .typeName = "Digital Block Glitch", .nodeColour = 0xD5CA97, .enginePrime = 431, .index = 407},
    {.classId = "4B86F63E-86A1-49D2-9112-BCAF9D68ABA1", .makes = Is<FwdDigitalChromaGlitchPostProcess>, .nodeName = "Digital Block Glitch", .typeName = "Digital Block Glitch", .nodeColour = 0xD5CA97, .enginePrime = 431, .index = 408},
    {.classId = "0187DB56-F1A9-4DEF-A943-46DEC9D63394", .makes = Is<FwdMotionDataMoshPostProcess>, .nodeName = "Motion Datamosh", .typeName = "Motion Datamosh", .nodeColour = 0xD5CA97, .enginePrime = 431, .index = 406},
    // The Water Ripples warp.
    {.classId = "1507FBE7-C4BB-42F4-8B01-15F3C461DC45", .makes = Is<FwdWaterRippleImageWarpNode>, .nodeName = "Water Ripples", .typeName = "Water Ripples", .nodeColour = 0xD5CA97, .enginePrime = 431, .index = 417},
    // Temporal antialiasing, a modifier wrapper.
    {.classId = "D8A2AAB6-6D3A-41FF-A0B5-788495681BD5", .makes = Is<FwdTemporalAntialiasPostProcess>, .nodeName = "Temporal Antialiasing", .typeName = "Temporal Antialiasing", .enginePrime = 431, .index = 389},
    // The skybox.
    {.classId = "D7892F3D-ADB6-4296-AA56-F85312EBD2D8",
     .name = "Skybox",
     .description = "Skybox",
     .category = "Geometry",
     .colour = 0xFF8888,
     .makes = Is<FwdSkyboxNode>,
     .nodeName = "Skybox",
     .typeName = "Skybox",
     .nodeColour = 0x969696,
     .enginePrime = Fwd::SkyboxNode::m_nodeTypeId,
     .index = 10},
    // The light scattering beam, a scene node with a transform.
    {.classId = "4D4D59DE-A5A9-4339-AA37-F6D643A850DB",
     .name = "Light Scattering Beam",
     .description = "Light Scattering Beam",
     .category = "Post-FX::Generators",
     .colour = 0x808080,
     .makes = Is<FwdLightScatteringBeamNode>,
     .nodeName = "Light Scattering Beam",
     .typeName = "Light Scattering Beam",
     .enginePrime = Fwd::LightScatteringBeamNode::m_nodeTypeId,
     .index = 374,
     .more =
         [](FXBase::Node& node) {
             // Type ids are built by multiplying primes, and here the whole product is checked:
             // the scene node's factor times the beam's own, with nothing else. The enginePrime
             // check alone would pass on the beam's factor and wouldn't notice if the scene node
             // part were lost. With made-up factors 5 and 7 the id would have to be 35; 7 or 70
             // would fail.
             EXPECT_EQ(dynamic_cast<FwdLightScatteringBeamNode&>(node).GetNode().GetNodeTypeId(),
                       Scenegraph::Node::m_nodeTypeId * Fwd::LightScatteringBeamNode::m_nodeTypeId);
         }},
    // The screen-space reflections.
    {.classId = "EF43E221-CFFF-414a-9A3A-D3FFF2EA8BDE",
     .name = "Screen Space Reflections",
     .description = "Screen Space Reflections",
     .category = "Lighting",
     .colour = 0xAAEEEE,
     .makes = Is<FwdScreenSpaceReflectionNode>,
     .nodeName = "Screen Space Reflections",
     .typeName = "Screen Space Reflections",
     .nodeColour = 0x808080,
     .enginePrime = Fwd::BasePostProcessNode::m_nodeTypeId,
     .index = 140},
    // Final gathering.
    {.classId = "B79820C6-19C9-41e6-B842-96CCBED3B712",
     .name = "Final Gathering",
     .description = "Final Gathering Node",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdFinalGatheringNode>,
     .nodeName = "Final Gathering",
     .typeName = "Final Gathering",
     .nodeColour = 0x808080,
     .enginePrime = Fwd::BasePostProcessNode::m_nodeTypeId,
     .index = 339},
    // Glass shading and single-sheet scattering.
    {.classId = "862CEAC4-4F4B-472a-BA26-FEB19AFFD59C",
     .name = "Glass Shading",
     .description = "Glass Shading Node",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdGlassShadingNode>,
     .nodeName = "Glass Shading",
     .typeName = "Glass Shading",
     .nodeColour = 0x808080,
     .enginePrime = Fwd::BasePostProcessNode::m_nodeTypeId,
     .index = 340},
    {.classId = "D660F2E9-B675-402b-9482-1C227396E529",
     .name = "Single Sheet Scattering",
     .description = "Single Sheet Scattering Node",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdSingleSheetScatteringNode>,
     .nodeName = "Single Sheet Scattering",
     .typeName = "Single Sheet Scattering",
     .nodeColour = 0x808080,
     .enginePrime = Fwd::BasePostProcessNode::m_nodeTypeId,
     .index = 341},
    // The lightmap baker and the octree ray tracers.
    {.classId = "775C8734-8513-94E1-6F9C-3FEA68C5B5AB",
     .name = "Lightmap Baker",
     .description = "Lightmap Baker",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdLightmapBakerNode>,
     .nodeName = "Lightmap Baker",
     .typeName = "Lightmap Baker",
     .nodeColour = 0x808080,
     .index = 342},
    {.classId = "7944F733-004A-4B94-3EC8-133FA7B2EE43",
     .name = "CSG Raytracer",
     .description = "CSG Raytracer",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdCSGRaytracer>,
     .nodeName = "CSG Raytracer",
     .typeName = "CSG Raytracer",
     .nodeColour = 0x808080,
     .index = 343},
    {.classId = "B1C7AA2A-09BD-52C9-0841-80BD9031EE13",
     .name = "Transparency Raytracer",
     .description = "Transparency Raytracer",
     .category = "Test",
     .colour = 0x808080,
     .makes = Is<FwdTransparencyRaytracer>,
     .nodeName = "Transparency Raytracer",
     .typeName = "Transparency Raytracer",
     .nodeColour = 0x808080,
     .index = 344},
    // The environment map.
    {.classId = "7605D9F1-AD1C-4bf2-ACC9-7007B5C723D5",
     .name = "Environment Map",
     .description = "Environment Map",
     .category = "Lighting",
     .colour = 0xAAEEEE,
     .makes = Is<FwdEnvmapPostProcessNode>,
     .nodeName = "Environment Map",
     .typeName = "Environment Map",
     .nodeColour = 0xAAEEEE,
     .enginePrime = Fwd::EnvironmentMapNode::m_nodeTypeId,
     .index = 138},
    // The planar environment map and the deferred decal.
    {.classId = "41F206EE-A8AE-41D9-89A8-D293C624AD40",
     .name = "Planar Environment Map",
     .description = "Planar Environment Map",
     .category = "Lighting",
     .colour = 0xAAEEEE,
     .makes = Is<FwdPlanarEnvmapPostProcessNode>,
     .nodeName = "Planar Environment Map",
     .typeName = "Planar Environment Map",
     .nodeColour = 0xAAEEEE,
     .enginePrime = Scenegraph::Node::m_nodeTypeId,
     .index = 143},
    {.classId = "E96F183B-E157-4C8E-ABFC-695F1F9DD763",
     .name = "Deferred Decal",
     .description = "Deferred Decal",
     .category = "Test",
     .colour = 0xAAEEEE,
     .makes = Is<FwdDeferredDecalPostProcessNode>,
     .nodeName = "Deferred Decal",
     .typeName = "Deferred Decal",
     .nodeColour = 0xAAEEEE,
     .enginePrime = Scenegraph::Node::m_nodeTypeId,
     .index = 151},
    // The baked meshing animation player.
    {.classId = "674DC802-F9A5-4808-8429-8EDAA57AB2FE",
     .name = "Baked Meshing Node",
     .description = "Baked Meshing Node",
     .category = "Test",
     .colour = 0x508AFF,
     .makes = Is<FwdBakedSurfaceNetNode>,
     .nodeName = "Baked Meshing",
     .typeName = "Baked Meshing",
     .nodeColour = 0x969696,
     .enginePrime = Fwd::BakedSurfaceNetNode::m_nodeTypeId,
     .index = 218},
    // The effects that keep frames, and frame capture.
    {.classId = "690C08FB-F268-4391-92DA-1E7EF11C88EF",
     .name = "Frame Difference",
     .description = "Frame Difference Post Process",
     .category = "Post-FX::Image Processing",
     .colour = 0x808080,
     .makes = Is<FwdFrameDifferencePostProcessNode>,
     .nodeName = "Frame Difference",
     .typeName = "Frame Difference",
     .enginePrime = 431,
     .index = 435},
    {.classId = "DB620119-0AC0-4B48-928C-985DB8310773",
     .name = "Frame Buffer",
     .description = "Frame Buffer Post Process",
     .category = "Post-FX::Image Processing",
     .colour = 0x808080,
     .makes = Is<FwdFrameBufferPostProcessNode>,
     .nodeName = "Frame Buffer",
     .typeName = "Frame Buffer",
     .enginePrime = 431,
     .index = 442},
    {.classId = "CA0ED092-C03B-4DEF-A313-67812859B05C",
     .name = "Frame Delay",
     .description = "Frame Delay Post Process",
     .category = "Post-FX::Image Processing",
     .colour = 0x808080,
     .makes = Is<FwdFrameDelayPostProcessNode>,
     .nodeName = "Frame Delay",
     .typeName = "Frame Delay",
     .enginePrime = Fwd::FrameDelayPostProcessNode::m_nodeTypeId,
     .index = 444},
    {.classId = "E33451EB-7163-4952-A286-55A180EFE87D",
     .name = "Frame Loop",
     .description = "Frame Loop Post Process",
     .category = "Post-FX::Image Processing",
     .colour = 0x808080,
     .makes = Is<FwdFrameLoopPostProcessNode>,
     .nodeName = "Frame Loop",
     .typeName = "Frame Loop",
     .enginePrime = 431,
     .index = 445},
    {.classId = "C24E1A36-AD39-488F-9184-42C47394DE75",
     .name = "Capture Image File",
     .description = "Capture Image File Post Process",
     .category = "Post-FX::Image Processing",
     .colour = 0x808080,
     .makes = Is<FwdCaptureFrameProcessNode>,
     .nodeName = "Capture Image File",
     .typeName = "Capture Image File",
     .enginePrime = 431,
     .index = 446},
    {.classId = "4C13B8A4-0506-4668-A4FC-03D3E385218F",
     .name = "Slit Scan",
     .description = "Slit Scan",
     .category = "Post-FX::Stylisation",
     .colour = 0x808080,
     .makes = Is<FwdSlitScanPostProcess>,
     .nodeName = "Slit Scan",
     .typeName = "Slit Scan",
     .enginePrime = 431,
     .index = 404},
    {.classId = "786256BF-73C5-48F9-8428-B49FB00B9C3A",
     .name = "Randomise Tiles",
     .description = "Randomise Tiles Post Process",
     .category = "Post-FX::Warping",
     .colour = 0x808080,
     .makes = Is<FwdRandomiseTilesPostProcess>,
     .nodeName = "Randomise Tiles",
     .typeName = "Randomise Tiles",
     .enginePrime = 431,
     .index = 420},    // The mocap stream and the retargeting skeletons.
    {.classId = "3B97A1A7-A822-47BB-BC98-F60C54B63FEC",
     .name = "Perception Neuron Mocap Skeleton",
     .description = "Perception Neuron Mocap Skeleton",
     .category = "Geometry",
     .colour = 0xCCAA99,
     .makes = Is<FwdPerceptionNeuronSkeletonNode>,
     .nodeName = "Perception Neuron Mocap Skeleton",
     .typeName = "Perception Neuron Mocap Skeleton",
     .enginePrime = 3,
     .index = 24},
    {.classId = "6874DCBD-1C21-4567-87A7-A1270BED30FE",
     .name = "Enliven Mocap Skeleton",
     .description = "Enliven Mocap Skeleton",
     .category = "Test",
     .colour = 0xCCAA99,
     .makes = Is<FwdEnlivenSkeletonNode>,
     .nodeName = "Enliven Mocap Skeleton",
     .typeName = "Enliven Mocap Skeleton",
     .enginePrime = 3,
     .index = 27},
    {.classId = "2D940946-51E3-4E8F-83D2-6BEBC756A917",
     .name = "Mocap Stream",
     .description = "Mocap Stream",
     .category = "Geometry",
     .colour = 0xFFAAFF,
     .makes = Is<FwdMocapStreamNode>,
     .nodeName = "Mocap Stream Source",
     .typeName = "Mocap Stream Source",
     .enginePrime = 2333,
     .index = 30,
     .more = [](FXBase::Node& node) { EXPECT_FALSE(node.CanBeParented()); }},
    // The Kinect skeletons: the first generation's engine node is of its
    // own prime, the second's a plain node kind.
    {.classId = "7746DD5D-3047-EBFF-32C5-93426954FDBC",
     .name = "Kinect1 Skeleton",
     .description = "Kinect1 Skeleton",
     .category = "Geometry",
     .colour = 0xFFAAFF,
     .makes = Is<FwdKinectSkeletonNode>,
     .nodeName = "Kinect Mocap Skeleton",
     .typeName = "Kinect Mocap Skeleton",
     .enginePrime = 23,
     .index = 115},
    {.classId = "DAEFF14E-11C7-209C-D4F4-6DF7C9241F97",
     .name = "Kinect2 Skeleton",
     .description = "Kinect2 Skeleton",
     .category = "Geometry",
     .colour = 0xFFAAFF,
     .makes = Is<FwdKinect2SkeletonNode>,
     .nodeName = "Kinect2 Mocap Skeleton",
     .typeName = "Kinect2 Mocap Skeleton",
     .enginePrime = 3,
     .index = 28,
     .more = [](FXBase::Node& node) {
         // Taken through the generic accessor, so no cast to the wrapper class is needed for the
         // check below.
         auto* engine = node.GetEngineNode();
         // The pointer is dereferenced on the next line, so a null has to stop here. A fatal
         // assertion returns from the function it stands in, which is this lambda, not the whole
         // test.
         ASSERT_NE(engine, nullptr);
         // enginePrime can say what the engine node is, but not what it isn't. The first Kinect
         // case expects a kind of 23; this one expects 3 and has to rule 23 out explicitly, so
         // that the two skeletons stay distinguishable by their engine type.
         EXPECT_FALSE(engine->IsAKindOf(23));
     }},
    // The video tracking wrappers, all around video-processing engine
    // nodes; match move is still published under "Test" in the video
    // colour.
    {.classId = "E98DBE57-36F4-4DF2-81EA-A3760DAE0166",
     .name = "Track Features",
     .description = "Video Track Features",
     .category = "Video Processing::Feature Tracking",
     .colour = 0xD5CA97,
     .makes = Is<FwdVideoTrackFeaturesNode>,
     .nodeName = "Video Track Features",
     .typeName = "Video Track Features",
     .nodeColour = 0xD5CA97,
     .enginePrime = 577,
     .index = 499},
    {.classId = "9315FEB2-49B4-414A-B112-1B2B5ECE55F7",
     .name = "Track Points",
     .description = "Video Track Points",
     .category = "Video Processing::Feature Tracking",
     .colour = 0xD5CA97,
     .makes = Is<FwdVideoTrackPointsNode>,
     .nodeName = "Video Track Points",
     .typeName = "Video Track Points",
     .nodeColour = 0xD5CA97,
     .enginePrime = 577,
     .index = 507},
    {.classId = "45A3B479-019A-44B4-957E-9DD90FF5F82E",
     .name = "Blob Tracker",
     .description = "Video Blob Tracker",
     .category = "Video Processing::Feature Tracking",
     .colour = 0xD5CA97,
     .makes = Is<FwdVideoBlobTrackerNode>,
     .nodeName = "Video Blob Tracker",
     .typeName = "Video Blob Tracker",
     .nodeColour = 0xD5CA97,
     .enginePrime = 577,
     .index = 510},
    {.classId = "B1B33D27-03CC-442B-8205-ED479B23F5B9",
     .name = "Face Tracker",
     .description = "Face Tracking",
     .category = "Video Processing::Feature Tracking",
     .colour = 0xD5CA97,
     .makes = Is<FwdVideoFaceTrackerNode>,
     .nodeName = "FaceTracker Face Tracking",
     .typeName = "FaceTracker Face Tracking",
     .nodeColour = 0xD5CA97,
     .enginePrime = 577,
     .index = 516},
    {.classId = "7760B5DD-16B3-4A1E-8BCD-54E1FE6EE7AF",
     .name = "Match Move",
     .description = "Video Match Move",
     .category = "Test",
     .colour = 0xD5CA97,
     .makes = Is<FwdVideoMatchMoveNode>,
     .nodeName = "Video Match Move",
     .typeName = "Video Match Move",
     .nodeColour = 0xD5CA97,
     .enginePrime = 577,
     .index = 500},
    {.classId = "17FD5346-E234-461A-89EA-ED5488361DED",
     .name = "Fit To Colour Bounds",
     .description = "Video Fit To Colour Bounds",
     .category = "Video Processing::Segmentation",
     .colour = 0xD5CA97,
     .makes = Is<FwdVideoFitToColourBoundsNode>,
     .nodeName = "Video Fit To Colour Bounds",
     .typeName = "Video Fit To Colour Bounds",
     .nodeColour = 0xD5CA97,
     .enginePrime = 577,
     .index = 496},
    {.classId = "CF53C8A9-6D08-4D18-A062-582D3A9174F3",
     .name = "Find Contour Edges",
     .description = "Video Find Contour Edges",
     .category = "Video Processing::Image Processing",
     .colour = 0xD5CA97,
     .makes = Is<FwdVideoFindContourEdgesNode>,
     .nodeName = "Video Find Contour Edges",
     .typeName = "Video Find Contour Edges",
     .nodeColour = 0xD5CA97,
     .enginePrime = 577,
     .index = 489},
};

// Adds nothing to its base and exists to give the tests below their suite name. Google Test
// constructs a new fixture object for each test, so nodes and settings held by the fixture object
// aren't passed from one test to the next.
class RegistryRowsTest : public Testing::ProjectFixture
{
};

// Each wrapper class the table names, made exactly when its row is built.
template <typename Wrapper>
bool MakesItsClass(FXBase::Node* node)
{
    // The condition has to be settled at compile time. The list below instantiates this template
    // for unbuilt wrappers too, which are still incomplete classes, and typeid on an incomplete
    // class doesn't compile; the discarded branch is not instantiated for them. In the built
    // branch the null test comes first, since typeid on a dereferenced null pointer throws. The
    // typeid comparison wants the exact class, so a wrapper derived from the named one is refused,
    // unlike in Is.
    if constexpr (kIsBuiltWrapper<Wrapper>)
        return node && typeid(*node) == typeid(Wrapper);
    else
        return false;
}

// Ties a table index to the check for the wrapper class named in the same row. The class is a type
// and can't be read from a NodeTypeRow at run time, so it is kept as the address of a function
// instantiated for it.
struct Listed
{
    // The index written in NodeTypes.def, used both to fetch the row and to make the node. Taking
    // it from the entry instead of counting positions keeps the pair together whatever the order
    // of the entries.
    int32_t index;
    // True for a node whose dynamic class is exactly the row's wrapper. For a wrapper that isn't
    // built it returns false whatever it is given, so it is meaningful just for built rows.
    bool (*makesItsClass)(FXBase::Node*);
};

// The second expansion of NodeTypes.def: the first, near the top, declares each wrapper name as a
// class so that the names can be used here as template arguments. The macro is defined just before
// the include and removed after it, leaving the name free for another expansion. One entry comes
// out per row, built or not, so a new row in the table joins the test without an edit here.
const Listed kListed[] = {
#define FWDFX_NODE_TYPE(index, classId, name, description, category, colour, wrapper) {index, &MakesItsClass<wrapper>},
#include "FwdFX/NodeTypes.def"
#undef FWDFX_NODE_TYPE
};

// Goes by the table alone, without kCases. It catches a factory that makes the wrong wrapper, such
// as two neighbouring rows swapped, including the case where one of the two classes derives from
// the other.
TEST_F(RegistryRowsTest, EveryBuiltRowMakesTheWrapperClassItNames)
{
    // The list expanded here and the registry's count must agree, otherwise some rows would go
    // unchecked or an index could lie outside the registry. The cast puts both sides in the same
    // unsigned type, and the assertion is fatal because the loop relies on it.
    ASSERT_EQ(std::size(kListed), size_t(kNumNodeTypes));
    // Counts the rows that get past the skip below, for the final check that the loop did any
    // work.
    int32_t built = 0;
    for (const Listed& listed : kListed)
    {
        // The registry's view of the same index. Whether the row is built and what its class is
        // called are read from here, while the class check comes from the list.
        const NodeTypeRow* row = GetNodeTypeRow(listed.index);
        // Fatal, because the row is dereferenced on the next line.
        ASSERT_NE(row, nullptr);
        // An unbuilt row makes no wrapper to compare, and its MakesItsClass gives false by design,
        // so checking it would fail for no reason.
        if (!row->built)
            continue;
        // Adds the index and name to any failure in the rest of this pass. The index is needed
        // beside the name because names repeat in the table: "Line Renderer" is at index 11 and is
        // also the name of a particle renderer.
        SCOPED_TRACE(testing::Message() << listed.index << " " << row->name);
        // Counted before the node is made, so the total is of rows tried, not of rows that passed.
        ++built;
        // The handle is given the created node with the AdoptRef tag, which marks a reference
        // being taken over instead of a new one being added. It goes out of scope at the end of
        // the pass, so no handle is carried over to the next row.
        Core::Ref<FXBase::Node> node(CreateNodeType(listed.index), Core::AdoptRef);
        // A built row has to make something. The failure is fatal and ends the whole test, so the
        // rows after it are not tried in that run.
        ASSERT_NE(node, nullptr);
        // Not fatal, so one run can list every row that makes the wrong class. The message gives
        // the class name the row states, since the check itself returns no more than true or
        // false.
        EXPECT_TRUE(listed.makesItsClass(node.Get())) << row->wrapperClass;
    }
    // Guards against an empty success: if every row were marked unbuilt, the loop would skip them
    // all and no other check would fail.
    EXPECT_GT(built, 0);
}

// Where the test above compares classes, this one compares what a user of the row and its node
// would see. The row's own columns are checked before the node is made, then the node's, and the
// case's extra checks come last. Fatal failures end the test at that case, while the EXPECT ones
// let the other columns be reported in the same run.
TEST_F(RegistryRowsTest, EachRowMakesItsWrapperAsTheTableSays)
{
    // By reference, since a case is a row of many columns and is just read.
    for (const RowCase& c : kCases)
    {
        // Cases without a name, such as the warps and glitches written on one line, are identified
        // by their class id instead. A null must not reach the trace as text, hence the choice.
        SCOPED_TRACE(c.name ? c.name : c.classId);
        // Stays at -1 until a row matches. That is not a valid table position, so nothing may use
        // it before the assertion on found.
        int32_t index = -1;
        // Kept as a count, not a flag, so that a class id appearing twice in the table is told
        // apart from one that appears once.
        int32_t found = 0;
        // Runs through the whole table without stopping at the first match. Stopping early would
        // be quicker, but a second row with the same id would then go unnoticed. The cost is one
        // pass over the table for each case.
        for (int32_t i = 0; i < kNumNodeTypes; ++i)
        {
            // strcmp returns 0 when the texts are equal. It compares characters exactly, so an id
            // that differs just in the case of a letter counts as not found.
            if (std::strcmp(GetNodeTypeRow(i)->classId, c.classId) == 0)
            {
                // With duplicates this would hold the last match, but a count of 2 fails the
                // assertion below before the index is used.
                index = i;
                // Goes up with each match: 0 means that the table has no such id, 2 or more that
                // the id is not unique.
                ++found;
            }
        }
        // Class ids must identify one row. Fatal for both ways of failing: at 0 the index is still
        // -1 and can't be used to fetch a row, and at 2 it would be unclear which row the case
        // describes.
        ASSERT_EQ(found, 1);
        // The unset value is -1 and not 0, because 0 is a real position. Cases that leave the
        // index out, like those made by AffectorRow, don't care where their row stands.
        if (c.index >= 0)
        {
            // Not fatal: if the row has merely moved, its other columns can still be compared at
            // the place where it was found.
            EXPECT_EQ(index, c.index);
        }
        // Fetched by the index that was found, not by the one the case expects, so the checks
        // below look at the right row even after a move.
        const NodeTypeRow* row = GetNodeTypeRow(index);
        // Having a case here means that the row is expected to be built, so marking a row unbuilt
        // requires taking its case away as well.
        EXPECT_TRUE(row->built);
        // The row's columns are checked just where the case gives them; a null would otherwise be
        // compared as a value and fail against real text.
        if (c.name)
        {
            // EXPECT_STREQ compares the characters. EXPECT_EQ on two char pointers would compare
            // addresses, which can differ for equal literals in different source files.
            EXPECT_STREQ(row->name, c.name);
        }
        // Left out where a case has nothing to say about it, as for "Baked Lighting Generator",
        // which gives a name and category but no description.
        if (c.description)
        {
            // This is the row's description, and it is not expected to match anything on the node;
            // the node's own texts are nodeName and typeName.
            EXPECT_STREQ(row->description, c.description);
        }
        // Shorter cases, such as the emitters that list just what their wrapper shows, leave the
        // category null and are not held to one.
        if (c.category)
        {
            // Compared as one text, so "Particles::Affectors" and "Particles" are simply
            // different; no level is matched on its own.
            EXPECT_STREQ(row->category, c.category);
        }
        // 0 stands for unset, as with the custom shader effect, whose case gives no colour.
        if (c.colour)
        {
            // Concerns the row alone. A particle affector passes with 0x535FFF here and with
            // 0x508AFF on its node further down.
            EXPECT_EQ(row->colour, c.colour);
        }

        // Made after the row has been checked and not changed before the checks below, so they see
        // the wrapper's defaults: its first name, colour and engine node.
        Core::Ref<FXBase::Node> node(CreateNodeType(index), Core::AdoptRef);
        // Everything from here on dereferences the node, so a null ends the test.
        ASSERT_NE(node, nullptr);
        // Some cases, like "Blob Renderer" or "Stereo Camera", name no class. For them the
        // exact-class test above is the one that looks at the wrapper's type.
        if (c.makes)
        {
            // Fatal because c.more may cast the node to this class by reference, which would throw
            // if the class were wrong. The message adds the class name from the row, as the case's
            // function can't say what it wanted.
            ASSERT_TRUE(c.makes(node.Get())) << row->wrapperClass;
        }
        // The default name can differ from the row's, so it has a column of its own: "Life Colour
        // Shading" makes a node named "Life Colour Affector".
        if (c.nodeName)
        {
            // Checks the name as the wrapper sets it when made. A project that stores or looks up
            // nodes by their default name would notice a change here.
            EXPECT_EQ(node->GetName(), c.nodeName);
        }
        // Left unset for wrappers such as "Modulator", where the case checks the name of the node
        // but not its type name.
        if (c.typeName)
        {
            // Separates two failures: a null says that the node is none of the classes TypeNameOf
            // knows, while a wrong text is reported by the comparison below.
            ASSERT_NE(TypeNameOf(node.Get()), nullptr);
            // Type names need not be unique. The chroma glitch case, index 408, expects "Digital
            // Block Glitch", the same text as the block glitch at index 407.
            EXPECT_STREQ(TypeNameOf(node.Get()), c.typeName);
        }
        // The unset 0 matters here for cases that fix the row's colour but not the wrapper's, such
        // as "Frame Buffer" with 0x808080 for the row alone.
        if (c.nodeColour)
        {
            // For the area lights generated from polygons this must be 0xAAFFAA although the row
            // above passed with 0xAAEEEE, so the value can't be taken from the row.
            EXPECT_EQ(node->GetColour(), c.nodeColour);
        }
        // 0 is no prime, so it is free to mean that the engine node isn't checked. AffectorRow
        // passes it on unchanged when a case asks for that.
        if (c.enginePrime)
        {
            // Setting a prime also demands that an engine node exist on a newly made wrapper.
            // Fatal because the next line calls through the pointer.
            ASSERT_NE(node->GetEngineNode(), nullptr);
            // Asks for a kind, not for an exact type, so an engine node of several types passes on
            // any one of them. Cases that need the whole id compare it themselves in their extra
            // checks.
            EXPECT_TRUE(node->GetEngineNode()->IsAKindOf(c.enginePrime));
        }
        // Last, so that the extra checks can count on a non-null node of the class named by makes.
        // A fatal failure inside one returns from that function and the loop goes on to the next
        // case.
        if (c.more)
            c.more(*node);
    }
}

// The Shape 2D and Lumarca primes are their classes' own: no other built
// wrapper's engine node is a kind of either, so inputs that take one never
// take another node for it.
TEST_F(RegistryRowsTest, ShapeAndLumarcaPrimesBelongToTheirClassesAlone)
{
    // Both primes go through the same scan of the table, so a further class with a prime of its
    // own can be added to this list. The members must share one type for the braced list to be
    // deduced.
    for (const uint32_t prime : {Fwd::Primitive2DNode::m_nodeTypeId, Fwd::LumarcaGeneratorNode::m_nodeTypeId})
    {
        // Shows the prime in a failure, which is otherwise the same message for both passes.
        SCOPED_TRACE(prime);
        // Starts empty for each prime, so matches for the first are not counted against the
        // second. Names are kept instead of a bare count so that a failure can say which row
        // matched.
        std::vector<std::string> kinds;
        // The whole table is scanned, not just kCases, because the claim is about every built
        // wrapper, including rows nobody has written a case for.
        for (int32_t i = 0; i < kNumNodeTypes; ++i)
        {
            const NodeTypeRow* row = GetNodeTypeRow(i);
            // Unbuilt rows have no wrapper whose engine node could be asked.
            if (!row->built)
                continue;
            // Each built row is made anew for each prime, so the scan looks at nodes in their
            // freshly made state.
            Core::Ref<FXBase::Node> node(CreateNodeType(i), Core::AdoptRef);
            // A missing node or engine node is treated as no match instead of a failure: it can't
            // be a kind of the prime, and whether rows make their nodes is the concern of the
            // tests above.
            Scenegraph::BaseNode* engine = node ? node->GetEngineNode() : nullptr;
            // The null test has to come first, since the call goes through the pointer. IsAKindOf
            // also catches a node that has the prime alongside others, which is the overlap this
            // test is looking for.
            if (engine && engine->IsAKindOf(prime))
                kinds.push_back(row->name);
        }
        // One match is expected, the class's own row: 0 means that not even its own wrapper
        // carries the prime, 2 or more that it is shared. Which row it should be is settled by
        // kCases, where "Shape 2D" and "Lumarca Geometry" name these primes. The message gives the
        // first match followed by dots, so matches of "Shape 2D" and one other row print "Shape
        // 2D, ...". Both arms of the choice have to be strings, hence the explicit std::string
        // around "none", and front is not called on an empty list.
        EXPECT_EQ(kinds.size(), 1u) << (kinds.empty() ? std::string("none") : kinds.front() + ", ...");
    }
}

} // namespace RegistryRows
} // namespace
} // namespace Halvenmark::FwdFX
