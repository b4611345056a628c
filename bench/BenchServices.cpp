/*
 * Hands out one process-wide set of system services, built on first call.
 */
#include "BenchServices.h"

#include "platform/SystemServices.h"

const Services& BenchServices()
{
    static const CSystemServices s_services;
    return s_services.Get();
}
