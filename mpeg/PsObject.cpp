/*
 * Supplies the queue element's virtual destructor and its do-nothing hooks.
 */
#include "mpeg/PsObject.h"

PsObject::~PsObject() = default;

int PsObject::Visit(void*) { return 0; }

int PsObject::Flush() { return 0; }
