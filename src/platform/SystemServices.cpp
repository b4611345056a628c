/*
 * Assembles the services of a real run. The identifier source and registry are owned here and
 * handed out as raw pointers, so they must not be used after this object is gone.
 */
#include "platform/SystemServices.h"

#include "platform/Env.h"
#include "platform/FileErrorReporter.h"
#include "platform/HostProcesses.h"
#include "platform/IdentifierSource.h"
#include "platform/RegistryFile.h"

CSystemServices::CSystemServices(CFileErrorReporter* pErrorReporter)
    : m_pIdentifiers(CIdentifierSource::MakeRandom()),
      m_pRegistry(std::make_unique<CRegistryFile>(CRegistryFile::DefaultPath(), CEnv::Default()))
{
    m_services.pEnv = CEnv::Default();
    m_services.pHost = CHostProcesses::Default();
    m_services.pIdentifiers = m_pIdentifiers.get();
    m_services.pRegistry = m_pRegistry.get();
    // Without a reporter from the caller, file errors go to the standard-error one.
    m_services.pErrorReporter = pErrorReporter ? pErrorReporter : CFileErrorReporter::StandardError();
}

CSystemServices::~CSystemServices() = default;
