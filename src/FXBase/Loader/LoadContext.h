#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FXBase/Loader/ProjectText.h"

namespace Halvenmark::Core {
class XmlDocument;
class XmlNode;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

class Document;
class FactoryManager;
class Node;
class PropertyModifier;
class Scene;

// The state one document load shares across its elements: the document read
// into, the element tree that the readers of a block read whole (property
// modifiers, a resource block) and the node they read next, the offset,
// filter and remapping of resource ids, the root element's values, the
// encoding of the file's text, and the translation of scrambled class
// identifiers.
class LoadContext
{
public:
    static constexpr int32_t kNumKeyCounters = 8;
    // The counter of identifiers that came through unchanged.
    static constexpr int32_t kUnchangedKeyIndex = 4;

    // Answers whether a factory registers a class identifier.
    using ClassIdTest = std::function<bool(const std::string&)>;

    // Takes ownership of the tree (which may be null).
    explicit LoadContext(Core::XmlDocument* xmlDocument = nullptr);
    ~LoadContext();

    LoadContext(const LoadContext&) = delete;
    LoadContext& operator=(const LoadContext&) = delete;

    // The document the text is read into: the project reader sets it for its
    // parse, and the element readers reach their document here rather than
    // through the current one. Null when the caller reads into no document.
    Document* GetDocument() const { return m_document; }
    void SetDocument(Document* document) { m_document = document; }

    Core::XmlDocument* GetXmlDocument() const { return m_xmlDocument.get(); }
    Core::XmlNode* GetCurrentNode() const { return m_currentNode; }
    // The element a tree reader reads; null, with a report naming what is
    // missing, when there is no context or it has no current node.
    static Core::XmlNode* ElementOf(LoadContext* context);
    void SetCurrentNode(Core::XmlNode* node) { m_currentNode = node; }
    // Reads the children of a list element that carry one of the names:
    // each is the current node while read reads it, and the element is the
    // current node again afterwards. A missing child is reported and ends
    // the walk with false; so does read answering false.
    bool ReadList(Core::XmlNode* element, std::initializer_list<std::string_view> names,
                  const std::function<bool(Core::XmlNode* child)>& read);

    int32_t GetResourceIdOffset() const { return m_resourceIdOffset; }
    void SetResourceIdOffset(int32_t offset) { m_resourceIdOffset = offset; }
    int32_t GetFlags() const { return m_flags; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    bool GetQuiet() const { return m_quiet; }
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    Scene* GetCurrentScene() const { return m_currentScene; }
    void SetCurrentScene(Scene* scene) { m_currentScene = scene; }

    void SetResourceIdFilter(const std::vector<int32_t>& filter) { m_resourceIdFilter = filter; }
    bool IsResourceIdInFilter(int32_t id) const;

    // No duplicate check: the first pair of an id wins.
    void AddResourceIdRemap(int32_t from, int32_t to);
    bool HasResourceIdRemap(int32_t from) const;
    // 0 when the id was never remapped.
    int32_t GetRemappedResourceId(int32_t from) const;

    // A new node, or modifier, of the current element's classId, made by the
    // factories; null, with a report, when there is no element, no document
    // being read or no classId. An id no factory knows gives null silently.
    Node* CreateEffectFromNode();
    PropertyModifier* CreatePropertyModifierFromNode();

    // The class identifier to create, given one as the file stores it; the
    // identifiers must arrive in the order the writer produced them.
    std::string TranslateClassId(std::string& out, const std::string& classId, const ClassIdTest& isRegistered);
    // The same, with the node types the factories register as the test.
    std::string TranslateClassId(std::string& out, const std::string& classId);
    // 4 before any translation; otherwise the counter that was hit most
    // (lowest index among equals), -1 when no counter was hit.
    int32_t GetMostUsedKeyIndex() const;
    uint32_t GetKeyHits(int32_t index) const { return index >= 0 && index < kNumKeyCounters ? m_keyHits[index] : 0; }
    uint32_t GetTranslatedCount() const { return m_translatedCount; }
    void SetBuildKey(int32_t key) { m_buildKey = key; }

    bool GetIsCompiledProject() const { return m_isCompiledProject; }
    void SetIsCompiledProject(bool compiled) { m_isCompiledProject = compiled; }
    const std::string& GetBuild() const { return m_build; }
    void SetBuild(const std::string& build) { m_build = build; }

    // How the values of the file being read are decoded.
    ProjectText::Encoding GetTextEncoding() const { return m_textEncoding; }
    void SetTextEncoding(ProjectText::Encoding encoding) { m_textEncoding = encoding; }
    std::string DecodeValue(std::string_view raw, ProjectText::ValueKind kind) const
    {
        return ProjectText::DecodeValue(raw, m_textEncoding, kind);
    }

    // Parses a project text into the context's own tree, decides its encoding
    // and makes the root element the current node.
    bool LoadText(std::string_view text);

private:
    struct IdRemap
    {
        int32_t from;
        int32_t to;
    };

    // The translation; with factories given, a try whose first characters
    // begin none of their node types' ids is dropped before the whole id is
    // unscrambled and looked up (the same answer, found sooner).
    std::string Translate(std::string& out, const std::string& classId, const ClassIdTest& isRegistered,
                          const FactoryManager* factories);

    Document* m_document = nullptr;
    std::unique_ptr<Core::XmlDocument> m_xmlDocument;
    Core::XmlNode* m_currentNode = nullptr;
    int32_t m_resourceIdOffset = 0;
    int32_t m_flags = 0;
    bool m_quiet = false;
    Scene* m_currentScene = nullptr;
    std::vector<int32_t> m_resourceIdFilter;
    std::vector<IdRemap> m_idRemap;
    uint32_t m_keyHits[kNumKeyCounters] = {};
    uint32_t m_translatedCount = 0;
    uint32_t m_classIdIndex = 0;
    // The unscrambled tries of an identifier, kept across identifiers.
    std::string m_unscrambled;
    int32_t m_buildKey = 0;
    bool m_isCompiledProject = false;
    std::string m_build;
    ProjectText::Encoding m_textEncoding = ProjectText::Encoding::Utf8;
};

} // namespace Halvenmark::FXBase
