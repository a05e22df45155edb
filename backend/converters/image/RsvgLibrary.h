#pragma once

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// The few librsvg and cairo functions the SVG renderer's child calls, looked up at run time.
struct RsvgLibrary {
  decltype(&rsvg_handle_new_from_data) new_from_data;
  decltype(&rsvg_handle_get_intrinsic_dimensions) get_intrinsic_dimensions;
  decltype(&rsvg_handle_render_document) render_document;
  decltype(&cairo_image_surface_create) image_surface_create;
  decltype(&cairo_surface_status) surface_status;
  decltype(&cairo_create) create;
  decltype(&cairo_set_source_rgba) set_source_rgba;
  decltype(&cairo_paint) paint;
  decltype(&cairo_scale) scale;
  decltype(&cairo_translate) translate;
  decltype(&cairo_status) status;
  decltype(&cairo_destroy) destroy;
  decltype(&cairo_surface_flush) surface_flush;
  decltype(&cairo_image_surface_get_data) image_surface_get_data;
  decltype(&cairo_image_surface_get_stride) image_surface_get_stride;
};

// The name the renderer's child opens librsvg by: the soname the program was built against.
const char* RsvgLibraryName();

// Opens librsvg (`name`, with cairo and the rest of its dependencies) and looks up the functions
// above; the library stays loaded for the life of the process. Fails "the SVG renderer library
// <name> cannot be loaded: <reason>" when the library or one of the functions is missing.
ErrorOr<RsvgLibrary> LoadRsvgLibrary(const std::string& name);

}  // namespace transmuto
