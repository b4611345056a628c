// The services bundle a test hands down: its own env, error reporter and
// identifier source where it names them, otherwise the real file system,
// standard error, and random identifiers (one source per thread), with the
// real host table and no registry.
#pragma once

#include "platform/Env.h"
#include "platform/Services.h"

class CFileErrorReporter;
class CIdentifierSource;

Services TestServices(CEnv* pEnv = CEnv::Default(), CFileErrorReporter* pReporter = nullptr,
                      CIdentifierSource* pIdentifiers = nullptr);
