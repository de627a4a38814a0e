// kelvaro-batch: the window's batch command for scripts, file managers and
// clusters.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/BatchRun.h"
#include "cli/LoadedNaturalOrder.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/system/MachineMemory.h"
#include "platform/system/MachineProcessors.h"

int main(int argc, char** argv) {
  // Memory that runs out anywhere is a message and status 1, never an abort.
  try {
    kelvaro::ReturnLargeBuffersToTheSystem();
    kelvaro::JpegPictureIo io;
    return kelvaro::cli::RunBatchCommand(std::vector<std::string>(argv + 1, argv + argc), io,
                                         kelvaro::DefaultMemoryBudget(), kelvaro::UsableProcessors(),
                                         kelvaro::cli::NaturalOrderModuleBesideProgram(
                                             KELVARO_MODULE_FROM_PROGRAM));
  } catch (const std::bad_alloc&) {
    std::fputs("kelvaro-batch: Out of memory\n", stderr);
    return 1;
  }
}
