#include "console/module/sdl_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace sdlmodule {

namespace {

struct LoaderRecord {
    bool tried;              /* LoadSdlModule has run once. */
    const SdlModule *module; /* The module's table, when it loaded. */
    std::string failure;     /* Why it did not. */
};

LoaderRecord Loader;

/* The folder of the running executable, with the links resolved; empty when unknown. */
std::string ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string file(path, static_cast<std::size_t>(length));
    return file.substr(0, file.rfind('/') + 1);
}

const SdlModule *Load(std::string &failure) {
    // Beside the executable first, then where the install put it.
    const std::string folder = ExecutableFolder();
    const std::string places[] = {folder.empty() ? std::string() : folder + APPGEN_MODULE_FROM_EXECUTABLE,
                                  APPGEN_MODULE_PATH};
    std::string tried;
    for (const std::string &path : places) {
        if (path.empty()) continue;
        if (access(path.c_str(), F_OK) != 0) {
            tried += (tried.empty() ? "" : " or ") + path;
            continue;
        }
        // Its symbols stay its own: the module carries private copies of
        // the small pure parts of the console it uses.
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            failure = dlerror();
            return nullptr;
        }
        auto *entry = reinterpret_cast<EntryFunction *>(dlsym(handle, kEntryName));
        if (entry == nullptr) {
            failure = path + " is not the window module";
            return nullptr;
        }
        return entry();
    }
    failure = "no window module at " + tried;
    return nullptr;
}

} // namespace

const SdlModule *LoadSdlModule(std::string &error) {
    if (!Loader.tried) {
        Loader.tried = true;
        Loader.module = Load(Loader.failure);
    }
    if (Loader.module == nullptr) error = Loader.failure;
    return Loader.module;
}

} // namespace sdlmodule
