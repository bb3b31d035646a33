// discimage: works on the disc images of the virtual recorder.
#include <cstdio>

#include "tools/discimage/DiscImageTool.h"

int main(int argc, char** argv) {
  DiscImageTool tool(stdout, stderr);
  return tool.Main(argc, argv);
}
