#include "data/printing/print_module.h"

#include "data/printing/print_service.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

#include <mutex>

namespace corvane {

// Where the build puts the module (print_module_dir.cpp).
extern const char kPrintModuleDir[];

namespace {

constexpr char kModuleFile[] = "libcorvane-print.so";

struct LoadedModule {
    PrintModule *module = nullptr;
    std::string error;
};

LoadedModule load()
{
    // Beside the program first (a copy of the till with its module), then where the build puts it.
    // Never closed. (The program's folder is read from /proc, not from the application object:
    // the first load may come from the rasteriser's thread.)
    const QString programDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QStringList candidates{programDir + QLatin1Char('/') + QLatin1String(kModuleFile),
                                 QString::fromUtf8(kPrintModuleDir) + QLatin1Char('/') + QLatin1String(kModuleFile)};
    void *handle = nullptr;
    std::string why;
    for (const QString &path : candidates) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            break;
        }
        const char *error = dlerror();
        why = error ? error : path.toStdString();
    }
    if (!handle) {
        return {nullptr, "the printing module could not be loaded: "
                             + (why.empty() ? std::string(kModuleFile) + " not found" : why)};
    }
    using Entry = PrintModule *(*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "corvanePrintModule"));
    PrintModule *module = entry ? entry() : nullptr;
    if (!module) {
        return {nullptr, std::string("the printing module ") + kModuleFile + " has no entry point"};
    }
    return {module, {}};
}

} // namespace

PrintModule &printModule()
{
    static std::once_flag once;
    static LoadedModule loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.module) {
        throw PrintError(loaded.error);
    }
    return *loaded.module;
}

} // namespace corvane
