// ThreadSanitizer sees libpulse only through the calls it intercepts, not
// through the library's own atomics, so it takes the library's hand-over of
// its internal objects between its threads for races. Races are looked for
// in our code only; the mutexes of the library still order our accesses.
// The TSAN_OPTIONS of the environment come on top of this.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
