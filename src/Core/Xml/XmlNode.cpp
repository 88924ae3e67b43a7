/*
 * Implements the owning tree node: children and attributes are kept as plain pointers that
 * AddChild and AddAttribute take over and Clear deletes. A pointer must therefore be added to one
 * node only and never be deleted by the caller.
 */
#include "Core/Xml/XmlNode.h"

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"

namespace Halvenmark::Core {

XmlNode::~XmlNode()
{
    Clear();
}

XmlNode* XmlNode::GetChild(int index) const
{
    if (index < 0 || index >= GetNumChildren())
    {
        HM_REPORT(Assert, "index < GetNumChildren()") << "index out of bounds";
        return nullptr;
    }
    return m_children[index];
}

XmlAttribute* XmlNode::GetAttribute(int index) const
{
    if (index < 0 || index >= GetNumAttributes())
    {
        HM_REPORT(Assert, "index < GetNumAttributes()") << "index out of bounds";
        return nullptr;
    }
    return m_attributes[index];
}

XmlAttribute* XmlNode::FindAttribute(const std::string& name) const
{
    // Attributes are searched in the order they were added, so of two names differing only in case
    // the earlier one wins.
    for (XmlAttribute* attribute : m_attributes)
        if (attribute && CompareNoCase(attribute->GetName(), name) == 0)
            return attribute;
    return nullptr;
}

bool XmlNode::AddChild(XmlNode* child)
{
    HM_ASSERT(child != 0) << "invalid child";
    if (!child)
        return false;
    m_children.Add(child);
    return true;
}

bool XmlNode::AddAttribute(XmlAttribute* attribute)
{
    HM_ASSERT(attribute != 0) << "invalid attribute";
    if (!attribute)
        return false;
    m_attributes.Add(attribute);
    return true;
}

void XmlNode::Clear()
{
    // Deleting a child runs its destructor, which clears that child in turn, so the recursion goes
    // as deep as the tree.
    for (XmlNode*& child : m_children)
    {
        delete child;
        child = nullptr;
    }
    m_children.Clear();
    for (XmlAttribute*& attribute : m_attributes)
    {
        delete attribute;
        attribute = nullptr;
    }
    m_attributes.Clear();
    m_text.reset();
    m_name.clear();
}

} // namespace Halvenmark::Core
