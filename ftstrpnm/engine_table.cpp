// libttf_x64.so is a needed library of libpelu.so.1, found by the loader
// through the run path $ORIGIN/pelu. Its handle is asked for with
// RTLD_NOLOAD by its soname, so it is the very object the loader mapped
// (no second search that LD_LIBRARY_PATH or a sanitizer's dlopen
// interceptor could send elsewhere), and dlsym on that handle looks in the
// engine first, never in the application.
#include "engine_table.h"

#include <dlfcn.h>

#include <string>

#include "error.h"
#include "pelu.h"

namespace pelu {
namespace {

constexpr char kEngineSoname[] = "libttf_x64.so";

template <class... Arguments>
TT_Error no_engine(Arguments...) {
  return TT_Err_Engine_Failure;
}

unsigned short no_glyph(TT_CharMap, unsigned int) {
  return 0;
}

constexpr EngineEntryPoints kUnavailable = {
    no_engine, no_engine, no_engine, no_engine, no_engine, no_engine, no_engine,
    no_engine, no_engine, no_engine, no_engine, no_engine, no_glyph,  no_engine,
    no_engine, no_engine, no_engine, no_engine, no_engine,
};

struct LoadedTable {
  EngineEntryPoints entries = kUnavailable;
  std::string failure;
};

class Lookup {
 public:
  explicit Lookup(void *handle) : handle_(handle) {}

  template <class Function>
  void take(Function &entry, const char *name) {
    void *found = dlsym(handle_, name);
    if (found == nullptr) {
      if (missing_.empty()) missing_ = name;
      return;
    }
    entry = reinterpret_cast<Function>(found);
  }

  const std::string &missing() const { return missing_; }

 private:
  void *handle_;
  std::string missing_;
};

LoadedTable load() {
  LoadedTable loaded;
  // The engine stays mapped for the life of the process, so the handle is
  // never closed.
  void *handle = dlopen(kEngineSoname, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    const char *why = dlerror();
    loaded.failure = std::string("the text engine ") + kEngineSoname +
                     " is not loaded: " + (why != nullptr ? why : "");
    return loaded;
  }
  EngineEntryPoints found{};
  Lookup lookup(handle);
  lookup.take(found.Init_FreeType, "TT_Init_FreeType");
  lookup.take(found.Done_FreeType, "TT_Done_FreeType");
  lookup.take(found.Open_Face, "TT_Open_Face");
  lookup.take(found.Close_Face, "TT_Close_Face");
  lookup.take(found.Get_Face_Properties, "TT_Get_Face_Properties");
  lookup.take(found.New_Instance, "TT_New_Instance");
  lookup.take(found.Done_Instance, "TT_Done_Instance");
  lookup.take(found.Set_Instance_Resolutions, "TT_Set_Instance_Resolutions");
  lookup.take(found.Set_Instance_CharSizes, "TT_Set_Instance_CharSizes");
  lookup.take(found.Get_Instance_Metrics, "TT_Get_Instance_Metrics");
  lookup.take(found.Get_CharMap_ID, "TT_Get_CharMap_ID");
  lookup.take(found.Get_CharMap, "TT_Get_CharMap");
  lookup.take(found.Char_Index, "TT_Char_Index");
  lookup.take(found.New_Glyph, "TT_New_Glyph");
  lookup.take(found.Done_Glyph, "TT_Done_Glyph");
  lookup.take(found.Load_Glyph, "TT_Load_Glyph");
  lookup.take(found.Get_Glyph_Metrics, "TT_Get_Glyph_Metrics");
  lookup.take(found.Get_Glyph_Bitmap, "TT_Get_Glyph_Bitmap");
  lookup.take(found.Get_Glyph_Pixmap, "TT_Get_Glyph_Pixmap");
  // A partial table would mix engines; all or nothing.
  if (!lookup.missing().empty()) {
    loaded.failure = std::string("the text engine ") + kEngineSoname +
                     " has no " + lookup.missing();
    return loaded;
  }
  loaded.entries = found;
  return loaded;
}

// Calls come one at a time, so the table needs no lock. A lookup that
// failed (for want of memory, say) is tried again at the next call.
const LoadedTable &table() {
  static LoadedTable loaded = load();
  if (!loaded.failure.empty()) loaded = load();
  return loaded;
}

// Taken while the library loads, before any call can run short of memory.
[[maybe_unused]] const bool taken_at_load = (table(), true);

}  // namespace

const EngineEntryPoints &engine_entry_points() {
  return table().entries;
}

const char *engine_unavailable_reason() {
  return table().failure.empty() ? nullptr : table().failure.c_str();
}

int fail_engine_call(TT_Error error, const char *step) {
  switch (error) {
    case TT_Err_Out_Of_Memory:
      return fail(PELU_ERR_NO_MEMORY, "out of memory %s", step);
    case TT_Err_Invalid_File_Format:
      return fail(PELU_ERR_FONT_FORMAT, "the font is unusable %s", step);
    default:
      return fail(PELU_ERR_ENGINE, "the text engine failed %s (error %d)", step,
                  error);
  }
}

}  // namespace pelu
