#pragma once

// The operating system's printing on the till: Qt's print dialog over the till's window and
// direct jobs to the printers the system lists (installed by the till's start-up as the
// system printing service).

#include "data/printing/print_service.h"

#include <memory>

namespace corvane {

std::shared_ptr<SystemPrinting> qtSystemPrinting();

} // namespace corvane
