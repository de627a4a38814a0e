// Makes a fixture photo collection: COUNT small JPEG photos spread over
// FOLDERS nested folders below DIR (some two levels down), of a few sizes.
//   kelvaro-make-collection DIR COUNT FOLDERS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliTestSupport.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR COUNT FOLDERS\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const int count = std::atoi(argv[2]), folders = std::max(1, std::atoi(argv[3]));
  std::vector<std::string> paths{root};
  kelvaro::testing::MakeFolder(root);
  for (int f = 1; f < folders; ++f) {
    // Every fifth folder sits inside the one before it.
    const std::string parent = f % 5 == 0 ? paths.back() : root;
    paths.push_back(parent + "/album " + std::to_string(f));
    kelvaro::testing::MakeFolder(paths.back());
  }
  const int sizes[][2] = {{320, 240}, {240, 320}, {400, 300}, {256, 171}, {300, 300}};
  for (int i = 0; i < count; ++i) {
    const auto& s = sizes[i % 5];
    kelvaro::testing::WriteJpeg(paths[static_cast<std::size_t>(i % folders)] + "/IMG_" +
                                    std::to_string(1000 + i) + ".jpg",
                                s[0], s[1]);
  }
  return 0;
}
