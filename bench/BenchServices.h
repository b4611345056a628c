// The services a benchmark hands down: the real ones of this process, made
// once and kept for its whole run.
#pragma once

#include "platform/Services.h"

const Services& BenchServices();
