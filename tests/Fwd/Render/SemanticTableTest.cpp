/*
 * Checks the lookup from shader semantic names to numeric ids against a separate table of ids and
 * names kept here. Every name in that table goes through BaseShader::GetSemanticId in three letter
 * cases, and the totals are compared with the constants and with SemanticNames(). Other tests
 * check the range of the ids, try near misses that must give 0, and look for names that differ
 * only by case. The tests share nothing but the constant table, so their order does not matter. A
 * new semantic needs its row or name here, and a new highest id also changes the range test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SemanticTable.h"

namespace Halvenmark::Fwd {
namespace {

// Ties one id to all the spellings that lead to it. Spellings may share an id, as the six of id 24
// do, but a spelling can stand in one row only: the lookup gives one id for a name, so the check
// of the other row would fail.
struct Row
{
    // Must not be 0, because the lookup answers 0 for text it does not know and such a row would
    // look like a miss.
    int id;
    // The letter case used here has no effect on the result, as each name is also tried in upper
    // and in lower case. The pointers refer to string literals, which live as long as the program,
    // so the rows need not own the text.
    std::vector<const char*> names;
};

// Every id with all its names.
const std::vector<Row> kRows = {
    {1, {"world"}},
    {2, {"local", "localTransform"}},
    {3, {"parentWorld", "parentWorldTransform"}},
    {4, {"previousworld"}},
    {5, {"view"}},
    {6, {"previousview"}},
    {7, {"projection", "proj"}},
    {8, {"projectioninverse"}},
    {9, {"worldview"}},
    {10, {"previousworldview"}},
    {11, {"worldviewproj", "worldviewprojection"}},
    {12, {"previousworldviewproj", "previousworldviewprojection"}},
    {13, {"viewprojection", "viewproj"}},
    {14, {"previousviewprojection", "previousviewproj"}},
    {15, {"worldinverse"}},
    {16, {"previousworldinverse"}},
    {17, {"viewinverse"}},
    {18, {"worldviewinverse"}},
    {19, {"viewprojinverse", "viewprojectioninverse"}},
    {20, {"viewprojectioninverse0"}},
    {21, {"viewprojectioninverse1"}},
    {22, {"worldviewprojinverse", "worldviewprojectioninverse"}},
    {23, {"worldinversetranspose"}},
    {24, {"eyeposition", "eyepos", "camposition", "campos", "camerapos", "cameraposition"}},
    {25, {"time", "currenttime"}},
    {26, {"fertilizertime", "fertilizer", "growtime"}},
    {27, {"fertilizerbacktime", "fertilizerback", "growbacktime"}},
    {28, {"previoustime"}},
    {29, {"motionblurvelocityscale"}},
    {30, {"fognear", "fogmin"}},
    {31, {"fogfar", "fogmax"}},
    {32, {"fogrange"}},
    {33, {"invfogrange", "inversefogrange"}},
    {34, {"fogcolour", "fogcolor"}},
    {35, {"dofdistance"}},
    {36, {"dofspread"}},
    {38, {"materialindex"}},
    {39, {"objectindex"}},
    {40, {"submaterialcolours"}},
    {41, {"materialcolour"}},
    {42, {"colourtexture", "materialcolourtexture", "texture"}},
    {43, {"morphcolourtexture", "materialmorphcolourtexture", "morphtexture"}},
    {44, {"uvoffset", "colouruvoffset"}},
    {45, {"uvscale", "colouruvscale"}},
    {46, {"materialdiffuse", "diffuse"}},
    {47, {"diffusetexture", "materialdiffusetexture"}},
    {48, {"morphdiffusetexture", "materialmorphdiffusetexture"}},
    {49, {"diffuseuvoffset"}},
    {50, {"diffuseuvscale"}},
    {51, {"materialluminosity", "luminosity"}},
    {52, {"luminositytexture", "materialluminositytexture"}},
    {53, {"morphluminositytexture", "materialmorphluminositytexture"}},
    {54, {"materialtransparency", "transparency", "alpha", "materialalpha"}},
    {55, {"materialtransparencytexture", "transparencytexture", "alphatexture", "materialalphatexture"}},
    {56, {"materialmorphtransparencytexture", "morphtransparencytexture", "morphalphatexture", "materialmorphalphatexture"}},
    {57, {"materialbumptexture", "bumptexture", "bumpmap", "normalmap"}},
    {58, {"materialspeculartexture", "speculartexture", "specularmap"}},
    {59, {"displacementmap"}},
    {60, {"materialmorphbumptexture", "morphbumptexture", "morphbumpmap", "morphnormalmap"}},
    {61, {"materialspecularcolour"}},
    {62, {"envmap", "environmentmap", "envmaptexture"}},
    {63, {"envcubemap", "environmentcubemap"}},
    {64, {"diffuseenvmap", "diffuseenvironmentmap", "diffuseenvmaptexture"}},
    {65, {"diffuseenvcubemap", "diffuseenvironmentcubemap"}},
    {66, {"shadowlightview", "shadowview"}},
    {67, {"shadowworldview"}},
    {68, {"shadowprojection", "shadowlightprojection"}},
    {69, {"shadowlightviewprojection", "shadowviewprojection"}},
    {70, {"shadowviewinverse"}},
    {71, {"shadowworldviewinverse"}},
    {72, {"shadowlightworldviewprojection", "shadowworldviewprojection"}},
    {73, {"dofparams", "depthoffieldparameters", "dofparameters", "depthoffieldparams"}},
    {74, {"dofparamstransformed", "depthoffieldparameterstransformed", "dofparameterstransformed", "depthoffieldparamstransformed"}},
    {75, {"tonemapvalue"}},
    {76, {"invtonemapvalue"}},
    {77, {"scenebrightnessscale"}},
    {78, {"scenebrightnessmax"}},
    {79, {"invtonemapvaluescaled"}},
    {80, {"jittersamples"}},
    {81, {"screenresolution"}},
    {82, {"invscreenresolution"}},
    {83, {"displacement"}},
    {84, {"displacementbias"}},
    {85, {"shininess"}},
    {86, {"specularpower"}},
    {87, {"opacityshadowzvalues"}},
    {88, {"exponentialshadowk"}},
    {89, {"VIEWPORTWIDTH"}},
    {90, {"VIEWPORTHEIGHT"}},
    {91, {"VIEWPORTSIZE"}},
    {92, {"INVVIEWPORTSIZE"}},
    {93, {"INVERSEPROJECTIONSCALE"}},
    {94, {"INVERSEPROJECTIONVALUES"}},
    {95, {"DEFERREDRENDERCOLOURMAP"}},
    {96, {"DEFERREDRENDERDEPTHMAP"}},
    {97, {"DEFERREDRENDERNORMALMAP"}},
    {98, {"CAMERANEAR"}},
    {99, {"CAMERAFAR"}},
    {100, {"CAMERABACKPROJECT"}},
    {101, {"HEMISPHERECOLOUR0"}},
    {102, {"HEMISPHERECOLOUR1"}},
    {103, {"DEFORMEDVERTEXBUFFER", "OBJECTVERTEXBUFFER", "OBJECTPOSITIONBUFFER"}},
    {104, {"PREVIOUSDEFORMEDVERTEXBUFFER", "PREVIOUSOBJECTVERTEXBUFFER", "PREVIOUSOBJECTPOSITIONBUFFER"}},
    {105, {"UNDEFORMEDVERTEXBUFFER", "OBJECTUNDEFORMEDVERTEXBUFFER", "OBJECTUNDEFORMEDPOSITIONBUFFER"}},
    {106, {"DEFORMEDNORMALBUFFER", "OBJECTNORMALBUFFER"}},
    {107, {"DEFORMEDVERTEXNORMALBUFFER", "OBJECTVERTEXNORMALBUFFER"}},
    {108, {"DEFORMEDTANGENTBUFFER", "OBJECTTANGENTBUFFER"}},
    {109, {"DEFORMEDUVBUFFER", "OBJECTUVBUFFER"}},
    {110, {"DEFORMEDDIFFUSEUVBUFFER", "OBJECTDIFFUSEUVBUFFER"}},
    {111, {"DEFORMEDVERTEXUVBUFFER", "OBJECTVERTEXUVBUFFER"}},
    {112, {"DEFORMEDCOLOURBUFFER", "OBJECTCOLOURBUFFER"}},
    {113, {"OBJECTINDEXBUFFER"}},
    {114, {"OBJECTHASINDEXBUFFER"}},
    {115, {"OBJECTHASVERTEXNORMALS"}},
    {116, {"OBJECTHASVERTEXUVS"}},
    {117, {"OBJECTUSEVERTEXUVSFORDISPLACEMENT"}},
    {118, {"PROCEDURALTEXTURETRANSFORM"}},
    {119, {"PROCEDURALTEXTUREPARAMETER"}},
    {120, {"PROCEDURALTEXTUREWEIGHT"}},
    {121, {"NORMALSMOOTHING"}},
    {122, {"MAXTESSELLATIONFACTOR"}},
    {123, {"SCENETRIANGLEINDEXOFFSET"}},
    {124, {"SCENETRIANGLECOUNT"}},
    {125, {"RWSCENETRIANGLEBUFFER"}},
    {126, {"RWDEEPPIXELBUFFER"}},
    {127, {"RWDEEPNORMALDEPTHPIXELBUFFER"}},
    {128, {"RWDEEPPIXELCOUNTBUFFER"}},
    {129, {"DEEPPIXELBUFFER"}},
    {130, {"DEEPPIXELBUFFERSIZE"}},
    {131, {"DEEPPIXELCELLCOUNTTEXTURE"}},
    {132, {"DEEPPIXELCELLOFFSETTEXTURE"}},
    {133, {"CLONETRANSFORMBUFFER"}},
    {134, {"CLONETRANSFORMINVERSETRANSPOSEBUFFER"}},
    {135, {"CLONECOLOURBUFFER"}},
    {137, {"CLONEPREVIOUSTRANSFORMBUFFER"}},
    {139, {"PROJECTEDLIGHTMAP"}},
    {140, {"PROJECTEDLIGHTMAPTRANSFORM"}},
    {141, {"DIFFUSELIGHTPROBE"}},
    {142, {"SPECULARLIGHTPROBE"}},
    {143, {"DIFFUSEPROBESHCOEFFS"}},
    {144, {"CLIPBOXTRANSFORM"}},
    {145, {"COLOURCORRECTIONTRANSFORM"}},
    {146, {"POINTSHADOWTRANSFORMS"}},
    {147, {"POINTSHADOWPOSITIONATTENUATION"}},
    {148, {"UVCAMERAFLIP"}},
    {149, {"UVOUTPUTSCALE"}},
    {150, {"UVOUTPUTOFFSET"}},
    {151, {"materialnormalmapstrength", "normalmapstrength"}},
    {152, {"UVCAMERACHANNEL"}},
    {153, {"OITOFFSETCOUNTTEXTURE"}},
    {154, {"RWOITACCUMULATIONCOUNTTEXTURE"}},
    {155, {"RWOITSAMPLEBUFFER"}},
    {156, {"RWOITGBUFFER"}},
    {157, {"UVCROP"}},
    {158, {"NORMALMAPNORMALSCALE"}},
    {159, {"UVREMAPTEXTURE"}},
    {160, {"ROUGHNESSMAP"}},
    {161, {"METALLICNESSMAP"}},
    {162, {"EMISSIVENESSMAP"}},
    {163, {"VERTEXANIMMDDPOSITIONBUFFER"}},
    {164, {"VERTEXANIMNUMMDDVERTICES"}},
    {165, {"VERTEXANIMNUMMDDFRAMES"}},
    {166, {"VERTEXANIMMDDANIMATIONFRAMERATE"}},
    {167, {"VERTEXANIMMDDANIMATIONFRAMERATERANDOMNESS"}},
    {168, {"FORWARDRENDERSPOTSHADOWBUFFER"}},
    {169, {"CLONEUVSCALEDELTA"}},
    {170, {"CLONEUVOFFSETDELTA"}},
    {171, {"CLONEUVCROPDELTA"}},
    {172, {"CLONEUVDELTASTRIDE"}},
    {173, {"MAPPINGTYPE"}},
    {174, {"MAPPINGSOURCECHANNEL"}},
    {175, {"MAXSUBDIVISIONDISTANCE"}},
    {176, {"MINSUBDIVISIONDISTANCE"}},
    {177, {"MAPPINGTRANSFORM"}},
    {178, {"CLONETRANSFORM"}},
    {179, {"CLONETRANSFORMINVERSETRANSPOSE"}},
    {180, {"CLONEPREVIOUSTRANSFORM"}},
    {181, {"CURRENTMATERIALPARAMETERS"}},
    {182, {"CURRENTMATERIALPARAMETERS2"}},
    {183, {"MATERIALSELECTTHRESHOLD"}},
    {184, {"MATERIALSELECTHARDNESS"}},
    {185, {"MATERIALSELECTTEXTURE"}},
    {186, {"MATERIALINDEX2"}},
    {187, {"MATERIALCOLOURTEXTURE2"}},
    {188, {"MATERIALDIFFUSETEXTURE2"}},
    {189, {"NORMALMAP2"}},
    {190, {"MATERIALSELECTFALLOFFTRANSFORM"}},
    {191, {"MATERIALSELECTFALLOFFPOWER"}},
    {192, {"MATERIALSELECTFALLOFFMODE"}},
    {193, {"RWVOXELTARGETBUFFER"}},
    {194, {"RWVOXELNORMALTARGETBUFFER"}},
    {195, {"VOXELTARGETRESOLUTION"}},
    {196, {"INVVOXELTARGETRESOLUTION"}},
    {197, {"NUMMULTIVIEWPORTS"}},
    {198, {"MULTIPROJECTIONS"}},
    {199, {"MULTIVIEWPROJECTIONS"}},
    {200, {"MULTIVIEWTRANSFORMS"}},
    {201, {"MULTIVIEWINVERSETRANSFORMS"}},
    {202, {"MULTIVIEWEYEPOSITIONS"}},
    {203, {"INTEROCCULAR360PARAMS"}},
    {204, {"INVERSEPROJECTIONVALUESLEFT"}},
    {205, {"INVERSEPROJECTIONVALUESRIGHT"}},
    {206, {"FLIPPOLYGONSENABLED"}},
    {207, {"CURRENTEYEINDEX"}},
    {208, {"CURRENTMULTIVIEWINDEX"}},
    {209, {"CURRENTMULTIVIEWOFFSET"}},
    {210, {"INTEROCCULAR360PARAMSALL"}},
    {211, {"MULTICAMERABACKPROJECT"}},
    {212, {"VIEWPORTSHADINGMODE"}},
    {213, {"RWDEEPOPAQUESHADOWMAP"}},
    {214, {"CURRENTLAYERDEPTHBUFFER"}},
    {215, {"UVDERIVATIVESCALE"}},
    {216, {"COLOURTEXTUREMIPBIAS"}},
    {217, {"OBJECTLINETHICKNESS"}},
    {218, {"OBJECTWINGEDEDGEBUFFER"}},
    {219, {"OBJECTLINENORMALDIFFERENCE"}},
    {220, {"OBJECTLINENORMALDIFFERENCEFADE"}},
    {221, {"OBJECTLINEMODE"}},
    {222, {"OBJECTLINEUSEVERTEXCOLOURS"}},
    {223, {"CURRENTMULTIPROJECTION"}},
    {224, {"DEFORMEDINDEXCOLOURBUFFER", "OBJECTINDEXCOLOURBUFFER"}},
    {225, {"OBJECTUSEPERINDEXCOLOURS"}},
    {226, {"OBJECTLINEZBIAS"}},
    {227, {"OBJECTLINEWEIGHTS0"}},
    {228, {"DEFORMEDBAKECOLOURBUFFER", "OBJECTBAKECOLOURBUFFER"}},
    {229, {"OBJECTLINESILHOUETTEFADE"}},
    {230, {"RWVOXELPOINTBUFFER"}},
    {231, {"PICKINGADDRESSVALUE"}},
    {232, {"FLATSHADEDCOLOURS"}},
    {233, {"FORCEWRITEGBUFFERALPHA"}},
    {234, {"RWALPHAOITSAMPLEBUFFER"}},
    {235, {"RWVOXELPACKEDTARGETBUFFER"}},
};

// Takes its argument by value, so the caller's text stays as it was and the copy can be changed in
// place.
std::string Upper(std::string text)
{
    // The lambda takes an unsigned char because toupper is undefined for negative values other
    // than EOF, which a plain char can hold where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Besides giving the lower-case spelling for the lookup test, this folds names to one form so that
// the test for distinct names can compare them in a set.
std::string Lower(std::string text)
{
    // Reading each character as unsigned char matters for tolower as it does for toupper.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Covers the table in both directions. The loop shows that each name listed here is known to the
// lookup, and the totals after it catch a name or id that was added on one side only.
TEST(SemanticTableTest, EveryNameInAnyCaseGivesItsId)
{
    int names = 0;
    for (const Row& row : kRows)
    {
        for (const char* name : row.names)
        {
            // The three checks below run for every name, so a failure needs the name beside it to
            // be of use.
            SCOPED_TRACE(name);
            // Counts spellings, not rows: id 1 adds one and id 2 adds two, so the total is larger
            // than the number of rows.
            ++names;
            // The lookup is called with a plain C string here and with a std::string below, so its
            // parameter has to accept both.
            EXPECT_EQ(BaseShader::GetSemanticId(name), row.id);
            // The name "world" is tried as "world", "WORLD" and "world" again. The row's own
            // spelling may equal one of the converted ones, but which one differs from row to row.
            EXPECT_EQ(BaseShader::GetSemanticId(Upper(name)), row.id);
            EXPECT_EQ(BaseShader::GetSemanticId(Lower(name)), row.id);
        }
    }
    // A name added to the looked-up table but not to the rows passes the loop unnoticed, and it is
    // this total that reveals it.
    EXPECT_EQ(names, kSemanticNameCount);
    // Counts rows, so an id split over two rows would raise this number although the set of ids
    // stayed the same.
    EXPECT_EQ(static_cast<int>(kRows.size()), kSemanticIdCount);
    // Ties the constant to the real length of the table, so that the comparison with the rows also
    // speaks for the table itself.
    EXPECT_EQ(static_cast<int>(SemanticNames().size()), kSemanticNameCount);
}

// Works on the rows alone. Together with the lookup test, which ties each row to the id really
// returned, it fixes the numbering in use.
TEST(SemanticTableTest, IdsRunFromOneTo235WithThreeGaps)
{
    // The set sorts the ids and merges equal ones, so its two ends are the lowest and the highest
    // id and its size counts distinct ids.
    std::set<int> ids;
    for (const Row& row : kRows)
        ids.insert(row.id);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 235);
    // These three numbers belong to no row. Giving one of them to a semantic means changing this
    // list and the size expected below.
    for (int gap : {37, 136, 138})
        EXPECT_EQ(ids.count(gap), 0u) << gap;
    // From 1 to 235 there are 235 numbers, and taking away the three gaps leaves 232. With both
    // ends and the gaps checked above, this size proves that every other id is present.
    EXPECT_EQ(ids.size(), 232u);
}

// Shows that the whole text has to match, apart from letter case, and that anything else gives 0
// instead of a near neighbour.
TEST(SemanticTableTest, EdgeCases)
{
    struct Case
    {
        const char* text;
        int id;
    };
    // "worl" is one letter short of "world", "worldd" one too long, and "world " ends in a space
    // that is not trimmed, so all three give 0. Among the hits, "viewprojectioninverse0" has to
    // give 20 although it begins with "viewprojectioninverse", which is id 19, and "envcubemap"
    // gives 63 where "envmap" would give 62.
    const Case cases[] = {
        {"WorldViewProjection", 11}, {"worldviewprojection", 11}, {"WORLDVIEWPROJ", 11},
        {"texture", 42},             {"alpha", 54},               {"CLONECOUNTBUFFER", 0},
        {"NUMCLONEINSTANCES", 0},    {"", 0},                     {"worl", 0},
        {"worldd", 0},               {"world ", 0},               {"PROBEOUT", 0},
        {"envcubemap", 63},          {"viewprojectioninverse0", 20}, {"FORCEWRITEGBUFFERALPHA", 233},
    };
    // The text is added to the message because all cases share this one check; for the empty
    // string the message shows nothing after the values.
    for (const Case& c : cases)
        EXPECT_EQ(BaseShader::GetSemanticId(c.text), c.id) << c.text;
}

// Letter case is ignored by the lookup, so two entries differing only in case would compete for
// the same text and one could never be reached.
TEST(SemanticTableTest, NamesAreDistinctWithoutCase)
{
    std::set<std::string> seen;
    // insert reports false in second when the folded name is already in the set. Names are folded
    // first because "FogNear" and "fognear" would otherwise count as two; the message gives the
    // name as the table spells it.
    for (const SemanticName& name : SemanticNames())
        EXPECT_TRUE(seen.insert(Lower(name.m_name)).second) << name.m_name;
}

} // namespace
} // namespace Halvenmark::Fwd
