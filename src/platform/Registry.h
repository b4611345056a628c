// The current user's registry as the template tool of the host program reads
// it: keys named by paths whose parts are separated by '\' (below
// HKEY_CURRENT_USER), each holding named string values. Behind an interface
// so that tests can use a registry of their own or one that fails.
// One thread at a time per object.
#pragma once

#include <string>

class CRegistry {
public:
    virtual ~CRegistry() = default;

    // Sets the string value strName of the key strKey to strData, creating the
    // key when it is missing. True when the value is stored; every other key
    // and value is left as it was in both cases.
    virtual bool SetStringValue(const std::string& strKey, const std::string& strName, const std::string& strData) = 0;

    // The data of the string value strName of the key strKey; false when the
    // key or the value is missing or is not a string.
    virtual bool GetStringValue(const std::string& strKey, const std::string& strName, std::string* pstrData) = 0;
};
