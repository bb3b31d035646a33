// discwrite: records streams onto a virtual drive or into a folder.
#include <unistd.h>

#include <cstdio>

#include "tools/discwrite/DiscWriteHost.h"

int main(int argc, char** argv) {
  DiscWriteHost::OpenStandardFiles();
  DiscWriteHost host(stderr, ::isatty(::fileno(stderr)) != 0);
  return host.Main(argc, argv);
}
