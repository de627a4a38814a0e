// kelvaro-batch: the window's batch command for scripts, file managers and
// clusters.
#include <string>
#include <vector>

#include "cli/BatchRun.h"
#include "cli/LoadedNaturalOrder.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/imaging/MachineMemory.h"
#include "platform/imaging/MachineProcessors.h"

int main(int argc, char** argv) {
  kelvaro::JpegPictureIo io;
  return kelvaro::cli::RunBatchCommand(std::vector<std::string>(argv + 1, argv + argc), io,
                                       kelvaro::DefaultMemoryBudget(), kelvaro::UsableProcessors(),
                                       kelvaro::cli::NaturalOrderModuleBesideProgram(
                                           KELVARO_MODULE_FROM_PROGRAM));
}
