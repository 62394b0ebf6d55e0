// ReplayPageSources: the replay page's own files, generated into the build as
// byte arrays (cmake/ZOLTEmbed.cmake); each ends with a NUL not counted in
// its size.
#pragma once

#include <cstddef>

namespace ReplayPageSources {

extern const unsigned char PAGE_HTML[]; // replay/page/page.html
extern const size_t PAGE_HTML_SIZE;
extern const unsigned char PAGE_CSS[]; // replay/page/page.css
extern const size_t PAGE_CSS_SIZE;
extern const unsigned char PAGE_JS[]; // replay/page/page.js
extern const size_t PAGE_JS_SIZE;

} // namespace ReplayPageSources
