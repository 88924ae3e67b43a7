/*
 * Carries a load from project text to created nodes: the text becomes an element tree with a
 * current node, and the creators take the classId of that node to the factories. ReadList moves
 * the current node from child to child, so whatever its callback calls works on the right element.
 * Separately, stored class identifiers are unscrambled by trying keys until one yields a
 * registered id. That depends on a running index shared by all translations of the context, so
 * their order matters.
 */
#include "FXBase/Loader/LoadContext.h"

#include "Base/LogMessage.h"
#include "Core/Xml/XmlDocument.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Loader/SaveContext.h"

namespace Halvenmark::FXBase {

namespace {

// Keys tried on an identifier no factory knows, in this order: three of the
// program's, the build key (or a stand-in for it), the save side's default
// and one more.
constexpr int32_t kProgramKeys[3] = {0x1D3A5, 0x7C21F0, 0x00B6E9};
constexpr int32_t kBuildKeyStandIn = 0x4E8D1;
constexpr int32_t kLastKey = 0x2A17C3;
constexpr int32_t kNumCandidates = 6;

// Candidate i counts in counter i, skipping the counter of unchanged ids.
int32_t CounterOfCandidate(int32_t candidate)
{
    // Candidates 0 to 3 keep their number; 4 and 5 count in 5 and 6, because counter 4 belongs to
    // ids that needed no key.
    return candidate < LoadContext::kUnchangedKeyIndex ? candidate : candidate + 1;
}

} // namespace

// The current node stays null even when a tree is given; SetCurrentNode or LoadText has to set it
// before anything is created.
LoadContext::LoadContext(Core::XmlDocument* xmlDocument) : m_xmlDocument(xmlDocument) {}

// Defined here because the header only forward declares XmlDocument, and unique_ptr needs the
// complete type to delete it.
LoadContext::~LoadContext() = default;

bool LoadContext::IsResourceIdInFilter(int32_t id) const
{
    for (const int32_t filtered : m_resourceIdFilter)
        if (filtered == id)
            return true;
    // An empty filter therefore contains no id.
    return false;
}

void LoadContext::AddResourceIdRemap(int32_t from, int32_t to)
{
    m_idRemap.push_back({from, to});
}

bool LoadContext::HasResourceIdRemap(int32_t from) const
{
    for (const IdRemap& remap : m_idRemap)
        if (remap.from == from)
            return true;
    return false;
}

int32_t LoadContext::GetRemappedResourceId(int32_t from) const
{
    for (const IdRemap& remap : m_idRemap)
        if (remap.from == from)
            return remap.to;
    // A pair that maps to 0 gives the same answer; HasResourceIdRemap tells the two apart.
    return 0;
}

std::string LoadContext::TranslateClassId(std::string& out, const std::string& classId,
                                          const ClassIdTest& isRegistered)
{
    return Translate(out, classId, isRegistered, nullptr);
}

std::string LoadContext::Translate(std::string& out, const std::string& classId, const ClassIdTest& isRegistered,
                                   const FactoryManager* factories)
{
    // The index advances for every identifier, including unchanged and unknown ones. Skipping one
    // would shift the index for all later ids and their keys would no longer fit.
    const uint32_t runningIndex = m_classIdIndex++;
    ++m_translatedCount;
    out = classId;
    if (!isRegistered)
        return out;
    // The stored form is tried before any key. The prefix check comes first since it can spare the
    // full lookup.
    if ((!factories || factories->MayHaveEffectClassPrefix(Factory::PackClassIdPrefix(classId))) &&
        isRegistered(classId))
    {
        ++m_keyHits[kUnchangedKeyIndex];
        return out;
    }
    // The order decides: the first key giving a registered id wins. A build key of 0 counts as not
    // set.
    const int32_t candidates[kNumCandidates] = {
        kProgramKeys[0], kProgramKeys[1], kProgramKeys[2], m_buildKey != 0 ? m_buildKey : kBuildKeyStandIn,
        SaveContext::kDefaultKey, kLastKey,
    };
    // Most identifiers fail four keys before the one they were saved with. A
    // wrong key shows in the first few characters, so with factories to ask
    // only those are unscrambled first. An identifier with characters the
    // transform does not map reports them at every try, so it takes every
    // try whole, as it always did.
    const bool byPrefix = factories && ClassIdScrambler::MapsEveryCharacter(classId);
    // An id shorter than the prefix gives a shorter head, which is why head.size() is passed on
    // below. The buffer has no terminating NUL.
    const std::string_view head = std::string_view(classId).substr(0, Factory::kClassIdPrefixLength);
    char unscrambledHead[Factory::kClassIdPrefixLength];
    for (int32_t i = 0; i < kNumCandidates; ++i)
    {
        if (byPrefix)
        {
            ClassIdScrambler::ApplyMappedInto(unscrambledHead, head, runningIndex, candidates[i]);
            if (!factories->MayHaveEffectClassPrefix(
                    Factory::PackClassIdPrefix(std::string_view(unscrambledHead, head.size()))))
                continue;
            // ApplyMappedInto writes through a bare pointer, so the string must have its full
            // length beforehand.
            m_unscrambled.resize(classId.size());
            ClassIdScrambler::ApplyMappedInto(m_unscrambled.data(), classId, runningIndex, candidates[i]);
        }
        else
            ClassIdScrambler::ApplyInto(m_unscrambled, classId, runningIndex, candidates[i]);
        if (isRegistered(m_unscrambled))
        {
            ++m_keyHits[CounterOfCandidate(i)];
            out = m_unscrambled;
            return out;
        }
    }
    // No key fitted: out still holds the id as stored and no hit counter moved, though the id was
    // counted as translated.
    return out;
}

std::string LoadContext::TranslateClassId(std::string& out, const std::string& classId)
{
    // Without a manager the empty test makes Translate return the id unchanged, but the running
    // index still advances.
    FactoryManager* factories = FactoryManager::GetInstance();
    if (!factories)
        return Translate(out, classId, ClassIdTest(), nullptr);
    return Translate(out, classId, [factories](const std::string& id) { return factories->HasEffectClass(id); },
                     factories);
}

namespace {

// The classId of the current element, with the reports both creators share.
const std::string* ClassIdToCreate(Core::XmlNode* element, const Document* document, const char* noElement)
{
    if (!element)
    {
        HM_ERROR() << noElement;
        return nullptr;
    }
    if (!document)
    {
        HM_ERROR() << "invalid fxDocument";
        return nullptr;
    }
    const Core::XmlAttribute* classId = element->FindAttribute("classId");
    if (!classId)
    {
        HM_ERROR() << "invalid classId";
        return nullptr;
    }
    // Points at the string the attribute hands out, so use it before the element tree changes.
    return &classId->GetValue();
}

} // namespace

Node* LoadContext::CreateEffectFromNode()
{
    const std::string* classId = ClassIdToCreate(m_currentNode, m_document, "invalid node to create effect from");
    FactoryManager* factories = FactoryManager::GetInstance();
    // The stored classId is passed as it stands, without TranslateClassId. A missing factory
    // manager gives null with no report.
    return classId && factories ? factories->CreateEffect(*classId) : nullptr;
}

PropertyModifier* LoadContext::CreatePropertyModifierFromNode()
{
    const std::string* classId =
        ClassIdToCreate(m_currentNode, m_document, "invalid node to create propertyModifier from");
    FactoryManager* factories = FactoryManager::GetInstance();
    return classId && factories ? factories->CreatePropertyModifier(*classId) : nullptr;
}

int32_t LoadContext::GetMostUsedKeyIndex() const
{
    if (m_translatedCount == 0)
        return kUnchangedKeyIndex;
    // Only a strictly greater count replaces the best, so with 3 hits each in counters 1 and 4 the
    // answer is 1.
    int32_t best = 0;
    for (int32_t i = 1; i < kNumKeyCounters; ++i)
        if (m_keyHits[i] > m_keyHits[best])
            best = i;
    return m_keyHits[best] == 0 ? -1 : best;
}

bool LoadContext::LoadText(std::string_view text)
{
    // Parsed into a local tree first, so a failed parse leaves the previous tree, encoding and
    // current node in place.
    auto document = std::make_unique<Core::XmlDocument>();
    ProjectText::Encoding encoding = ProjectText::Encoding::Utf8;
    if (!ProjectText::LoadTree(*document, text, &encoding))
        return false;
    // This frees the former tree and with it the nodes others may still point to. Remaps, key hits
    // and the running class id index carry over.
    m_xmlDocument = std::move(document);
    m_textEncoding = encoding;
    m_currentNode = m_xmlDocument->GetNumChildren() > 0 ? m_xmlDocument->GetChild(0) : nullptr;
    return true;
}

Core::XmlNode* LoadContext::ElementOf(LoadContext* context)
{
    if (!context)
    {
        HM_ERROR() << "invalid loadContext";
        return nullptr;
    }
    if (!context->GetCurrentNode())
        HM_ERROR() << "invalid xmlNode";
    return context->GetCurrentNode();
}

bool LoadContext::ReadList(Core::XmlNode* element, std::initializer_list<std::string_view> names,
                           const std::function<bool(Core::XmlNode* child)>& read)
{
    bool ok = true;
    for (int32_t i = 0; ok && i < element->GetNumChildren(); ++i)
    {
        Core::XmlNode* child = element->GetChild(i);
        if (!child)
        {
            HM_ERROR() << "invalid childNode";
            ok = false;
            break;
        }
        bool named = false;
        for (const std::string_view name : names)
            named = named || child->GetName() == name;
        if (!named)
            continue;
        // Set before read runs, because the creators take their element from the current node.
        m_currentNode = child;
        ok = read(child);
    }
    // Reached after a failure too. It sets the list element, not whichever node was current before
    // the call.
    m_currentNode = element;
    return ok;
}

} // namespace Halvenmark::FXBase
