// The outside world a run, and every mailbox it opens, reaches through: the
// file system, the host program's processes, where new identifiers come
// from, the per-user registry, and where a file error the user must see is
// told. A front end (the wizard, the command line, a test, the converter
// library's entry point) makes one and hands it down explicitly; nothing
// below the front ends looks up one of its own.
//
// A plain value of pointers, copied freely. What they point to belongs to the
// front end and must outlive every run and mailbox it was handed to. Each
// pointer is used from the threads its own interface allows.
#pragma once

class CEnv;
class CFileErrorReporter;
class CHostProcesses;
class CIdentifierSource;
class CRegistry;

struct Services {
    CEnv* pEnv = nullptr;
    CHostProcesses* pHost = nullptr;
    CIdentifierSource* pIdentifiers = nullptr;
    CRegistry* pRegistry = nullptr;
    CFileErrorReporter* pErrorReporter = nullptr;
};
