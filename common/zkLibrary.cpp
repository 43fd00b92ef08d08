/*
 * Wraps dlopen, dlsym, dlclose and dlerror, answering null arguments before the dynamic loader
 * sees them and turning a null error text into an empty string.
 */
#include "zkLibrary.h"

#include <dlfcn.h>

void* ZkLibrary::load(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    return dlopen(fileName, RTLD_NOW | RTLD_GLOBAL);
}

void* ZkLibrary::function(void* handle, const char* name) {
    if (handle == nullptr || name == nullptr) return nullptr;
    return dlsym(handle, name);
}

void ZkLibrary::close(void* handle) {
    if (handle != nullptr) dlclose(handle);
}

std::string ZkLibrary::error() {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string();
}
