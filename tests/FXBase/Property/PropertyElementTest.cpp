/*
 * Checks the text form of properties, groups and modifiers in both directions: the exact bytes
 * that saving writes, and what loading takes from a text or refuses. Loading fills groups and
 * properties that are already declared, so each test first builds a manager or property of the
 * right shape and then reads into it. Errors show up as a false result, as a captured report or as
 * both, and the tests check which values survive them. Several tests save what they loaded once
 * more and compare the two texts, and the last one loads every shortened form of a saved text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Core/Math/Keyframe.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyModifier.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::FakeNode;
using Testing::SaveToString;

// Compares the whole report text, so a message with anything added before or after it does not
// match.
bool HasReport(const std::vector<TestSupport::CapturedReport>& reports, const std::string& text)
{
    for (const auto& report : reports)
        if (report.text == text)
            return true;
    return false;
}

// Uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value; after a
// failed save the caller still gets whatever text was written.
std::string SavedManager(PropertyManager& manager)
{
    bool ok = false;
    std::string text = SaveToString([&](SaveContext* context) { return manager.Save(context); }, &ok);
    EXPECT_TRUE(ok);
    return text;
}

// False can mean that the text did not parse or that the manager refused it. The context is new on
// each call, so no resource offset or remap is in force.
bool LoadManager(PropertyManager& manager, const std::string& text)
{
    LoadContext context;
    return context.LoadText(text) && manager.Load(&context);
}

// Pins the file format itself: attribute order, six decimals, tabs and CRLF line ends. The key's
// values differ from the property's, which shows that setting a key at frame 50 leaves the stored
// value at 1,2,3.
TEST(PropertyElementTest, PropertyWithAKeyIsWrittenByteForByte)
{
    FakeNode node;
    float position[3] = {};
    node.AddFloatProperty("Transform", "Position", "1,2,3", position);
    auto* property = static_cast<PropertyNumber*>(node.FindPropertyByString("Transform", "Position"));
    const float values[3] = {1.5f, -2.0f, 0.25f};
    property->SetValuesAt(50, values, true, Core::kInterpolationLinear, true);

    const std::string text = SaveToString([&](SaveContext* context) { return property->Save(context); });
    // Linear interpolation is stored as the number 3, and tangents and tcb are written even when
    // they are zero.
    EXPECT_EQ(text,
              "\t\t\t<PRP name=\"Position\" propertyType=\"1\" numChannels=\"3\" value=\"1.000000,2.000000,3.000000\" "
              "locked=\"0\" groupVisible=\"0\">\r\n"
              "\t\t\t\t\t<Keyframe pre=\"1\" post=\"1\">\r\n"
              "\t\t\t\t\t\t<Key time=\"50\" value=\"1.500000,-2.000000,0.250000\" interp=\"3\" "
              "tangents=\"0.000000,0.000000\" tcb=\"0.000000,0.000000,0.000000\"/>\r\n"
              "\t\t\t\t\t</Keyframe>\r\n"
              "\t\t\t</PRP>\r\n");
}

// An exported property is not enough for the element to be written: it also needs a unique id or
// an Art-Net location, where -1 stands for no location.
TEST(PropertyElementTest, ExposedSettingsOnlyWithAUniqueIdOrArtnetLocation)
{
    struct Case
    {
        const char* uniqueId;
        int32_t artnet;
        bool written;
    };
    const std::string line =
        "\t\t\t\t\t<ExposedParameterSettings isExported=\"1\" name=\"E\" groupName=\"N\" uniqueId=\"U\" "
        "artnetLocation=\"-1\" sortKey=\"3\" isReadable=\"1\" dmxOffset=\"-1\" dmx16=\"0\" />\r\n";
    // Neither condition, just the id, just the location.
    for (const Case& c : {Case{"", -1, false}, Case{"U", -1, true}, Case{"", 7, true}})
    {
        PropertyString property;
        property.Create("Text", "t", nullptr);
        property.SetExported(true);
        property.SetExposedName("E");
        property.SetExposedGroupName("N");
        // Set after SetExported, which can fill empty names, so that the id of the case, even an
        // empty one, is what Save sees.
        property.SetUniqueId(c.uniqueId);
        property.SetArtnetLocation(c.artnet);
        property.SetSortKey(3);
        property.SetIsReadable(1);
        // Location 7 doubles as the switch for the user range and recorded values, so one case
        // covers all the optional elements.
        property.SetHasUserRange(c.artnet == 7);
        property.SetUserRange(-1.0f, 2.5f);
        property.SetRecordValues(c.artnet == 7);
        const std::string text = SaveToString([&](SaveContext* context) { return property.Save(context); });
        EXPECT_EQ(text.find("<ExposedParameterSettings") != std::string::npos, c.written);
        // The full line contains the id "U" and location -1, so it fits this case alone.
        if (c.uniqueId[0])
        {
            EXPECT_NE(text.find(line), std::string::npos) << text;
        }
        if (c.artnet == 7)
        {
            EXPECT_NE(text.find("artnetLocation=\"7\""), std::string::npos);
            // Searched as one string, which also fixes the order: the range comes directly before
            // the record element.
            EXPECT_NE(text.find("\t\t\t\t\t<UserMinMax min=\"-1.000000\" max=\"2.500000\"/>\r\n"
                                "\t\t\t\t\t<RecordPropertyValues> </RecordPropertyValues>\r\n"),
                      std::string::npos);
        }
    }
}

// Follows a modifier through writing, reading and two failures: a missing attribute, and a class
// that nobody registered.
TEST(PropertyElementTest, ModifierElementsAndMasks)
{
    PropertyNumber property;
    property.CreateFloat("Value", "0", nullptr);
    auto* modifier = new PropertyModifier();
    modifier->SetClassInfo({"C1", "Name", "Group", "Description"});
    property.GetModifiers().AddModifier(modifier);
    const std::string text = SaveToString([&](SaveContext* context) { return property.Save(context); });
    // The mask with all bits set is written as the signed number -1. A modifier without parameters
    // still writes an empty PropertyManager element, indented by one tab whatever its depth.
    EXPECT_NE(text.find("\t\t\t\t\t\t<PropertyModifierManager>\r\n"
                        "\t\t\t\t\t\t\t<PropertyModifier classId=\"C1\" expanded=\"0\" channels=\"-1\">\r\n"
                        "\t<PropertyManager>\r\n\t</PropertyManager>\r\n"
                        "\t\t\t\t\t\t\t</PropertyModifier>\r\n"
                        "\t\t\t\t\t\t</PropertyModifierManager>\r\n\t\t\t</PRP>\r\n"),
              std::string::npos)
        << text;

    PropertyModifier loaded;
    LoadContext context;
    ASSERT_TRUE(context.LoadText("<PropertyModifier classId=\"C1\" expanded=\"1\" channels=\"-1\"/>"));
    // Cleared first, so that the all-ones mask found afterwards must come from reading "-1".
    loaded.SetChannelMask(0);
    ASSERT_TRUE(loaded.Load(&context));
    EXPECT_EQ(loaded.GetChannelMask(), 0xFFFFFFFFu);
    EXPECT_TRUE(loaded.GetExpanded());

    TestSupport::ReportCapture reports;
    // The same element without "channels": the attribute is required and gets no default.
    ASSERT_TRUE(context.LoadText("<PropertyModifier classId=\"C1\" expanded=\"1\"/>"));
    EXPECT_FALSE(loaded.Load(&context));
    EXPECT_TRUE(HasReport(reports.Take(), "invalid propertyModifier node"));

    // No modifier class is registered: a stored modifier fails its property.
    PropertyNumber target;
    target.CreateFloat("Value", "0", nullptr);
    ASSERT_TRUE(context.LoadText("<PRP name=\"Value\" value=\"1\"><PropertyModifierManager>"
                                 "<PropertyModifier classId=\"C1\" expanded=\"0\" channels=\"-1\"/>"
                                 "</PropertyModifierManager></PRP>"));
    // The failure climbs from the modifier through its manager to the property, so Load returns
    // false although the value "1" could be read.
    EXPECT_FALSE(target.Load(&context));
    EXPECT_TRUE(HasReport(reports.Take(), "invalid propertyModifierManager node"));
}

// Covers the order of the list and who owns its entries. The flag of MoveModifier chooses the
// place before (true) or after (false) the target.
TEST(PropertyElementTest, ModifierListMovesAndIterates)
{
    PropertyNumber property;
    property.CreateFloat("Value", "0", nullptr);
    PropertyModifierManager& list = property.GetModifiers();
    auto* a = new PropertyModifier();
    auto* b = new PropertyModifier();
    auto* c = new PropertyModifier();
    for (PropertyModifier* m : {a, b, c})
        list.AddModifier(m);
    auto order = [&] {
        std::string names;
        for (int32_t i = 0; i < list.GetNumModifiers(); ++i)
            names += list.GetModifier(i) == a ? 'A' : list.GetModifier(i) == b ? 'B' : 'C';
        return names;
    };
    // From ABC, A is taken out and put before C, which gives BAC; the next call puts it after C,
    // which gives BCA.
    EXPECT_TRUE(list.MoveModifier(a, c, true));
    EXPECT_EQ(order(), "BAC");
    EXPECT_TRUE(list.MoveModifier(a, c, false));
    EXPECT_EQ(order(), "BCA");
    {
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(list.MoveModifier(a, nullptr, true));
        // Three modifiers have the indices 0 to 2, so 3 is just past the end. This call and the
        // null target make the two reports counted below.
        EXPECT_EQ(list.GetModifier(3), nullptr);
        EXPECT_EQ(reports.Take().size(), 2u);
    }
    PropertyModifier stranger;
    EXPECT_FALSE(list.MoveModifier(&stranger, c, true));
    // The target is unknown while A is in the list. The order must still be BCA afterwards, so A
    // may not be lost when its new place cannot be found.
    EXPECT_FALSE(list.MoveModifier(a, &stranger, true));
    EXPECT_EQ(order(), "BCA");
    EXPECT_TRUE(list.RemoveModifier(b));
    // Removing ends the list's ownership and clears the link back to it, so the test deletes the
    // object itself; RemoveAndDeleteModifier does both in one call.
    EXPECT_EQ(b->GetManager(), nullptr);
    delete b;
    EXPECT_TRUE(list.RemoveAndDeleteModifier(c));
    EXPECT_EQ(order(), "A");
}

TEST(PropertyElementTest, NestedGroupsWriteTwoTabsAndPropertiesFirst)
{
    PropertyManager manager;
    int32_t a = 0;
    std::string b;
    // The sub-group is declared before the property "Count", so finding the property first in the
    // text shows that the writer, not the order of declaration, decides.
    manager.AddIntPropertyToSubGroup("Outer", "Inner", "Deep", "4", nullptr);
    manager.AddIntProperty("Outer", "Count", "3", &a);
    manager.GetGroup(0)->GetSubGroup(0)->AddSubGroup(new PropertyGroup("Deepest"));
    // AddSubGroup holds a reference of its own, so the one from new is given up here; the parent
    // keeps the group alive for the next line.
    manager.GetGroup(0)->GetSubGroup(0)->GetSubGroup(0)->Release();
    manager.GetGroup(0)->GetSubGroup(0)->GetSubGroup(0)->AddStringProperty("Text", "x", &b);
    manager.GetGroup(0)->GetSubGroup(0)->SetExpanded(false);
    // Every GRP tag, opening or closing, has two tabs whatever its depth, and every PRP has three.
    // Number properties are stored with propertyType 1 and the string with 0.
    EXPECT_EQ(SavedManager(manager),
              "\t<PropertyManager>\r\n"
              "\t\t<GRP name=\"Outer\" expand=\"1\">\r\n"
              "\t\t\t<PRP name=\"Count\" propertyType=\"1\" numChannels=\"1\" value=\"3\" locked=\"0\" "
              "groupVisible=\"0\">\r\n"
              "\t\t\t</PRP>\r\n"
              "\t\t<GRP name=\"Inner\" expand=\"0\">\r\n"
              "\t\t\t<PRP name=\"Deep\" propertyType=\"1\" numChannels=\"1\" value=\"4\" locked=\"0\" "
              "groupVisible=\"0\">\r\n"
              "\t\t\t</PRP>\r\n"
              "\t\t<GRP name=\"Deepest\" expand=\"1\">\r\n"
              "\t\t\t<PRP name=\"Text\" propertyType=\"0\" numChannels=\"1\" value=\"x\" locked=\"0\" "
              "groupVisible=\"0\">\r\n"
              "\t\t\t</PRP>\r\n"
              "\t\t</GRP>\r\n"
              "\t\t</GRP>\r\n"
              "\t\t</GRP>\r\n"
              "\t</PropertyManager>\r\n");
}

// With a decimal comma, 0.5 would be written "0,5" and could not be told from two channels, as the
// comma also separates channels. Numbers must therefore be written and read without regard to the
// locale.
TEST(PropertyElementTest, TextIsTheSameUnderADecimalCommaLocale)
{
    PropertyManager manager;
    manager.AddFloatProperty("G", "Curve", "0.5,-1.25,3", nullptr);
    // Saved before the locale changes, as the text that the later save has to match.
    const std::string expected = SavedManager(manager);
    EXPECT_NE(expected.find("value=\"0.500000,-1.250000,3.000000\""), std::string::npos);

    // In force until the end of the test, so both the second save and the load run under it.
    Testing::DecimalCommaLocale locale;
    if (!locale.Available())
        GTEST_SKIP() << "no decimal-comma locale can be made here";
    EXPECT_EQ(SavedManager(manager), expected);
    PropertyManager reloaded;
    // Three zeros declare three channels, which gives the loaded value room and differs from it in
    // each channel.
    reloaded.AddFloatProperty("G", "Curve", "0,0,0", nullptr);
    ASSERT_TRUE(LoadManager(reloaded, expected));
    EXPECT_EQ(reloaded.FindPropertyByString("G", "Curve")->GetValueString(), "0.500000,-1.250000,3.000000");
}

// Declares one string property per value in a group named with a quote.
struct StringDocument
{
    // Uses just the number of values: each property starts empty, and the test sets its text
    // later. One more property follows them, so index values.size() is valid.
    explicit StringDocument(const std::vector<std::string>& values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            manager.AddStringProperty("Group \"one\"", "Text " + std::to_string(i), "", nullptr);
        // If the quote were written as it is, it would end the name attribute and the rest would
        // read as an attribute "classId".
        manager.AddStringProperty("Group \"one\"", "Name \" classId=\"x", "", nullptr);
    }
    // The index is the order of declaration in the single group.
    Property* Get(size_t i) { return manager.GetGroup(0)->GetProperty(static_cast<int32_t>(i)); }
    PropertyManager manager;
};

TEST(PropertyElementTest, StringValuesSurviveWriterTreeReaderWriter)
{
    const std::vector<std::string> values = {
        "say \"hi\"", "a & b", "&amp;", "<tag>", "a > b", "tab\there", "line\r\nnext", "\xD0\xA2",  // "Т"
        "\xC2\xA2",                                                                                // "¢"
        std::string(100 * 1024, 's') + "\r\n// end",
    };
    StringDocument source(values);
    // The values are set after declaration and so differ from the empty defaults; a load that did
    // nothing would be noticed.
    for (size_t i = 0; i < values.size(); ++i)
        source.Get(i)->SetValueString(values[i]);
    source.Get(values.size())->SetValueString("last");
    const std::string saved = SavedManager(source.manager);
    EXPECT_EQ(saved.find("name=\"Group \"one\"\""), std::string::npos);
    // Quotes in names are stored as the single byte 0xA2.
    EXPECT_NE(saved.find("name=\"Group \xA2one\xA2\""), std::string::npos);

    // Needs the same number of properties, because their names, numbered by position, are what
    // loading looks for.
    StringDocument target(std::vector<std::string>(values.size()));
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(LoadManager(target.manager, saved));
    // An empty capture means that the names with quotes were found again; an unknown group or
    // property would have left a report.
    EXPECT_TRUE(reports.Take().empty());
    for (size_t i = 0; i < values.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(target.Get(i)->GetValueString(), values[i]);
    }
    EXPECT_EQ(target.Get(values.size())->GetValueString(), "last");
    // Equal texts show that another round trip changes nothing, so repeated saving does not pile
    // up escapes.
    EXPECT_EQ(SavedManager(target.manager), saved);
}

TEST(PropertyElementTest, StoredFilesTurnTheStandInBackIntoAQuote)
{
    struct Case
    {
        const char* value;  // as stored
        const char* expected;
    };
    // The first file is UTF-8 text; the second holds a byte of the Windows
    // character set ("ä" as E4), so every 0xA2 of its strings is a quote.
    const Case utf8 = {"\xA2quoted\xA2 \xC2\xA2", "\"quoted\" \xC2\xA2"};
    // E4 followed by a plain letter cannot be UTF-8. C4 A2 would be one character in the first
    // file, but here its second byte becomes a quote. The literal is split after E4 because "d"
    // and "c" are hex digits and would be taken into the escape.
    const Case legacy = {"M\xE4" "dchen \xC4\xA2", "M\xE4" "dchen \xC4\""};
    for (const Case& c : {utf8, legacy})
    {
        PropertyManager manager;
        manager.AddStringProperty("G", "Text", "", nullptr);
        // Put together by hand, since the writer could not produce the text of the second case
        // from a UTF-8 string.
        const std::string file = std::string("<PropertyManager>\r\n<GRP name=\"G\" expand=\"1\">\r\n"
                                             "<PRP name=\"Text\" value=\"") +
                                 c.value + "\"/>\r\n</GRP>\r\n</PropertyManager>\r\n";
        ASSERT_TRUE(LoadManager(manager, file));
        EXPECT_EQ(manager.FindPropertyByString("G", "Text")->GetValueString(), c.expected);
    }
}

// Goes from errors inside one property to errors inside a manager. The first kind makes Load fail;
// the second is reported while the other groups are still read.
TEST(PropertyElementTest, ReaderErrors)
{
    FakeNode node;
    float value = 0.0f;
    node.AddFloatProperty("A", "Value", "0", &value);
    node.AddFloatProperty("B", "Other", "0", nullptr);
    TestSupport::ReportCapture reports;

    // A key without tcb fails the property; the value read before stays.
    LoadContext context;
    ASSERT_TRUE(context.LoadText("<PRP name=\"Value\" value=\"2\"><Keyframe pre=\"1\" post=\"1\">"
                                 "<Key time=\"0\" value=\"1\" interp=\"3\"/></Keyframe></PRP>"));
    Property* property = node.FindPropertyByString("A", "Value");
    EXPECT_FALSE(property->Load(&context));
    EXPECT_TRUE(HasReport(reports.Take(), "invalid key node"));
    // The value attribute is read before the keyframes, so "2" has arrived by the time the key is
    // refused.
    EXPECT_EQ(property->GetValueString(), "2.000000");

    // A property element must have a value; the name alone is refused.
    ASSERT_TRUE(context.LoadText("<PRP name=\"Value\"/>"));
    EXPECT_FALSE(property->Load(&context));
    EXPECT_TRUE(HasReport(reports.Take(), "invalid property node"));

    // Keys keep the file's order; a loaded property reaches its member.
    ASSERT_TRUE(context.LoadText("<PRP name=\"Value\" value=\"2\"><Keyframe pre=\"0\" post=\"5\">"
                                 "<Key time=\"100\" value=\"4\" interp=\"3\" tcb=\"0.5,0,0\"/>"
                                 "<Key time=\"0\" value=\"8\" interp=\"3\" tcb=\"0,0,0\"/></Keyframe></PRP>"));
    EXPECT_TRUE(property->Load(&context));
    ASSERT_NE(property->GetKeyframes(), nullptr);
    // The key at 100 stands first in the text and stays first, so keys are not sorted by frame on
    // loading. The first tcb number is the tension.
    EXPECT_EQ(property->GetKeyframes()->GetFirstKey()->GetFrame(), 100);
    EXPECT_EQ(property->GetKeyframes()->GetFirstKey()->GetTension(), 0.5f);
    EXPECT_EQ(property->GetKeyframes()->GetPostBehaviour(), 5);
    // The node hears of a loaded property in the same list that notes other changes.
    EXPECT_EQ(node.m_changed.back(), property);
    // Remembered so that the check at the end can show that the skipped group "A" did not set the
    // value to 9.
    const std::string keyed = property->GetValueString();

    // A group without expand is skipped; unknown groups are warned about.
    ASSERT_TRUE(LoadManager(node, "<PropertyManager>"
                                  "<GRP name=\"A\"><PRP name=\"Value\" value=\"9\"/></GRP>"
                                  "<GRP name=\"Missing\" expand=\"1\"/>"
                                  "<GRP name=\"B\" expand=\"0\"><PRP name=\"Other\" value=\"5\"/>"
                                  "<PRP name=\"Nobody\" value=\"1\"/></GRP>"
                                  "</PropertyManager>"));
    // Taken once and kept, because four different reports are looked for in the same list.
    const auto taken = reports.Take();
    EXPECT_TRUE(HasReport(taken, "invalid propertyGroup node"));
    EXPECT_TRUE(HasReport(taken, "unable to load propertyGroup"));
    EXPECT_TRUE(HasReport(taken, "unable to find propertyGroup: Missing"));
    EXPECT_TRUE(HasReport(taken, "unable to find property: Nobody"));
    // "Nobody" stands beside this property in group B; the unknown name is passed over and its
    // neighbour still loads.
    EXPECT_EQ(node.FindPropertyByString("B", "Other")->GetValueString(), "5.000000");
    EXPECT_EQ(property->GetValueString(), keyed);
    EXPECT_FALSE(node.FindGroupByString("B")->GetExpanded());
}

// Ids in a stored text are relative: the offset of the context is added first, and the sum is then
// looked up in the remap table.
TEST(PropertyElementTest, ResourceValuesTakeTheOffsetAndRemap)
{
    struct Case
    {
        const char* stored;
        int32_t offset;
        uint32_t expected;
    };
    const Case cases[] = {
        {"0", 10, 7},   // no resource: the id stays
        {"3", 10, 13},  // offset
        {"5", 10, 99},  // offset, then remapped
    };
    for (const Case& c : cases)
    {
        PropertyResource property;
        // The default 7 is unlike any stored or computed id, so in the first case it shows that a
        // stored 0 leaves the property alone.
        property.Create("Image", "7", nullptr);
        LoadContext context;
        context.SetResourceIdOffset(c.offset);
        // The key is the id after the offset, 5 + 10 = 15; the stored 3 becomes 13, which has no
        // entry and is used as it is.
        context.AddResourceIdRemap(15, 99);
        ASSERT_TRUE(context.LoadText(std::string("<PRP name=\"Image\" value=\"") + c.stored + "\"/>"));
        ASSERT_TRUE(property.Load(&context));
        EXPECT_EQ(property.GetResourceId(), c.expected);
    }
}

} // namespace
} // namespace Halvenmark::FXBase

namespace Halvenmark::FXBase {
namespace {

// Every cut of a saved manager either fails to parse or loads what it holds;
// nothing reads past the text.
TEST(PropertyElementTest, CutTextsNeverReadPastTheirEnd)
{
    // The source has a nested group, escaped text, a key and a unique id, so the cuts fall inside
    // many kinds of element and attribute.
    FakeNode source;
    float position[3] = {};
    source.AddFloatProperty("Transform", "Position", "1,2,3", position);
    source.AddStringPropertyToSubGroup("Transform", "Script", "Text", "say \"hi\"\r\n", nullptr);
    auto* number = static_cast<PropertyNumber*>(source.FindPropertyByString("Transform", "Position"));
    const float values[3] = {4.0f, 5.0f, 6.0f};
    number->SetValuesAt(10, values, true, Core::kInterpolationTCB, true);
    number->SetUniqueId("id");
    const std::string saved = SavedManager(source);

    // What a load of a text leaves, written again; empty when it fails.
    const auto reload = [](std::string_view text) {
        // Each call starts from a new target, so nothing from an earlier cut can make a later one
        // look complete. A successful save holds at least the manager's own tags, which leaves the
        // empty string free to mean failure.
        FakeNode target;
        float member[3] = {};
        target.AddFloatProperty("Transform", "Position", "0,0,0", member);
        target.AddStringPropertyToSubGroup("Transform", "Script", "Text", "", nullptr);
        LoadContext context;
        return context.LoadText(text) && target.Load(&context) ? SavedManager(target) : std::string();
    };
    // The keyed position takes its key's value on loading.
    const std::string whole = reload(saved);
    // Without this check, an empty result for the whole text would make the comparisons in the
    // loop worthless.
    ASSERT_FALSE(whole.empty());

    TestSupport::ReportCapture reports;
    size_t loaded = 0;
    // The upper bound is included, so the lengths run from the empty text to the complete one.
    for (size_t cut = 0; cut <= saved.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        // An exact-size copy without a terminator of its own.
        const std::unique_ptr<char[]> piece(new char[cut]);
        // The block is exactly as long as the cut and has no zero after it, so a read beyond the
        // end leaves the allocation, where a memory checker can see it.
        std::memcpy(piece.get(), saved.data(), cut);
        const std::string again = reload(std::string_view(piece.get(), cut));
        if (!again.empty())
        {
            // A text that loads must have held the whole manager.
            EXPECT_EQ(again, whole);
            ++loaded;
        }
        // Failed cuts leave reports behind; they are dropped in each round and not checked.
        reports.Take();
    }
    EXPECT_GE(loaded, 1u) << "the whole text loads";
    // The text ends in CRLF, so three lengths can load: the complete text, the one without its
    // line feed, and the one without both characters.
    EXPECT_LE(loaded, 3u) << "only cuts in the trailing line break may load";
}

} // namespace
} // namespace Halvenmark::FXBase
