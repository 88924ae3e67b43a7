/*
 * Tests how class ids are scrambled on saving and restored on loading, how a load context remaps
 * and filters resource ids, and how the list helpers write and read child elements. Scrambling
 * depends on a key and on a running index that counts the ids handled so far, so both sides have
 * to see the same ids in the same order. The large comparison feeds two load contexts alike, one
 * asking the factories and one a callback, and wants equal answers, reports and key counts.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

const std::string kNodeClass = "D0A4CD06-9DB6-4a28-BF94-810233742698";
const std::string kOtherClass = "9C0D50C5-7F5B-456B-A8FE-A756B98A8585";

TEST(ContextTest, ScramblingIsItsOwnInverseForTheSameRunningIndexAndKey)
{
    const std::string scrambled = ClassIdScrambler::Apply(kNodeClass, 0, 77);
    EXPECT_EQ(scrambled.size(), kNodeClass.size());
    EXPECT_NE(scrambled, kNodeClass);
    EXPECT_EQ(ClassIdScrambler::Apply(scrambled, 0, 77), kNodeClass);
    // Changing just one of the two, index 1 for 0 or key 78 for 77, spoils the result, so writer
    // and reader have to agree on both.
    EXPECT_NE(ClassIdScrambler::Apply(scrambled, 1, 77), kNodeClass);
    EXPECT_NE(ClassIdScrambler::Apply(scrambled, 0, 78), kNodeClass);

    TestSupport::ReportCapture reports;
    // A brace keeps the length of the text but costs one report; the large comparison below counts
    // on this.
    EXPECT_EQ(ClassIdScrambler::Apply("{", 0, 0).size(), 1u);
    ASSERT_EQ(reports.Take().size(), 1u);
}

TEST(ContextTest, LoadSideRestoresIdentifiersInWritingOrder)
{
    SaveContext save(nullptr);
    std::string first;
    std::string second;
    save.TranslateClassId(first, kNodeClass);
    save.TranslateClassId(second, kOtherClass);
    EXPECT_EQ(save.GetCount(), 2u);

    const std::set<std::string> registered = {kNodeClass, kOtherClass};
    const LoadContext::ClassIdTest isRegistered = [&](const std::string& id) { return registered.count(id) > 0; };
    LoadContext load;
    EXPECT_EQ(load.GetMostUsedKeyIndex(), 4);
    std::string out;
    EXPECT_EQ(load.TranslateClassId(out, first, isRegistered), kNodeClass);
    EXPECT_EQ(load.TranslateClassId(out, second, isRegistered), kOtherClass);
    // The save side's default key is the fifth candidate, counted after the
    // counter of unchanged identifiers.
    EXPECT_EQ(load.GetMostUsedKeyIndex(), 5);

    // Registered identifiers come through unchanged and count for index 4.
    LoadContext plain;
    EXPECT_EQ(plain.TranslateClassId(out, kNodeClass, isRegistered), kNodeClass);
    EXPECT_EQ(plain.GetKeyHits(4), 1u);
    EXPECT_EQ(plain.GetMostUsedKeyIndex(), 4);

    // Read out of order, a scrambled identifier is no longer recognised.
    LoadContext shuffled;
    // second was written in second place but is read in first, so no try gives a registered id and
    // no counter rises. The answer is then -1, not the 4 of a context that has read nothing.
    EXPECT_NE(shuffled.TranslateClassId(out, second, isRegistered), kOtherClass);
    EXPECT_EQ(shuffled.GetMostUsedKeyIndex(), -1);

    // Identifiers scrambled with a key the reader does not try come back as read.
    SaveContext foreign(nullptr);
    foreign.SetKey(123456);
    std::string stranger;
    foreign.TranslateClassId(stranger, kNodeClass);
    LoadContext reader;
    EXPECT_EQ(reader.TranslateClassId(out, stranger, isRegistered), stranger);
}

// The plug-in's node types, as its registry lists them: a query answering
// their ids only.
#define FWDFX_NODE_TYPE(index, classId, ...) classId,
// The macro keeps just the class id of each entry, so the array follows the plug-in's registry and
// no list has to be copied here.
constexpr const char* kPluginClasses[] = {
#include "FwdFX/NodeTypes.def"
};
#undef FWDFX_NODE_TYPE

intptr_t PluginClassIds(int32_t field, int32_t index)
{
    // The bounds are checked before the array is indexed; other fields and indexes past either end
    // get 0.
    if (field != Factory::kFieldClassId || index < 0 || index >= static_cast<int32_t>(std::size(kPluginClasses)))
        return 0;
    return reinterpret_cast<intptr_t>(kPluginClasses[index]);
}

// Answers one id of the usual length and one of two characters, so that the prefix checks meet a
// short id as well.
intptr_t TwoClassIds(int32_t field, int32_t index)
{
    static const char* const ids[] = {"D0A4CD06-9DB6-4a28-BF94-810233742698", "AB"};
    return field == Factory::kFieldClassId && index >= 0 && index < 2 ? reinterpret_cast<intptr_t>(ids[index]) : 0;
}

// The reader's translation through the factories (which drops a try after
// its first characters) against every try made whole and looked up, for the
// same identifiers in the same order: every registered id and near misses of
// each, saved with keys the reader tries and one it does not.
TEST(ContextTest, TranslationThroughTheFactoriesMatchesEveryTryMadeWhole)
{
    // The load context called without a callback is never handed this manager and has to find it
    // as the process-wide one, so a leftover instance is dropped first.
    FactoryManager::ResetInstance();
    FactoryManager factories;
    auto* own = new Factory();
    own->SetEffectQuery(&GetFXBaseEffectClassInfo);
    factories.AddFactory(own);
    auto* plugin = new Factory();
    plugin->SetEffectQuery(&PluginClassIds);
    factories.AddFactory(plugin);
    std::vector<EffectClassInfo> infos;
    factories.GetEffectClassInfos(infos);
    // More ids than the plug-in has show that the list does not come from its factory alone.
    ASSERT_GT(infos.size(), std::size(kPluginClasses));

    std::vector<std::string> ids;
    for (const EffectClassInfo& info : infos)
    {
        const std::string& id = info.classId;
        ids.push_back(id);
        std::string last = id;
        // An id ending in 0 gets a 1 and any other a 0, so the text surely changes while its first
        // characters stay right; such a try has to be turned down by the full lookup.
        last.back() = last.back() == '0' ? '1' : '0';
        ids.push_back(last);
        std::string first = id;
        // Here the difference sits in the very first character, where the prefix can already rule
        // the try out.
        first.front() = first.front() == 'F' ? 'E' : 'F';
        ids.push_back(first);
        std::string lower = id;
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower != id)
            ids.push_back(lower);
        ids.push_back(id.substr(0, 3));
        ids.push_back(id + "0");
    }
    ids.push_back("");
    ids.push_back("00000000-0000-0000-0000-000000000000");
    // The brace in front makes the scrambler report, which the loop checks for.
    ids.push_back("{" + infos[0].classId + "}");

    constexpr int32_t kBuildKey = 0x51D3;
    LoadContext filtered;
    LoadContext whole;
    filtered.SetBuildKey(kBuildKey);
    whole.SetBuildKey(kBuildKey);
    const LoadContext::ClassIdTest isRegistered = [&](const std::string& id) { return factories.HasEffectClass(id); };
    struct Saving
    {
        bool scrambled;
        int32_t key;
    };
    // Runs on through all four rounds without a reset, in step with the indexes inside the two
    // contexts. An id left out on one side would put every later one out of step.
    uint32_t runningIndex = 0;
    size_t restored = 0;
    for (const Saving saving : {Saving{false, 0}, Saving{true, SaveContext::kDefaultKey}, Saving{true, kBuildKey},
                                Saving{true, 123456}})
    {
        for (const std::string& id : ids)
        {
            SCOPED_TRACE(id + (saving.scrambled ? " scrambled with " + std::to_string(saving.key) : " as it is"));
            TestSupport::ReportCapture reports;
            const std::string stored = saving.scrambled ? ClassIdScrambler::Apply(id, runningIndex, saving.key) : id;
            // Taken right away, so that reports of the scrambling are not counted as reports of
            // the translation that follows.
            const size_t scrambleReports = reports.Take().size();
            ++runningIndex;
            std::string fromFactories;
            std::string fromWhole;
            const std::string answer = filtered.TranslateClassId(fromFactories, stored);
            const size_t filteredReports = reports.Take().size();
            whole.TranslateClassId(fromWhole, stored, isRegistered);
            // An assertion, because the contexts carry their counts along and a first difference
            // makes later ones meaningless.
            ASSERT_EQ(fromFactories, fromWhole);
            EXPECT_EQ(answer, fromFactories);
            EXPECT_EQ(filteredReports, reports.Take().size());
            EXPECT_EQ(scrambleReports > 0, saving.scrambled && !id.empty() && id.front() == '{');
            // Equal text alone is not enough: an unregistered near miss may come back just as it
            // was read, and the lookup keeps it out of the count.
            restored += fromFactories == id && factories.HasEffectClass(id) ? 1 : 0;
        }
    }
    for (int32_t i = 0; i < LoadContext::kNumKeyCounters; ++i)
        EXPECT_EQ(filtered.GetKeyHits(i), whole.GetKeyHits(i)) << i;
    // Each registered id as it is and under each of the two keys the reader
    // tries; none under the key it does not try.
    EXPECT_EQ(restored, 3 * infos.size());
    EXPECT_EQ(filtered.GetKeyHits(LoadContext::kUnchangedKeyIndex), infos.size());

    // The prefixes follow a factory's list: a new query replaces them, a
    // reset or a removed factory takes them away.
    const std::string pluginId = kPluginClasses[0];
    const std::string shortId = "AB";
    EXPECT_TRUE(factories.MayHaveEffectClassPrefix(Factory::PackClassIdPrefix(pluginId)));
    EXPECT_FALSE(factories.MayHaveEffectClassPrefix(Factory::PackClassIdPrefix(shortId)));
    plugin->SetEffectQuery(&TwoClassIds);
    EXPECT_FALSE(factories.MayHaveEffectClassPrefix(Factory::PackClassIdPrefix(pluginId)));
    EXPECT_TRUE(factories.MayHaveEffectClassPrefix(Factory::PackClassIdPrefix(shortId)));
    EXPECT_TRUE(factories.MayHaveEffectClassPrefix(Factory::PackClassIdPrefix(kNodeClass)));
    // A leading part of a listed id is no match: "AB" is listed, "A" is not.
    EXPECT_FALSE(factories.MayHaveEffectClassPrefix(Factory::PackClassIdPrefix("A")));
    LoadContext afterChange;
    std::string out;
    // The context is new, so its first id has index 0, the index used for scrambling here.
    EXPECT_EQ(afterChange.TranslateClassId(out, ClassIdScrambler::Apply(shortId, 0, SaveContext::kDefaultKey)), shortId);
    plugin->Reset();
    EXPECT_FALSE(factories.MayHaveEffectClassPrefix(Factory::PackClassIdPrefix(shortId)));
    plugin->SetEffectQuery(&TwoClassIds);
    // Removal comes before the delete, so the manager no longer refers to the factory when it
    // goes.
    factories.RemoveFactory(plugin);
    delete plugin;
    EXPECT_FALSE(factories.MayHaveEffectClassPrefix(Factory::PackClassIdPrefix(shortId)));
    EXPECT_TRUE(factories.MayHaveEffectClassPrefix(Factory::PackClassIdPrefix(infos[0].classId)));
}

TEST(ContextTest, IdRemapsAndFilters)
{
    LoadContext context;
    EXPECT_EQ(context.GetRemappedResourceId(5), 0);
    EXPECT_FALSE(context.HasResourceIdRemap(5));
    context.AddResourceIdRemap(5, 9);
    // The first remap of an id stays: 5 leads to 9 and not to 11.
    context.AddResourceIdRemap(5, 11);
    EXPECT_TRUE(context.HasResourceIdRemap(5));
    EXPECT_EQ(context.GetRemappedResourceId(5), 9);

    context.SetResourceIdFilter({3, 4});
    EXPECT_TRUE(context.IsResourceIdInFilter(4));
    EXPECT_FALSE(context.IsResourceIdInFilter(5));
}

// An item of a list element: writes its text, then answers as told.
struct ListItem
{
    std::string text;
    bool result = true;

    bool Save(SaveContext* context) const
    {
        // The text goes out before the result is given, so a failing item still leaves its text in
        // the stream.
        ProjectText::Write(context->GetStream(), text.c_str());
        return result;
    }
};

TEST(ContextTest, ListElementsSaveTheirItemsUntilOneFails)
{
    struct Case
    {
        const char* name;
        bool firstFails;
        bool secondFails;
        const char* written;
        bool ok;
        const char* report;
    };
    // When b fails, "ab" is written, and c, d and the closing tag are not. The formats passed in
    // hold plain line feeds, while the stream gets a carriage return before each.
    const Case cases[] = {
        {"every item", false, false, "<L n=\"3\">\r\nabcd</L>\r\n", true, nullptr},
        {"a named list's item fails", true, false, "<L n=\"3\">\r\nab", false, "unable to save first"},
        {"an unnamed list's item fails", false, true, "<L n=\"3\">\r\nabc", false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ListItem a{"a"};
        // b belongs to the list named "first", whose failure is reported by that name; cItem
        // belongs to the list with a null name, whose failure is silent.
        ListItem b{"b", !c.firstFails};
        ListItem cItem{"c", !c.secondFails};
        ListItem d{"d"};
        const std::vector<const ListItem*> first = {&a, &b};
        const std::vector<const ListItem*> second = {&cItem, &d};
        Core::MemStream stream;
        SaveContext context(&stream);
        TestSupport::ReportCapture reports;
        const bool ok = SaveContext::SaveList(&context, "<L n=\"%d\">\n", {3}, "</L>\n", SavedItems{first, "first"},
                                              SavedItems{second, nullptr});
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize()), c.written);
        const std::vector<TestSupport::CapturedReport> taken = reports.Take();
        if (c.report)
        {
            ASSERT_EQ(taken.size(), 1u);
            EXPECT_TRUE(taken[0].text.find(c.report) != std::string::npos) << taken[0].text;
        }
        else
            EXPECT_TRUE(taken.empty());
    }

    TestSupport::ReportCapture reports;
    const std::vector<const ListItem*> none;
    EXPECT_FALSE(SaveContext::SaveList(nullptr, "<L>\n", {}, "</L>\n", SavedItems{none, "item"}));
    EXPECT_TRUE(reports.Contains("invalid saveContext"));
}

TEST(ContextTest, ListElementsReadTheNamedChildrenAsTheCurrentNode)
{
    Core::XmlNode element("List");
    for (const char* name : {"A", "Other", "B", "A"})
        element.AddChild(new Core::XmlNode(name));
    LoadContext context;
    context.SetCurrentNode(&element);

    struct Case
    {
        const char* name;
        // The read that answers false; -1 for none.
        int failingRead;
        std::vector<int> visited;
        bool ok;
    };
    const Case cases[] = {
        {"every named child in order", -1, {0, 2, 3}, true},
        {"a failing read ends the walk", 1, {0, 2}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<int> visited;
        const bool ok = context.ReadList(&element, {"A", "B"}, [&](Core::XmlNode* child) {
            int index = 0;
            // Finds the position by pointer, since two children share the name "A". The loop ends
            // only if the child really is one of the element's.
            while (element.GetChild(index) != child)
                ++index;
            EXPECT_EQ(context.GetCurrentNode(), child);
            visited.push_back(index);
            // Reads count from 0, so with failingRead 1 the second visit, at position 2, answers
            // false and position 3 is not reached.
            return static_cast<int>(visited.size()) - 1 != c.failingRead;
        });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(visited, c.visited);
        // The former current node has to be back after a failed read too.
        EXPECT_EQ(context.GetCurrentNode(), &element);
    }
}

} // namespace
} // namespace Halvenmark::FXBase
