// kelvaro-batch over the real picture layer, with the faults and delays a test
// asks for through the environment (names are file names, comma-separated):
//   KELVARO_TEST_UNREADABLE   loading these fails as a file without read access does
//   KELVARO_TEST_DISK_FULL    writing these thumbnails fails as on a full disk
//   KELVARO_TEST_LOAD_DELAY_MS  every load takes this much longer
//   KELVARO_TEST_WRITE_DELAY_MS every thumbnail, written whole into its
//                               temporary file, waits this long before it
//                               is put in place (a slow destination)
//   KELVARO_TEST_NAMED_TEMPORARIES  named temporary files, as on a file
//                               system without unnamed ones
//   KELVARO_TEST_FIFO_AT_LOAD   these files are replaced by a FIFO just before
//                               they are loaded, after the plan
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/BatchRun.h"
#include "cli/LoadedNaturalOrder.h"
#include "engine/Error.h"
#include "platform/files/Files.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/system/MachineMemory.h"
#include "platform/system/MachineProcessors.h"

namespace {

bool Named(const char* variable, const std::string& path) {
  const char* value = std::getenv(variable);
  if (!value) return false;
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string list = std::string(",") + value + ",";
  return list.find("," + name + ",") != std::string::npos;
}

class FaultyIo : public kelvaro::PictureIo {
 public:
  std::unique_ptr<kelvaro::SourcePicture> load(const std::string& path) override {
    beforeLoad(path);
    return real_.load(path);
  }
  std::unique_ptr<kelvaro::SourcePicture> loadHeader(const std::string& path) override {
    return real_.loadHeader(path);
  }
  std::unique_ptr<kelvaro::SourcePicture> loadWatching(const std::string& path,
                                                       const std::atomic<bool>* stop,
                                                       bool headerOnly) override {
    if (!headerOnly) beforeLoad(path);
    return real_.loadWatching(path, stop, headerOnly);
  }
  std::vector<std::uint8_t> encode(const kelvaro::Raster& raster) override {
    return real_.encode(raster);
  }
  std::string identity(const std::string& path) override { return real_.identity(path); }
  bool replacedWithoutTrash(const std::string& path) override { return real_.replacedWithoutTrash(path); }
  void limitMemory(const kelvaro::MemoryLimits& limits) override { real_.limitMemory(limits); }
  std::unique_ptr<kelvaro::OutputFile> create(const std::string& path, const kelvaro::CreateOptions& options) override {
    std::unique_ptr<kelvaro::OutputFile> file = real_.create(path, options);
    if (const char* delay = std::getenv("KELVARO_TEST_WRITE_DELAY_MS")) {
      struct Slow : kelvaro::OutputFile {
        std::unique_ptr<kelvaro::OutputFile> real;
        int ms = 0;
        void write(const std::vector<std::uint8_t>& bytes) override { real->write(bytes); }
        kelvaro::Committed commit() override {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          return real->commit();
        }
        void abandon() noexcept override { real->abandon(); }
      };
      auto slow = std::make_unique<Slow>();
      slow->real = std::move(file);
      slow->ms = std::atoi(delay);
      file = std::move(slow);
    }
    if (!Named("KELVARO_TEST_DISK_FULL", path)) return file;
    struct Full : kelvaro::OutputFile {
      std::unique_ptr<kelvaro::OutputFile> real;
      void write(const std::vector<std::uint8_t>&) override {
        throw kelvaro::Error("Stream write error", "Stream write error: No space left on device");
      }
      kelvaro::Committed commit() override { return real->commit(); }
      void abandon() noexcept override { real->abandon(); }
    };
    auto full = std::make_unique<Full>();
    full->real = std::move(file);
    return full;
  }

 private:
  static void beforeLoad(const std::string& path) {
    if (const char* delay = std::getenv("KELVARO_TEST_LOAD_DELAY_MS"))
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    if (Named("KELVARO_TEST_UNREADABLE", path))
      throw kelvaro::Error("Cannot open file \"" + path + "\". Permission denied");
    if (std::getenv("KELVARO_TEST_HEADERS_ONLY"))
      throw kelvaro::Error("the whole of " + path + " was read");
    if (Named("KELVARO_TEST_FIFO_AT_LOAD", path) && (::unlink(path.c_str()) != 0 || ::mkfifo(path.c_str(), 0644) != 0))
      throw kelvaro::Error("the FIFO was not made at " + path);
  }

  kelvaro::JpegPictureIo real_;
};

}  // namespace

int main(int argc, char** argv) {
  kelvaro::ReturnLargeBuffersToTheSystem();
  if (std::getenv("KELVARO_TEST_NAMED_TEMPORARIES")) kelvaro::UseUnnamedTemporaries(false);
  FaultyIo io;
  return kelvaro::cli::RunBatchCommand(std::vector<std::string>(argv + 1, argv + argc), io,
                                       kelvaro::DefaultMemoryBudget(), kelvaro::UsableProcessors(),
                                       kelvaro::cli::NaturalOrderModuleBesideProgram(
                                           KELVARO_MODULE_FROM_PROGRAM));
}
