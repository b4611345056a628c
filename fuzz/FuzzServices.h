// The services a fuzz run hands down: the real file system, a host program
// that never runs, and identifiers and file-error reports of its own, so that
// every run starts alike and nothing is printed.
#pragma once

#include "AbsentHost.h"

#include "platform/Env.h"
#include "platform/Services.h"

inline Services FuzzServices(CFileErrorReporter* pReporter, CIdentifierSource* pIdentifiers)
{
    Services services;
    services.pEnv = CEnv::Default();
    static CAbsentHost s_host;
    services.pHost = &s_host;
    services.pIdentifiers = pIdentifiers;
    services.pErrorReporter = pReporter;
    return services;
}
