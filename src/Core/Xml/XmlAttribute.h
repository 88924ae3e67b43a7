/*
 * Holds one name and value as its own strings, fixed at construction for lack of setters. Copying
 * is deleted, so an attribute handed to an XmlNode stays a single object with one owner.
 */
#pragma once

#include <string>

namespace Halvenmark::Core {

// One name and value pair of an XmlNode.
class XmlAttribute
{
public:
    XmlAttribute() = default;
    XmlAttribute(std::string name, std::string value) : m_name(std::move(name)), m_value(std::move(value)) {}
    virtual ~XmlAttribute() = default;

    XmlAttribute(const XmlAttribute&) = delete;
    XmlAttribute& operator=(const XmlAttribute&) = delete;

    const std::string& GetName() const { return m_name; }
    const std::string& GetValue() const { return m_value; }

private:
    std::string m_name;
    std::string m_value;
};

} // namespace Halvenmark::Core
