// The shared object is made of the subsystem libraries only.
