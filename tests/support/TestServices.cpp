/*
 * Fills a services bundle from the caller's pointers, with defaults for a null reporter or
 * identifier source.
 */
#include "TestServices.h"

#include "platform/FileErrorReporter.h"
#include "platform/HostProcesses.h"
#include "platform/IdentifierSource.h"

#include <memory>

Services TestServices(CEnv* pEnv, CFileErrorReporter* pReporter, CIdentifierSource* pIdentifiers)
{
    // The bundle gets a bare pointer to this source, so it must not be used after the thread ends.
    thread_local const std::unique_ptr<CIdentifierSource> s_pRandom = CIdentifierSource::MakeRandom();
    Services services;
    services.pEnv = pEnv;
    services.pHost = CHostProcesses::Default();
    services.pIdentifiers = pIdentifiers ? pIdentifiers : s_pRandom.get();
    services.pErrorReporter = pReporter ? pReporter : CFileErrorReporter::StandardError();
    return services;
}
