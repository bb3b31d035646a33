/*
 * Gathers printf-style arguments into a va_list and hands them to the sink's PrintV.
 */
#include "mpeg/PsDumpSink.h"

PsDumpSink::~PsDumpSink() = default;

void PsDumpSink::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(format, args);
  va_end(args);
}
