// A library that loads but exports no CreateIOHandler, for the loader's tests.
extern "C" int ZoekbaakNoEntryMarker() { return 1; }
