// The folder the build puts the printing module in: the one file that carries the build's absolute
// path, kept apart and free of includes, since a clone in another folder compiles it again.

namespace corvane {

extern const char kPrintModuleDir[];
const char kPrintModuleDir[] = CORVANE_MODULE_DIR;

} // namespace corvane
