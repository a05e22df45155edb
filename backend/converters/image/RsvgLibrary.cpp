#include "backend/converters/image/RsvgLibrary.h"

#include "backend/utils/SharedLibrary.h"

namespace transmuto {

// librsvg, with cairo, glib and the ~50 libraries they pull in, is needed only by the SVG
// renderer's child process. Linked into the program, every start of the window and of the
// command line paid for loading and relocating all of them. So the child opens it itself at run
// time; the build still uses librsvg's and cairo's headers, so the function types below are the
// real declarations, checked by the compiler.

const char* RsvgLibraryName() { return TRANSMUTO_RSVG_SONAME; }

ErrorOr<RsvgLibrary> LoadRsvgLibrary(const std::string& name) {
  auto fail = [&](const std::string& reason) {
    return Error::Make("the SVG renderer library " + name + " cannot be loaded: " + reason);
  };
  auto opened = SharedLibrary::Open(name);
  if (!opened.ok()) return fail(opened.error().text());
  SharedLibrary& so = *opened;
  // Cairo's functions are found among librsvg's dependencies.
  RsvgLibrary lib{};
  so.Find("rsvg_handle_new_from_data", lib.new_from_data);
  so.Find("rsvg_handle_get_intrinsic_dimensions", lib.get_intrinsic_dimensions);
  so.Find("rsvg_handle_render_document", lib.render_document);
  so.Find("cairo_image_surface_create", lib.image_surface_create);
  so.Find("cairo_surface_status", lib.surface_status);
  so.Find("cairo_create", lib.create);
  so.Find("cairo_set_source_rgba", lib.set_source_rgba);
  so.Find("cairo_paint", lib.paint);
  so.Find("cairo_scale", lib.scale);
  so.Find("cairo_translate", lib.translate);
  so.Find("cairo_status", lib.status);
  so.Find("cairo_destroy", lib.destroy);
  so.Find("cairo_surface_flush", lib.surface_flush);
  so.Find("cairo_image_surface_get_data", lib.image_surface_get_data);
  so.Find("cairo_image_surface_get_stride", lib.image_surface_get_stride);
  if (const std::string missing = so.Missing(); !missing.empty()) {
    return fail("it has no function " + missing);
  }
  return lib;
}

}  // namespace transmuto
