// The real services of this process, owned in one place for a front end to
// hand down: the operating system's file system and process table, random
// identifiers, the current user's registry file, and the front end's own
// file-error reporter. Made once near the start of main; UI thread; must
// outlive every run and mailbox given Get()'s bundle.
#pragma once

#include "platform/Services.h"

#include <memory>

class CSystemServices {
public:
    // pErrorReporter: how this front end tells a file error (it must outlive
    // this object); nullptr prints it to standard error.
    explicit CSystemServices(CFileErrorReporter* pErrorReporter = nullptr);
    ~CSystemServices();

    CSystemServices(const CSystemServices&) = delete;
    CSystemServices& operator=(const CSystemServices&) = delete;

    const Services& Get() const { return m_services; }

private:
    std::unique_ptr<CIdentifierSource> m_pIdentifiers;
    std::unique_ptr<CRegistry> m_pRegistry;
    Services m_services;
};
