/*
 * Tells whether a library is loaded, and spells out old mailbox files as a 25-byte signature
 * followed by tagged message blocks.
 */
#include "MigrationTestSupport.h"

#include <dlfcn.h>

bool IsLoaded(const std::string& strPath)
{
    // RTLD_NOLOAD loads nothing, but a handle it finds adds a reference, which dlclose must give
    // back or this check would itself keep the library loaded.
    void* pHandle = ::dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!pHandle)
        return false;
    ::dlclose(pHandle);
    return true;
}

std::string OldBlock(const OldMessage& message)
{
    std::string strBlock = "\r\n" + std::string(8, '\xB1') + "\r\n";
    strBlock += "<qv-header>" + message.strHeader + "<\\qv-header>\r\n";
    strBlock += "<qv-body>" + message.strBody + "<\\qv-body>\r\n";
    strBlock += "<qv-notes>" + message.strNotes + "<\\qv-notes>";
    for (const std::string& strAttachment : message.arrAttachments)
        strBlock += "\r\n<qv-attach>" + strAttachment + "<\\qv-attach>";
    return strBlock;
}

std::string OldDataFile(const std::vector<OldMessage>& arrMessages)
{
    std::string strFile(25, '1');
    for (const OldMessage& message : arrMessages)
        strFile += OldBlock(message);
    return strFile;
}
