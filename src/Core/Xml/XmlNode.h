#pragma once

#include <memory>
#include <string>

#include "Core/System/Array.h"
#include "Core/Xml/XmlAttribute.h"

namespace Halvenmark::Core {

// An element of an in-memory XML tree. A node owns its children, its
// attributes and its text; destroying or clearing it frees the subtree.
class XmlNode
{
public:
    XmlNode() = default;
    explicit XmlNode(std::string name) : m_name(std::move(name)) {}
    virtual ~XmlNode();

    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }

    int GetNumChildren() const { return m_children.GetCount(); }
    // Null, with a report, for an index outside the children.
    XmlNode* GetChild(int index) const;

    int GetNumAttributes() const { return m_attributes.GetCount(); }
    XmlAttribute* GetAttribute(int index) const;
    // The first attribute of that name, ignoring letter case; null when none.
    XmlAttribute* FindAttribute(const std::string& name) const;

    // The element's text, or null when it has none.
    const std::string* GetText() const { return m_text.get(); }
    void SetText(const std::string& text) { m_text = std::make_unique<std::string>(text); }

    // Both take ownership; a null pointer is reported and refused.
    bool AddChild(XmlNode* child);
    bool AddAttribute(XmlAttribute* attribute);

    // Frees every child, attribute and the text, and empties the name.
    void Clear();

private:
    std::string m_name;
    Array<XmlNode*> m_children;
    Array<XmlAttribute*> m_attributes;
    std::unique_ptr<std::string> m_text;
};

} // namespace Halvenmark::Core
