/*
 * Creates and frees MyFastXml behind the FastXml interface; Release relies on its virtual
 * destructor.
 */
#include "Core/Xml/FastXml.h"

#include <new>

#include "Core/Xml/MyFastXml.h"

namespace Halvenmark::Core {

FastXml* FastXml::Create()
{
    return new (std::nothrow) MyFastXml();
}

void FastXml::Release(FastXml* parser)
{
    delete parser;
}

} // namespace Halvenmark::Core
